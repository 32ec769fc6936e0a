#pragma once
// The drag object: the base of the objects the reader can pick up and drop (text objects,
// polygons), with their click and right-click scripts. A drag shows a semi-transparent image
// of the object that follows the mouse, confined so that the object stays inside its parent;
// on release the object lands freely or on the named drop target it overlaps most, a drop
// script may inspect and change the outcome through [DropAccept], [DropX], [DropY] and
// [DropTarget], and the main window moves it to its place.

#include "objects/VelloraObjects.h"

#include <QPointer>

class TDragImage;

// Bits of DragMode.
inline constexpr quint8 DM_Free = 1;
inline constexpr quint8 DM_Targets = 2;
inline constexpr quint8 DM_ToFront = 4;
inline constexpr quint8 DM_HideWhileDragging = 8;

class TVelloraDragObj : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraDragObj(QWidget* AOwner);
    ~TVelloraDragObj() override;

    QString ClickAction() const { return FClickAction; }
    void SetClickAction(const QString& Value);
    QString RClickAction;
    QString DropAction;
    QString DropTargets;
    quint8 DragMode() const { return FDragMode; }
    void SetDragMode(quint8 Value);

    bool CanDrag() const { return FDragMode & (DM_Free | DM_Targets); }
    bool IsDragging() const { return !FDragImage.isNull(); }
    bool DropBusy() const { return FDropBusy; }
    // The image that follows the mouse while a drag is under way.
    QWidget* DragImage() const;

    // Cursor slot 1 with a click script, else 3 when the object can be dragged, else 2.
    virtual void UpdateDragCursor();

    // The mouse input of the object and of an inner view that hands it on.
    void DragMousePress(QMouseEvent* Event);
    void DragMouseMove(QMouseEvent* Event);
    void DragMouseRelease(QMouseEvent* Event);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool BeginObjectDrag(QPoint At);
    void Drop(QPoint ParentPoint);
    QPoint ClampToDragRect(QPoint P) const;

    QString FClickAction;
    quint8 FDragMode = 0;
    QPointer<TDragImage> FDragImage;
    QPoint FDragStartPos;
    QPoint FHotSpot;
    bool FDragStartOK = false;
    bool FDropBusy = false;
    QRect FDragRect;
};

// The object whose drag image is showing; nullptr when none is. The image is a widget of its
// own above the page, which off-screen renders of the page never paint.
extern QPointer<TVelloraDragObj> ActiveDragObject;
