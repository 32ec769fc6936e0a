/*
 * Draws a page's surface and passes runtime messages, hot keys and name lookups to the objects on
 * it. A second surface, the master page, can be shown under the page's own objects: painting
 * visits it first, alignment puts both sets of objects into one list, and relayed messages reach
 * it after this surface. Objects may still be deferred, so several methods check for that before
 * they lay out, search or broadcast. The wallpaper goes down before any object, both on screen and
 * in rendered copies.
 */
#include "objects/VelloraDesigner.h"

#include "base/Global.h"
#include "objects/HotKeys.h"
#include "objects/VelEdit.h"
#include "objects/VelGroups.h"
#include "objects/VelShapes.h"
#include "pictures/Cache.h"
#include "objects/VLPageList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Red sits in the low byte of ColorToRGB's result: 0xFF8040 gives red 0x40, green 0x80 and blue
// 0xFF.
QColor ToQColor(qint32 Color)
{
    const int rgb = ColorToRGB(Color);
    return QColor(rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF);
}

// Restores the painter's state when a render ends, also on failure.
class TPainterStateGuard {
public:
    explicit TPainterStateGuard(QPainter& Canvas) : FCanvas(Canvas) { FCanvas.save(); }
    ~TPainterStateGuard() { FCanvas.restore(); }
    TPainterStateGuard(const TPainterStateGuard&) = delete;
    TPainterStateGuard& operator=(const TPainterStateGuard&) = delete;

private:
    QPainter& FCanvas;
};

// Ends the hold on a cached picture, also on failure.
class TCachedImageHold {
public:
    // Made only after GetCachedImage has succeeded, so that one successful get is matched by one
    // release on every way out of the scope.
    explicit TCachedImageHold(TVLImageView* Image) : FImage(Image) { }
    ~TCachedImageHold() { ReleaseCachedImage(FImage); }
    TCachedImageHold(const TCachedImageHold&) = delete;
    TCachedImageHold& operator=(const TCachedImageHold&) = delete;

private:
    TVLImageView* FImage;
};

// Puts the object paint flags back after one object, also on failure.
class TPaintFlagsGuard {
public:
    // PaintComponentsUpTo makes one for each object it paints, so the fill-only and no-children
    // flags cannot leak to the next sibling.
    TPaintFlagsGuard() : FSaved(ObjPaintFlags) { }
    ~TPaintFlagsGuard() { ObjPaintFlags = FSaved; }
    TPaintFlagsGuard(const TPaintFlagsGuard&) = delete;
    TPaintFlagsGuard& operator=(const TPaintFlagsGuard&) = delete;

private:
    quint8 FSaved;
};

// A painter without clipping has no region to test against, so everything counts as visible then.
bool IntersectsClip(const QPainter& Canvas, const QRect& R)
{
    return !Canvas.hasClipping() || Canvas.clipRegion().intersects(R);
}

// Every visible object of Owner that meets the clip paints itself, children included.
void PaintComponents(QPainter& Canvas, const TObjectOwner& Owner)
{
    for (TVelloraObj* obj : Owner.Components())
        if (!obj->isHidden() && IntersectsClip(Canvas, obj->geometry()))
            obj->PaintToEx(Canvas, obj->x(), obj->y());
}

// PaintToEx's visit: Offset is the position of the enclosing groups; Stop is set on reaching
// LastObj.
void PaintComponentsUpTo(QPainter& Canvas, const TObjectOwner& Owner, QPoint Offset, const TVelloraObj* LastObj,
    bool& Stop)
{
    for (TVelloraObj* obj : Owner.Components()) {
        // Stop is shared with the callers by reference, so reaching LastObj deep inside a group
        // also ends the loops of the groups around it.
        if (Stop)
            return;
        if (obj == LastObj)
            Stop = true;
        // Positions are relative to the parent: a group at (10, 20) holding an object at (5, 5)
        // paints that object at (15, 25). Stop is already set by now, so a hidden or clipped
        // LastObj still ends the render.
        const QPoint at = Offset + obj->pos();
        if (obj->isHidden() || !IntersectsClip(Canvas, QRect(at, obj->size())))
            continue;
        const TPaintFlagsGuard flags;
        // LastObj itself is painted with the fill-only flag; whatever follows it is left out.
        if (Stop)
            ObjPaintFlags |= OPF_FillOnly;
        // A group paints itself without its children, which are then visited one by one so that
        // the render can stop between them. If the group is LastObj, the nested visit returns
        // before its first child.
        if (auto* holder = qobject_cast<TVelloraRepositor*>(obj)) {
            ObjPaintFlags |= OPF_NoChildren;
            holder->PaintToEx(Canvas, at.x(), at.y());
            // Cleared before the children are visited, or they would be painted without their own
            // children.
            ObjPaintFlags &= quint8(~OPF_NoChildren);
            PaintComponentsUpTo(Canvas, *holder, at, LastObj, Stop);
        } else if (obj != LastObj || !qobject_cast<TVelloraLine*>(obj)) {
            // A line that is LastObj never gets here, so it is not painted at all.
            obj->PaintToEx(Canvas, at.x(), at.y());
        }
    }
}

// True only for a multi-line editor that belongs to a Vellora object, either directly or through
// one TSpecialEdit in between. A null control or one without a parent gives false.
bool IsMultiLineEdit(const QWidget* Control)
{
    if (!Control || !(qobject_cast<const QPlainTextEdit*>(Control) || qobject_cast<const QTextEdit*>(Control)))
        return false;
    // An edit field's editor sits in its inner edit.
    const QWidget* holder = Control->parentWidget();
    if (holder && qobject_cast<const TSpecialEdit*>(holder))
        holder = holder->parentWidget();
    return qobject_cast<const TVelloraObj*>(holder);
}

} // namespace

TVelloraBackground::TVelloraBackground(TVLPage* AOwner)
    : QWidget(AOwner), FOwnerPage(AOwner)
{
    setFocusPolicy(Qt::NoFocus);
    // Qt does not clear the surface before paintEvent, which fills the page rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, OnMouseMove would hear of moves only while a button is held.
    setMouseTracking(true);
    if (AppPalette)
        Palette = AppPalette->Entries;
    if (AOwner)
        AOwner->SetSurface(this);
}

// This has to happen before QWidget's destructor runs, because that deletes the children still
// attached, and the master page's surface would go with them.
TVelloraBackground::~TVelloraBackground()
{
    // The master page's surface only visits this page; it goes back to its own page.
    if (FMasterPage && FMasterPage->parentWidget() == this && FMasterPage->OwnerPage())
        FMasterPage->setParent(FMasterPage->OwnerPage());
}

TVLPage* TVelloraBackground::OwnerPage() const
{
    return FOwnerPage;
}

void TVelloraBackground::SetPageRect(const QRect& Value)
{
    // An unchanged rectangle costs no new layout.
    if (Value == FPageRect)
        return;
    FPageRect = Value;
    // Objects not made yet follow the page rectangle when they are (FollowPageRect).
    if (!ObjectsDeferred())
        FollowPageRect();
}

// Works from the outside in: the surface aligns its objects first, then nested objects are aligned
// inside their new bounds, and snap positions come last. The search for objects is recursive, so
// it also takes in those of a master page hosted here.
void TVelloraBackground::FollowPageRect()
{
    AlignControls();
    for (TVelloraObj* obj : findChildren<TVelloraObj*>())
        ::AlignControls(obj);
    for (TVelloraObj* obj : Components())
        obj->ApplySnapPosition();
    if (isVisible())
        update();
}

// The last test keeps a surface that is its own master page from painting, aligning or messaging
// its objects twice.
bool TVelloraBackground::ShowsMasterPage() const
{
    return FShowMasterPage && FMasterPage && FMasterPage != this;
}

void TVelloraBackground::AlignControls()
{
    // Moving objects can lead back here; a call made while a layout is running is dropped.
    if (FAligning)
        return;
    // A master page's objects are laid out together with those of the surface showing it, so the
    // request goes to that host. Without a host nothing is aligned.
    if (IsMasterPage) {
        if (auto* host = qobject_cast<TVelloraBackground*>(parentWidget()))
            host->AlignControls();
        return;
    }
    FAligning = true;
    const QRect area = rect();
    QList<TVelloraObj*> controls;
    // Hidden objects are left out of the list and so take no part in the layout.
    const auto collect = [&controls](const QWidget& Parent) {
        for (QObject* child : Parent.children())
            if (auto* obj = qobject_cast<TVelloraObj*>(child); obj && !obj->isHidden())
                controls << obj;
    };
    // The master page's objects enter the list ahead of this page's and share the same area.
    if (ShowsMasterPage() && FMasterPage->parentWidget() == this) {
        FMasterPage->setGeometry(area);
        collect(*FMasterPage);
    }
    collect(*this);
    AlignControlList(area, controls);
    FAligning = false;
}

// The ratios count only for a printed wallpaper picture; solid and gradient backgrounds fill
// DestRect directly.
void TVelloraBackground::PaintWallpaper(QPainter& Canvas, const QRect& DestRect, double XRatio, double YRatio,
    TPaintTarget Target)
{
    const QColor color = ToQColor(Color);
    switch (BackgroundStyle) {
    case pbSolid:
        Canvas.fillRect(DestRect, color);
        return;
    case pbGradient:
        GradientFill(Canvas, DestRect, GradientColor1, GradientColor2, GradientAngle);
        return;
    case pbWallpaper:
        break;
    }
    TVLImageView* image = nullptr;
    QRegion mask;
    // A picture that cannot be had leaves the plain colour, so the area is still painted.
    if (!GetCachedImage(WallpaperFile, image, clNone, -1, -1, mask) || !image) {
        Canvas.fillRect(DestRect, color);
        return;
    }
    const TCachedImageHold hold(image);
    // Declared after the hold, so the painter is restored first and the picture released after
    // that.
    const TPainterStateGuard state(Canvas);
    Canvas.setClipRect(DestRect, Qt::IntersectClip);
    QSize tile(image->ImageWidth(), image->ImageHeight());
    // Printing scales the picture from its pixel size: 100 by 50 with ratios 2.5 and 2 becomes 250
    // by 100.
    if (Target == TPaintTarget::Printer)
        tile = QSize(int(std::nearbyint(tile.width() * XRatio)), int(std::nearbyint(tile.height() * YRatio)));
    const auto drawTile = [&](const QPoint& At) {
        if (Target == TPaintTarget::Printer)
            image->StretchDrawTo(Canvas, nullptr, QRect(At, tile), 256, false);
        else
            image->DrawToXY(Canvas, nullptr, At.x(), At.y(), 256);
    };
    // These edges lie one past the last pixel, unlike QRect::right() and bottom(), which lie on
    // it.
    const int right = DestRect.left() + DestRect.width();
    const int bottom = DestRect.top() + DestRect.height();
    switch (WallpaperStyle) {
    case wsTile:
        // A tile without width or height would never advance the loops. A 250 wide area with 100
        // wide tiles draws at offsets 0, 100 and 200, and the clip cuts the last one.
        if (tile.width() > 0 && tile.height() > 0)
            for (int y = DestRect.top(); y < bottom; y += tile.height())
                for (int x = DestRect.left(); x < right; x += tile.width())
                    drawTile(QPoint(x, y));
        break;
    case wsCenter: {
        // In an 800 wide area a 300 wide picture starts at 400 - 150 = 250. In a 200 wide one it
        // starts at -50, and the clip trims both sides.
        const QPoint at(DestRect.left() + DestRect.width() / 2 - tile.width() / 2,
            DestRect.top() + DestRect.height() / 2 - tile.height() / 2);
        drawTile(at);
        // The colour surrounds the picture.
        Canvas.setClipRegion(QRegion(DestRect).subtracted(QRegion(QRect(at, tile))), Qt::IntersectClip);
        // The picture's rectangle is out of the clip by now, so this fill cannot cover it.
        Canvas.fillRect(DestRect, color);
        break;
    }
    case wsStretched:
        if (image->BadImage())
            Canvas.fillRect(DestRect, color);
        image->StretchDrawTo(Canvas, nullptr, DestRect, 256, false);
        break;
    }
}

bool TVelloraBackground::event(QEvent* Event)
{
    // A child that comes or goes may change who hears variable changes.
    if (Event->type() == QEvent::ChildAdded || Event->type() == QEvent::ChildRemoved)
        VarListenersChanged();
    return QWidget::event(Event);
}

bool TVelloraBackground::HasVarListeners() const
{
    // The list is replaced, not edited, so a broadcast still walking the old one is undisturbed.
    if (!FVarListeners || FVarListenersStamp != VarListenerStamp) {
        auto list = std::make_shared<std::vector<QPointer<QObject>>>();
        for (QObject* child : children())
            if (ChildHearsVarChanges(child))
                list->emplace_back(child);
        FVarListeners = std::move(list);
        FVarListenersStamp = VarListenerStamp;
    }
    return !FVarListeners->empty();
}

// Delivery ends at the first child that sets a nonzero Result, and that value is returned; zero
// means that nobody answered.
qintptr TVelloraBackground::Broadcast(TRuntimeMessageEvent& Message) const
{
    // Objects not made yet hear nothing; their start is told without them when it can be.
    if (FDeferred && Message.Msg() == WM_OBJ_INIT && !FDeferred->Start())
        EnsureBuilt();
    // A variable change goes only to the children that hear it; the list is made again
    // when any object may have started or stopped hearing.
    if (Message.Msg() == WM_OBJ_VARCHANGED) {
        // Called for its side effect of bringing the list up to date.
        HasVarListeners();
        // This copy of the shared pointer keeps the list alive if a handler causes a new one to be
        // made.
        const auto listeners = FVarListeners;
        for (const QPointer<QObject>& child : *listeners) {
            // An earlier handler may have deleted this child, which empties its QPointer.
            if (!child)
                continue;
            QCoreApplication::sendEvent(child, &Message);
            if (Message.Result != 0)
                return Message.Result;
        }
        return 0;
    }
    for (QObject* child : children()) {
        if (!child->isWidgetType())
            continue;
        QCoreApplication::sendEvent(child, &Message);
        if (Message.Result != 0)
            return Message.Result;
    }
    return 0;
}

bool TVelloraBackground::HearsVarChanges(bool RelayToMasterPage) const
{
    return HasVarListeners() || (RelayToMasterPage && ShowsMasterPage() && FMasterPage->HasVarListeners());
}

// A nonzero result here does not keep the master page from hearing the message, but it wins: 3
// here and 5 there returns 3, while 0 here and 5 there returns 5.
qintptr TVelloraBackground::BroadcastStrMessage(quint16 MsgNum, const QString& D1, const QString& D2,
    bool RelayToMasterPage)
{
    // Nothing is built for a variable change that no object here hears.
    if (MsgNum == WM_OBJ_VARCHANGED && !HearsVarChanges(RelayToMasterPage))
        return 0;
    TRuntimeMessageEvent message(MsgNum, D1, D2);
    const qintptr result = Broadcast(message);
    if (RelayToMasterPage && ShowsMasterPage()) {
        // A fresh message, so the relay starts without the Result left by the first broadcast.
        TRuntimeMessageEvent relayed(MsgNum, D1, D2);
        const qintptr masterResult = FMasterPage->Broadcast(relayed);
        return result != 0 ? result : masterResult;
    }
    return result;
}

qintptr TVelloraBackground::BroadcastIntMessage(quint16 MsgNum, qint32 D1, qint32 D2, bool RelayToMasterPage)
{
    TRuntimeMessageEvent message(MsgNum, D1, D2);
    const qintptr result = Broadcast(message);
    if (!RelayToMasterPage || !FMasterPage || FMasterPage == this)
        return result;
    if (FShowMasterPage) {
        TRuntimeMessageEvent relayed(MsgNum, D1, D2);
        const qintptr masterResult = FMasterPage->Broadcast(relayed);
        return result != 0 ? result : masterResult;
    }
    // Rectangles of the master page may host other windows, which must hear that the page
    // was left even when the master page is hidden here.
    if (MsgNum == WM_OBJ_PAGELEAVE) {
        for (QObject* child : FMasterPage->children()) {
            auto* obj = qobject_cast<TVelloraObj*>(child);
            // Only direct children of this type are told, and their results are not used.
            if (obj && obj->FObjType == 5) {
                TRuntimeMessageEvent direct(MsgNum, D1, D2);
                QCoreApplication::sendEvent(obj, &direct);
            }
        }
    }
    return result;
}

namespace {

// Searches depth first, ignoring case: an object comes before its contents, and its contents
// before its next sibling. With duplicate names the first match in that order wins.
TVelloraObj* FindInComponents(const TObjectOwner& Owner, const QString& ObjName)
{
    for (TVelloraObj* obj : Owner.Components()) {
        if (TextEqualsNoCase(obj->Name(), ObjName))
            return obj;
        if (TVelloraObj* inner = FindInComponents(*obj, ObjName))
            return inner;
    }
    return nullptr;
}

} // namespace

TVelloraObj* TVelloraBackground::FindObjByName(const QString& ObjName) const
{
    // Deferred objects that cannot include the name settle the answer without a search.
    if (FDeferred && !FDeferred->MayHold(ObjName))
        return nullptr;
    return FindInComponents(*this, ObjName);
}

// Return without modifiers stays with a multi-line editor as a line break; with Ctrl, for example,
// it may still be a hot key. When Lent is given, only that object is asked, not this surface.
bool TVelloraBackground::IsHotKey(QKeyCombination S, QWidget* ActiveObj, TVelloraObj* Lent)
{
    if (S.key() == Qt::Key_Return || S.key() == Qt::Key_Enter)
        if (S.keyboardModifiers() == Qt::NoModifier && IsMultiLineEdit(ActiveObj))
            return false;
    return Lent ? TakeObjectHotKey(*Lent, S) : TakeHotKey(*this, S);
}

void TVelloraBackground::FixTabOrder()
{
    // Objects not made yet are linked when they are.
    if (ObjectsDeferred())
        return;
    LinkTabChain(*this);
}

// Moves the origin to (X, Y), so Objects can paint in the surface's own coordinates, and clips to
// the surface's size.
void TVelloraBackground::RenderCopy(QPainter& Canvas, int X, int Y, const std::function<void()>& Objects)
{
    const TPainterStateGuard state(Canvas);
    Canvas.translate(X, Y);
    Canvas.setClipRect(QRect(0, 0, width(), height()), Qt::IntersectClip);
    PaintWallpaper(Canvas, FPageRect, 1, 1, TPaintTarget::Screen);
    Objects();
}

void TVelloraBackground::PaintTo(QPainter& Canvas, int X, int Y)
{
    RenderCopy(Canvas, X, Y, [&] {
        if (ShowsMasterPage())
            PaintComponents(Canvas, *FMasterPage);
        PaintComponents(Canvas, *this);
    });
}

// One stop flag serves both visits: if LastObj is on the master page, none of this page's own
// objects are painted. A null LastObj matches nothing, so the whole page is painted.
void TVelloraBackground::PaintToEx(QPainter& Canvas, int X, int Y, const TVelloraObj* LastObj)
{
    RenderCopy(Canvas, X, Y, [&] {
        bool stop = false;
        if (ShowsMasterPage())
            PaintComponentsUpTo(Canvas, *FMasterPage, QPoint(), LastObj, stop);
        PaintComponentsUpTo(Canvas, *this, QPoint(), LastObj, stop);
    });
}

void TVelloraBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWallpaper(painter, FPageRect, 1, 1, TPaintTarget::Screen);
    // Ended before the handler runs, because a widget can have only one active painter and OnPaint
    // may open its own.
    painter.end();
    if (OnPaint)
        OnPaint();
}

void TVelloraBackground::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The master page shown here covers this surface exactly.
    if (FMasterPage && FMasterPage->parentWidget() == this)
        FMasterPage->setGeometry(rect());
}

// The base class is not called here or in the two handlers below, so the event stays accepted and
// does not go on to the parent unless the callback ignores it.
void TVelloraBackground::mousePressEvent(QMouseEvent* Event)
{
    if (OnMouseDown)
        OnMouseDown(Event);
}

void TVelloraBackground::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove)
        OnMouseMove(Event);
}

void TVelloraBackground::mouseReleaseEvent(QMouseEvent* Event)
{
    if (OnMouseUp)
        OnMouseUp(Event);
}
