// The main window as the interpreter's host: what a script reads of the window, its pages
// and its objects, and what it asks of them.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "base/VelWin.h"
#include "commands/AnimationCommands.h"
#include "objects/ObjectEvents.h"
#include "objects/PluginControlHost.h"
#include "objects/VelShapes.h"
#include "script/ModernPluginManager.h"
#include "script/VelModernPluginProjectData.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "shell/PubV2Objects.h"
#include "shell/RT_SS.h"
#include "windows/InputBox.h"
#include "windows/MailProgress.h"
#include "windows/PagePrint.h"
#include "windows/UserDialog.h"
#include "windows/VelModernMessages.h"
#include "windows/VelTray.h"

namespace {

// Adapts the window to the interface the interpreter calls, largely by forwarding to its fields
// and methods. The longer overrides add what a plain forward cannot: defaults for a missing page
// list, sizes kept in step and plug-in events turned into scripts.
class TWorkFormHost final : public TScriptHost {
public:
    explicit TWorkFormHost(TWorkForm& Form)
        : F(Form)
    {
    }

    // Counts a running script as activity, so the idle count does not build up while it works.
    void ScriptPumped() override { F.ResetIdleCount(); }
    // A screen saver ends on Escape whatever the publication allows.
    bool EscapeMayInterrupt() override { return F.AllowESCToExit || ScreenSaverMode != 0; }
    void ScriptingReset() override
    {
        CloseAllToasts();
        // The lookup reaches the form through this host, so the host must live as long as the
        // lookup is installed. A missing object is recorded as the last error and answered with
        // null.
        InstallAnimationHost([this](const QString& Name) {
            TVelloraObj* obj = F.FindObj(Name);
            if (!obj)
                F.BadObjectName(Name);
            return obj;
        });
    }
    void EnableInteraction(bool Enable) override { F.EnableInteraction(Enable); }
    bool ApplicationTerminated() override { return ::ApplicationTerminated(); }
    void CloseByScript() override
    {
        // Set first because close() delivers the close event before it returns, and the handler
        // can then see that a script asked for it.
        F.CloseCommandSource = SDS_Vellora;
        F.close();
    }

    QString SubroutineText() override { return F.SubroutineAction; }
    QString ExecutableName() override { return F.EXEName; }
    QString CommandLine() override { return CommandLineText(); }
    QString LanguageText(int Index) override { return F.LanguageText(Index); }
    QString PubTitle() override { return F.PubTitle; }
    QString AlertBoxImage() override { return F.AlertBoxImageFileName; }
    QString ExitBoxImage() override { return F.ExitBoxImageFileName; }

    QString ActiveObjectName() override { return F.ActiveObjectName; }
    void SetActiveObjectName(const QString& Name) override { F.ActiveObjectName = Name; }
    bool VarChangesHeard() const override { return F.VarChangesHeard(); }
    // Other messages go to the shown page only, plus the floating windows for WM_OBJ_TIMERS.
    void BroadcastToObjects(quint16 MsgNum, const QString& D1, const QString& D2) override
    {
        // A variable's objects follow it on every page, so that a page shows its value when
        // it is shown next.
        F.Obj_BroadcastMessage(MsgNum, D1, D2, MsgNum == WM_OBJ_VARCHANGED);
    }

    QWidget* MainWindow() override { return &F; }
    void ResizeMainWindow(QSize ClientSize) override { F.ResizeClient(ClientSize); }
    TVelloraWindowOrders PubWindowOrder() override { return F.PubWindowOrder; }
    void SetPubWindowOrder(TVelloraWindowOrders Order) override { F.PubWindowOrder = Order; }
    QPoint InitialWindowPos() override { return F.InitialWindowPos; }
    void SetInitialWindowPos(QPoint Pos) override { F.InitialWindowPos = Pos; }
    void SetPubTitle(const QString& Title) override
    {
        F.setWindowTitle(Title);
        if (F.TrayIcon)
            F.TrayIcon->SetHint(Title);
    }
    // The count includes page 0, the master page. Without a page list the count, next index,
    // caption and size queries answer with zero or empty values, so a script may ask at that point
    // too.
    int PageListCount() override { return F.PageList ? F.PageList->GetPageCount() : 0; }
    int NextPageIndex() override { return F.PageList ? F.PageList->NextPageIndex() : 0; }
    // Checking the index lets a script pass any number; a bad one gives an empty caption.
    QString PageCaption(int Index) override
    {
        return F.PageList && F.PageList->IsValid(Index) ? F.PageList->GetPage(Index)->Caption() : QString();
    }
    QSize PubSize() override { return F.PageList ? F.PageList->size() : QSize(0, 0); }
    QSize PageSize() override { return F.PageRect.size(); }
    void SetPubSize(int Width, int Height) override
    {
        // Full-screen windows keep the screen's size: the pages are sized and centred in it.
        if (F.PubWindowStyle == W_FullScreen || F.PubWindowStyle == W_FullScreenShowTaskBar) {
            F.SetScreenSize(Width, Height);
            return;
        }
        if (F.PageList)
            F.PageList->resize(Width, Height);
        // setSize keeps the top left corner: a rectangle at (40, 30) of 800 by 600 set to 1024 by
        // 768 still starts at (40, 30). Page list, page rectangle and window must change together.
        F.PageRect.setSize(QSize(Width, Height));
        F.resize(Width, Height);
        // Every page surface takes the new page rectangle.
        if (TVLPageList* pages = F.PageList)
            for (int i = 0; i < pages->GetPageCount(); ++i)
                if (TVelloraBackground* surface = pages->GetPage(i)->Surface())
                    surface->SetPageRect(F.PageRect);
    }
    QString ResizedScript() override { return F.ResizedAction; }
    int PageNumberOffset() override { return F.PageNumberOffset; }
    void SetPageNumberOffset(int Offset) override { F.PageNumberOffset = Offset; }
    QString SMTPServerName() override { return F.SMTPServerName; }
    void SetSMTPServerName(const QString& Name) override
    {
        F.SMTPServerName = Name;
        // An empty name also clears the flag, as if no server had been set by hand.
        F.SMTPServerSetManually = !Name.isEmpty();
    }
    void SetCurrentDirSetManually(bool Manually) override { F.CurrentDirSetManually = Manually; }
    QString PubAuthor() override { return F.PubAuthor; }
    QString PubVersion() override { return F.PubVersion; }
    int ColorCount() override { return F.ColorCount; }
    QString TempDir() override { return F.TempDir; }

    bool ShowTrappedErrors() override { return F.ShowTrappedErrors; }
    void SetShowTrappedErrors(bool Show) override { F.ShowTrappedErrors = Show; }
    int AskUser(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& Image) override
    {
        return ShowQueryDialog(Title, Prompt, Buttons, Image, false);
    }

    QStringList SubroutineNames() override
    {
        QStringList names;
        F.GetSubroutineList(names);
        return names;
    }
    // Floating windows are searched too; 0 stands for no such object.
    quint32 ObjectWindowHandle(const QString& Name) override
    {
        TVelloraObj* obj = nullptr;
        TVelloraBackground* surface = nullptr;
        int page = 0;
        return F.FindObjByName(Name, obj, page, surface, true) ? SyntheticWindowHandle(obj) : 0;
    }
    // Into the window's effect bitmap, as printing renders a page.
    QImage RenderPageOffScreen(const QString& PageName) override
    {
        const int index = F.PageList->PageNameToIndex(PageName);
        // Refuses unknown names and index 0, the master page, with a null image.
        if (index < 1)
            return QImage();
        const QImage page = Page_Render(index);
        // Stored only when the render gave a picture, so a failure leaves the former one in the
        // bitmap.
        if (!page.isNull())
            F.EffectBitmap = page;
        return page;
    }

    // The documents the publication's project data section holds, read-only at run time.
    qint32 PlugInProjectData(const QString& PluginId, quint32& SchemaVersion, QString& DocumentJson) override
    {
        uint32_t version = 0;
        if (!PubProjectData().TryGet(PluginId, version, DocumentJson)) {
            // On a miss both outputs are reset, so the caller cannot read values left from before.
            SchemaVersion = 0;
            DocumentJson.clear();
            return KR_NOT_FOUND;
        }
        SchemaVersion = version;
        return KR_OK;
    }
    QStringList PlugInObjectDescriptions(const QString& Name) override { return F.PlugInObjectDescriptions(Name); }
    bool RaisePlugInControlEvent(const QString& PluginId, const QString& ObjectName, const QString& EventId,
        const QString& EventJson) override
    {
        TVelloraObj* obj = nullptr;
        int page = 0;
        TVelloraBackground* surface = nullptr;
        auto* rect = F.FindObjByName(ObjectName, obj, page, surface, true) ? qobject_cast<TVelloraRect*>(obj) : nullptr;
        QString script;
        // The event counts only for a plug-in control: the object must be a TVelloraRect, and
        // ModernControlEventScript must accept the plug-in and event. Otherwise false comes back
        // and no variable is touched.
        if (!rect || !ModernControlEventScript(*rect, PluginId, EventId, script))
            return false;
        // Set when raised: a second event before the first script runs leaves its own values.
        SetVariable(QStringLiteral("ModernEventObject"), ObjectName);
        SetVariable(QStringLiteral("ModernEventName"), EventId);
        SetVariable(QStringLiteral("ModernEventJSON"), EventJson);
        SetVariable(QStringLiteral("ModernEventPlugin"), PluginId);
        // An accepted event without a script still returns true. A script is posted, not run here,
        // so the plug-in's call does not wait for it.
        if (!script.trimmed().isEmpty())
            PostMainWindowAction(script, 61, 0);
        return true;
    }
    void AnnouncePlugInControls(const QString& PluginId, bool Active) override
    {
        NotifyPluginControls(PluginId, Active);
    }
    TInternetState InternetState() override
    {
        // Hands out pointers to the form's own fields, so the holder reads and changes the live
        // state and must not keep them longer than the form lives.
        return { &F.HTTPBusy, &F.HTTPShowProgress, &F.FSendingEMail, &F.SMTPServerName, &F.SMTPServerSetManually };
    }
    void PostScript(QObject* Owner, const QString& Script, quint8 Source) override
    {
        PostAction(Owner, Script, Source, 0);
    }
    bool InternetProgressShown() override { return MailProgressForm() != nullptr; }
    void ShowInternetProgress(const QString& Prompt, bool ShowBar) override
    {
        // Inside the class LanguageText is the member above, so the button takes the form's own
        // text.
        ShowMailProgress(F.PubTitle, Prompt, LanguageText(LE_Cancel), 100, ShowBar);
        TraceLine(QStringLiteral("progress window shown"));
    }
    bool UpdateInternetProgress(qint64 Value) override { return UpdateMailProgress(Value); }
    void CloseInternetProgress() override { CloseMailProgress(); }
    QString AskMailServer(const QString& Current) override
    {
        // Starts empty, so the caller gets an empty string when the box stores no answer.
        QString answer;
        ShowInputBox(LanguageText(LE_SendEMail), LanguageText(LE_MailServer), Current, LanguageText(LE_Ok),
            LanguageText(LE_Cancel), answer);
        return answer;
    }

private:
    // Not owned: the form must outlive the host.
    TWorkForm& F;
};

} // namespace

// The class is hidden in the unnamed namespace, so other files create one through this function.
// The caller owns it through the base type, which therefore needs a virtual destructor.
std::unique_ptr<TScriptHost> MakeWorkFormHost(TWorkForm& Form)
{
    return std::make_unique<TWorkFormHost>(Form);
}
