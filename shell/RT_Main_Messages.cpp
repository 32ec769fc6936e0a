// The main window while a publication runs: the scripts, activation scripts and page changes
// posted to it, a second instance's command line, moves, sizes and window states, keys, the
// idle and update timers, the application-wide hook (mouse exit, idle restarts), the DDE
// macro channel and the interaction lock.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "base/VelloraPalette.h"
#include "library/RT_Lib.h"
#include "objects/VelEdit.h"
#include "platform/DdeServer.h"
#include "script/ActionEvaluator.h"
#include "script/KavorinLegacyPluginApi.h"
#include "script/LegacyPlugIns.h"
#include "script/Vars.h"
#include "shell/RT_SS.h"
#include "windows/VelPrint.h"
#include "windows/VelTray.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Whether Widget is a web page's view or lies inside one (the engine's focus proxy).
bool InsideWebPage(const QWidget* Widget)
{
    for (; Widget; Widget = Widget->parentWidget())
        if (Widget->inherits("QWebEngineView"))
            return true;
    return false;
}

// Source codes of the scripts started here.
constexpr quint8 SRC_Activate = 54;
constexpr quint8 SRC_Deactivate = 55;
constexpr quint8 SRC_Idle = 57;
constexpr quint8 SRC_DdeMacro = 59;
constexpr quint8 SRC_Resized = 63;

// A resize this soon after a change of the window state is part of that change.
constexpr qint64 StateChangeSettleMs = 500;

int InteractionLockDepth = 0;
// The time of day at the previous update-timer tick.
QTime PreviousTickTime(0, 0);

} // namespace

void PostMainWindowAction(const QString& Action, quint8 SourceScriptID, quint8 Options)
{
    PostAction(WorkForm, Action, SourceScriptID, Options);
}

bool TWorkForm::event(QEvent* event)
{
    if (IsRuntimeMessage(event)) {
        auto& message = static_cast<TRuntimeMessageEvent&>(*event);
        switch (message.Msg()) {
        case WM_RUNACTION:
            if (TQueuedActionRec rec; QueuedActionOf(message, rec))
                ProcessAction(rec);
            return true;
        case WM_ACTIVATEACTION: ProcessActivateAction(message.WParam.toInt() != 0); return true;
        case WM_GOTOPAGE: ProcessPageChange(message.WParam.toInt()); return true;
        default: break;
        }
    }
    // What the desktop tells of a change of its settings.
    if (event->type() == QEvent::ThemeChange)
        WMSettingChange();
    return QWidget::event(event);
}

void TWorkForm::ProcessAction(const TQueuedActionRec& Rec)
{
    RunQueuedAction(Rec.Action, Rec.SourceScriptID, Rec.Options);
}

void TWorkForm::ProcessActivateAction(bool Deactivate)
{
    QCoreApplication::processEvents();
    if (Deactivate)
        RunScript(DeactivateAction, SRC_Deactivate, 0, QString());
    else
        RunScript(ActivateAction, SRC_Activate, 0, QString());
}

void TWorkForm::ProcessPageChange(int PageNum)
{
    // The changes that the new pages' scripts defer follow at once, one after the other, so
    // a chain of them is made before the line after the first change; a loop, not nesting.
    FDeferredPages.append(PageNum);
    if (FMakingDeferredPages)
        return;
    FMakingDeferredPages = true;
    const auto done = qScopeGuard([this] { FMakingDeferredPages = false; });
    while (!FDeferredPages.isEmpty()) {
        Page_Goto(FDeferredPages.takeFirst(), true);
        QCoreApplication::processEvents();
    }
}

void TWorkForm::AnnounceVariables(std::initializer_list<const char*> Names)
{
    for (const char* name : Names)
        AnnounceVariableChange(u'[' + QString::fromLatin1(name) + u']', QString());
}

void TWorkForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    WMMove();
}

void TWorkForm::WMMove()
{
    // A window that may not move goes back to where it was shown; minimising and
    // maximising stay possible.
    if (!FReloading && !Loading && isVisible() && !PubWindowProperties.Contains(WP_Moveable) && !isMinimized()
        && !isMaximized() && !isFullScreen() && pos() != InitialWindowPos) {
        move(InitialWindowPos);
        return;
    }
    if (Loading || !isVisible())
        return;
    FSizeChanged = false;
    AnnounceVariables({ "WINDOWLEFT", "WINDOWTOP" });
    SendPlugInMessage(VL_MSG_MOVED);
}

void TWorkForm::WMSize(bool FromWindowSystem)
{
    // A window without a sizing frame keeps its size against the window system.
    if (FromWindowSystem && FFixedClientSize.isValid() && windowState() == Qt::WindowNoState
        && size() != FFixedClientSize) {
        resize(FFixedClientSize);
        return;
    }
    if (Loading || PageList->isHidden())
        return;
    FSizeChanged = true;
    if (PubWindowStyle == W_Standard) {
        if (ScreenAutoSize) {
            PageRect = QRect(0, 0, width(), height());
            for (int i = 0; i < PageList->GetPageCount(); ++i)
                if (TVelloraBackground* surface = PageList->GetPage(i)->Surface())
                    surface->SetPageRect(PageRect);
        }
        if (isMaximized())
            update();
        else
            Page_RepaintWithBuffer();
    }
    AnnounceVariables({ "WINDOWWIDTH", "WINDOWHEIGHT", "CLIENTWIDTH", "CLIENTHEIGHT", "WINDOWSTATE" });
    SendPlugInMessage(VL_MSG_MOVED);
    // The window system tells of no end of a size drag: the drag has ended once its resizes
    // stop coming.
    if (FromWindowSystem && windowState() == Qt::WindowNoState
        && (!FStateChangeClock.isValid() || FStateChangeClock.elapsed() > StateChangeSettleMs))
        FEndSizeTimer->start();
}

void TWorkForm::WMEndSize()
{
    if (PubWindowStyle == W_Standard && FSizeChanged) {
        if (ScreenAutoSize)
            PageList->update();
        if (!ResizedAction.isEmpty())
            RunScript(ResizedAction, SRC_Resized, 0, QString());
    }
    FSizeChanged = false;
}

void TWorkForm::WMDisplayChange()
{
    ReadScreenColorDepth();
}

void TWorkForm::WMSettingChange()
{
    FallBackToDefaultPrinter();
}

void TWorkForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    FStateChangeClock.start();
    FEndSizeTimer->stop();
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized)) {
        AppMinimize();
        SendPlugInMessage(VL_MSG_MINIMISED);
    } else if ((before & Qt::WindowMinimized) && !(now & Qt::WindowMinimized)) {
        BroadcastToFloatingWindows(71, QStringLiteral("R"), QString());
        SendPlugInMessage(VL_MSG_RESTORED);
    }
    if (Loading || PageList->isHidden())
        return;
    if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized)) {
        // A maximise runs the resize script at once.
        if (PubWindowStyle == W_Standard && !ResizedAction.isEmpty())
            RunScript(ResizedAction, SRC_Resized, 0, QString());
    } else if ((before & Qt::WindowMaximized) && now == Qt::WindowNoState) {
        // So does a restore.
        update();
        if (!ResizedAction.isEmpty())
            RunScript(ResizedAction, SRC_Resized, 0, QString());
    }
}

void TWorkForm::WMActivateApp(bool Active)
{
    if (FFirstPaint)
        return;
    SendPlugInMessage(Active ? VL_MSG_ACTIVATED : VL_MSG_DEACTIVATED);
    // The activation scripts run after the activation has been handled.
    if (Active) {
        SetPalette();
        if (!ActivateAction.isEmpty() && !ScriptHalted())
            PostRuntimeMessage(this, WM_ACTIVATEACTION, 0);
    } else if (!DeactivateAction.isEmpty() && !ScriptHalted()) {
        PostRuntimeMessage(this, WM_ACTIVATEACTION, 1);
    }
}

bool TWorkForm::FormShortCut(const QKeyEvent& Key)
{
    if (Key.key() == Qt::Key_F1 && Key.modifiers() == Qt::NoModifier && !PubHelpFile.isEmpty()) {
        ShowPubHelp(QString());
        return true;
    }
    const QKeyCombination shortcut(Key.modifiers(), Qt::Key(Key.key()));
    TVelloraBackground* surface = PageList->IsValid(PageList->PageIndex())
        ? PageList->GetPage(PageList->PageIndex())->Surface()
        : nullptr;
    if (surface && surface->IsHotKey(shortcut, KeyFocus(*this)))
        return true;
    return surface && surface->ShowMasterPage() && MasterParent
        && MasterParent->IsHotKey(shortcut, KeyFocus(*this));
}

bool TWorkForm::FormKeyDown(const QKeyEvent& Key)
{
    if (!isEnabled())
        return true;
    if (Key.key() == Qt::Key_Escape) {
        if (ResetInvalidEdit(KeyFocus(*this)))
            return true;
        if (!AllowESCToExit && ScreenSaverMode == 0)
            return false;
        CloseByInput();
        return true;
    }
    if (!AllowPageUpDown)
        return false;
    // Page 0 is the master page; the publication's pages are 1 to count - 1.
    const int index = PageList->PageIndex();
    const int last = PageList->GetPageCount() - 1;
    int target = -1;
    switch (Key.key()) {
    case Qt::Key_PageUp:
        if (index >= 2)
            target = index - 1;
        break;
    case Qt::Key_PageDown:
        if (index < last)
            target = index + 1;
        break;
    case Qt::Key_Home:
        if (index != 1)
            target = 1;
        break;
    case Qt::Key_End:
        if (index < last)
            target = last;
        break;
    default: return false;
    }
    // Home and End move the caret of a focused edit field instead.
    if ((Key.key() == Qt::Key_Home || Key.key() == Qt::Key_End) && FocusedSpecialEdit(KeyFocus(*this)))
        return false;
    // The change, with its page scripts, comes after the key has been handled.
    if (target >= 0)
        PostRuntimeMessage(this, WM_GOTOPAGE, target);
    return true;
}

void TWorkForm::CloseByInput()
{
    // Every widget a key or click passes through reports it; the window closes once.
    if (FClosePending)
        return;
    FClosePending = true;
    close();
    FClosePending = false;
}

bool TWorkForm::eventFilter(QObject* watched, QEvent* event)
{
    bool handled = false;
    AppMessage(watched, event, handled);
    return handled || QWidget::eventFilter(watched, event);
}

void TWorkForm::AppMessage(QObject* Watched, QEvent* Event, bool& Handled)
{
    // Only input is looked at, and only where widgets see it: events of other objects stay
    // untouched (the web engine's own objects carry no run-time type information).
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: break;
    default: return;
    }
    // Window objects pass their input on to widgets, where it is seen.
    if (!Watched->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(Watched);
    switch (Event->type()) {
    case QEvent::KeyPress: {
        // A key travels from the focused widget up to its parents; it counts where it starts.
        if (widget != KeyFocus(*widget))
            return;
        if (TouchExit.Active) {
            Handled = true;
            CloseByInput();
            return;
        }
        ResetIdleCount();
        const auto& key = static_cast<const QKeyEvent&>(*Event);
        if (FPrintScreenLocked && (key.key() == Qt::Key_Print || key.key() == Qt::Key_SysReq)) {
            Handled = true;
            return;
        }
        // Custom floating windows (fixed ones lie inside this window) see their keys first.
        QWidget* holder = widget;
        while (holder && !qobject_cast<TFloatingWindowForm*>(holder))
            holder = holder->parentWidget();
        if (holder) {
            auto* floating = static_cast<TFloatingWindowForm*>(holder);
            Handled = floating->FormShortCut(key);
            // A web page in a custom window that leaves the publication usable passes on to
            // the main window's short cuts what its own window does not take.
            if (!Handled && floating->DataType == wdCustom && !floating->IsExclusive && isEnabled() && OnShortCut
                && InsideWebPage(widget))
                Handled = OnShortCut(key);
        } else if (widget->window() == this)
            Handled = (OnShortCut && OnShortCut(key)) || FormKeyDown(key);
        return;
    }
    case QEvent::Wheel: {
        // What is under the pointer, here or in a floating window, takes the focus (the
        // nearest window there that can have it). The wheel itself already goes there, so the event goes on.
        const QPoint pos = static_cast<const QWheelEvent&>(*Event).globalPosition().toPoint();
        QWidget* target = QApplication::widgetAt(pos);
        while (target && target != this && target->focusPolicy() == Qt::NoFocus)
            target = target->parentWidget();
        if (target && target != this && (target->window() == this || IsFloatingWindowChild(target))
            && target != QApplication::focusWidget())
            target->setFocus(Qt::MouseFocusReason);
        return;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (TouchExit.Active) {
            const QPoint pos = static_cast<const QMouseEvent&>(*Event).globalPosition().toPoint();
            if (Event->type() != QEvent::MouseMove || (TouchExit.RectSet && !TouchExit.MouseRect.contains(pos))) {
                Handled = true;
                CloseByInput();
                return;
            }
            // From (x - 1, y - 1) up to but not including (x + 1, y + 1).
            TouchExit.MouseRect = QRect(pos - QPoint(1, 1), QSize(2, 2));
            TouchExit.RectSet = true;
        }
        ResetIdleCount();
        return;
    default: return;
    }
}

void TWorkForm::AppMinimize()
{
    BroadcastToFloatingWindows(71, QStringLiteral("M"), QString());
    if (PubKind == 2 && TrayIcon)
        TrayIcon->HideApplication();
}

void TWorkForm::TrayIconClick()
{
    TrayIcon->ShowApplication();
    if (PubWindowOrder == WO_OnTop)
        raise();
}

void TWorkForm::IdleTimerTimer()
{
    IdleTimer->stop();
    if (IdleEventsOk)
        RunScript(IdleAction, SRC_Idle, 0, QString());
    // Once the publication closes no idle script is due any more.
    if (!ScriptHalted())
        IdleTimer->start();
}

void TWorkForm::UpdateTimerTimer(const QTime& Now)
{
    AnnounceVariables({ "TIME", "TIME24", "HOUR", "MINUTE", "SECOND" });
    // An earlier time of day than at the last tick: midnight has passed.
    if (Now < PreviousTickTime)
        BroadcastDateVariables();
    PreviousTickTime = Now;
}

void TWorkForm::ResetIdleCount()
{
    if (IdleTimer->isActive())
        IdleTimer->start();
}

void TWorkForm::BroadcastDateVariables()
{
    AnnounceVariables({ "DATESHORT", "DATELONG", "MONTH", "MONTHNUM", "DAY", "DAYNUM", "YEAR" });
}

void TWorkForm::EnableInteraction(bool Enable)
{
    if (!Enable) {
        if (++InteractionLockDepth != 1)
            return;
    } else {
        // An unlock without its lock leaves the depth alone, so later pairs still nest.
        if (InteractionLockDepth == 0 || --InteractionLockDepth != 0)
            return;
    }
    IdleEventsOk = Enable;
    PageList->setEnabled(Enable);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && !qobject_cast<QMenu*>(window))
            window->setEnabled(Enable);
    // The menus keep the states of their items; only their input is locked.
    if (MainMenu) {
        MainMenu->setEnabled(Enable);
        MainMenu->update();
    }
    if (TrayMenu)
        TrayMenu->setEnabled(Enable);
}

void TWorkForm::VELLORADDESERVERExecuteMacro(const QString& Macro)
{
    for (QString line : Macro.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            QString name = line.mid(1);
            if (name.endsWith(u']'))
                name.chop(1);
            FDdeServer->ItemText = GetVariable(name);
        } else {
            RunScript(line, SRC_DdeMacro, 0, QString());
        }
    }
}

QString TWorkForm::DdeItemText() const
{
    return FDdeServer ? FDdeServer->ItemText : QString();
}
