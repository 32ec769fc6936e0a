// The main window's page services: page surfaces, unique page names, the master page's
// place, page changes with their scripts and history, broadcasts, the object factory and
// the object lookup.

#include "shell/RT_Main.h"

#include "base/VelWin.h"
#include "objects/ObjMoveThread.h"
#include "objects/VelAnimationManager.h"
#include "objects/VelAnimator.h"
#include "objects/VelArticles.h"
#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelGroups.h"
#include "objects/VelLists.h"
#include "objects/VelMediaPlayer.h"
#include "objects/VelModernContainerObject.h"
#include "objects/VelModernControls.h"
#include "objects/VelModernImageObject.h"
#include "objects/VelModernTabsObject.h"
#include "objects/VelPicture.h"
#include "objects/VelPolygon.h"
#include "objects/VelShapes.h"
#include "objects/VelText.h"
#include "objects/VelTimer.h"
#include "objects/VelTrackBar.h"
#include "objects/WebModule.h"
#include "pictures/ImageEffects.h"
#include "script/ActionEvaluator.h"
#include "script/KavorinLegacyPluginApi.h"
#include "script/LegacyPlugIns.h"
#include "script/RT_Debug.h"
#include "script/Vars.h"
#include "windows/WindowManager.h"
#include "windows/VelloraMedia.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int MaxHistoryEntries = 25;

// The hourglass while a page is shown, whatever leaves the show.
class TBusyCursor {
public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// The mouse handlers hold this window's pointer, so a surface must not outlive the window.
void TWorkForm::Page_Init(int PageNum)
{
    TVLPage* page = PageList->GetPage(PageNum);
    auto* surface = new TVelloraBackground(page);
    surface->SetMasterPage(MasterParent);
    surface->Color = 0xFFFFFF;
    surface->setGeometry(page->rect());
    surface->SetPageRect(PageRect);
    surface->OnMouseDown = [this](QMouseEvent* e) { Page_MouseDown(e); };
    surface->OnMouseUp = [this](QMouseEvent* e) { Page_MouseUp(e); };
    surface->OnMouseMove = [this](QMouseEvent* e) { Page_MouseMove(e); };
    surface->show();
}

// Keeps a free name as it is; otherwise strips trailing digits and spaces and tries numbers from
// 1. A taken "Page 3" is cut to "Page" and gives "Page1" if that is free, while "My Page 3" is cut
// to "My Page", still holds a space, gets another appended and gives "My Page 1". An empty
// RootName skips the first test and leads to bare numbers.
QString TWorkForm::Page_GetUniqueName(const QString& RootName) const
{
    if (!RootName.isEmpty() && PageList->PageNameToIndex(RootName) < 0)
        return RootName;
    QString base = RootName;
    while (!base.isEmpty() && (base.back() == u' ' || base.back().isDigit()))
        base.chop(1);
    if (base.contains(u' '))
        base += u' ';
    for (int n = 1; n <= PageList->GetPageCount(); ++n) {
        const QString candidate = base + QString::number(n);
        if (PageList->PageNameToIndex(candidate) < 0)
            return candidate;
    }
    return RootName;
}

// One master surface serves the pages in turn: it is moved under the page surface that wants it,
// or back to page 0. Index 0 takes the second path, because page 0 is the master's own home.
void TWorkForm::Page_SetMasterPageStatus(int Index)
{
    if (!MasterParent)
        return;
    TVLPage* page = PageList->GetPage(Index);
    TVelloraBackground* surface = page ? page->Surface() : nullptr;
    if (Index > 0 && surface && surface->ShowMasterPage()) {
        // Moving is skipped when the master already sits here. After a move, show() is needed
        // because setParent() hides a widget, and lower() puts the master behind the page's own
        // objects.
        if (MasterParent->parentWidget() != surface) {
            MasterParent->setParent(surface);
            MasterParent->setGeometry(surface->rect());
            MasterParent->show();
            MasterParent->lower();
        }
        // Copied on every call, even without a move, so that the master, which fills the whole
        // surface, shows the background of the page it lies on.
        MasterParent->BackgroundStyle = surface->BackgroundStyle;
        MasterParent->Color = surface->Color;
        MasterParent->GradientColor1 = surface->GradientColor1;
        MasterParent->GradientColor2 = surface->GradientColor2;
        MasterParent->GradientAngle = surface->GradientAngle;
        MasterParent->WallpaperFile = surface->WallpaperFile;
        MasterParent->WallpaperStyle = surface->WallpaperStyle;
        return;
    }
    TVLPage* masterPage = PageList->GetPage(0);
    if (masterPage && MasterParent->parentWidget() != masterPage) {
        MasterParent->setParent(masterPage);
        MasterParent->setGeometry(masterPage->rect());
        MasterParent->BackgroundStyle = pbSolid;
        MasterParent->Color = 0xFFFFFF;
        MasterParent->show();
        MasterParent->lower();
    }
}

void TWorkForm::RunScript(const QString& Script, int Source, int Options, const QString& Sender)
{
    if (PlayActionScriptHook)
        PlayActionScriptHook(Script, Source, Options, Sender);
}

// Goes through three steps: the publication's page-change script, which may redirect or cancel,
// then the exit script of the page being left, then Page_Show. With ExecutePageActions false only
// the validity check and Page_Show remain.
void TWorkForm::Page_Goto(int PageNum, bool ExecutePageActions)
{
    bool ok = PageList->IsValid(PageNum);
    if (ExecutePageActions && !PageChangeAction.isEmpty() && !ScriptHalted()) {
        // The variable carries the target's caption into the script and the answer back. Left
        // alone it confirms the change, another page's name redirects it, and an empty value
        // cancels it without an error.
        const QString nameVar = QStringLiteral("PageChangeName");
        SetVariable(nameVar, ok ? PageList->GetPage(PageNum)->Caption() : QString());
        RunScript(PageChangeAction, SRC_PageChange, OPT_NoPageChange, QString());
        const QString name = GetVariable(nameVar);
        SetVariable(nameVar, QString());
        if (name.isEmpty()) {
            ok = false;
        } else {
            PageNum = PageList->PageNameToIndex(name);
            // Index 0 is the master page, which is no destination, so it is refused together with
            // unknown names.
            if (PageNum <= 0) {
                SetLastErrorVar(LoadNumberedText(246));
                ok = false;
            }
        }
    }
    if (!ok)
        return;
    TVLPage* current = PageList->GetPage(PageList->PageIndex());
    TVelloraBackground* currentSurface = current ? current->Surface() : nullptr;
    // Runs while the old page is still the current one; the index moves only inside Page_Show.
    if (ExecutePageActions && currentSurface && !currentSurface->ExitAction.isEmpty())
        RunScript(currentSurface->ExitAction, SRC_PageExit, OPT_NoPageChange, current->Caption());
    Page_Show(PageNum);
}

// Showing the current page again is allowed: it redraws, adds to the history and runs the enter
// script, but cancels no animations, sends no plug-in message and plays no transition.
void TWorkForm::Page_Show(int PageNum)
{
    if (!PageList->IsValid(PageNum))
        return;
    StopAllObjMovers();
    PauseCartoons();
    const int current = PageList->PageIndex();
    if (PageNum != current)
        CancelAllAnimations();
    {
        // The block bounds the hourglass: it ends before the start-up and enter scripts, so these
        // run with the normal cursor.
        TBusyCursor busy;
        if (PageNum != current)
            SendPlugInMessage(VL_MSG_PAGE_CHANGING, PageNum);
        // The old page's picture, taken only when a transition effect follows.
        TVLPage* next = PageList->GetPage(PageNum);
        const bool withEffect = isVisible() && PageNum != current && next && next->Surface()
            && !next->Surface()->Effect.isEmpty();
        QImage oldPage;
        if (withEffect && ActiveParent) {
            // Must come before SetPageIndex, while ActiveParent is still the old surface. An empty
            // PageRect means the whole surface is taken. The negative offset maps the page
            // rectangle's corner to the picture's origin: with a corner at (40, 30), surface point
            // (40, 30) lands at (0, 0).
            oldPage = QImage(PageRect.size().isEmpty() ? ActiveParent->size() : PageRect.size(), QImage::Format_RGB32);
            if (oldPage.height() > 0) {
                QPainter painter(&oldPage);
                ActiveParent->PaintTo(painter, -PageRect.left(), -PageRect.top());
            }
        }
        if (PageHistory.Enabled) {
            // With 25 entries held, the oldest goes before the page being left is added, which
            // keeps 25. An entry is the page's index as text, not its name.
            if (PageHistory.Items.size() > MaxHistoryEntries - 1)
                PageHistory.Items.removeFirst();
            PageHistory.Items.append(QString::number(current));
        }
        PageList->SetPageIndex(PageNum);
        if (ActiveParent) {
            // Rendered once off screen; printing reuses the picture.
            const QSize size = PageRect.size().isEmpty() ? ActiveParent->size() : PageRect.size();
            if (EffectBitmap.size() != size)
                EffectBitmap = QImage(size, QImage::Format_RGB32);
            if (EffectBitmap.height() > 0) {
                QPainter painter(&EffectBitmap);
                ActiveParent->PaintTo(painter, -PageRect.left(), -PageRect.top());
            }
            // The last argument is the signed distance, 3 from page 2 to page 5 and -3 on the way
            // back, so the effect can follow the direction.
            if (withEffect && EffectBitmap.height() > 0)
                RunTransitionOnWidget(ActiveParent, QRect(PageRect.topLeft(), size), oldPage, EffectBitmap,
                    ActiveParent->Effect, ActiveParent->EffectOptions, PageNum - current);
            ActiveParent->update();
        }
        if (ActiveParent)
            ActiveParent->BroadcastIntMessage(WM_OBJ_PAGESHOWN, 0, 0, true);
        ResumeCartoons(true);
        // Walks Qt's circular focus chain from the window and stops on coming back to it. If no
        // widget is visible, enabled and reachable by Tab, the focus stays where it was.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (!StartUpAction.isEmpty() && !ExecutedStartupAction) {
        // Set before the script runs: the script may change pages and so enter Page_Show again,
        // which would otherwise start it a second time.
        ExecutedStartupAction = true;
        RunScript(StartUpAction, SRC_StartUp, 0, QString());
    }
    // Looked up afresh because the start-up script may have moved to another page; the enter
    // script of PageNum is then skipped.
    TVLPage* page = PageList->GetPage(PageNum);
    if (PageList->PageIndex() == PageNum && page && page->Surface() && !page->Surface()->EnterAction.isEmpty())
        RunScript(page->Surface()->EnterAction, SRC_PageEnter, 0, page->Caption());
    // Starting a running QTimer restarts its interval, so a page change counts as activity. A
    // stopped timer stays stopped.
    if (IdleTimer && IdleTimer->isActive())
        IdleTimer->start();
}

// The order matters: the old surface hears the leave message while ActiveParent and the master
// page are still in place, and the new one hears the enter message only after the master has
// moved. During loading nothing happens and AllowChange keeps the caller's value.
void TWorkForm::PageListPageChange(int Index, bool& AllowChange)
{
    if (Loading)
        return;
    if (ActiveParent)
        ActiveParent->BroadcastIntMessage(WM_OBJ_PAGELEAVE, 0, 0, true);
    TVLPage* page = PageList->GetPage(Index);
    ActiveParent = page ? page->Surface() : nullptr;
    Page_SetMasterPageStatus(Index);
    if (ActiveParent)
        ActiveParent->BroadcastIntMessage(WM_OBJ_PAGEENTER, 0, 0, true);
    AllowChange = true;
}

void TWorkForm::PageListPageChanged(int Index)
{
    if (Loading)
        return;
    DebuggerMessage(0, Index);
    PageList->setFocusPolicy(Qt::NoFocus);
}

// Redraws the active surface into EffectBitmap, then on screen. False means there was no active
// surface or the bitmap has no height, and Page_Repaint then falls back to repainting the window.
bool TWorkForm::Page_RepaintWithBuffer()
{
    if (!ActiveParent)
        return false;
    const QSize size = PageRect.size().isEmpty() ? ActiveParent->size() : PageRect.size();
    if (EffectBitmap.size() != size)
        EffectBitmap = QImage(size, QImage::Format_RGB32);
    if (EffectBitmap.height() <= 0)
        return false;
    {
        QPainter painter(&EffectBitmap);
        ActiveParent->PaintTo(painter, -PageRect.left(), -PageRect.top());
    }
    ActiveParent->repaint();
    return true;
}

void TWorkForm::Page_Repaint()
{
    StopAllObjMovers();
    PauseCartoons();
    if (!Page_RepaintWithBuffer())
        repaint();
    if (ActiveParent)
        ActiveParent->BroadcastIntMessage(WM_OBJ_PAGESHOWN, 1, 0, true);
    ResumeCartoons(true);
}

void TWorkForm::Obj_BroadcastMessage(quint16 MsgNum, const QString& D1, const QString& D2, bool AllPages)
{
    if (MsgNum == WM_OBJ_TIMERS || MsgNum == WM_OBJ_VARCHANGED)
        BroadcastToFloatingWindows(MsgNum, D1, D2);
    if (MsgNum == WM_OBJ_VARCHANGED)
        Menu_VarChanged(D1, D2);
    if (AllPages) {
        // Page 0, the master, has its own turn in this loop, hence the false where the single
        // shown page passes its ShowMasterPage().
        for (int i = 0; i < PageList->GetPageCount(); ++i)
            if (TVelloraBackground* surface = PageList->GetPage(i)->Surface())
                surface->BroadcastStrMessage(MsgNum, D1, D2, false);
        return;
    }
    if (TVelloraBackground* surface = ShownSurface())
        surface->BroadcastStrMessage(MsgNum, D1, D2, surface->ShowMasterPage());
}

TVelloraBackground* TWorkForm::ShownSurface() const
{
    if (PageList->GetPageCount() == 0)
        return nullptr;
    TVLPage* page = PageList->GetPage(PageList->PageIndex());
    return page ? page->Surface() : nullptr;
}

// Menu and floating-window listeners are asked on every call; only the walk over the pages is
// cached.
bool TWorkForm::VarChangesHeard() const
{
    // The same listeners Obj_BroadcastMessage reaches with a variable change.
    if (!FMenuVarListeners.isEmpty() || FloatingWindowsHearVarChanges())
        return true;
    // The store asks at every assignment: the answer holds until an object starts or stops
    // hearing (the stamp moves) or pages come or go.
    struct TAnswer {
        quint64 Stamp = 0;
        // No real page count equals -1, so the first call always does the search.
        int Pages = -1;
        bool Heard = false;
    };
    static TAnswer answer;
    const int pages = PageList->GetPageCount();
    if (answer.Stamp != VarListenerStamp || answer.Pages != pages) {
        bool heard = false;
        for (int i = 0; i < pages && !heard; ++i)
            if (const TVelloraBackground* surface = PageList->GetPage(i)->Surface())
                heard = surface->HearsVarChanges(false);
        answer = { VarListenerStamp, pages, heard };
    }
    return answer.Heard;
}

void TWorkForm::Page_MouseDown(QMouseEvent* Event)
{
    const bool moveable = PubWindowProperties.Contains(WP_Moveable);
    if ((PubWindowStyle == W_CustomShape && moveable)
        || (PubWindowStyle == W_Standard && moveable && !PubWindowProperties.Contains(WP_Title)))
        FDragging = Event->button() == Qt::LeftButton;
}

void TWorkForm::Page_MouseUp(QMouseEvent*)
{
    FDragging = false;
}

void TWorkForm::Page_MouseMove(QMouseEvent*)
{
    if (!FDragging)
        return;
    // Cleared first because the window system takes over the pointer during the move, and the
    // release may never reach Page_MouseUp.
    FDragging = false;
    // The window system's interactive move, as a drag by the caption would start it.
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

// Returns null for codes without a case, such as 1 or 30, and for the web codes when the web
// module is absent, so callers must test the result.
TVelloraObj* TWorkForm::Obj_Add(quint8 ObjType, QWidget* AParent)
{
    TVelloraObj* obj = nullptr;
    switch (ObjType) {
    // The page object classes join here by their type codes (2 article ... 32 file drop;
    // 24, the linked article, also counts LinkedArticleCount).
    case 2: obj = new TVelloraArticle(AParent); break;
    case 3: obj = new TVelloraPushBtn(AParent); break;
    case 4: obj = new TVelloraPicture(AParent); break;
    case 5: obj = new TVelloraRect(AParent); break;
    case 6: obj = new TVelloraCircle(AParent); break;
    case 7: obj = new TVelloraLine(AParent); break;
    case 8: obj = new TVelloraText(AParent); break;
    case 9: obj = new TVelloraEditField(AParent); break;
    case 10: obj = new TVelloraListBox(AParent); break;
    case 11: obj = new TVelloraComboBox(AParent); break;
    case 12: obj = new TVelloraCheckBox(AParent); break;
    case 13: obj = new TVelloraRadioBtn(AParent); break;
    case 14:
    case 22:
    case 25:
        // Without the web module the page goes on without its web objects.
        if (const TWebModule* web = WebModule())
            obj = web->NewObject(ObjType, AParent);
        break;
    case 15: obj = new TVelloraTimer(AParent); break;
    case 16: obj = new TVelloraTrackBar(AParent); break;
    case 17: obj = new TVelloraRoundRect(AParent); break;
    case 18: obj = new TVelloraMediaPlayer(AParent); break;
    case 19: obj = new TVelloraAnimator(AParent); break;
    case 20: obj = new TVelloraGroup(AParent); break;
    case 21: obj = new TVelloraContainer(AParent); break;
    case 23: obj = new TVelloraPolygon(AParent); break;
    case 26: obj = new TVelloraModernImage(AParent); break;
    case 27: obj = new TVelloraModernContainer(AParent); break;
    case 28: obj = new TVelloraModernTabs(AParent); break;
    case 29: obj = new TVelloraModernProgressBar(AParent); break;
    case 31: obj = new TVelloraModernCalendar(AParent); break;
    case 32: obj = new TVelloraModernFileDrop(AParent); break;
    case 24:
        obj = new TVelloraLinkedArticle(AParent);
        ++LinkedArticleCount;
        break;
    default:
        break;
    }
    if (obj) {
        obj->setParent(AParent);
        obj->FObjType = ObjType;
    }
    return obj;
}

// Searches floating windows if asked, then the current page, then the others from page 0 up, so
// among page objects sharing a name the current page's wins. On failure Obj is left unchanged and
// PgNum and Bknd may hold the last page tried, so use them only after true.
bool TWorkForm::FindObjByName(const QString& ObjName, TVelloraObj*& Obj, int& PgNum, TVelloraBackground*& Bknd,
    bool SearchWindows)
{
    Bknd = nullptr;
    PgNum = -1;
    TVelloraObj* found = nullptr;
    if (SearchWindows) {
        found = FindObjectInFloatingWindows(ObjName, Bknd);
        if (found) {
            // PgNum stays -1 here, and GotoPageContainingObj reads that as a hit in a floating
            // window.
            Obj = found;
            return true;
        }
    }
    const int current = PageList->PageIndex();
    if (TVLPage* page = PageList->GetPage(current)) {
        PgNum = current;
        Bknd = page->Surface();
        found = Bknd ? Bknd->FindObjByName(ObjName) : nullptr;
    }
    for (int i = 0; !found && i < PageList->GetPageCount(); ++i) {
        if (i == current)
            continue;
        PgNum = i;
        Bknd = PageList->GetPage(i)->Surface();
        found = Bknd ? Bknd->FindObjByName(ObjName) : nullptr;
    }
    if (!found)
        return false;
    Obj = found;
    return true;
}

TVelloraObj* TWorkForm::FindObj(const QString& ObjName)
{
    TVelloraObj* obj = nullptr;
    int pgNum = -1;
    TVelloraBackground* bknd = nullptr;
    return FindObjByName(ObjName, obj, pgNum, bknd, false) ? obj : nullptr;
}

void TWorkForm::BadObjectName(const QString& ObjName)
{
    SetLastErrorVar(u'"' + ObjName + QStringLiteral("\"||") + LoadNumberedText(251));
}

void TWorkForm::GotoPageContainingObj(const QString& ObjName)
{
    TVelloraObj* obj = nullptr;
    int pgNum = -1;
    TVelloraBackground* bknd = nullptr;
    if (!FindObjByName(ObjName, obj, pgNum, bknd, true))
        return;
    if (pgNum == -1 && bknd) {
        bknd->window()->activateWindow();
        return;
    }
    // Index 0 is left out because Page_Goto is meant for ordinary pages, and the current page
    // because going there again would rerun its scripts. The page-change script can still redirect
    // or cancel the move.
    if (pgNum > 0 && pgNum != PageList->PageIndex())
        Page_Goto(pgNum, true);
}
