/*
 * Script commands that move pictures and file lists to and from the clipboard. Each handler passes
 * its text parameters to a clipboard service, copies the outcome into the output variables the
 * script named, and last sets or clears LastError from the same error text. A parameter missing
 * from the list reads as an empty string, so short lists need no check here.
 */
#include "commands/ClipboardCommands.h"

#include "script/ActionManager.h"
#include "script/Vars.h"
#include "windows/VelModernClipboard.h"

namespace {

constexpr qint32 CMD_ClipboardSetImage = 327;
constexpr qint32 CMD_ClipboardSaveImage = 328;
constexpr qint32 CMD_ClipboardSetFiles = 329;
constexpr qint32 CMD_ClipboardGetFiles = 330;

// An optional output variable: written only when the script named one.
void SetOptional(const QStringList& Params, int Index, const QString& Value)
{
    // A name of blanks only counts as not given, and so does an index past the end of Params.
    const QString name = Params.value(Index).trimmed();
    if (!name.isEmpty())
        SetVariable(name, Value);
}

QString BoolText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

void DoClipboardSetImage(TActionContext&, const QStringList& Params)
{
    QString error;
    const bool ok = CopyImageFileToClipboard(Params.value(0), error);
    SetOptional(Params, 1, BoolText(ok));
    SetOptional(Params, 2, error);
    SetOrClearLastError(error);
}

void DoClipboardSaveImage(TActionContext&, const QStringList& Params)
{
    QString error;
    const bool ok = SaveClipboardImage(Params.value(0), error);
    SetOptional(Params, 1, BoolText(ok));
    SetOptional(Params, 2, error);
    SetOrClearLastError(error);
}

void DoClipboardSetFiles(TActionContext&, const QStringList& Params)
{
    QString error;
    qint32 count = 0;
    CopyFilesToClipboard(Params.value(0), count, error);
    SetOptional(Params, 1, QString::number(count));
    SetOptional(Params, 2, error);
    SetOrClearLastError(error);
}

void DoClipboardGetFiles(TActionContext&, const QStringList& Params)
{
    QString error, files;
    qint32 count = 0;
    // The list's variable is parameter 0 and is written whatever the outcome, unlike count and
    // error, so a call that leaves files empty replaces the old value with empty text.
    GetClipboardFiles(Params.value(1), files, count, error);
    SetVariable(Params.value(0), files);
    SetOptional(Params, 2, QString::number(count));
    SetOptional(Params, 3, error);
    SetOrClearLastError(error);
}

} // namespace

void InstallClipboardCommands()
{
    SetBuiltinHandler(CMD_ClipboardSetImage, DoClipboardSetImage);
    SetBuiltinHandler(CMD_ClipboardSaveImage, DoClipboardSaveImage);
    SetBuiltinHandler(CMD_ClipboardSetFiles, DoClipboardSetFiles);
    SetBuiltinHandler(CMD_ClipboardGetFiles, DoClipboardGetFiles);
}
