/*
 * Ties the internet command ids to handlers that unpack positional parameters, call the transfer,
 * connection and mail services, and store the answers as text in script variables. The download,
 * size, existence and post handlers clear LastError before the call, because those services set it
 * only on failure; clearing it afterwards would lose their message.
 */
#include "script/InternetCommands.h"

#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionManager.h"
#include "script/ScriptHost.h"
#include "script/InternetTransfers.h"
#include "script/InternetUtils.h"
#include "script/SendMail.h"
#include "script/Vars.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

constexpr qint32 CMD_InternetLink = 25;
constexpr qint32 CMD_SendMail = 115;
constexpr qint32 CMD_CheckInternetConnection = 174;
constexpr qint32 CMD_ConnectToInternet = 175;
constexpr qint32 CMD_DisconnectFromInternet = 176;
constexpr qint32 CMD_DownloadFile = 177;
constexpr qint32 CMD_InternetFileExists = 178;
constexpr qint32 CMD_InternetFileSize = 179;
constexpr qint32 CMD_InternetPost = 197;
constexpr qint32 CMD_InternetGet = 198;

QString TrueFalse(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// The option words are looked for anywhere in the text.
bool HasOption(const QStringList& P, qsizetype Index, const char* Word)
{
    // The bounds test makes the option parameter optional. Since words are searched for within the
    // text, "hideprogress, async" turns on both options.
    return Index < P.size() && P[Index].contains(QLatin1String(Word), Qt::CaseInsensitive);
}

// A web or mail address opens in its program, anything else as a file.
QUrl LinkTarget(const QString& Target)
{
    const QUrl url(Target, QUrl::TolerantMode);
    // A scheme of one letter is a drive: "C:\a.txt" parses with the scheme "c" and must be opened
    // as a file. Names without a scheme go the same way.
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(NativePath::ToNative(Target));
}

void DoInternetLink(TActionContext&, const QStringList& P)
{
    const QString target = P[0].trimmed();
    if (target.isEmpty() || !QDesktopServices::openUrl(LinkTarget(target)))
        SetLastErrorVar(ScriptHost().LanguageText(LE_InternetError));
    else
        ClearLastErrorVar();
}

void DoCheckInternetConnection(TActionContext&, const QStringList& P)
{
    QString error;
    SetVariable(P[0], TrueFalse(IsInternetConnected(error)));
    SetOrClearLastError(error);
}

void DoConnectToInternet(TActionContext&, const QStringList& P)
{
    QString error;
    SetVariable(P[0], TrueFalse(ConnectToInternet(error)));
    SetOrClearLastError(error);
}

void DoDisconnectFromInternet(TActionContext&, const QStringList&)
{
    ClearLastErrorVar();
    DisconnectFromInternet();
}

void DoDownloadFile(TActionContext&, const QStringList& P)
{
    ClearLastErrorVar();
    // The last argument chooses the target: here P[1] is a file name, while DoInternetGet passes
    // false and P[1] names a variable.
    HTTPDownload(P[0], P[1], HasOption(P, 2, "HideProgress"), HasOption(P, 2, "Async"), true);
}

void DoInternetGet(TActionContext&, const QStringList& P)
{
    ClearLastErrorVar();
    HTTPDownload(P[0], P[1], HasOption(P, 2, "HideProgress"), HasOption(P, 2, "Async"), false);
}

void DoInternetFileSize(TActionContext&, const QStringList& P)
{
    ClearLastErrorVar();
    // The script sees the number as it comes, so -1 tells a failed query from 0, a length that is
    // not known or is zero.
    SetVariable(P[1], QString::number(HTTPGetContentLength(P[0], true, HasOption(P, 2, "Async"))));
}

void DoInternetFileExists(TActionContext&, const QStringList& P)
{
    ClearLastErrorVar();
    // Only a positive length counts as existing; 0 and -1 both give False. ShowErrors is false, so
    // a failed transfer is the answer here and not an error in LastError.
    SetVariable(P[1], TrueFalse(HTTPGetContentLength(P[0], false, HasOption(P, 2, "Async")) > 0));
}

void DoInternetPost(TActionContext&, const QStringList& P)
{
    ClearLastErrorVar();
    // The variable is set in any case; it becomes empty when another internet action is running
    // and the post is refused.
    SetVariable(P[2], HTTPPost(P[0], P[1], HasOption(P, 3, "Async")));
}

// Only the whole word HideProgress hides the progress window.
void DoSendMail(TActionContext&, const QStringList& P)
{
    const bool hide = P.size() > 5 && TextEqualsNoCase(P[5], QStringLiteral("HideProgress"));
    SendEMail(P[0], P[1], P[2], P[3], P[4], hide);
}

} // namespace

void InstallInternetCommands()
{
    SetBuiltinHandler(CMD_InternetLink, DoInternetLink);
    SetBuiltinHandler(CMD_SendMail, DoSendMail);
    SetBuiltinHandler(CMD_CheckInternetConnection, DoCheckInternetConnection);
    SetBuiltinHandler(CMD_ConnectToInternet, DoConnectToInternet);
    SetBuiltinHandler(CMD_DisconnectFromInternet, DoDisconnectFromInternet);
    SetBuiltinHandler(CMD_DownloadFile, DoDownloadFile);
    SetBuiltinHandler(CMD_InternetFileExists, DoInternetFileExists);
    SetBuiltinHandler(CMD_InternetFileSize, DoInternetFileSize);
    SetBuiltinHandler(CMD_InternetPost, DoInternetPost);
    SetBuiltinHandler(CMD_InternetGet, DoInternetGet);
}
