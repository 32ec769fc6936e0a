/*
 * Turns mouse input into a drag of the object or a click on it. A left press stores the start
 * point, and once the mouse has moved far enough a half-transparent picture is placed over the
 * parent and takes the mouse grab. The picture sends its mouse events back to the object, whose
 * move handler shifts the picture while the object keeps its place. The release either runs a
 * click script or goes to Drop, which removes the picture, finds a target, lets the drop script
 * change the result and then places the object. FDropBusy shuts out further mouse input until Drop
 * has ended.
 */
#include "objects/VelDragObj.h"

#include "library/RT_Lib.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "objects/ObjectHost.h"
#include "objects/VelloraDesigner.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>

QPointer<TVelloraDragObj> ActiveDragObject;

// The semi-transparent picture of the object under the mouse. It holds the mouse while the
// drag lasts (the object itself may be hidden meanwhile) and hands the input to its object.
class TDragImage : public QLabel {
public:
    TDragImage(QWidget* Parent, TVelloraDragObj* Obj) : QLabel(Parent), FObj(Obj) {}

protected:
    void mouseMoveEvent(QMouseEvent* Event) override { Forward(Event); }
    void mouseReleaseEvent(QMouseEvent* Event) override { Forward(Event); }

private:
    // The picture and the object have different origins, so the position goes through global
    // coordinates into the object's own. The object's handlers can then treat forwarded and direct
    // events alike.
    void Forward(QMouseEvent* Event)
    {
        if (!FObj)
            return;
        const QPointF at = FObj->mapFromGlobal(Event->globalPosition());
        QMouseEvent mapped(Event->type(), at, Event->globalPosition(), Event->button(), Event->buttons(),
            Event->modifiers());
        if (Event->type() == QEvent::MouseMove)
            FObj->DragMouseMove(&mapped);
        else
            FObj->DragMouseRelease(&mapped);
    }

    // Becomes null when the object is destroyed during a drag; Forward then drops the event.
    QPointer<TVelloraDragObj> FObj;
};

namespace {

constexpr quint8 SRC_Click = 1;
constexpr quint8 SRC_RightClick = 2;
constexpr quint8 SRC_Drop = 21;

// The target names: "|" separates them, and so do blanks outside double quotes.
QStringList SplitTargets(const QString& Text)
{
    // Quotes only switch the separators off and are not kept, and empty names are skipped. For
    // example "Big box"|Lid  Cup gives the three names Big box, Lid and Cup, although two blanks
    // stand before the last.
    QStringList names;
    QString name;
    bool quoted = false;
    for (const QChar c : Text) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && (c == u'|' || c.isSpace())) {
            if (!name.isEmpty())
                names << name;
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.isEmpty())
        names << name;
    return names;
}

// The object's picture: white stands for transparent, everything else half covers the page.
QPixmap DragPicture(TVelloraObj& Obj)
{
    QImage image(Obj.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter must be gone before the pixels are edited below, hence the inner block.
        QPainter painter(&image);
        Obj.PaintToEx(painter, 0, 0);
    }
    // A pixel 0xFF3060C0 becomes 0x803060C0, about half opaque, and 0xFFFFFFFF becomes 0. White
    // that belongs to the object's own drawing turns transparent as well.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = (row[x] & 0xFFFFFF) == 0xFFFFFF ? 0 : (row[x] & 0xFFFFFF) | 0x80000000;
    }
    return QPixmap::fromImage(image);
}

// Restores the flag however the drop ends.
struct TBusyGuard {
    bool& Flag;
    // The destructor sets the flag to false and does not bring back an earlier value, so guards on
    // the same flag must not be nested.
    explicit TBusyGuard(bool& F) : Flag(F) { Flag = true; }
    ~TBusyGuard() { Flag = false; }
};

} // namespace

TVelloraDragObj::TVelloraDragObj(QWidget* AOwner) : TVelloraObj(AOwner)
{
    // Inside the constructor this virtual call reaches the version of this class, not an override
    // in a derived one.
    UpdateDragCursor();
}

TVelloraDragObj::~TVelloraDragObj()
{
    // The picture is a child of the parent widget, not of this object, so Qt would not delete it
    // together with the object.
    delete FDragImage;
}

QWidget* TVelloraDragObj::DragImage() const
{
    // Defined here because the conversion to QWidget needs the full TDragImage type, which the
    // header only declares.
    return FDragImage;
}

void TVelloraDragObj::SetClickAction(const QString& Value)
{
    FClickAction = Value;
    UpdateDragCursor();
}

void TVelloraDragObj::SetDragMode(quint8 Value)
{
    FDragMode = Value;
    UpdateDragCursor();
}

void TVelloraDragObj::UpdateDragCursor()
{
    const int slot = !FClickAction.isEmpty() ? crHotSpot : CanDrag() ? crDragCursor : crAppCursor;
    // The Qt shapes are fallbacks for a slot that the cursor table does not hold.
    setCursor(ScreenCursors().value(slot, QCursor(slot == crDragCursor ? Qt::OpenHandCursor : Qt::ArrowCursor)));
}

void TVelloraDragObj::mousePressEvent(QMouseEvent* Event)
{
    DragMousePress(Event);
}

void TVelloraDragObj::mouseMoveEvent(QMouseEvent* Event)
{
    DragMouseMove(Event);
}

void TVelloraDragObj::mouseReleaseEvent(QMouseEvent* Event)
{
    DragMouseRelease(Event);
}

void TVelloraDragObj::DragMousePress(QMouseEvent* Event)
{
    // While a drop script runs no new drag can be prepared, since Drop still works with the fields
    // of the old one.
    if (Event->button() == Qt::LeftButton && CanDrag() && !FDropBusy) {
        FDragStartPos = Event->position().toPoint();
        FDragStartOK = true;
    }
}

void TVelloraDragObj::DragMouseMove(QMouseEvent* Event)
{
    if (!(Event->buttons() & Qt::LeftButton) || !CanDrag() || FDropBusy)
        return;
    const QPoint at = Event->position().toPoint();
    // With a picture up, the move only shifts that picture. The point is clamped as a pointer
    // position first, and the hot spot is then taken off to get the picture's top left corner.
    if (FDragImage) {
        const QPoint p = ClampToDragRect(mapToParent(at));
        FDragImage->move(p - FHotSpot);
        return;
    }
    if (!FDragStartOK)
        return;
    // Less than three pixels on both axes is still a click: an offset of (2, 2) does nothing, (3,
    // 0) starts the drag.
    if (std::abs(at.x() - FDragStartPos.x()) < 3 && std::abs(at.y() - FDragStartPos.y()) < 3)
        return;
    if (BeginObjectDrag(at))
        ActiveDragObject = this;
}

bool TVelloraDragObj::BeginObjectDrag(QPoint At)
{
    // Cleared before anything can fail, so a start without a parent is not tried again on the next
    // move.
    FDragStartOK = false;
    QWidget* parent = parentWidget();
    if (!parent)
        return false;
    FHotSpot = At;
    // Made as a child of the parent, so the picture stays visible when the object itself is
    // hidden.
    FDragImage = new TDragImage(parent, this);
    // Taken before the object may be hidden below.
    FDragImage->setPixmap(DragPicture(*this));
    FDragImage->resize(size());
    // Override cursors form a stack in Qt; Drop takes this one off again, and the two calls must
    // stay paired.
    QGuiApplication::setOverrideCursor(ScreenCursors().value(crDragCursor, QCursor(Qt::ClosedHandCursor)));
    if (FDragMode & DM_HideWhileDragging) {
        if (ScriptHost().MainWindow())
            ObjectHost().ShowObject(Name(), QString(), QString(), false);
        else
            hide();
        // Still counts as visible.
        FVisibleState = true;
    }
    // The range of pointer positions that keeps the whole object inside the parent. With a parent
    // of 400 by 300, an object of 100 by 50 and a hot spot of (10, 20) the corners are (10, 20)
    // and (310, 270), so the top left corner stays between (0, 0) and (300, 250).
    FDragRect = QRect(QPoint(At.x(), At.y()),
        QPoint(parent->width() - width() + At.x(), parent->height() - height() + At.y()));
    FDragImage->move(ClampToDragRect(mapToParent(At)) - FHotSpot);
    FDragImage->show();
    FDragImage->raise();
    FDragImage->grabMouse();
    return true;
}

QPoint TVelloraDragObj::ClampToDragRect(QPoint P) const
{
    // An object larger than its parent gives a right edge left of the left one, and std::clamp
    // needs ordered bounds. The inner maximum then pins the point to the left or top edge.
    return QPoint(std::clamp(P.x(), FDragRect.left(), std::max(FDragRect.left(), FDragRect.right())),
        std::clamp(P.y(), FDragRect.top(), std::max(FDragRect.top(), FDragRect.bottom())));
}

void TVelloraDragObj::DragMouseRelease(QMouseEvent* Event)
{
    if (FDropBusy)
        return;
    FDragStartOK = false;
    if (FDragImage) {
        Drop(mapToParent(Event->position().toPoint()));
        return;
    }
    // A click.
    if (!EnabledState() || !rect().contains(Event->position().toPoint()))
        return;
    // A press that never moved far enough for a drag ends here, so an object that can be dragged
    // can have a click script too.
    if (Event->button() == Qt::LeftButton)
        RunAction(FClickAction, SRC_Click, 0);
    else if (Event->button() == Qt::RightButton)
        RunAction(RClickAction, SRC_RightClick, 0);
}

void TVelloraDragObj::Drop(QPoint ParentPoint)
{
    QGuiApplication::restoreOverrideCursor();
    // Set before the drop script runs, because input handled during the script would otherwise
    // start a second drag or drop.
    TBusyGuard busy(FDropBusy);
    ActiveDragObject = nullptr;
    FDragImage->releaseMouse();
    // The QPointer turns null with this, so IsDragging is already false when the script runs.
    delete FDragImage;
    QWidget* parent = parentWidget();
    QPoint origin;
    TVelloraBackground* surface = GetBackgroundAndOrigin(origin);
    // From here on p is the object's new top left corner in the parent, no longer a pointer
    // position.
    QPoint p = ClampToDragRect(ParentPoint) - FHotSpot;
    const QRect r(p, size());

    bool accepted = false;
    TVelloraObj* target = nullptr;
    // Target mode without any names falls through to the free branch.
    if ((FDragMode & DM_Targets) && !DropTargets.isEmpty()) {
        qint64 best = 0;
        for (const QString& name : SplitTargets(DropTargets)) {
            TVelloraObj* t = surface ? surface->FindObjByName(name) : nullptr;
            if (!t || !parent)
                continue;
            // A target may have another parent, so its corner is brought into this parent's
            // coordinates before the rectangles are compared.
            const QRect tr(parent->mapFromGlobal(t->mapToGlobal(QPoint(0, 0))), t->size());
            const QRect overlap = tr & r;
            const qint64 area = qint64(overlap.width()) * overlap.height();
            // A target must beat the best area so far; of two equal overlaps the name listed first
            // wins.
            if (overlap.isEmpty() || area <= best)
                continue;
            // The object is also moved to lie within the target. With a target from x 200 and 100
            // wide, an object 40 wide dropped at 270 would end at 310, so its x becomes 260.
            best = area;
            target = t;
            if (p.x() < tr.left())
                p.setX(tr.left());
            else if (p.x() + width() > tr.x() + tr.width())
                p.setX(tr.x() + tr.width() - width());
            if (p.y() < tr.top())
                p.setY(tr.top());
            else if (p.y() + height() > tr.y() + tr.height())
                p.setY(tr.y() + tr.height() - height());
        }
        accepted = target != nullptr;
    } else {
        // Free: the page object under the release point, which may be this one.
        if (surface && parent) {
            const QPoint at = surface->mapFromGlobal(parent->mapToGlobal(ParentPoint));
            // Qt keeps children in stacking order with the topmost last, so the backward walk
            // finds the object on top.
            const QObjectList children = surface->children();
            for (auto it = children.crbegin(); it != children.crend() && !target; ++it)
                if (auto* obj = qobject_cast<TVelloraObj*>(*it); obj && !obj->isHidden() && obj->geometry().contains(at))
                    target = obj;
        }
        accepted = true;
    }

    if (!DropAction.isEmpty()) {
        SetVariable(QStringLiteral("DropAccept"), QLatin1String(accepted ? "True" : "False"));
        SetVariable(QStringLiteral("DropX"), QString::number(p.x()));
        SetVariable(QStringLiteral("DropY"), QString::number(p.y()));
        if (target)
            SetVariable(QStringLiteral("DropTarget"), target->Name());
        (new TActionEval(DropAction, Name(), FObjType, SRC_Drop, 1))->Execute();
        // The script's word is final: it can refuse a good drop, accept a missed one or change the
        // place. That is why the variables are read back before they are cleared.
        accepted = TextEqualsNoCase(GetVariable(QStringLiteral("DropAccept")), QStringLiteral("TRUE"));
        p = QPoint(TextToInt(GetVariable(QStringLiteral("DropX")), p.x()),
            TextToInt(GetVariable(QStringLiteral("DropY")), p.y()));
        SetVariable(QStringLiteral("DropAccept"), QString());
        SetVariable(QStringLiteral("DropX"), QString());
        SetVariable(QStringLiteral("DropY"), QString());
        if (target)
            SetVariable(QStringLiteral("DropTarget"), QString());
    }
    // BeginObjectDrag left FVisibleState true, so a hidden object with that flag still set is
    // shown again; one that is hidden with the flag cleared stays hidden.
    if ((FDragMode & DM_HideWhileDragging) && isHidden() == FVisibleState) {
        setVisible(true);
        FVisibleState = true;
    }
    if (accepted) {
        if ((FDragMode & DM_ToFront) && Owner())
            Owner()->ObjectToFront(*this);
        if (ScriptHost().MainWindow() && surface)
            ObjectHost().RepositionObj(this, surface, p.x(), p.y(), -1, -1, false, -2);
        else
            move(p);
    } else if (!(FDragMode & DM_HideWhileDragging) && ScriptHost().MainWindow() && surface) {
        // Only the picture was moved, so a refused object is simply placed again at the position
        // it never left.
        ObjectHost().RepositionObj(this, surface, x(), y(), -1, -1, false, -2);
    }
}
