/*
 * Lets objects hold other objects and keeps the members in step with their holder. Runtime
 * messages enter through RuntimeMessage and travel down by BroadcastToChildren, so nested holders
 * pass them on in turn. The container adds margins to the client area; whenever margins, outline
 * or size change, its children have to be placed again, after the new value is stored. Its size
 * script depends on FLastSize, which the init message sets first.
 */
#include "objects/VelGroups.h"

#include "objects/ObjectPrint.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QEnterEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

// The cast is unchecked, so Obj has to be a TVelloraContainer or derived from it. The margin
// setters realign the children already while the keys are read.
bool ApplyContainerKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& c = static_cast<TVelloraContainer&>(Obj);
    switch (Rec.Code) {
    case kwOBJACTION: c.SizeAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: c.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: c.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwHMARGIN: c.SetHorzMargin(Rec.IntValue); break;
    case kwVMARGIN: c.SetVertMargin(Rec.IntValue); break;
    default: return false;
    }
    return true;
}

namespace {

// Registers the keys for type 21 during static setup; the qobject_cast accepts derived containers
// too.
const bool ContainerKeysRegistered = [] {
    RegisterPubClassKeys(
        21, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraContainer*>(&Obj) != nullptr; },
        ApplyContainerKey);
    return true;
}();

} // namespace

// ---- Repositor ----

bool TVelloraRepositor::HearsVarChanges() const
{
    // Asked afresh on each call, so members added or removed later need no bookkeeping.
    const QObjectList& list = children();
    return std::any_of(list.begin(), list.end(), ChildHearsVarChanges);
}

void TVelloraRepositor::BroadcastToChildren(TRuntimeMessageEvent& Message)
{
    const bool varChange = Message.Msg() == WM_OBJ_VARCHANGED;
    for (QObject* child : children()) {
        // Children that are not widgets are left out, and for a variable change also those that do
        // not listen, which spares large pages needless work.
        if (!child->isWidgetType() || (varChange && !ChildHearsVarChanges(child)))
            continue;
        // Message.Result carries the answer of the last child asked; a non-zero one keeps the rest
        // from getting the message.
        Message.Result = SendRuntimeMessage(child, Message.Msg(), Message.WParam, Message.LParam);
        if (Message.Result != 0)
            return;
    }
}

void TVelloraRepositor::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_REALIGN:
        // The holder's own children are aligned first, so nested holders realign within their
        // final size.
        AlignControls(this);
        BroadcastToChildren(Message);
        break;
    case WM_OBJ_INIT:
    case WM_OBJ_VARCHANGED:
    case WM_OBJ_PAGELEAVE:
    case WM_OBJ_PAGEENTER:
    case WM_OBJ_PAGESHOWN:
    case WM_OBJ_TABSTOPS:
    case WM_OBJ_ATTACHED:
        BroadcastToChildren(Message);
        break;
    default:
        break;
    }
}

void TVelloraRepositor::changeEvent(QEvent* Event)
{
    TVelloraObj::changeEvent(Event);
    // Disabling the holder disables its members' scripted state too.
    if (Event->type() == QEvent::EnabledChange)
        for (TVelloraObj* member : Components())
            member->SetEnabledState(isEnabled());
}

// ---- Group ----

TVelloraGroup::TVelloraGroup(QWidget* AOwner)
    : TVelloraRepositor(AOwner)
{
    FIsTransparent = true;
    FLockTransparent = true;
}

// ---- Container ----

void TVelloraContainer::SetVertMargin(qint32 Value)
{
    if (Value == FVertMargin)
        return;
    // Stored before the two calls below, as both work from the client area that includes it.
    FVertMargin = Value;
    AlignControls(this);
    ApplyChildSnapPositions();
}

void TVelloraContainer::SetHorzMargin(qint32 Value)
{
    if (Value == FHorzMargin)
        return;
    FHorzMargin = Value;
    AlignControls(this);
    ApplyChildSnapPositions();
}

void TVelloraContainer::SetLineWidth(qint32 Value)
{
    if (Value == FLineWidth)
        return;
    TVelloraRepositor::SetLineWidth(Value);
    // The client area shrinks or grows with the outline.
    ApplyChildSnapPositions();
}

// Margins of 0 or less change nothing. If the base class leaves 200 by 100 at (0, 0), a vertical
// margin of 10 and a horizontal one of 5 give 190 by 80 at (5, 10).
QRect TVelloraContainer::AdjustClientRect(QRect Rect) const
{
    Rect = TVelloraRepositor::AdjustClientRect(Rect);
    if (FVertMargin > 0)
        Rect.adjust(0, FVertMargin, 0, -FVertMargin);
    if (FHorzMargin > 0)
        Rect.adjust(FHorzMargin, 0, -FHorzMargin, 0);
    return Rect;
}

void TVelloraContainer::ApplyChildSnapPositions()
{
    for (QObject* child : children())
        if (auto* obj = qobject_cast<TVelloraObj*>(child))
            obj->ApplySnapPosition();
}

void TVelloraContainer::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    TVelloraRepositor::RuntimeMessage(Message);
    // Remembers the starting size, so that a resize event that brings no new size does not run the
    // size script.
    if (Message.Msg() == WM_OBJ_INIT)
        FLastSize = size();
}

void TVelloraContainer::resizeEvent(QResizeEvent* Event)
{
    TVelloraRepositor::resizeEvent(Event);
    ApplyChildSnapPositions();
    // Nested groups and containers realign as well.
    for (QObject* child : children())
        if (child->isWidgetType())
            SendRuntimeMessage(child, WM_OBJ_REALIGN);
    if (isEnabled() && !ObjectEventsSuppressed && Event->size() != FLastSize) {
        // Stored before the script runs, so that a resize made by the script is compared with the
        // new size.
        FLastSize = Event->size();
        RunAction(SizeAction, 5, 0);
    }
}

void TVelloraContainer::enterEvent(QEnterEvent* Event)
{
    TVelloraRepositor::enterEvent(Event);
    if (FMouseInControl || !isEnabled() || ObjectEventsSuppressed)
        return;
    // Set before the script, and cleared by leaveEvent, so one visit of the mouse runs the enter
    // script once.
    FMouseInControl = true;
    RunAction(EnterAction, 3, 4);
}

void TVelloraContainer::leaveEvent(QEvent* Event)
{
    TVelloraRepositor::leaveEvent(Event);
    if (!FMouseInControl || !isEnabled() || ObjectEventsSuppressed)
        return;
    FMouseInControl = false;
    RunAction(ExitAction, 4, 4);
}

// Members are printed after the frame and clipped to the part of it inside the destination. Their
// positions are relative to the holder, so its own are added: with DX 100 and x() 20 the members
// start from 120. Nested holders add up in the same way.
void TVelloraRepositor::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY)
{
    TVelloraObj::PrintFinal(Print, R, PenW, DX, DY);
    Print.Canvas.save();
    Print.Canvas.setClipRect(R.intersected(Print.DestRect));
    for (TVelloraObj* child : Components())
        Print.PrintObject(*child, DX + x(), DY + y());
    // Lifts the clip again, which would otherwise cut off the objects printed next.
    Print.Canvas.restore();
}
