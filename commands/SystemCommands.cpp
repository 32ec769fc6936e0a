/*
 * Carries out the script commands that reach beyond a single page, from starting another
 * publication to moving the mouse and asking for a font or colour. InstallSystemCommands binds the
 * handlers to their command numbers, and a handler gets its parameters as texts. One left out
 * reads as empty, since QStringList::value gives an empty string past the end. Results go back
 * through script variables whose names came in as parameters.
 */
#include "commands/SystemCommands.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/XDesktop.h"
#include "script/ActionErrors.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "objects/DialogAnswerer.h"
#include "windows/AppUtils.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QFontDatabase>
#include <QFontDialog>
#include <QIcon>
#include <QThread>

#include <cmath>

namespace {

constexpr qint32 CMD_SystemInfo = 54;
constexpr qint32 CMD_HelpTopic = 109;
constexpr qint32 CMD_SetMousePos = 127;
constexpr qint32 CMD_ClickMouse = 128;
constexpr qint32 CMD_GetMousePos = 131;
constexpr qint32 CMD_Suspend = 134;
constexpr qint32 CMD_RunVellora = 137;
constexpr qint32 CMD_LoadIcon = 192;
constexpr qint32 CMD_FontBox = 332;
constexpr qint32 CMD_ColorBox = 333;

// Finds Word anywhere in Options, so the option words need no fixed order or separator.
bool HasWord(const QString& Options, const char* Word)
{
    return Options.contains(QLatin1String(Word), Qt::CaseInsensitive);
}

void DoRunVellora(TActionContext&, const QStringList& Params)
{
    if (Params.value(0).isEmpty())
        return;
    LoadPublicationIntoWindow(
        Params.value(0), HasWord(Params.value(1), "CLEARVARS"), HasWord(Params.value(1), "CLOSEWINDOWS"));
}

// Swallows the input events that reach it.
class TInputDiscarder : public QObject {
protected:
    // Returning true ends the delivery of an event; false lets timers, repaints and the rest
    // through while input is dropped.
    bool eventFilter(QObject*, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return true;
        default:
            return false;
        }
    }
};

// Keeps two counts, the global one and that of the evaluator, which may be null. A true word
// raises both, anything else lowers both. After two suspends the first release leaves the global
// count at 1 and does no more; the second reaches 0 and discards the waiting input.
void DoSuspend(TActionContext& Ctx, const QStringList& Params)
{
    const QString value = Params.value(0);
    if (IsTrueWord(value)) {
        if (Ctx.Eval)
            ++Ctx.Eval->LocalSuspends;
        AddSuspend(1);
        return;
    }
    // Each count stops at 0 by itself, so a release without a matching suspend turns neither
    // negative.
    if (Ctx.Eval && Ctx.Eval->LocalSuspends > 0)
        --Ctx.Eval->LocalSuspends;
    if (SuspendCounter() > 0)
        AddSuspend(-1);
    // A release that finds the count at 0 already comes here too. NOBUFFER leaves the pending
    // input for normal delivery.
    if (SuspendCounter() == 0 && !HasWord(value, "NOBUFFER")) {
        // Input given while the script was suspended goes unprocessed.
        TInputDiscarder discarder;
        // On the application object the filter sees the events of every object in the main thread,
        // so it stays for this one pass only.
        qApp->installEventFilter(&discarder);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        qApp->removeEventFilter(&discarder);
    }
}

void DoHelpTopic(TActionContext&, const QStringList& Params)
{
    ShowPublicationHelp(Params.value(0));
}

void DoSystemInfo(TActionContext&, const QStringList& Params)
{
    QString name = Params.value(0);
    // %HOME% becomes HOME and is read from the environment, an unset one giving an empty text. A
    // name without a percent sign is a script variable.
    if (name.contains(u'%')) {
        name.remove(u'%');
        SetVariable(Params.value(1), qEnvironmentVariable(name.toLocal8Bit().constData()));
    } else {
        SetVariable(Params.value(1), GetVariable(name));
    }
}

void DoLoadIcon(TActionContext&, const QStringList& Params)
{
    // Cleared first, so that the error variable afterwards tells about this call alone.
    ClearLastErrorVar();
    const bool tray = TextEqualsNoCase(Params.value(1), QStringLiteral("TRAYICON"));
    const QString file = Params.value(0);
    QIcon icon;
    try {
        // No file gives the player's icon. Otherwise the library is asked first, and a result
        // other than 0 falls back to the file's own small icon.
        if (file.isEmpty())
            icon = PlayerIcon();
        else if (LoadLibraryIcon(file, icon) != 0)
            icon = GetFileSmallIcon(NativePath::ToNative(file));
        SetPublicationIcon(tray, icon);
    } catch (const std::exception& e) {
        SetLastErrorVar(QString::fromUtf8(e.what()));
    }
}

// Moves the cursor in small steps and blocks the calling thread meanwhile. From (0,0) to (100,50)
// d is 100 and the steps are 8 and 4; the thirteenth would reach (104,52) but is held at (100,50),
// after about 195 ms.
void DoSetMousePos(TActionContext&, const QStringList& Params)
{
    if (!X11SessionOrError(true))
        return;
    const QPoint target = PageAreaOrigin() + QPoint(TextToInt(Params.value(0), 0), TextToInt(Params.value(1), 0));
    const QPoint start = QCursor::pos();
    const double dx = target.x() - start.x(), dy = target.y() - start.y();
    const double d = std::max(std::abs(dx), std::abs(dy));
    const double stepX = d > 0 ? dx * 8 / d : 0, stepY = d > 0 ? dy * 8 / d : 0;
    double x = start.x(), y = start.y();
    QPoint at = start;
    // Each step moves the larger distance 8 pixels, never past the target.
    while (at != target) {
        x += stepX;
        y += stepY;
        const int nx = int(std::nearbyint(x)), ny = int(std::nearbyint(y));
        // A positive step is capped from above, a negative one from below; without this the loop
        // could pass the target and never end.
        at = QPoint(stepX >= 0 ? std::min(nx, target.x()) : std::max(nx, target.x()),
            stepY >= 0 ? std::min(ny, target.y()) : std::max(ny, target.y()));
        QCursor::setPos(at);
        QThread::msleep(15);
    }
}

void DoGetMousePos(TActionContext&, const QStringList& Params)
{
    const QPoint p = QCursor::pos() - PageAreaOrigin();
    SetVariable(Params.value(0), QString::number(p.x()));
    SetVariable(Params.value(1), QString::number(p.y()));
}

void DoClickMouse(TActionContext&, const QStringList&)
{
    if (X11SessionOrError(true))
        XDesktop::ClickLeft();
}

QWidget* DialogParent()
{
    return ScriptHost().MainWindow();
}

// Parameters 0 to 4 name variables that are read and later written: family, size, style, colour
// and character set. Parameter 5 gets True or False. On Cancel it is the only one written, so the
// others keep their values.
void DoFontBox(TActionContext&, const QStringList& Params)
{
    QWidget* parent = DialogParent();
    QFont font = parent ? parent->font() : QApplication::font();
    qint32 color = 0;
    if (const QString name = GetVariable(Params.value(0)); !name.isEmpty())
        font.setFamily(name);
    if (const qint32 size = TextToInt(GetVariable(Params.value(1)), 0); size > 0)
        font.setPointSize(size);
    // An empty style keeps that of the starting font; any other text sets all four flags,
    // switching off those it does not name.
    if (const QString style = GetVariable(Params.value(2)); !style.isEmpty()) {
        const TFontStyles s = TextToFontStyle(style);
        font.setBold(s.Contains(fsBold));
        font.setItalic(s.Contains(fsItalic));
        font.setUnderline(s.Contains(fsUnderline));
        font.setStrikeOut(s.Contains(fsStrikeOut));
    }
    TextToColor(GetVariable(Params.value(3)), color);
    const qint32 charSet = TextToInt(GetVariable(Params.value(4)), -1);
    // The dialog finds the style by its name, and a family names its plain style its own way
    // ("Book", "Regular"): the family's own name for this weight and slant, the shortest one
    // (so not a condensed cut).
    QString styleName;
    // Must run after bold and italic are set, as it compares with them. Of "Bold" and "Condensed
    // Bold" the first is taken.
    for (const QString& candidate : QFontDatabase::styles(font.family()))
        if (QFontDatabase::weight(font.family(), candidate) == font.weight()
            && QFontDatabase::italic(font.family(), candidate) == font.italic()
            && (styleName.isEmpty() || candidate.size() < styleName.size()))
            styleName = candidate;
    if (!styleName.isEmpty())
        font.setStyleName(styleName);
    QFontDialog dialog(font, parent);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (ExecDialog(dialog, QStringLiteral("font"), QString()) != QDialog::Accepted) {
        SetVariable(Params.value(5), QStringLiteral("False"));
        return;
    }
    const QFont chosen = dialog.selectedFont();
    TFontStyles style;
    if (chosen.bold())
        style.Include(fsBold);
    if (chosen.italic())
        style.Include(fsItalic);
    if (chosen.underline())
        style.Include(fsUnderline);
    if (chosen.strikeOut())
        style.Include(fsStrikeOut);
    SetVariable(Params.value(0), chosen.family());
    SetVariable(Params.value(1), QString::number(chosen.pointSize()));
    SetVariable(Params.value(2), FontStyleToText(style));
    // Qt's dialog picks no colour or character set: they come back as they went in.
    SetVariable(Params.value(3), ColorToText(color));
    // A character set that is no number or lies outside 0 to 255 comes back as 1: 300 gives 1,
    // while 0 stays 0.
    SetVariable(Params.value(4), QString::number(charSet >= 0 && charSet <= 255 ? charSet : 1));
    SetVariable(Params.value(5), QStringLiteral("True"));
}

// Starts from the colour in the variable named by parameter 0, or from the window's background
// when that holds none. Cancel leaves the variable as it was.
void DoColorBox(TActionContext&, const QStringList& Params)
{
    QWidget* parent = DialogParent();
    qint32 color = 0;
    QColor start = parent ? parent->palette().color(QPalette::Window) : QColor(Qt::white);
    // A colour number has red in its lowest byte: 0x0080FF is red 255, green 128, blue 0. The
    // result is packed the same way below.
    if (TextToColor(GetVariable(Params.value(0)), color))
        start = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    QColorDialog dialog(start, parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (ExecDialog(dialog, QStringLiteral("color"), QString()) != QDialog::Accepted) {
        SetVariable(Params.value(1), QStringLiteral("False"));
        return;
    }
    const QColor c = dialog.currentColor();
    SetVariable(Params.value(0), ColorToText(qint32(c.red() | (c.green() << 8) | (c.blue() << 16))));
    SetVariable(Params.value(1), QStringLiteral("True"));
}

} // namespace

void InstallSystemCommands()
{
    SetBuiltinHandler(CMD_RunVellora, DoRunVellora);
    SetBuiltinHandler(CMD_Suspend, DoSuspend);
    SetBuiltinHandler(CMD_HelpTopic, DoHelpTopic);
    SetBuiltinHandler(CMD_SystemInfo, DoSystemInfo);
    SetBuiltinHandler(CMD_LoadIcon, DoLoadIcon);
    SetBuiltinHandler(CMD_SetMousePos, DoSetMousePos);
    SetBuiltinHandler(CMD_GetMousePos, DoGetMousePos);
    SetBuiltinHandler(CMD_ClickMouse, DoClickMouse);
    SetBuiltinHandler(CMD_FontBox, DoFontBox);
    SetBuiltinHandler(CMD_ColorBox, DoColorBox);
}
