// The web module's entry (objects/WebModule.h): the web objects made, commanded and asked
// for their files on behalf of the rest of the player.

#include "objects/WebModule.h"

#include "base/Global.h"
#include "commands/ObjectCommands.h"
#include "objects/FlashPlayerControl.h"
#include "objects/VelFlash.h"
#include "objects/VelWebBrowser.h"
#include "objects/VelWebView2.h"
#include "objects/VelloraIEExeProtocol.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "shell/ObjCommandControls.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>

namespace {

void BrowserCommand(TVelloraWebBrowser& B, qint32 Id, const QString& P1, const QString& P2)
{
    switch (Id) {
    case CMD_RefreshObject: B.Refresh(); break;
    case CMD_BrowserGoTo: B.SetURL(P1); break;
    case CMD_BrowserBack: B.GoBack(); break;
    case CMD_BrowserForward: B.GoForward(); break;
    case CMD_BrowserHome:
    case CMD_BrowserSearch: B.GoHome(); break;
    case CMD_BrowserPrint: B.Print(P1); break;
    case CMD_BrowserStop: B.Stop(); break;
    case CMD_FocusObject: B.FocusDocument(); break;
    case CMD_GetObjectHandle: StoreHandle(P1, B.Browser()); break;
    case CMD_BrowserFind: B.Find(); break;
    case CMD_BrowserLoadFromStr: B.LoadFromString(P1); break;
    case CMD_BrowserExport: B.ContentsToVar(P1); break;
    case CMD_BrowserExecScript: B.ExecuteScript(P1, P2); break;
    case CMD_BrowserGetElement: SetVariable(P2, B.GetSetElementValue(P1, QString(), false)); break;
    case CMD_BrowserSetElement: B.GetSetElementValue(P1, P2, true); break;
    default: break;
    }
}

// Flash movies; what the player cannot do sets LastError.
void FlashCommand(TVelloraFlash& F, qint32 Id, const QString& P1, const QString& P2)
{
    switch (Id) {
    case CMD_RefreshObject:
        F.Close();
        F.CreateFlash();
        F.Open();
        break;
    case CMD_FocusObject: FocusObjectControl(F.Flash()); break;
    case CMD_GetObjectHandle: StoreHandle(P1, F.Flash()); break;
    case CMD_FlashPlay: F.Play(P1.contains(QLatin1String("Loop"), Qt::CaseInsensitive)); break;
    case CMD_FlashStop: F.Stop(); break;
    case CMD_FlashRewind: F.Rewind(); break;
    case CMD_FlashGotoFrame: F.GotoFrame(TextToInt(P1, 0)); break;
    case CMD_FlashForward: F.Forward(); break;
    case CMD_FlashBack: F.Back(); break;
    case CMD_FlashGetVar: F.GetMovieVariable(P1, P2); break;
    case CMD_FlashSetVar: F.SetMovieVariable(P1, P2); break;
    case CMD_FlashPause: F.Pause(); break;
    default: break;
    }
}

QString TrueFalse(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// The modern browser; "|" in a script or an HTML text is a line break.
void WebView2Command(TVelloraWebBrowserV2& B, qint32 Id, const QString& P1, const QString& P2)
{
    const auto lines = [](QString Text) {
        PipesToLineBreaks(Text);
        return Text;
    };
    switch (Id) {
    case CMD_RefreshObject:
    case CMD_BrowserV2Refresh: B.Refresh(); break;
    case CMD_FocusObject: B.FocusBrowser(); break;
    case CMD_GetObjectHandle: StoreHandle(P1, B.Browser()); break;
    case CMD_BrowserV2GoTo: B.Navigate(P1); break;
    case CMD_BrowserV2Back: B.GoBack(); break;
    case CMD_BrowserV2Forward: B.GoForward(); break;
    case CMD_BrowserV2Stop: B.Stop(); break;
    case CMD_BrowserV2ExecScript: B.ExecuteScript(lines(P1), P2); break;
    case CMD_BrowserV2GetURL: SetVariable(P1, B.CurrentURL()); break;
    case CMD_BrowserV2GetTitle: SetVariable(P1, B.CurrentTitle()); break;
    case CMD_BrowserV2CanGoBack: SetVariable(P1, TrueFalse(B.CanGoBack())); break;
    case CMD_BrowserV2CanGoForward: SetVariable(P1, TrueFalse(B.CanGoForward())); break;
    case CMD_BrowserV2LoadFromStr: B.LoadHTML(lines(P1)); break;
    case CMD_BrowserV2PostMessage: B.PostMessage(P1); break;
    case CMD_BrowserV2PostJSON: B.PostJSON(P1); break;
    case CMD_BrowserV2ClearCache:
    case CMD_BrowserV2ClearCookies: {
        const bool done = Id == CMD_BrowserV2ClearCache ? B.ClearCache() : B.ClearCookies();
        if (!P1.isEmpty())
            SetVariable(P1, TrueFalse(done));
        break;
    }
    case CMD_BrowserV2SetDataFolder: B.SetUserDataFolder(P1); break;
    case CMD_BrowserV2GetDataFolder: SetVariable(P1, B.ResolvedUserDataFolder()); break;
    default: break;
    }
}

// A web view draws into a texture that its window composes through OpenGL. Qt picks a window's
// surface when it makes the native window, from the children it has then; a window made
// without such a child is destroyed and made again when the first web view comes in, and
// vanishes meanwhile. So the first web object in a window gives it a hidden OpenGL child
// before the window is made (the objects are made while the publication is read).
// Without OpenGL (the context that web views share cannot be made) windows are composed
// without it, whatever their children.
void PrepareWindow(QWidget* AOwner)
{
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    QWidget* window = AOwner ? AOwner->window() : nullptr;
    if (!window || !shared || !shared->isValid()
        || window->findChild<QOpenGLWidget*>(QStringLiteral("KavorinWebSurface"), Qt::FindDirectChildrenOnly))
        return;
    auto* surface = new QOpenGLWidget(window);
    surface->setObjectName(QStringLiteral("KavorinWebSurface"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->hide();
}

TVelloraObj* NewObject(int ClassNumber, QWidget* AOwner)
{
    PrepareWindow(AOwner);
    switch (ClassNumber) {
    case 14: return new TVelloraWebBrowser(AOwner);
    case 22:
        // The movie's page is then ready when the page shows.
        TFlashPlayerControl::Warm(AOwner->window());
        return new TVelloraFlash(AOwner);
    case 25: return new TVelloraWebBrowserV2(AOwner);
    default: return nullptr;
    }
}

TVelloraObj* NewFloatingBrowser(QWidget* Form)
{
    PrepareWindow(Form);
    auto* browser = new TVelloraWebBrowser(Form, true);
    browser->Floating = true;
    browser->TrapPopupWindows = true;
    browser->SetShowToolBar(true);
    browser->SetShowStatusBar(true);
    browser->SetSnapPosition(nspCenter);
    return browser;
}

TVelloraObj* NewModernBrowser(QWidget* AParent, const std::map<int, QString>& Props, const QUuid& ID)
{
    PrepareWindow(AParent);
    TVelloraWebBrowserV2* browser = CreateWebBrowserV2(AParent, Props);
    browser->PersistentID = ID;
    return browser;
}

bool ObjectCommand(TVelloraObj& Obj, qint32 Command, const QString& P1, const QString& P2)
{
    if (auto* browser = qobject_cast<TVelloraWebBrowser*>(&Obj))
        BrowserCommand(*browser, Command, P1, P2);
    else if (auto* flash = qobject_cast<TVelloraFlash*>(&Obj))
        FlashCommand(*flash, Command, P1, P2);
    else if (auto* modern = qobject_cast<TVelloraWebBrowserV2*>(&Obj))
        WebView2Command(*modern, Command, P1, P2);
    else
        return false;
    return true;
}

bool KeepsCommandErrors(const TVelloraObj& Obj)
{
    return qobject_cast<const TVelloraWebBrowser*>(&Obj) || qobject_cast<const TVelloraFlash*>(&Obj);
}

bool ObjectFile(const TVelloraObj& Obj, QString& File)
{
    if (const auto* browser = qobject_cast<const TVelloraWebBrowser*>(&Obj))
        File = browser->URL();
    else if (const auto* flash = qobject_cast<const TVelloraFlash*>(&Obj))
        File = flash->FileName();
    else
        return false;
    return true;
}

bool SetObjectFile(TVelloraObj& Obj, const QString& File)
{
    if (auto* browser = qobject_cast<TVelloraWebBrowser*>(&Obj))
        browser->SetURL(File);
    else if (auto* flash = qobject_cast<TVelloraFlash*>(&Obj))
        flash->SetFileName(File);
    else
        return false;
    return true;
}

bool MediaLength(const TVelloraObj& Obj, QString& Length)
{
    const auto* flash = qobject_cast<const TVelloraFlash*>(&Obj);
    if (!flash)
        return false;
    Length = flash->IsOpen() && flash->Flash() && flash->TotalFrames() >= 0 ? QString::number(flash->TotalFrames())
                                                                           : QString();
    return true;
}

} // namespace

extern "C" const TWebModule* KavorinWebModule()
{
    static const TWebModule module { NewObject, NewFloatingBrowser, NewModernBrowser, ObjectCommand,
        KeepsCommandErrors, ObjectFile, SetObjectFile, MediaLength };
    // The engine reads the schemes once, when its first object is made.
    DeclareIEScheme();
    return &module;
}
