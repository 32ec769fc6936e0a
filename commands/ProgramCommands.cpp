/*
 * Lets scripts start other programs and act on their windows. The handlers arrange the script's
 * parameters in the order the program functions expect, and write answers into the variables whose
 * names the script passed. The four commands that start something meet in RunProgram, where an
 * empty string stands for what a command does not offer. Only SendKeys turns a result into a
 * script error here.
 */
#include "commands/ProgramCommands.h"

#include "platform/NativePath.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "windows/AppUtils.h"
#include "windows/SendKeys.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

constexpr qint32 CMD_DOSCommand = 5;
constexpr qint32 CMD_ExecuteAddOn = 6;
constexpr qint32 CMD_SendKeys = 45;
constexpr qint32 CMD_Run = 129;
constexpr qint32 CMD_CloseApp = 144;
constexpr qint32 CMD_IsAppRunning = 145;
constexpr qint32 CMD_SendMenuCommand = 146;
constexpr qint32 CMD_DropFile = 147;
constexpr qint32 CMD_SetWindowPos = 148;
constexpr qint32 CMD_GetWindowPos = 149;
constexpr qint32 CMD_BringAppToFront = 150;
constexpr qint32 CMD_SendAppToBack = 151;
constexpr qint32 CMD_DisableApp = 152;
constexpr qint32 CMD_EnableApp = 153;
constexpr qint32 CMD_RunInRectangle = 154;

void DoRun(TActionContext&, const QStringList& Params)
{
    // The fifth parameter moves to second place. The first argument is the rectangle, which only
    // RunInRectangle fills.
    RunProgram(QString(), Params.value(4), Params.value(0), Params.value(1), Params.value(2), Params.value(3), true);
}

void DoDOSCommand(TActionContext&, const QStringList& Params)
{
    // The extra true at the end is passed by this command alone.
    RunProgram(QString(), QString(), Params.value(0), Params.value(1), Params.value(2), QString(), true, true);
}

void DoRunInRectangle(TActionContext&, const QStringList& Params)
{
    // The rectangle comes first in the script, so Run's parameters 0 to 4 are 1 to 5 here.
    RunProgram(Params.value(0), Params.value(5), Params.value(1), Params.value(2), Params.value(3), Params.value(4),
        true);
}

// The add-on learns which publication called it: its name comes first, in single quotes.
void DoExecuteAddOn(TActionContext&, const QStringList& Params)
{
    QString executable = ScriptHost().ExecutableName();
    if (executable.isEmpty())
        executable = QCoreApplication::applicationFilePath();
    // Only the last extension is cut off: for My.Book.exe and the parameter /x the add-on receives
    // 'My.Book' /x.
    const QString publication = QFileInfo(NativePath::ExtractFileName(executable)).completeBaseName();
    // "Wait" is fixed in the place where Run passes its third parameter, so the script cannot
    // choose otherwise.
    RunProgram(QString(), QString(), Params.value(0), u'\'' + publication + QStringLiteral("' ") + Params.value(1),
        QStringLiteral("Wait"), QString(), true);
}

void DoCloseApp(TActionContext&, const QStringList& Params)
{
    CloseProgram(Params.value(0), Params.value(1));
}

void DoIsAppRunning(TActionContext&, const QStringList& Params)
{
    // Cleared first, so that an error left by an earlier command is not taken for this one's.
    ClearLastErrorVar();
    SetVariable(Params.value(1), IsProgramRunning(Params.value(0)) ? QStringLiteral("True") : QStringLiteral("False"));
}

void DoSendMenuCommand(TActionContext&, const QStringList& Params)
{
    SendProgramMenuCommand(Params.value(0), Params.value(1));
}

void DoDropFile(TActionContext&, const QStringList& Params)
{
    DropFilesOnProgram(Params.value(0), Params.value(1));
}

void DoSetWindowPos(TActionContext&, const QStringList& Params)
{
    // A missing value is passed as -1 because 0 is a usable coordinate: "10", "20" and two empty
    // parameters arrive as 10, 20, -1, -1.
    SetProgramWindowPos(Params.value(0), TextToInt(Params.value(1), -1), TextToInt(Params.value(2), -1),
        TextToInt(Params.value(3), -1), TextToInt(Params.value(4), -1));
}

void DoGetWindowPos(TActionContext&, const QStringList& Params)
{
    QRect r;
    // On failure the four variables keep their old values.
    if (!GetProgramWindowPos(Params.value(0), r))
        return;
    SetVariable(Params.value(1), QString::number(r.left()));
    SetVariable(Params.value(2), QString::number(r.top()));
    // Sizes, not the right and bottom edges: a window covering columns 100 to 299 gives 200.
    SetVariable(Params.value(3), QString::number(r.width()));
    SetVariable(Params.value(4), QString::number(r.height()));
}

template <bool Front>
void DoProgramToFront(TActionContext&, const QStringList& Params)
{
    ProgramToFront(Params.value(0), Front);
}

template <bool Enable>
void DoEnableProgram(TActionContext&, const QStringList& Params)
{
    EnableProgram(Params.value(0), Enable);
}

void DoSendKeys(TActionContext& Ctx, const QStringList& Params)
{
    try {
        // Zero means success; any other result becomes the script's error code.
        if (const qint32 result = SendKeysToProgram(Params.value(0), Params.value(1)))
            Ctx.Fail(result);
    } catch (const EKeyCountError& e) {
        // A key count error becomes script error -20 with its text as the detail. Other exceptions
        // leave the handler.
        Ctx.Fail(-20, QString::fromStdString(e.what()));
    }
}

} // namespace

void InstallProgramCommands()
{
    SetBuiltinHandler(CMD_Run, DoRun);
    SetBuiltinHandler(CMD_DOSCommand, DoDOSCommand);
    SetBuiltinHandler(CMD_RunInRectangle, DoRunInRectangle);
    SetBuiltinHandler(CMD_ExecuteAddOn, DoExecuteAddOn);
    SetBuiltinHandler(CMD_CloseApp, DoCloseApp);
    SetBuiltinHandler(CMD_IsAppRunning, DoIsAppRunning);
    SetBuiltinHandler(CMD_SendMenuCommand, DoSendMenuCommand);
    SetBuiltinHandler(CMD_DropFile, DoDropFile);
    SetBuiltinHandler(CMD_SetWindowPos, DoSetWindowPos);
    SetBuiltinHandler(CMD_GetWindowPos, DoGetWindowPos);
    // The template argument is the only difference between the two commands of each pair, so
    // swapping it reverses the command.
    SetBuiltinHandler(CMD_BringAppToFront, DoProgramToFront<true>);
    SetBuiltinHandler(CMD_SendAppToBack, DoProgramToFront<false>);
    SetBuiltinHandler(CMD_DisableApp, DoEnableProgram<false>);
    SetBuiltinHandler(CMD_EnableApp, DoEnableProgram<true>);
    SetBuiltinHandler(CMD_SendKeys, DoSendKeys);
}
