/*
 * Passes calls from foreign code into the publication: action text goes to the page object when
 * there is one and otherwise runs on the spot, while variables are read and set directly.
 */
#include "script/Browser2Vellora.h"

#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "script/WebPageReach.h"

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
    // Whichever variable the name comes to name, inner references included, is judged there.
    const TWebPageReach reach((FOptions & AEO_FromWebPage) != 0);
    // reach must be a named local: it is destroyed only on return, after the variable has been
    // read.
    return GetVariable(VarName);
}

void TBrowserToVLW::vlSetVar(const QString& VarName, const QString& Value)
{
    const TWebPageReach reach((FOptions & AEO_FromWebPage) != 0);
    SetVariable(VarName, Value);
}
