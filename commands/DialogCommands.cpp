/*
 * Shows the boxes, menus, notes and toasts that scripts ask for. Each handler reads its parameters
 * by position, runs a window function and, where there is an answer, writes it to the variable the
 * script named. The file and folder boxes try the modern dialog first and fall back to the classic
 * one when it reports that it was not shown. Sticky notes, pictures, balloons and menus first take
 * the mouse from the object whose script runs. Menu also steers the evaluator, choosing which
 * script line runs next.
 */
#include "commands/DialogCommands.h"

#include "base/Global.h"
#include "commands/CommandHost.h"
#include "objects/VelloraObjects.h"
#include "platform/NativePath.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "windows/FileDialogs.h"
#include "windows/InputBox.h"
#include "windows/Popup.h"
#include "windows/UserDialog.h"
#include "windows/VelModernFileDialogs.h"
#include "windows/VelModernMessages.h"
#include "windows/WindowHost.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>

#include <utility>

namespace {

constexpr qint32 CMD_AlertBox = 1;
constexpr qint32 CMD_Balloon = 2;
constexpr qint32 CMD_Menu = 28;
constexpr qint32 CMD_MenuEx = 29;
constexpr qint32 CMD_MessageBox = 30;
constexpr qint32 CMD_PopUpImage = 36;
constexpr qint32 CMD_StickyNote = 48;
constexpr qint32 CMD_FileOpenBox = 71;
constexpr qint32 CMD_FileSaveBox = 72;
constexpr qint32 CMD_InputBox = 106;
constexpr qint32 CMD_FolderBox = 126;
constexpr qint32 CMD_ModernMessageBox = 292;
constexpr qint32 CMD_ModernToast = 293;
constexpr qint32 CMD_PasswordBox = 334;

// Indexes of the interface texts.
constexpr size_t L_OK = 0;
constexpr size_t L_CANCEL = 1;

QString InterfaceText(size_t Index)
{
    return ScriptHost().LanguageText(int(Index));
}

QPoint PageOrigin()
{
    return WindowHost().PageOrigin();
}

QRect PageArea()
{
    // Without a main window there is no page to measure, and the result is a null rectangle.
    return ScriptHost().MainWindow() ? QRect(WindowHost().PageOrigin(), ScriptHost().PageSize()) : QRect();
}

QString WithLineBreaks(QString Text)
{
    // The pipes are handled first, so that a CR LF pair is reduced to a single LF whichever step
    // brought it in.
    PipesToLineBreaks(Text);
    return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The object whose script runs (Self) loses the mouse before a pop-up takes it: a capture it
// holds is released and it is told that the mouse left it.
void ReleaseActiveObjectCapture(const TActionContext& Ctx)
{
    TVelloraObj* self = nullptr;
    int page = -1;
    TVelloraBackground* surface = nullptr;
    // A script without a source object, or one whose object cannot be found, has no capture to
    // give up.
    if (Ctx.SourceObj.isEmpty() || !WindowHost().FindObjByName(Ctx.SourceObj, self, page, surface, true))
        return;
    // Only a grab by the object itself or by a widget inside it is released; a grab held elsewhere
    // is left alone.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && (grabber == self || self->isAncestorOf(grabber)))
        grabber->releaseMouse();
    // sendEvent delivers the event before it returns, so the object has handled the leave before
    // the pop-up opens, and the event can live on the stack.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(self, &leave);
}

// X or Y in page coordinates moved to the screen, -1 kept.
int OffsetUnlessMinusOne(int Value, int Origin)
{
    // With an origin of 100, 40 becomes 140 while -1 stays -1. The page coordinate -1 itself
    // therefore cannot be expressed.
    return Value == -1 ? -1 : Value + Origin;
}

void DoAlertBox(TActionContext&, const QStringList& Params)
{
    // The box has a single caption, so its answer is not kept.
    ShowQueryDialog(Params.value(0), Params.value(1), InterfaceText(L_OK), ScriptHost().AlertBoxImage(),
        false);
}

void DoMessageBox(TActionContext&, const QStringList& Params)
{
    // A box given no captions still gets a button to close it.
    const QString buttons = Params.value(2).isEmpty() ? InterfaceText(L_OK) : Params.value(2);
    const quint16 answer = ShowQueryDialog(Params.value(0), Params.value(1), buttons,
        CommandHost().MessageBoxImage(), false);
    SetVariable(Params.value(3), QString::number(answer));
}

void DoInputBox(TActionContext&, const QStringList& Params)
{
    const QString variable = Params.value(2);
    QString result;
    // The variable is both input and output: its present value goes into the box and result is
    // stored afterwards without an OK test. What a cancel leaves in the variable is thus decided
    // by ShowInputBox.
    ShowInputBox(Params.value(0), Params.value(1), GetVariable(variable), InterfaceText(L_OK),
        InterfaceText(L_CANCEL), result);
    SetVariable(variable, result);
}

void DoPasswordBox(TActionContext&, const QStringList& Params)
{
    const QString variable = Params.value(2);
    bool ok = false;
    QString result;
    ShowInputBoxForm(Params.value(0), Params.value(1), GetVariable(variable), InterfaceText(L_OK),
        InterfaceText(L_CANCEL), true, ok, result);
    // Only a confirmed entry reaches the variable; after a cancel it keeps its old value and just
    // the True or False answer is written.
    if (ok) {
        // The mark comes before the assignment, so the password is stored in a variable already
        // marked as secret.
        MarkSecretVariable(variable);
        SetVariable(variable, result);
    }
    SetVariable(Params.value(3), QLatin1String(BoolText[ok]));
}

void DoFileOpenBox(TActionContext&, const QStringList& Params)
{
    const QString title = Params.value(0);
    const QString filter = Params.value(1);
    const QString folder = Params.value(2);
    // The word may stand anywhere in the parameter and in any letter case.
    const bool multiple = Params.value(4).contains(QStringLiteral("MULTIPLE"), Qt::CaseInsensitive);
    QString chosen;
    bool shown = false;
    ModernOpenFileDialog(title, filter, folder, multiple, chosen, shown);
    // The fallback depends on shown and not on chosen being empty, so an empty choice from a
    // dialog that did appear does not bring up a second one.
    if (!shown) {
        TOpenDialog dialog;
        dialog.Title = title;
        dialog.Filter = filter;
        dialog.InitialDir = folder;
        dialog.MultiSelect = multiple;
        // Several files become one text joined by semicolons, such as a.txt;b.txt. After a cancel
        // chosen is not touched, yet the variable is still written.
        if (dialog.Execute())
            chosen = dialog.Files.join(u';');
    }
    SetVariable(Params.value(3), chosen);
}

void DoFileSaveBox(TActionContext&, const QStringList& Params)
{
    const QString title = Params.value(0);
    const QString filter = Params.value(1);
    const QString initial = Params.value(2);
    QString chosen;
    bool shown = false;
    ModernSaveFileDialog(title, filter, initial, chosen, shown);
    if (!shown) {
        TSaveDialog dialog;
        dialog.Title = title;
        dialog.Filter = filter;
        dialog.DefaultExt = QStringLiteral(".");
        // An existing folder is where the dialog starts; anything else is a proposed name.
        if (QFileInfo(NativePath::ToNative(initial)).isDir()) {
            dialog.InitialDir = initial;
        } else {
            // A path that is no existing folder is split: its folder part is where the dialog
            // starts and its last part is the proposed name.
            dialog.InitialDir = NativePath::ExtractFilePath(initial);
            dialog.FileName = NativePath::ExtractFileName(initial);
        }
        if (dialog.Execute()) {
            chosen = dialog.FileName;
            // All trailing points go, not just one: "report.." becomes "report", while
            // "report.txt" is kept as it is.
            while (chosen.endsWith(u'.'))
                chosen.chop(1);
        }
    }
    SetVariable(Params.value(3), chosen);
}

void DoFolderBox(TActionContext&, const QStringList& Params)
{
    const QString title = Params.value(0);
    // One variable serves both ways: its value, less a trailing separator, is the starting folder,
    // and the choice then replaces it.
    const QString variable = Params.value(1);
    const QString initial = WithoutTrailingSeparator(GetVariable(variable));
    QString chosen;
    bool shown = false;
    ModernFolderDialog(title, initial, chosen, shown);
    if (!shown) {
        TFolderBrowse browse;
        browse.Title = title;
        browse.Directory = initial;
        browse.NewFolderBtn = true;
        if (browse.Execute())
            chosen = browse.Directory;
    }
    SetVariable(variable, chosen);
}

void DoStickyNote(TActionContext& Ctx, const QStringList& Params)
{
    ReleaseActiveObjectCapture(Ctx);
    ShowStickyNote(PageArea(), TextToInt(Params.value(0), 0), TextToInt(Params.value(1), 0),
        WithLineBreaks(Params.value(2)), TextToInt(Params.value(3), 0));
}

void DoPopUpImage(TActionContext& Ctx, const QStringList& Params)
{
    ReleaseActiveObjectCapture(Ctx);
    const QString file = Params.value(2);
    // A false result makes the command fail, with the file name as the detail.
    if (!ShowPopUpImage(PageArea(), TextToInt(Params.value(0), 0), TextToInt(Params.value(1), 0),
            TextToInt(Params.value(3), 0), file, Params.value(4), Params.value(5)))
        Ctx.Fail(-11, file);
}

void DoBalloon(TActionContext& Ctx, const QStringList& Params)
{
    ReleaseActiveObjectCapture(Ctx);
    const QPoint origin = PageOrigin();
    // A position that is missing or not a number becomes -1 and so passes through without the page
    // origin. Menus use 0 instead, which lands on the origin.
    ShowBalloon(OffsetUnlessMinusOne(TextToInt(Params.value(1), -1), origin.x()),
        OffsetUnlessMinusOne(TextToInt(Params.value(2), -1), origin.y()), WithLineBreaks(Params.value(0)),
        TextToInt(Params.value(3), 0));
}

// The main window's short-cut handler is off for the life of this guard.
class TShortCutsDetached {
public:
    TShortCutsDetached()
    {
        // Exchanging with an empty handler switches the short-cuts off and hands back the one to
        // restore.
        FSaved = CommandHost().ExchangeShortCutHandler(nullptr);
    }
    ~TShortCutsDetached()
    {
        // This also runs when the menu is left by an exception. Guards may nest: the inner one
        // puts back the empty handler it found and the outer one the real handler.
        CommandHost().ExchangeShortCutHandler(std::move(FSaved));
    }
    // A copy would put the saved handler back a second time, possibly while another guard is still
    // in force.
    TShortCutsDetached(const TShortCutsDetached&) = delete;
    TShortCutsDetached& operator=(const TShortCutsDetached&) = delete;

private:
    std::function<bool(const QKeyEvent&)> FSaved;
};

// Shows the menu of Menu and MenuEx; false when there are no items.
bool RunMenu(const TActionContext& Ctx, const QStringList& Params, int WidthIndex, int& Selected, int& ItemCount)
{
    const QString items = Params.value(2);
    // Both outputs are cleared before the early return, so a caller never sees values from before
    // the call.
    Selected = 0;
    ItemCount = 0;
    if (items.isEmpty())
        return false;
    ReleaseActiveObjectCapture(Ctx);
    const QPoint origin = PageOrigin();
    QWidget* main = ScriptHost().MainWindow();
    // The rectangle starts at the page origin but has the main window's size, unlike PageArea,
    // which takes the page's size.
    const QRect page = main ? QRect(origin, main->size()) : QRect();
    // The guard needs a name: an unnamed temporary would end with this statement and put the
    // handler back before the menu opens.
    const TShortCutsDetached detached;
    // Menu passes WidthIndex 3 and uses parameters 3 and 4. MenuEx passes 4 and uses 4 and 5,
    // because its parameter 3 names the result variable.
    ShowPopUpMenu(OffsetUnlessMinusOne(TextToInt(Params.value(0), 0), origin.x()),
        OffsetUnlessMinusOne(TextToInt(Params.value(1), 0), origin.y()), items, Selected, ItemCount, page,
        TextToInt(Params.value(WidthIndex), -1), TextToInt(Params.value(WidthIndex + 1), -1));
    return true;
}

void DoMenu(TActionContext& Ctx, const QStringList& Params)
{
    int selected = 0;
    int count = 0;
    // The menu is shown before the evaluator is tested, so without an evaluator it still appears
    // but the choice has no effect.
    if (!RunMenu(Ctx, Params, 3, selected, count) || !Ctx.Eval)
        return;
    // One line per item follows: the chosen one runs, the others are jumped over.
    const int menuLine = Ctx.Eval->ActionCount;
    if (selected < 1 || selected > count) {
        Ctx.Eval->SetNextLine(menuLine + count + 1);
        return;
    }
    Ctx.Eval->SetNextLine(menuLine + selected);
    Ctx.Eval->SkipCount = count - selected;
}

void DoMenuEx(TActionContext& Ctx, const QStringList& Params)
{
    int selected = 0;
    int count = 0;
    // An empty item list leaves the variable as it was; otherwise the number is stored as the menu
    // gave it, without the range test of DoMenu.
    if (RunMenu(Ctx, Params, 4, selected, count))
        SetVariable(Params.value(3), QString::number(selected));
}

void DoModernMessageBox(TActionContext&, const QStringList& Params)
{
    QString result;
    // Parameter 5 names the result variable, which is why the arguments go from 4 straight to 6.
    ShowModernMessageBox(ScriptHost().MainWindow(), Params.value(0), Params.value(1), Params.value(2), Params.value(3),
        Params.value(4), Params.value(6), result);
    SetVariable(Params.value(5), result);
}

void DoModernToast(TActionContext&, const QStringList& Params)
{
    // Negative values are raised to 0 before the conversion to unsigned, where -1 would turn into
    // 4294967295.
    const qint32 duration = std::max(0, TextToInt(Params.value(4), 4000));
    const qint32 delay = std::max(0, TextToInt(Params.value(6), 0));
    ShowToast(ScriptHost().MainWindow(), Params.value(0), Params.value(1), Params.value(2), Params.value(3), quint32(duration),
        quint32(delay), Params.value(5), Params.value(7), Params.value(8), Params.value(9));
}

} // namespace

void InstallDialogCommands()
{
    SetBuiltinHandler(CMD_AlertBox, DoAlertBox);
    SetBuiltinHandler(CMD_MessageBox, DoMessageBox);
    SetBuiltinHandler(CMD_InputBox, DoInputBox);
    SetBuiltinHandler(CMD_PasswordBox, DoPasswordBox);
    SetBuiltinHandler(CMD_FileOpenBox, DoFileOpenBox);
    SetBuiltinHandler(CMD_FileSaveBox, DoFileSaveBox);
    SetBuiltinHandler(CMD_FolderBox, DoFolderBox);
    SetBuiltinHandler(CMD_StickyNote, DoStickyNote);
    SetBuiltinHandler(CMD_PopUpImage, DoPopUpImage);
    SetBuiltinHandler(CMD_Balloon, DoBalloon);
    SetBuiltinHandler(CMD_Menu, DoMenu);
    SetBuiltinHandler(CMD_MenuEx, DoMenuEx);
    SetBuiltinHandler(CMD_ModernMessageBox, DoModernMessageBox);
    SetBuiltinHandler(CMD_ModernToast, DoModernToast);
    // This runs when a toast closes, after the command that showed it has returned. The two
    // variables are shared by all toasts and are set before the subroutine runs, so that it reads
    // the values of the toast that just closed.
    SetToastClosedHandler([](const QString& ToastID, const QString& CallbackName, const QString& CloseStatus) {
        SetVariable(QStringLiteral("ModernToastID"), ToastID);
        SetVariable(QStringLiteral("ModernToastStatus"), CloseStatus);
        if (!CallbackName.isEmpty())
            RunSubroutine(CallbackName, 0);
    });
}
