/*
 * Implements the base behaviour shared by the objects on a page: stored style, placement, painting
 * and script actions. Setters store a value, ask for a repaint, then call change hooks that
 * subclasses can build on. Placement follows the parent through an event filter, which leads to a
 * side alignment pass or a move back to a corner. On screen and off screen painting meet in Paint,
 * which draws the shape from the same style fields. Owners keep their objects in a list that
 * raising and lowering reorder, and that list also feeds the tab chain. Free helpers for text,
 * colours and focus close it.
 */
#include "objects/VelloraObjects.h"

#include "base/VelWin.h"
#include "objects/ObjectEvents.h"
#include "objects/VelGroups.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "objects/VelloraDesigner.h"
#include "pictures/VelDrawHelpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolTip>

#include <algorithm>
#include <array>

bool ObjectEventsSuppressed = true;
// Shared by all objects: PaintShape and PaintToEx read it while they draw, so code that sets a
// flag for one rendering must put the old value back, or later screen paints are affected too.
quint8 ObjPaintFlags = 0;
bool ReloadingPublication = false;

namespace {

// Patterns 2..48, rows top to bottom, bit 7 leftmost; a set bit is paper, a clear bit ink.
constexpr std::array<std::array<quint8, 8>, 47> PatternRows { {
    { 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD }, // 2
    { 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55 },
    { 0x20, 0x04, 0x90, 0x01, 0x04, 0x20, 0x88, 0x01 },
    { 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF },
    { 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55 },
    { 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xAA },
    { 0x77, 0x77, 0x77, 0x88, 0xDD, 0xDD, 0xDD, 0x22 },
    { 0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08 },
    { 0x7E, 0xBD, 0xDB, 0xE7, 0xEF, 0xDF, 0xBF, 0x7F }, // 10
    { 0xE7, 0xE7, 0xE7, 0xC3, 0xDB, 0xDB, 0xBD, 0x7E },
    { 0xFF, 0xFF, 0xFF, 0xE7, 0xE7, 0xFF, 0xFF, 0xFF },
    { 0xFE, 0x80, 0xBC, 0xB4, 0xA4, 0xBC, 0x80, 0x00 },
    { 0xDD, 0xAA, 0x77, 0xFF, 0xFF, 0xDD, 0xAA, 0x77 },
    { 0xE7, 0xDB, 0xBD, 0x7E, 0x7E, 0xBD, 0xDB, 0xE7 },
    { 0x1F, 0x5F, 0x5F, 0x1F, 0xF1, 0xF1, 0xF1, 0xF1 },
    { 0xFF, 0xFF, 0xFF, 0xEF, 0xD7, 0xBB, 0xFF, 0xFF },
    { 0xBC, 0x38, 0xF1, 0xE3, 0xC7, 0x8F, 0x1C, 0x3D },
    { 0xF7, 0xF7, 0xF7, 0xEF, 0x1C, 0xFB, 0xF7, 0xF7 },
    { 0xBD, 0x3C, 0xC3, 0xDB, 0xDB, 0xC3, 0x3C, 0xBD }, // 20
    { 0xFF, 0x40, 0x9F, 0xC0, 0x77, 0x18, 0xCF, 0x10 },
    { 0x7C, 0xC6, 0xBA, 0xAA, 0xBA, 0xC6, 0x7D, 0x03 },
    { 0xFF, 0xC7, 0xBB, 0xBB, 0x01, 0x45, 0x01, 0xBB },
    { 0xFF, 0xC0, 0x81, 0xC0, 0xFF, 0x18, 0x0C, 0x18 },
    { 0x7C, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x7D, 0x03 },
    { 0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C },
    { 0x7E, 0xBD, 0xDB, 0xDB, 0xDB, 0xDB, 0xBD, 0x7E },
    { 0x7E, 0x99, 0xBD, 0xE7, 0xE7, 0xBD, 0x99, 0x7E },
    { 0xFF, 0x90, 0x88, 0x84, 0xFF, 0x48, 0x88, 0x09 },
    { 0x6F, 0xB7, 0xDB, 0x6D, 0xB5, 0xDB, 0xE5, 0xFE }, // 30
    { 0x00, 0xC3, 0xE7, 0x66, 0x66, 0xE7, 0xC3, 0x00 },
    { 0xFF, 0xFF, 0xD7, 0xEF, 0xD7, 0xD7, 0xEF, 0xFF },
    { 0xFF, 0x81, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xFF },
    { 0x00, 0x7F, 0x7F, 0x7F, 0x00, 0xF7, 0xF7, 0xF7 },
    { 0xDF, 0xAF, 0x77, 0xAF, 0xDF, 0xFF, 0xFF, 0xFF },
    { 0xFD, 0xDA, 0xAD, 0xDF, 0xFB, 0xB5, 0x5B, 0xBF },
    { 0xFF, 0xFF, 0xEF, 0xC7, 0x83, 0x83, 0x8B, 0xC7 },
    { 0xFF, 0x01, 0x01, 0x79, 0x79, 0x79, 0x79, 0x01 },
    { 0x82, 0xBB, 0x28, 0xEE, 0x82, 0xEE, 0x28, 0xBB },
    { 0x55, 0xFE, 0xBB, 0xD6, 0xEF, 0xD6, 0xBB, 0xFE }, // 40
    { 0x27, 0x27, 0xDF, 0x27, 0x27, 0xFF, 0xFF, 0xFF },
    { 0xFF, 0x93, 0x01, 0x01, 0x01, 0x83, 0xC7, 0xEF },
    { 0x77, 0xBB, 0xDD, 0xEE, 0xEE, 0xDD, 0xBB, 0x77 },
    { 0x07, 0x83, 0xC1, 0xE0, 0xEE, 0xDD, 0xBB, 0x77 },
    { 0x87, 0x1F, 0x3F, 0x01, 0x80, 0xFE, 0xF8, 0xE1 },
    { 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00 },
    { 0xFF, 0x80, 0xBE, 0xA2, 0xBA, 0x82, 0xFE, 0x00 },
    { 0x03, 0x79, 0x79, 0x79, 0x79, 0x01, 0x81, 0xFF }, // 48
} };

// Fills the pixels from (X1, Y1) to (X2, Y2) inclusive: a row, a column or a diagonal.
void PixelLine(QPainter& Canvas, int X1, int Y1, int X2, int Y2, const QColor& Color)
{
    // Both corners of the QRect belong to it, so the end pixels are filled. The min and max let
    // callers give the ends in either order.
    if (X1 == X2 || Y1 == Y2) {
        Canvas.fillRect(QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2), std::max(Y1, Y2))), Color);
        return;
    }
    // Steps one pixel in both directions at once, so it ends at (X2, Y2) just for 45 degree lines.
    // From (0, 9) to (3, 6) there are 3 steps and 4 pixels.
    const int steps = std::max(std::abs(X2 - X1), std::abs(Y2 - Y1));
    const int dx = X2 > X1 ? 1 : -1, dy = Y2 > Y1 ? 1 : -1;
    for (int i = 0; i <= steps; ++i)
        Canvas.fillRect(QRect(X1 + i * dx, Y1 + i * dy, 1, 1), Color);
}

} // namespace

// ---- Owner ----

TObjectOwner::~TObjectOwner()
{
    // The components outlive this list for a moment while the widget tree deletes them.
    for (TVelloraObj* obj : FComponents)
        obj->FOwner = nullptr;
}

// Needs a pending build, as the pointer is used unchecked. Emptying FDeferred before the build
// also means that a nested access during it finds nothing pending and cannot start it again.
void TObjectOwner::BuildDeferred() const
{
    // Taken first: the build lists the components it makes.
    const std::unique_ptr<TDeferredObjects> objects = std::move(FDeferred);
    objects->Build();
}

void TObjectOwner::ObjectToFront(TVelloraObj& Obj)
{
    // The end of the list is the front, matching the widget stacking set below. An object that is
    // not in this list is raised but not adopted.
    if (FComponents.removeOne(&Obj))
        FComponents.append(&Obj);
    Obj.raise();
}

void TObjectOwner::ObjectToBack(TVelloraObj& Obj)
{
    if (FComponents.removeOne(&Obj))
        FComponents.prepend(&Obj);
    Obj.lower();
}

// ---- Construction ----

TVelloraObj::TVelloraObj(QWidget* AOwner)
    : QWidget(AOwner), FFillColor(clBtnFace), FOwner(dynamic_cast<TObjectOwner*>(AOwner))
{
    // The owner is null when the parent widget is no TObjectOwner; such an object is a plain child
    // and appears in no component list.
    if (FOwner)
        FOwner->FComponents.append(this);
    // Objects are visible unless their publication says otherwise. Under an owner not shown
    // yet, showing would only polish the widget long before its page shows: the shown state
    // alone is set, and Qt polishes the widget when its page shows or its posted polish
    // request arrives.
    if (AOwner && AOwner->isVisible()) {
        setVisible(true);
    } else if (AOwner) {
        setAttribute(Qt::WA_WState_ExplicitShowHide);
        setAttribute(Qt::WA_WState_Hidden, false);
    }
}

TVelloraObj::~TVelloraObj()
{
    // The owner may already be gone: its destructor clears FOwner in the objects it lists, which
    // keeps this from touching a dead list when the widget tree deletes its children.
    if (FOwner)
        FOwner->FComponents.removeOne(this);
}

// ---- Properties ----

void TVelloraObj::SetVisibleState(bool Value)
{
    // Compares with the stored state, not with isVisible(), which is also false for a visible
    // object on a page that is not shown.
    if (Value == FVisibleState)
        return;
    FVisibleState = Value;
    setVisible(Value);
    VisibleChanged();
    StyleChanged();
}

void TVelloraObj::SetEnabledState(bool Value)
{
    if (Value == FEnabledState)
        return;
    FEnabledState = Value;
    setEnabled(Value);
    StyleChanged();
}

void TVelloraObj::SetLineWidth(qint32 Value)
{
    // An equal value returns early, so no hook fires for it. The field is stored before the hooks
    // run, so they read the new width. Zero and negative widths are kept as they are and mean no
    // outline when painting.
    if (Value == FLineWidth)
        return;
    FLineWidth = Value;
    update();
    BorderChanged();
    StyleChanged();
}

void TVelloraObj::SetLineColor(TColor Value)
{
    if (Value == FLineColor)
        return;
    FLineColor = Value;
    update();
    BorderChanged();
    StyleChanged();
}

void TVelloraObj::SetLineStyle(TVelloraPenStyle Value)
{
    if (Value == FLineStyle)
        return;
    FLineStyle = Value;
    update();
    BorderChanged();
    StyleChanged();
}

void TVelloraObj::SetCornerRadius(qint32 Value)
{
    // Out of range values are pulled in, so 1500 is stored as 999 and -5 as 0, before the
    // comparison with the present radius.
    Value = std::clamp(Value, 0, 999);
    if (Value == FCornerRadius)
        return;
    FCornerRadius = Value;
    // No effective radius is negative, so -1 makes UpdateCornerRegion rebuild the mask instead of
    // trusting its cached values.
    FCornerRegionRadius = -1;
    UpdateCornerRegion();
    // A larger radius uncovers parent pixels at the corners, and repainting this object alone
    // would leave its old corners standing there.
    if (parentWidget())
        parentWidget()->update(geometry());
    update();
    StyleChanged();
}

void TVelloraObj::SetCornerRadiusIfRounded(qint32 Value)
{
    if (SupportsRoundedWindow())
        SetCornerRadius(Value);
}

void TVelloraObj::SetFillColor(TColor Value)
{
    if (Value == FFillColor)
        return;
    FFillColor = Value;
    update();
    FillChanged();
    StyleChanged();
}

void TVelloraObj::SetFillPattern(quint8 Value)
{
    if (Value == FFillPattern)
        return;
    FFillPattern = Value;
    UpdateTransparency();
}

void TVelloraObj::SetTransparent(bool Value)
{
    if (Value == FTransparent)
        return;
    FTransparent = Value;
    UpdateTransparency();
}

void TVelloraObj::UpdateTransparency()
{
    // Pattern 0 is opaque whatever FTransparent says, pattern 1 is transparent whatever it says,
    // and the others follow it. While FLockTransparent is set the derived flag keeps its value,
    // but the repaint and the hooks still happen.
    if (!FLockTransparent)
        FIsTransparent = FFillPattern == 1 || (FFillPattern != 0 && FTransparent);
    update();
    FillChanged();
    StyleChanged();
}

qint32 TVelloraObj::EffectiveCornerRadius() const
{
    // Half the shorter side is the limit, so opposite corners cannot overlap: a radius of 50 on a
    // 100 by 30 object becomes 15. The stored radius stays 50 and counts again when the object
    // grows.
    return std::min(FCornerRadius, std::min(width(), height()) / 2);
}

bool TVelloraObj::SupportsRoundedWindow() const
{
    return FObjType == 27 || FObjType == 29 || FObjType == 32;
}

void TVelloraObj::Assign(const QObject* Source)
{
    // A source of another class, or null, changes nothing. Going through the setters lets the
    // hooks run for each value that differs. The name and the owner are not copied.
    const auto* src = dynamic_cast<const TVelloraObj*>(Source);
    if (!src)
        return;
    SetTxt(src->FCaption);
    SetVisibleState(src->FVisibleState);
    SetEnabledState(src->FEnabledState);
    SetLineWidth(src->FLineWidth);
    SetLineColor(src->FLineColor);
    SetLineStyle(src->FLineStyle);
    SetCornerRadius(src->FCornerRadius);
    SetFillColor(src->FFillColor);
    SetFillPattern(src->FFillPattern);
    SetTransparent(src->FTransparent);
    FObjType = src->FObjType;
    setGeometry(src->geometry());
    setFont(src->font());
    // Comes last because it may place the object at once, and that placement works from the size
    // copied just before.
    SetSnapPosition(src->GetSnapPosition());
}

// ---- Rounded window ----

void TVelloraObj::UpdateCornerRegion()
{
    if (UsesOwnRegion() || !SupportsRoundedWindow())
        return;
    const qint32 r = EffectiveCornerRadius();
    // This runs on each paint, so the mask is rebuilt just when the radius or the size differs
    // from what it was made for.
    if (r == FCornerRegionRadius && size() == FCornerRegionSize)
        return;
    if (r > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), r, r);
        // The mask limits mouse hits as well as painting, so clicks in the cut corners go to what
        // lies behind.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    FCornerRegionRadius = r;
    FCornerRegionSize = size();
}

// ---- Snap positions and alignment ----

bool IsCornerSnap(TVelloraSnapPosition Snap)
{
    // Relies on the enumeration listing the four corners next to each other; a value inserted
    // between them would count as a corner. The side and centre range tests depend on the order in
    // the same way.
    return Snap >= nspUpperLeft && Snap <= nspLowerRight;
}

TVelloraSnapPosition TVelloraObj::GetSnapPosition() const
{
    // Both fields can be set, since SetAlign leaves the corner alone; the alignment is answered
    // first.
    if (FAlign != nspNone)
        return FAlign;
    return IsCornerSnap(FSnapPosition) ? FSnapPosition : nspNone;
}

void TVelloraObj::SetSnapPosition(TVelloraSnapPosition Value)
{
    // The value goes to one field and clears the other, or clears both when it is in neither
    // range. The filter is then set up before the corner is applied.
    FAlign = Value >= nspTop && Value <= nspCenter ? Value : nspNone;
    FSnapPosition = IsCornerSnap(Value) ? Value : nspNone;
    FollowParent();
    ApplySnapPosition();
}

void TVelloraObj::SetAlign(quint8 Value)
{
    FAlign = Value >= nspTop && Value <= nspCenter ? TVelloraSnapPosition(Value) : nspNone;
    FollowParent();
}

void TVelloraObj::FollowParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Removing first makes repeated calls harmless and also ends the watching of an object that is
    // no longer aligned or snapped.
    parent->removeEventFilter(this);
    if (FAlign != nspNone || FSnapPosition != nspNone)
        parent->installEventFilter(this);
    // The whole parent is aligned again, because this object's new side changes the room left for
    // its siblings.
    if (FAlign != nspNone)
        AlignControls(parent);
}

void TVelloraObj::ApplySnapPosition()
{
    QWidget* parent = parentWidget();
    // The move below can lead back here through moveEvent, and FApplyingSnap stops that round.
    if (FApplyingSnap || !parent || !IsCornerSnap(FSnapPosition))
        return;
    QRect r;
    if (const auto* container = qobject_cast<const TVelloraContainer*>(parent))
        r = container->GetChildSnapRect();
    else if (const auto* surface = qobject_cast<const TVelloraBackground*>(parent)) {
        // An empty page rectangle offers no corner to go to, so the object keeps its position
        // until the surface has one.
        r = surface->PageRect();
        if (r.isEmpty())
            return;
    } else
        r = parent->rect();
    // Uses x plus width because QRect::right() is one less. In a rectangle at x 10 and 200 wide, a
    // 50 wide object snaps right at 160, and its last pixel is the rectangle's last.
    const int left = FSnapPosition == nspUpperLeft || FSnapPosition == nspLowerLeft ? r.left() : r.x() + r.width() - width();
    const int top = FSnapPosition == nspUpperLeft || FSnapPosition == nspUpperRight ? r.top() : r.y() + r.height() - height();
    if (QPoint(left, top) == pos())
        return;
    FApplyingSnap = true;
    move(left, top);
    FApplyingSnap = false;
}

QRect TVelloraObj::AdjustClientRect(QRect Rect) const
{
    // Keeps aligned children off the outline: with a line of 3, a 100 by 50 object leaves an area
    // of 94 by 44 starting at (3, 3).
    if (FLineWidth > 0)
        Rect.adjust(FLineWidth, FLineWidth, -FLineWidth, -FLineWidth);
    return Rect;
}

namespace {

void CollectTabChain(const TObjectOwner& Owner, QList<QWidget*>& Chain)
{
    // A copy is sorted, so the owner's own order, which is also the stacking order, stays as it
    // is.
    QList<TVelloraObj*> objects = Owner.Components();
    const auto key = [&Owner](const TVelloraObj* Obj) {
        // An object without a tab order counts with its list position. With A, B, C unset and D
        // set to 0 the keys are 0, 1, 2, 0, and the stable sort gives A, D, B, C.
        return Obj->TabOrder() >= 0 ? int(Obj->TabOrder()) : int(Owner.Components().indexOf(Obj));
    };
    std::stable_sort(objects.begin(), objects.end(),
        [&key](const TVelloraObj* A, const TVelloraObj* B) { return key(A) < key(B); });
    for (TVelloraObj* obj : objects) {
        if (obj->focusPolicy() & Qt::TabFocus)
            Chain << obj;
        for (QObject* child : obj->children())
            if (auto* inner = qobject_cast<QWidget*>(child);
                inner && !qobject_cast<TVelloraObj*>(inner) && inner->focusPolicy() & Qt::TabFocus)
                Chain << inner;
        // Nested objects follow their container and its inner controls, so the chain finishes one
        // group before it goes on to the next object.
        CollectTabChain(*obj, Chain);
    }
}

} // namespace

void LinkTabChain(const TObjectOwner& Owner)
{
    QList<QWidget*> chain;
    CollectTabChain(Owner, chain);
    // Pairs are linked from the front on, since each call puts the second widget right after the
    // first. A chain of fewer than two leaves the order alone.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void AlignControls(QWidget* Parent)
{
    if (!Parent)
        return;
    // A page surface aligns together with the master page it shows.
    if (auto* surface = qobject_cast<TVelloraBackground*>(Parent)) {
        surface->AlignControls();
        return;
    }
    const auto* owner = qobject_cast<const TVelloraObj*>(Parent);
    QList<TVelloraObj*> aligned;
    for (QObject* child : Parent->children())
        if (auto* obj = qobject_cast<TVelloraObj*>(child))
            aligned << obj;
    AlignControlList(owner ? owner->AdjustClientRect(Parent->rect()) : Parent->rect(), aligned);
}

void AlignControlList(QRect Area, const QList<TVelloraObj*>& Controls)
{
    // Corner snapped and free objects are dropped here, so callers may pass all their objects.
    // Area is a copy that shrinks as each object takes its strip.
    QList<TVelloraObj*> aligned;
    for (TVelloraObj* obj : Controls)
        if (obj->GetSnapPosition() >= nspTop && obj->GetSnapPosition() <= nspCenter)
            aligned << obj;
    // Each side in turn, nearest to its edge first.
    const auto pass = [&](TVelloraSnapPosition Side, auto Key) {
        QList<TVelloraObj*> side;
        for (TVelloraObj* obj : aligned)
            if (obj->GetSnapPosition() == Side)
                side << obj;
        // The keys are the positions before this pass moves anything on the side, so objects keep
        // their relative order, and equal ones keep the order of the list.
        std::stable_sort(side.begin(), side.end(), [&](TVelloraObj* A, TVelloraObj* B) { return Key(A) < Key(B); });
        for (TVelloraObj* obj : side) {
            switch (Side) {
            case nspTop:
                obj->setGeometry(Area.x(), Area.y(), Area.width(), obj->height());
                Area.setTop(Area.top() + obj->height());
                break;
            case nspBottom:
                obj->setGeometry(Area.x(), Area.y() + Area.height() - obj->height(), Area.width(), obj->height());
                Area.setBottom(Area.bottom() - obj->height());
                break;
            case nspLeft:
                obj->setGeometry(Area.x(), Area.y(), obj->width(), Area.height());
                Area.setLeft(Area.left() + obj->width());
                break;
            case nspRight:
                obj->setGeometry(Area.x() + Area.width() - obj->width(), Area.y(), obj->width(), Area.height());
                Area.setRight(Area.right() - obj->width());
                break;
            default:
                obj->setGeometry(Area);
                break;
            }
        }
    };
    // The order decides who gets the corners: top and bottom take the full width, left and right
    // the height between them. In 200 by 100, a top object 20 high and a left one 30 wide leave
    // (30, 20, 170, 80).
    pass(nspTop, [](TVelloraObj* O) { return O->y(); });
    pass(nspBottom, [](TVelloraObj* O) { return -(O->y() + O->height()); });
    pass(nspLeft, [](TVelloraObj* O) { return O->x(); });
    pass(nspRight, [](TVelloraObj* O) { return -(O->x() + O->width()); });
    // Centred objects do not shrink the area, so several of them all get the same remaining
    // rectangle and lie over each other.
    pass(nspCenter, [](TVelloraObj*) { return 0; });
}

// ---- Geometry in page terms ----

void TVelloraObj::GetClientOffset(QPoint& P) const
{
    // Adds to P instead of setting it, so callers start from zero. An object at (5, 5) in a group
    // at (20, 10) gives (25, 15); the first parent that is no object ends the walk.
    for (const QWidget* w = this; qobject_cast<const TVelloraObj*>(w); w = w->parentWidget())
        P += w->pos();
}

QRect TVelloraObj::GetBoundsRect() const
{
    QPoint origin;
    GetClientOffset(origin);
    return QRect(origin, size());
}

TVelloraBackground* TVelloraObj::GetBackgroundAndOrigin(QPoint& Origin) const
{
    Origin = pos();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* surface = qobject_cast<TVelloraBackground*>(w)) {
            // For a surface lying directly in another one, the outer surface is answered, so
            // IsVisible tests against the page rectangle of the host.
            auto* outer = qobject_cast<TVelloraBackground*>(surface->parentWidget());
            return outer ? outer : surface;
        }
        Origin += w->pos();
    }
    return nullptr;
}

bool TVelloraObj::IsVisible() const
{
    QPoint origin;
    const TVelloraBackground* surface = GetBackgroundAndOrigin(origin);
    // This asks whether the object touches the page rectangle, not whether it is shown. Without a
    // surface there is no page to miss, and the answer is true.
    return !surface || QRect(origin, size()).intersects(surface->PageRect());
}

void TVelloraObj::RepaintInRect(const QRect& R)
{
    int dx = 0, dy = 0;
    GetGroupOffset(this, dx, dy);
    // R is in the coordinates of the parent outside the enclosing groups. For an object of 40 by
    // 20 at (5, 5) in a group at (20, 10), R (0, 0, 30, 30) repaints its own (0, 0, 5, 15).
    const QRect own(x() + dx, y() + dy, width(), height());
    const QRect part = R & own;
    if (!part.isEmpty())
        update(part.translated(-own.topLeft()));
}

void GetGroupOffset(const QWidget* Control, int& DX, int& DY)
{
    DX = DY = 0;
    // Stops at the first parent that is no TVelloraRepositor, so a group further out beyond it is
    // not counted. A null control gives zero offsets.
    for (const QWidget* p = Control ? Control->parentWidget() : nullptr; qobject_cast<const TVelloraRepositor*>(p);
         p = p->parentWidget()) {
        DX += p->x();
        DY += p->y();
    }
}

// ---- Painting ----

QColor ObjColor(TColor Color)
{
    return QColor::fromRgba(ColorToGPColor(Color));
}

bool CreatePatternBrush(quint8 Pattern, TColor Color, bool Transparent, QBrush& Brush)
{
    // On refusal Brush is left untouched, so callers must look at the result before they use it.
    if (Pattern < 2 || Pattern > 48)
        return false;
    const auto& rows = PatternRows[Pattern - 2];
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb ink = ColorToGPColor(Color);
    const QRgb paper = Transparent ? qRgba(0, 0, 0, 0) : qRgb(255, 255, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixel(x, y, (rows[size_t(y)] >> (7 - x) & 1) ? paper : ink);
    Brush = QBrush(tile);
    return true;
}

bool TVelloraObj::ShapeBrush(QBrush& Brush) const
{
    if (FFillPattern == 0) {
        Brush = QBrush(ObjColor(FFillColor));
        return true;
    }
    // Pattern 1 is refused there, and the false that comes back means the shape gets no fill at
    // all.
    return CreatePatternBrush(FFillPattern, FFillColor, FTransparent, Brush);
}

bool TVelloraObj::ShapePen(QPen& Pen) const
{
    if (FLineWidth <= 0 || FLineStyle == vlpsClear)
        return false;
    Pen = QPen(ObjColor(FLineColor), FLineWidth, QtPenStyle(FLineStyle), Qt::FlatCap, Qt::MiterJoin);
    return true;
}

QRect TVelloraObj::ShapeRect() const
{
    QRect r(0, 0, width() - 1, height() - 1);
    // Half the line width is taken off each side because a stroke is centred on its path. At 100
    // by 50 with a line of 4 the result is (2, 2, 95, 45), and the stroke stays inside the object.
    if (FLineWidth > 1 && FLineStyle != vlpsClear) {
        const int inset = FLineWidth / 2;
        r.adjust(inset, inset, -inset, -inset);
    }
    return r;
}

void TVelloraObj::FillAndStroke(QPainter& Canvas, const QPainterPath& Path) const
{
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing);
    // Moves whole coordinates to pixel centres; without it an antialiased line of one pixel would
    // spread over two rows in a weaker colour.
    Canvas.translate(0.5, 0.5);
    QBrush brush;
    // The fill comes first so that the inner half of the outline covers its edge.
    if (ShapeBrush(brush))
        Canvas.fillPath(Path, brush);
    QPen pen;
    if (ShapePen(pen))
        Canvas.strokePath(Path, pen);
    Canvas.restore();
}

void TVelloraObj::paintEvent(QPaintEvent*)
{
    // Catches changes that no setter or resize reports, such as the object type that Assign stores
    // directly.
    UpdateCornerRegion();
    QPainter painter(this);
    Paint(painter);
}

void TVelloraObj::Paint(QPainter& Canvas)
{
    PaintShape(Canvas);
}

void TVelloraObj::PaintShape(QPainter& Canvas)
{
    const qint32 width = FLineWidth;
    // The field is cleared directly, not through SetLineWidth, which would ask for another repaint
    // and fire the hooks in the middle of painting. The shape code then sees no line, and the
    // width is put back afterwards.
    if (ObjPaintFlags & OPF_FillOnly)
        FLineWidth = 0;
    DrawShape(Canvas);
    FLineWidth = width;
}

void TVelloraObj::DrawShape(QPainter& Canvas)
{
    const qint32 r = EffectiveCornerRadius();
    // Rounded shapes leave here, so a raised or sunken style on them is stroked as a plain solid
    // line, not as a bevel.
    if (r >= 1) {
        FillAndStroke(Canvas, RoundedRectPath(ShapeRect(), float(r)));
        return;
    }
    QBrush brush;
    if (ShapeBrush(brush))
        Canvas.fillRect(rect(), brush);
    if (FLineWidth <= 0 || FLineStyle == vlpsClear)
        return;
    if (FLineStyle == vlpsRaised || FLineStyle == vlpsSunken) {
        DrawBevel(Canvas);
        return;
    }
    QPen pen;
    ShapePen(pen);
    // The outline lies inside the client area; a thin one covers the edge pixels exactly.
    if (FLineWidth == 1) {
        Canvas.save();
        Canvas.setPen(pen);
        Canvas.setBrush(Qt::NoBrush);
        Canvas.drawRect(QRect(0, 0, width() - 1, height() - 1));
        Canvas.restore();
        return;
    }
    // The exact half is kept for odd widths. A line of 3 runs along 1.5 and covers 0 to 3, so its
    // outer edge meets the edge of the object.
    const qreal half = FLineWidth / 2.0;
    QPainterPath path;
    path.addRect(QRectF(half, half, width() - FLineWidth, height() - FLineWidth));
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing);
    Canvas.strokePath(path, pen);
    Canvas.restore();
}

// Raised and sunken outlines: light top and left edges, dark bottom and right edges, the
// corners where they meet in the colour between.
void TVelloraObj::DrawBevel(QPainter& Canvas) const
{
    const int w = FLineWidth;
    const int right = width() - 1, bottom = height() - 1;
    const QColor line = ObjColor(FLineColor), white(255, 255, 255);
    // Sunken swaps the two colours: the line colour goes to the top and left, white to the bottom
    // and right.
    const QColor dark = FLineStyle == vlpsRaised ? line : white;
    const QColor light = FLineStyle == vlpsRaised ? white : line;
    // Each ring lies one pixel further in. The light edges are drawn after the dark ones and cover
    // them where they cross, and the corner diagonals come last to cover both.
    for (int i = 0; i < w; ++i) {
        PixelLine(Canvas, i, bottom - i, right, bottom - i, dark);
        PixelLine(Canvas, right - i, i, right - i, bottom, dark);
    }
    for (int i = 0; i < w; ++i) {
        PixelLine(Canvas, i, 0, i, bottom - i, light);
        PixelLine(Canvas, 0, i, right - i, i, light);
    }
    const QColor corner = ObjColor(BlendColors(clWhite, FLineColor, 50));
    PixelLine(Canvas, 0, bottom, w - 1, bottom - w + 1, corner);
    PixelLine(Canvas, right, 0, right - w + 1, w - 1, corner);
}

void TVelloraObj::PaintToEx(QPainter& Canvas, int X, int Y)
{
    Canvas.save();
    Canvas.translate(X, Y);
    Canvas.setClipRect(rect(), Qt::IntersectClip);
    Paint(Canvas);
    // Read after the clip was narrowed to this object, so children outside the visible part are
    // skipped without being painted.
    const QRegion clip = Canvas.clipRegion();
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // isHidden() asks about the control itself. isVisible() would be false for everything on a
        // page not on screen and leave an off screen rendering empty.
        if (!control || control->isHidden() || !clip.intersects(control->geometry()))
            continue;
        if (auto* obj = qobject_cast<TVelloraObj*>(control)) {
            // The flag leaves out nested objects only; plain inner widgets are still rendered
            // below, as they are part of this object's own look.
            if (!(ObjPaintFlags & OPF_NoChildren))
                obj->PaintToEx(Canvas, obj->x(), obj->y());
        } else {
            control->render(&Canvas, control->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    Canvas.restore();
}

// ---- Events ----

bool TVelloraObj::event(QEvent* Event)
{
    // Runtime messages end here and never reach QWidget. A queued script is taken out first, so
    // RuntimeMessage does not see it.
    if (IsRuntimeMessage(Event)) {
        auto& message = *static_cast<TRuntimeMessageEvent*>(Event);
        if (message.Msg() == WM_RUNACTION)
            RunQueuedAction(message);
        else
            RuntimeMessage(message);
        return true;
    }
    // A group's hearing depends on its children.
    if (Event->type() == QEvent::ChildAdded || Event->type() == QEvent::ChildRemoved)
        VarListenersChanged();
    if (Event->type() == QEvent::ToolTip && toolTip().contains(QLatin1Char('['))) {
        // Hints may show live variable values.
        const auto* help = static_cast<QHelpEvent*>(Event);
        QToolTip::showText(help->globalPos(), SubstituteVariables(toolTip()), this);
        return true;
    }
    return QWidget::event(Event);
}

void TVelloraObj::RuntimeMessage(TRuntimeMessageEvent&)
{
}

bool TVelloraObj::eventFilter(QObject* Watched, QEvent* Event)
{
    // The parent check ignores a former parent whose filter is still installed. The event is
    // passed on, so the parent still handles its own resize.
    if (Watched == parentWidget() && Event->type() == QEvent::Resize) {
        if (FAlign != nspNone)
            AlignControls(parentWidget());
        ApplySnapPosition();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TVelloraObj::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FCornerRegionRadius = -1;
    UpdateCornerRegion();
    // A new size shifts the right and bottom corners, so the object must move to stay in them.
    ApplySnapPosition();
}

void TVelloraObj::moveEvent(QMoveEvent* Event)
{
    QWidget::moveEvent(Event);
    // A corner-snapped object cannot be moved away from its corner.
    ApplySnapPosition();
}

void TVelloraObj::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        StyleChanged();
}

// ---- Scripts ----

void TVelloraObj::RunAction(const QString& Action, quint8 SourceScriptID, quint8 Options)
{
    if (Action.isEmpty())
        return;
    // With this option the script starts inside this call. Otherwise it is posted to this object
    // and comes back through event() to RunQueuedAction, after the present handler has returned.
    if (Options & AEO_Suspending)
        (new TActionEval(Action, Name(), FObjType, SourceScriptID, Options))->Execute();
    else
        PostAction(this, Action, SourceScriptID, Options);
}

void TVelloraObj::RunQueuedAction(TRuntimeMessageEvent& Message)
{
    TQueuedActionRec rec;
    // The name and type are read now: they may have changed since the script was posted.
    if (QueuedActionOf(Message, rec))
        (new TActionEval(rec.Action, Name(), FObjType, rec.SourceScriptID, rec.Options))->Execute();
}

void TVelloraObj::SetBoundVariable(QString& Field, const QString& Value)
{
    // An empty value unbinds the field and is not normalized. Listeners are told either way, as
    // the binding can decide whether this object hears variable changes.
    Field = Value.isEmpty() ? QString() : NormalizeVarName(Value);
    VarListenersChanged();
}

void TVelloraObj::SetVariableFileName(QString& Field, bool& IsVar, const QString& Value)
{
    Field = Value;
    IsVar = HasVariableRef(Value);
    VarListenersChanged();
}

// ---- Free helpers ----

bool ChildHearsVarChanges(const QObject* Child)
{
    const auto* obj = qobject_cast<const TVelloraObj*>(Child);
    return obj && obj->HearsVarChanges();
}

Qt::PenStyle QtPenStyle(TVelloraPenStyle Style)
{
    switch (Style) {
    case vlpsDash: return Qt::DashLine;
    case vlpsDot: return Qt::DotLine;
    case vlpsDashDot: return Qt::DashDotLine;
    case vlpsDashDotDot: return Qt::DashDotDotLine;
    // Clear, raised and sunken also arrive here as solid, so a caller must test for a clear line
    // first, as ShapePen does.
    default: return Qt::SolidLine;
    }
}

namespace {
constexpr const char* FontCharSetProperty = "FontCharSet";
}

int ObjFontCharSet(const QWidget& Obj)
{
    const QVariant value = Obj.property(FontCharSetProperty);
    return value.isValid() ? value.toInt() : 1;
}

void SetObjFontCharSet(QWidget& Obj, int CharSet)
{
    Obj.setProperty(FontCharSetProperty, CharSet);
}

QString GetFocusedObjectName()
{
    // Walks up from the focused widget, so focus in an edit inside an object answers that object's
    // name. The result is empty when no object encloses it.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const auto* obj = qobject_cast<const TVelloraObj*>(w))
            return obj->Name();
    return {};
}

QWidget* KeyFocus(const QWidget& Widget)
{
    // Never null: when the application has no focus, the widget the window remembers is used, and
    // failing that the window itself.
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    QWidget* window = Widget.window();
    return window->focusWidget() ? window->focusWidget() : window;
}

void RectFromPoints(QPoint P1, QPoint P2, QRect& R)
{
    // The points may be any two opposite corners and both belong to the result: (10, 5) and (3, 8)
    // give x 3 to 10 and y 5 to 8, a rectangle of 8 by 4.
    R = QRect(QPoint(std::min(P1.x(), P2.x()), std::min(P1.y(), P2.y())),
        QPoint(std::max(P1.x(), P2.x()), std::max(P1.y(), P2.y())));
}

quint32 FontStyleToRichStyle(TFontStyles Styles)
{
    const quint32 bits = Styles.ToByte();
    // The two lowest bits stay in place and the next two move up to bits 9 and 10, so 5 becomes 1
    // plus 512, which is 513.
    return (bits & 3) | (bits & 12) << 7;
}

TColor RGBValueToColor(qint32 Value)
{
    // Takes red from the high byte and puts it in the low one, so 0x112233 becomes 0x332211.
    const qint32 red = Value / 65536;
    const qint32 green = (Value - red * 65536) / 256;
    const qint32 blue = Value - red * 65536 - green * 256;
    return TColor(quint8(red)) | TColor(quint8(green)) << 8 | TColor(quint8(blue)) << 16;
}

QString ExpandCaption(const QString& Text)
{
    QString caption = Text.contains(QLatin1Char('[')) ? SubstituteVariables(Text) : Text;
    // The order matters: plain ampersands are doubled before the caret becomes one, or the hot key
    // mark would be doubled too. "^Save & exit" becomes "&Save && exit". Variable values are
    // inserted earlier and get the same treatment.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    caption.replace(QLatin1Char('^'), QLatin1Char('&'));
    return caption;
}

void MeasureText(const QFontMetrics& Metrics, const QString& Text, int MaxWidth, bool WordWrap, int& Width,
    int& Height)
{
    Width = MaxWidth;
    Height = 0;
    if (Text.isEmpty())
        return;
    const int flags = Qt::TextShowMnemonic | (WordWrap ? int(Qt::TextWordWrap) : 0);
    const QRect r = Metrics.boundingRect(QRect(0, 0, MaxWidth, 0), flags, Text);
    // The width never falls below MaxWidth, and grows past it when a line is too long to fit.
    // Empty text has already returned with MaxWidth and height 0.
    Width = std::max(Width, r.width());
    Height = std::max(Height, r.height());
}

void DrawAlignedText(QPainter& Canvas, int Left, int Top, int Width, int Height, int HAlign, int VAlign,
    const QString& Text, bool WordWrap, bool Transparent)
{
    int textWidth = 0, textHeight = 0;
    MeasureText(Canvas.fontMetrics(), Text, Width, WordWrap, textWidth, textHeight);
    // "&" marks the hot key ("&&" is a plain "&").
    int flags = HAlign == 2 ? Qt::AlignHCenter : HAlign == 4 ? Qt::AlignRight : Qt::AlignLeft;
    flags |= Qt::AlignTop | Qt::TextShowMnemonic;
    if (WordWrap)
        flags |= Qt::TextWordWrap;
    int top = Top;
    if (VAlign == 1)
        top = Height - textHeight;
    else if (VAlign != 8 && textHeight < Height)
        top = Top + Height / 2 - textHeight / 2;
    const QRect box(Left, top, Width, Height);
    // Text and its background stay inside the given box, off any frame around it.
    Canvas.save();
    Canvas.setClipRect(QRect(Left, Top, Width, Height), Qt::IntersectClip);
    // Just the text's own bounds are filled, not the whole box, and with the painter's current
    // brush, which the caller must have set.
    if (!Transparent)
        Canvas.fillRect(Canvas.fontMetrics().boundingRect(box, flags, Text), Canvas.brush());
    Canvas.drawText(box, flags, Text);
    Canvas.restore();
}
