/*
 * Shows a content area that may be larger than the object and scrolls it by physically moving the
 * child objects. FScrollX and FScrollY hold the offset, and bars, wheel, scripts and
 * EnsureObjectVisible all reach it through ScrollToPosition, which clamps, moves the children and
 * publishes the result. RefreshScrollBars recomputes content size and bar visibility whenever
 * sizes, modes or children change. Since these steps raise events that lead back here, three flags
 * break the loops: FUpdatingScrollBars, FSettingBars and FMovingChildren.
 */
#include "objects/VelModernContainerObject.h"

#include "base/Global.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "script/Vars.h"

#include <QChildEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace {

bool ApplyModernContainerKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& c = static_cast<TVelloraModernContainer&>(Obj);
    const qint32 i = Rec.IntValue;
    switch (Rec.Code) {
    case kwSCROLLHMODE:
        // The unsigned cast rejects negative numbers too: -1 turns into 4294967295 and fails the
        // test.
        if (quint32(i) <= msbmAlways)
            c.SetHorizontalScrollBar(TVelModernScrollBarMode(i));
        break;
    case kwSCROLLVMODE:
        if (quint32(i) <= msbmAlways)
            c.SetVerticalScrollBar(TVelModernScrollBarMode(i));
        break;
    case kwCONTENTWIDTH: c.SetContentWidth(i); break;
    case kwCONTENTHEIGHT: c.SetContentHeight(i); break;
    case kwAUTOEXPANDCONTENT: c.SetAutoExpandContent(Rec.BoolValue); break;
    case kwINITIALSCROLLX: c.SetInitialScrollX(i); break;
    case kwINITIALSCROLLY: c.SetInitialScrollY(i); break;
    case kwWHEELSTEP: c.SetWheelStep(i); break;
    case kwSCROLLACTION: c.ScrollAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyContainerKey(Obj, Rec);
    }
    return true;
}

const bool ModernContainerKeysRegistered = [] {
    RegisterPubClassKeys(
        20, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraModernContainer*>(&Obj) != nullptr; },
        ApplyModernContainerKey);
    return true;
}();

} // namespace

TVelloraModernContainer::TVelloraModernContainer(QWidget* AOwner)
    : TVelloraContainer(AOwner)
{
    FObjType = 27;
    // The bars stand for the window's own scroll bars: above every child, outside the client area.
    auto* horz = new QScrollBar(Qt::Horizontal, this);
    auto* vert = new QScrollBar(Qt::Vertical, this);
    auto* corner = new QWidget(this);
    corner->setAutoFillBackground(true);
    for (QWidget* w : { static_cast<QWidget*>(horz), static_cast<QWidget*>(vert), corner }) {
        w->hide();
        w->installEventFilter(this);
    }
    // valueChanged also fires when the code itself sets a bar. FSettingBars marks those cases, so
    // only a user's move scrolls and may run the script.
    connect(horz, &QScrollBar::valueChanged, this, [this](int Value) {
        if (!FSettingBars)
            ScrollToPosition(Value, FScrollY, true);
    });
    connect(vert, &QScrollBar::valueChanged, this, [this](int Value) {
        if (!FSettingBars)
            ScrollToPosition(FScrollX, Value, true);
    });
    FHorzBar = horz;
    FVertBar = vert;
    // Assigned last: childEvent and RefreshScrollBars take a null FCorner to mean that
    // construction is still going on.
    FCorner = corner;
}

void TVelloraModernContainer::SetHorizontalScrollBar(TVelModernScrollBarMode Value)
{
    if (Value == FHorizontalScrollBar)
        return;
    FHorizontalScrollBar = Value;
    RefreshScrollBars();
}

void TVelloraModernContainer::SetVerticalScrollBar(TVelModernScrollBarMode Value)
{
    if (Value == FVerticalScrollBar)
        return;
    FVerticalScrollBar = Value;
    RefreshScrollBars();
}

void TVelloraModernContainer::SetContentWidth(qint32 Value)
{
    // The content is at least 1 pixel, so 0 and negative values all become 1.
    Value = std::max(Value, 1);
    if (Value == FContentWidth)
        return;
    FContentWidth = Value;
    RefreshScrollBars();
    // Comes after the refresh, which snaps the children itself only when a bar appeared or
    // vanished.
    ApplyChildSnapPositions();
}

void TVelloraModernContainer::SetContentHeight(qint32 Value)
{
    Value = std::max(Value, 1);
    if (Value == FContentHeight)
        return;
    FContentHeight = Value;
    RefreshScrollBars();
    ApplyChildSnapPositions();
}

// Turning this off keeps the size already reached, because the expansion overwrites the content
// size itself.
void TVelloraModernContainer::SetAutoExpandContent(bool Value)
{
    if (Value == FAutoExpandContent)
        return;
    FAutoExpandContent = Value;
    RefreshScrollBars();
    ApplyChildSnapPositions();
}

// Sets both sizes before a single refresh, so the bars are never worked out from a new width and
// an old height.
void TVelloraModernContainer::SetVirtualSize(qint32 Width, qint32 Height)
{
    FContentWidth = std::max(Width, 1);
    FContentHeight = std::max(Height, 1);
    RefreshScrollBars();
    ApplyChildSnapPositions();
}

int TVelloraModernContainer::BarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FVertBar);
}

// The object less the bars that are shown: 300 by 200 with only a vertical bar of 16 leaves 284 by
// 200. It depends on FHorzShown and FVertShown being current.
QRect TVelloraModernContainer::ClientRect() const
{
    const int extent = BarExtent();
    return QRect(0, 0, std::max(0, width() - (FVertShown ? extent : 0)),
        std::max(0, height() - (FHorzShown ? extent : 0)));
}

// Ignores the rectangle passed in and lays children out on the whole content, shifted by the
// scroll offset. Content of 1000 by 200 scrolled 100 to the right starts at x -100 and is 1000
// wide, so aligning again does not undo the scrolling.
QRect TVelloraModernContainer::AdjustClientRect(QRect) const
{
    const QRect client = ClientRect();
    return TVelloraContainer::AdjustClientRect(QRect(-FScrollX, -FScrollY,
        std::max(FContentWidth, client.width()), std::max(FContentHeight, client.height())));
}

// The bars reach into the corners, so rounding is dropped while one is shown.
qint32 TVelloraModernContainer::EffectiveCornerRadius() const
{
    return FHorzShown || FVertShown ? 0 : TVelloraContainer::EffectiveCornerRadius();
}

// Only ever grows the content. Child positions are relative to the scrolled view, so the offset is
// added back: a child at x 50, 100 wide, with the view scrolled by 200 and no margin, needs 350.
// The sums use 64 bits to avoid overflow.
void TVelloraModernContainer::ExpandContentToChildren()
{
    if (!FAutoExpandContent)
        return;
    const QRect client = ClientRect();
    qint64 w = std::max(FContentWidth, client.width());
    qint64 h = std::max(FContentHeight, client.height());
    for (TVelloraObj* child : findChildren<TVelloraObj*>(QString(), Qt::FindDirectChildrenOnly)) {
        w = std::max(w, qint64(child->x()) + FScrollX + child->width() + HorzMargin());
        h = std::max(h, qint64(child->y()) + FScrollY + child->height() + VertMargin());
    }
    FContentWidth = qint32(std::min<qint64>(w, INT32_MAX));
    FContentHeight = qint32(std::min<qint64>(h, INT32_MAX));
}

void TVelloraModernContainer::RefreshScrollBars()
{
    // Aligning and moving children below raises events that call this again; the flag ends that
    // recursion.
    if (FUpdatingScrollBars || !FCorner)
        return;
    FUpdatingScrollBars = true;
    ExpandContentToChildren();
    const int extent = BarExtent();
    // The bars take their room from the whole object.
    bool vertical = FVerticalScrollBar == msbmAlways;
    bool horizontal = FHorizontalScrollBar == msbmAlways;
    // One bar's room can make the other necessary. Take 300 by 200, bars of 16 and content of 295
    // by 250, both modes automatic: pass one asks for the vertical bar, pass two finds 284 below
    // 295 and adds the horizontal one, pass three changes nothing and stops.
    for (int pass = 0; pass < 3; ++pass) {
        const int w = width() - (vertical ? extent : 0);
        const int h = height() - (horizontal ? extent : 0);
        const bool newHorizontal = FHorizontalScrollBar == msbmAlways
            || (FHorizontalScrollBar == msbmAuto && std::max(w, 1) < FContentWidth);
        const bool newVertical = FVerticalScrollBar == msbmAlways
            || (FVerticalScrollBar == msbmAuto && std::max(h, 1) < FContentHeight);
        if (newHorizontal == horizontal && newVertical == vertical)
            break;
        horizontal = newHorizontal;
        vertical = newVertical;
    }
    if (horizontal != FHorzShown || vertical != FVertShown) {
        // Stored before the children are aligned, because ClientRect reads these flags.
        FHorzShown = horizontal;
        FVertShown = vertical;
        // The client area changed size: aligned and snapped children follow it.
        AlignControls(this);
        ApplyChildSnapPositions();
    }
    LayoutBars();
    const QRect client = ClientRect();
    SetBar(*FHorzBar, FHorzShown, FContentWidth, client.width(), FScrollX);
    SetBar(*FVertBar, FVertShown, FContentHeight, client.height(), FScrollY);
    // Pulls the offset back into range when the content shrank or the view grew. This is not a
    // user's scroll, so the script does not run.
    ScrollToPosition(FScrollX, FScrollY, false);
    UpdateCornerRegion();
    FUpdatingScrollBars = false;
}

void TVelloraModernContainer::LayoutBars()
{
    const int extent = BarExtent();
    const QRect client = ClientRect();
    FHorzBar->setGeometry(0, client.height(), client.width(), extent);
    FVertBar->setGeometry(client.width(), 0, extent, client.height());
    FCorner->setGeometry(client.width(), client.height(), extent, extent);
    FCorner->setVisible(FHorzShown && FVertShown);
    // Raising keeps the bars above the children. It cannot loop, as eventFilter reacts to z-order
    // changes of TVelloraObj children only.
    for (QWidget* w : { static_cast<QWidget*>(FHorzBar), static_cast<QWidget*>(FVertBar), FCorner })
        w->raise();
}

// Changing the range or value can emit valueChanged, which the flag silences. With content of 1000
// and a page of 284 the range is 0 to 716, so the last position shows the content's right edge.
void TVelloraModernContainer::SetBar(QScrollBar& Bar, bool Shown, qint32 Content, qint32 Page, qint32 Position)
{
    FSettingBars = true;
    Page = std::max(Page, 1);
    Bar.setRange(0, std::max(0, Content - Page));
    Bar.setPageStep(Page);
    Bar.setSingleStep(FWheelStep);
    Bar.setValue(Position);
    Bar.setVisible(Shown);
    FSettingBars = false;
}

void TVelloraModernContainer::ScrollTo(qint32 X, qint32 Y)
{
    // Brings content size and bars up to date first, since the target is clamped against them.
    RefreshScrollBars();
    ScrollToPosition(X, Y, true);
}

namespace {

qint32 ClampToInt32(qint64 Value)
{
    return qint32(std::clamp<qint64>(Value, INT32_MIN, INT32_MAX));
}

} // namespace

void TVelloraModernContainer::ScrollBy(qint32 DX, qint32 DY)
{
    // Added in 64 bits and then clamped, so 2000000000 plus 2000000000 gives 2147483647 and does
    // not wrap to a negative offset.
    ScrollTo(ClampToInt32(qint64(FScrollX) + DX), ClampToInt32(qint64(FScrollY) + DY));
}

void TVelloraModernContainer::ScrollToPosition(qint32 X, qint32 Y, bool Notify)
{
    const QRect client = ClientRect();
    // An axis whose bar mode is msbmNever is pinned to 0, whatever position is asked for.
    const qint32 x = FHorizontalScrollBar == msbmNever ? 0 : std::clamp(X, 0, std::max(0, FContentWidth - client.width()));
    const qint32 y = FVerticalScrollBar == msbmNever ? 0 : std::clamp(Y, 0, std::max(0, FContentHeight - client.height()));
    if (x == FScrollX && y == FScrollY) {
        // Even without a move the variables are written again, but the script does not run.
        PublishPosition();
        return;
    }
    // Old minus new: scrolling from 0 to 100 gives -100 and moves the children left.
    const qint32 dx = FScrollX - x, dy = FScrollY - y;
    FScrollX = x;
    FScrollY = y;
    MoveChildren(dx, dy);
    FSettingBars = true;
    FHorzBar->setValue(x);
    FVertBar->setValue(y);
    FSettingBars = false;
    update();
    PublishPosition();
    if (Notify && isEnabled())
        RunAction(ScrollAction, 28, 0);
}

void TVelloraModernContainer::PublishPosition()
{
    if (Name().isEmpty())
        return;
    // A container named Box sets [BoxScrollX] and [BoxScrollY]; one without a name publishes
    // nothing.
    SetVariable(u'[' + Name() + QStringLiteral("ScrollX]"), QString::number(FScrollX));
    SetVariable(u'[' + Name() + QStringLiteral("ScrollY]"), QString::number(FScrollY));
}

void TVelloraModernContainer::MoveChildren(qint32 DX, qint32 DY)
{
    if (DX == 0 && DY == 0)
        return;
    // Each move would otherwise come back through eventFilter and refresh the bars in the middle
    // of the loop.
    FMovingChildren = true;
    for (TVelloraObj* child : findChildren<TVelloraObj*>(QString(), Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(DX, DY));
    FMovingChildren = false;
}

// Searches depth first, ignoring case, and goes down only into modern containers. The first match
// wins; null means there is none.
TVelloraObj* FindOwnedControl(const TObjectOwner& Owner, const QString& Name)
{
    for (TVelloraObj* obj : Owner.Components()) {
        if (TextEqualsNoCase(obj->Name(), Name))
            return obj;
        if (qobject_cast<TVelloraModernContainer*>(obj))
            if (TVelloraObj* found = FindOwnedControl(*obj, Name))
                return found;
    }
    return nullptr;
}

void TVelloraModernContainer::EnsureObjectVisible(const QString& ObjectName, qint32 Margin)
{
    const TVelloraObj* obj = FindOwnedControl(*this, ObjectName);
    if (!obj)
        return;
    Margin = std::max(Margin, 0);
    QPoint offset = obj->pos();
    // Adds up the positions of all parents between the object and this container. If the chain
    // never reaches this container, nothing scrolls.
    const QWidget* parent = obj->parentWidget();
    for (; parent && parent != this; parent = parent->parentWidget())
        offset += parent->pos();
    if (!parent)
        return;
    const QRect client = ClientRect();
    // At is measured in the visible area. With Scroll 100, At 350, Size 80, Margin 10 and Visible
    // 300, the far edge at 440 lies outside, so the result is 240 and the object ends 10 pixels
    // before the edge. The near edge is tested first and wins when both stick out.
    const auto target = [Margin](qint64 Scroll, qint64 At, qint64 Size, qint64 Visible) {
        if (At - Margin < 0)
            return ClampToInt32(Scroll + At - Margin);
        if (Visible < At + Size + Margin)
            return ClampToInt32(Scroll + At + Size + Margin - Visible);
        return ClampToInt32(Scroll);
    };
    ScrollTo(target(FScrollX, offset.x(), obj->width(), client.width()),
        target(FScrollY, offset.y(), obj->height(), client.height()));
}

// ---- Events ----

bool TVelloraModernContainer::eventFilter(QObject* Watched, QEvent* Event)
{
    // A wheel over a bar scrolls as over the container.
    if (Event->type() == QEvent::Wheel && (Watched == FHorzBar || Watched == FVertBar)) {
        wheelEvent(static_cast<QWheelEvent*>(Event));
        // Returning true keeps the bar from handling the same wheel turn itself.
        return true;
    }
    if (Watched->parent() == this && qobject_cast<TVelloraObj*>(Watched)) {
        // A child that moves or changes size may need more content.
        if ((Event->type() == QEvent::Move || Event->type() == QEvent::Resize) && !FMovingChildren)
            RefreshScrollBars();
        // A child brought to the front stays below the bars.
        else if (Event->type() == QEvent::ZOrderChange && FCorner)
            LayoutBars();
    }
    return TVelloraContainer::eventFilter(Watched, Event);
}

void TVelloraModernContainer::childEvent(QChildEvent* Event)
{
    TVelloraContainer::childEvent(Event);
    // An added child may still be inside its base constructor, where a cast to TVelloraObj would
    // fail, so only the widget type is tested here. The exact type is checked later, in
    // eventFilter.
    if (!Event->child()->isWidgetType() || !FCorner)
        return;
    if (Event->added())
        Event->child()->installEventFilter(this);
    if ((Event->added() || Event->removed()) && !FMovingChildren)
        RefreshScrollBars();
}

void TVelloraModernContainer::resizeEvent(QResizeEvent* Event)
{
    TVelloraContainer::resizeEvent(Event);
    RefreshScrollBars();
    ApplyChildSnapPositions();
}

void TVelloraModernContainer::wheelEvent(QWheelEvent* Event)
{
    // Accepted even when nothing scrolls, so the turn does not pass on to a parent widget.
    Event->accept();
    // Less than a notch scrolls nothing.
    const qint32 notches = Event->angleDelta().y() / -120;
    if (notches == 0)
        return;
    // Wheel deltas are positive away from the user, hence the negative divisor above: a delta of
    // -240 with a step of 40 scrolls 80 down.
    const qint32 step = notches * FWheelStep;
    // Shift turns the wheel sideways, and so does a vertical axis that is switched off while the
    // horizontal one is not.
    if ((Event->modifiers() & Qt::ShiftModifier)
        || (FVerticalScrollBar == msbmNever && FHorizontalScrollBar != msbmNever))
        ScrollBy(step, 0);
    else
        ScrollBy(0, step);
}

void TVelloraModernContainer::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    TVelloraContainer::RuntimeMessage(Message);
    if (Message.Msg() == WM_OBJ_INIT) {
        // The refresh goes first because the initial position is clamped to the content and client
        // sizes. It is applied without running the scroll script.
        RefreshScrollBars();
        ScrollToPosition(FInitialScrollX, FInitialScrollY, false);
    }
}
