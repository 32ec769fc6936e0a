/*
 * Turns the script's window and search commands into calls of the window manager and the Find
 * code. A handler reads its parameters as texts, works out positions and option bits where the
 * command has them, and passes them on; no window is kept here. InstallWindowCommands ties the
 * handlers to their command numbers.
 */
#include "commands/WindowCommands.h"

#include "base/Global.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "windows/WindowHost.h"
#include "windows/Find.h"
#include "windows/WindowManager.h"

namespace {

constexpr qint32 CMD_CloseWindow = 3;
constexpr qint32 CMD_Find = 16;
constexpr qint32 CMD_ImageWindow = 24;
constexpr qint32 CMD_TextWindow = 55;
constexpr qint32 CMD_FindFirst = 110;
constexpr qint32 CMD_FindNext = 111;
constexpr qint32 CMD_CustomWindow = 135;
constexpr qint32 CMD_CloseCustomWindow = 136;

bool HasWord(const QString& Options, const char* Word)
{
    return Options.contains(QLatin1String(Word), Qt::CaseInsensitive);
}

// X and Y of the command on the screen: -1 stays, others count from the page's corner.
QPoint ScreenPosition(const QString& X, const QString& Y)
{
    // Each axis is tested on its own, before the origin is added. With the origin at (200,100), X
    // 10 and Y -1 give (210,-1).
    QPoint p(TextToInt(X, 0), TextToInt(Y, 0));
    const QPoint origin = WindowHost().PageOrigin();
    if (p.x() != -1)
        p.rx() += origin.x();
    if (p.y() != -1)
        p.ry() += origin.y();
    return p;
}

void DoImageWindow(TActionContext&, const QStringList& Params)
{
    const QPoint p = ScreenPosition(Params.value(1), Params.value(2));
    OpenFloatingWindow(Params.value(0), Params.value(3), p.x(), p.y(), -1, -1, 0, fbsNone, wdImage);
}

// Passes parameters 3 and 4 as the size, where image and custom windows pass -1 twice. A size that
// is no number becomes 0.
void DoTextWindow(TActionContext&, const QStringList& Params)
{
    const QPoint p = ScreenPosition(Params.value(1), Params.value(2));
    const qint32 options = HasWord(Params.value(6), "WORDWRAP") ? FWO_WordWrap : 0;
    OpenFloatingWindow(Params.value(0), Params.value(5), p.x(), p.y(), TextToInt(Params.value(3), 0),
        TextToInt(Params.value(4), 0), options, fbsNone, wdText);
}

void DoCustomWindow(TActionContext&, const QStringList& Params)
{
    const QString options = Params.value(4);
    // This branch returns early, so the border words, Exclusive, NoCloseBtn and @ have no effect
    // on a fixed window.
    if (HasWord(options, "FIXEDPOS")) {
        // Inside the main window: its client coordinates, the page origin added only in
        // the full-screen styles.
        QPoint p(TextToInt(Params.value(1), 0), TextToInt(Params.value(2), 0));
        QWidget* main = ScriptHost().MainWindow();
        const TVelloraWindowStyles style = WindowHost().PubWindowStyle();
        const bool fullScreen = main && (style == W_FullScreen || style == W_FullScreenShowTaskBar);
        if (fullScreen) {
            // PageOrigin is a screen position and must be mapped into the main window first. If it
            // maps to (320,180), X 10 becomes 330, while -1 stays.
            const QPoint origin = main->mapFromGlobal(WindowHost().PageOrigin());
            if (p.x() != -1)
                p.rx() += origin.x();
            if (p.y() != -1)
                p.ry() += origin.y();
        }
        OpenFloatingWindow(Params.value(0), Params.value(3), p.x(), p.y(), -1, -1, FWO_FixedPos, fbsNone, wdCustom);
        return;
    }
    // The first match wins: NoBorder together with Sizeable gives no border, and none of the words
    // gives a dialog border.
    const TFloatingBorderStyle border = HasWord(options, "NoBorder") ? fbsNone
        : HasWord(options, "ToolWindow")                              ? fbsToolWindow
        : HasWord(options, "Sizeable")                                ? fbsSizeable
                                                                      : fbsDialog;
    qint32 bits = HasWord(options, "Exclusive") ? FWO_Exclusive : 0;
    if (HasWord(options, "NoCloseBtn"))
        bits |= FWO_NoCloseBtn;
    if (options.contains(u'@'))
        bits |= FWO_NoClose;
    const QPoint p = ScreenPosition(Params.value(1), Params.value(2));
    OpenFloatingWindow(Params.value(0), Params.value(3), p.x(), p.y(), -1, -1, bits, border, wdCustom);
}

// FIND is taken for the Find dialog before it can count as a window's name. An empty name closes
// the windows selected by 1 and the Find dialog too; CloseCustomWindow selects by 2 and leaves the
// Find dialog alone.
void DoCloseWindow(TActionContext&, const QStringList& Params)
{
    const QString name = Params.value(0);
    if (TextEqualsNoCase(name, QStringLiteral("FIND"))) {
        CloseFindDialog();
    } else if (!name.isEmpty()) {
        CloseFloatingWindow(name);
    } else {
        CloseFloatingWindows(1, false);
        CloseFindDialog();
    }
}

void DoCloseCustomWindow(TActionContext&, const QStringList& Params)
{
    if (Params.value(0).isEmpty())
        CloseFloatingWindows(2, false);
    else
        CloseFloatingWindow(Params.value(0));
}

void DoFind(TActionContext&, const QStringList& Params)
{
    ShowFindDialog(Params.value(0));
}

void DoFindFirst(TActionContext&, const QStringList& Params)
{
    FindFirstText(Params.value(0), Params.value(1));
}

void DoFindNext(TActionContext&, const QStringList&)
{
    FindNextText();
}

} // namespace

void InstallWindowCommands()
{
    SetBuiltinHandler(CMD_CloseWindow, DoCloseWindow);
    SetBuiltinHandler(CMD_Find, DoFind);
    SetBuiltinHandler(CMD_ImageWindow, DoImageWindow);
    SetBuiltinHandler(CMD_TextWindow, DoTextWindow);
    SetBuiltinHandler(CMD_FindFirst, DoFindFirst);
    SetBuiltinHandler(CMD_FindNext, DoFindNext);
    SetBuiltinHandler(CMD_CustomWindow, DoCustomWindow);
    SetBuiltinHandler(CMD_CloseCustomWindow, DoCloseCustomWindow);
}
