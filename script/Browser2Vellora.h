#pragma once
// The automation object: what foreign code sees of the publication. Pages of the web browser
// objects and function bodies in the script engine's language reach the publication through
// it: they run action-script text, read a variable and set one. A page's script is posted to
// the browser object that shows the page; everything else runs at once.

#include <QObject>
#include <QString>

// The page object an automation object serves: a page's scripts are posted to it (source 20)
// and run when it handles them.
class TAutomationHostObj {
public:
    virtual ~TAutomationHostObj() = default;
    virtual void PostAutomationAction(const QString& Action, quint8 Options) = 0;
};

class TBrowserToVLW : public QObject {
    Q_OBJECT
public:
    // HostObj set: scripts are posted to it. Otherwise they run at once under HostName (the
    // script language of the function that called). Options are those every script started
    // here runs with: the web-page restrictions (2) for a page that may not have more.
    TBrowserToVLW(TAutomationHostObj* HostObj, const QString& HostName, quint8 Options);

    Q_INVOKABLE void vlExecAction(const QString& Action);
    // An unknown variable answers an empty text. With the web-page restrictions the clipboard
    // is neither read nor set, nor are the current folder and the mail server set.
    Q_INVOKABLE QString vlGetVar(const QString& VarName);
    Q_INVOKABLE void vlSetVar(const QString& VarName, const QString& Value);

private:
    TAutomationHostObj* FHostObj;
    QString FHostName;
    quint8 FOptions;
};
