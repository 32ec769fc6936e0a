#include "script/Browser2Vellora.h"

#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"

namespace {

// The special variables that reach beyond the publication: the user's clipboard, the current
// folder and the mail server. A script restricted to a web page's reach neither reads the
// clipboard nor sets any of them through the object.
bool ReachesOutside(const QString& VarName, bool Reading)
{
    const QString name = NormalizeVarName(VarName.trimmed());
    if (TextEqualsNoCase(name, QStringLiteral("[Clipboard]")))
        return true;
    return !Reading
        && (TextEqualsNoCase(name, QStringLiteral("[CurrentDir]")) || TextEqualsNoCase(name, QStringLiteral("[MailServer]")));
}

} // namespace

TBrowserToVLW::TBrowserToVLW(TAutomationHostObj* HostObj, const QString& HostName, quint8 Options)
    : FHostObj(HostObj), FHostName(HostName), FOptions(Options)
{
}

void TBrowserToVLW::vlExecAction(const QString& Action)
{
    if (FHostObj) {
        FHostObj->PostAutomationAction(Action, FOptions);
        return;
    }
    (new TActionEval(Action, FHostName, OT_PublicationScript, SRC_FunctionBody, FOptions))->Execute();
}

QString TBrowserToVLW::vlGetVar(const QString& VarName)
{
    if ((FOptions & AEO_FromWebPage) && ReachesOutside(VarName, true))
        return QString();
    return GetVariable(VarName);
}

void TBrowserToVLW::vlSetVar(const QString& VarName, const QString& Value)
{
    if ((FOptions & AEO_FromWebPage) && ReachesOutside(VarName, false))
        return;
    SetVariable(VarName, Value);
}
