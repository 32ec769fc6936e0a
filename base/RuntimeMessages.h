#pragma once
// The runtime's window messages between the main window, page surfaces, objects and floating
// windows. A message is a QEvent whose type is the message number; it carries two parameters
// and a result. Sending is synchronous and reads the result back; a posted message owns its
// parameters, so nothing leaks when the receiver is gone before it is delivered.

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

#include <atomic>

class QObject;

enum TRuntimeMessage : int {
    WM_OBJ_INIT = 1224,         // publication loaded
    WM_OBJ_TIMERS = 1225,       // object timers: "0" pauses, anything else resumes
    WM_OBJ_VARCHANGED = 1226,   // a variable changed: "[NAME]" and its value
    WM_OBJ_PAGELEAVE = 1227,    // page left
    WM_OBJ_PAGEENTER = 1228,    // page entered
    WM_OBJ_PAGESHOWN = 1229,    // page shown (0) or a rectangle repainted (1 and the QRect)
    WM_OBJ_TABSTOPS = 1230,     // tab stops to be refreshed
    WM_PAINTPAGEBKGND = 1233,   // paint the page under a transparent object
    WM_RUNACTION = 1234,        // run a queued script record
    WM_OBJ_REFLOW = 1235,       // text flow of linked articles
    WM_OBJ_REALIGN = 1236,      // realign children
    WM_OBJ_DEFERRED = 1237,     // deferred object work
    WM_OBJ_WINDOWORDER = 1238,  // window order changed (the order in decimal)
    WM_OBJ_ATTACHED = 1274,     // attached windows: 1 page left, 2 page shown, 3 closing, 4 resized
    WM_ACTIVATEACTION = 1324,   // run the activation script
    WM_GOTOPAGE = 1325,         // deferred page change
};

// Posted runtime messages not yet delivered or dropped. A script's line loop hands them on
// before its next line without waiting for the window system's turn.
inline std::atomic<int> PendingRuntimeMessages { 0 };

class TRuntimeMessageEvent : public QEvent {
public:
    TRuntimeMessageEvent(int Msg, QVariant WParam = {}, QVariant LParam = {})
        : QEvent(QEvent::Type(Msg)), WParam(std::move(WParam)), LParam(std::move(LParam))
    {
    }
    ~TRuntimeMessageEvent() override
    {
        if (Posted)
            PendingRuntimeMessages.fetch_sub(1, std::memory_order_relaxed);
    }
    TRuntimeMessageEvent(const TRuntimeMessageEvent&) = delete;
    TRuntimeMessageEvent& operator=(const TRuntimeMessageEvent&) = delete;

    int Msg() const { return int(type()); }

    // Text messages carry QStrings, number messages integers, rectangles QRect.
    QVariant WParam;
    QVariant LParam;
    qintptr Result = 0;
    // Set by PostRuntimeMessage: the message counts in PendingRuntimeMessages until freed.
    bool Posted = false;
};

// True for the event types of runtime messages.
inline bool IsRuntimeMessage(const QEvent* Event)
{
    return Event && Event->type() >= QEvent::Type(WM_OBJ_INIT) && Event->type() <= QEvent::Type(WM_GOTOPAGE)
        && dynamic_cast<const TRuntimeMessageEvent*>(Event) != nullptr;
}

// Delivers the message now and answers the receiver's result (0 when nobody answered).
inline qintptr SendRuntimeMessage(QObject* Target, int Msg, const QVariant& WParam = {}, const QVariant& LParam = {})
{
    if (!Target)
        return 0;
    TRuntimeMessageEvent event(Msg, WParam, LParam);
    QCoreApplication::sendEvent(Target, &event);
    return event.Result;
}

// Queues the message for the receiver's thread; the event loop delivers and frees it.
inline void PostRuntimeMessage(QObject* Target, int Msg, const QVariant& WParam = {}, const QVariant& LParam = {})
{
    if (!Target)
        return;
    auto* event = new TRuntimeMessageEvent(Msg, WParam, LParam);
    event->Posted = true;
    PendingRuntimeMessages.fetch_add(1, std::memory_order_relaxed);
    QCoreApplication::postEvent(Target, event);
}
