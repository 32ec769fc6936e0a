#pragma once
// The polygon (type 23): a draggable object shaped by a list of points or by the opaque area
// of a picture, filled and outlined with the common properties, optionally showing a picture
// clipped to its shape. It takes the mouse only inside its shape; outside it the mouse reaches
// whatever lies beneath, so irregular hot spots can lie over pictures.

#include "objects/VelDragObj.h"

#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRegion>
#include <QWidget>

class TVelloraPolygon : public TVelloraDragObj {
    Q_OBJECT
public:
    explicit TVelloraPolygon(QWidget* AOwner, const QList<QPoint>& APoints = {});

    // Coordinates are kept within this distance of the origin, so that the shape's size fits
    // an object's size.
    static constexpr int MaxCoordinate = QWIDGETSIZE_MAX;

    // "count,x1,y1,x2,y2,...": only the count without points.
    QString PointsToStr() const;
    void StrToPoints(const QString& PointStr);
    void DeletePoints() { FPoints.clear(); }
    const QList<QPoint>& Points() const { return FPoints; }

    // Builds the shape from the picture (UseImageRgn) or the points, resizing the object to it.
    void CreateWindowRgn();
    bool PtInRgn(QPoint Pt) const;
    void LoadImage(bool ForceReload);

    QString ImageFile() const { return FImageFile; }
    bool HearsVarChanges() const override { return FFileIsVar; }
    void SetImageFile(const QString& Value);
    TColor TransColor() const { return FTransColor; }
    void SetTransColor(TColor Value);
    bool UseImageRgn() const { return FUseImageRgn; }
    void SetUseImageRgn(bool Value);
    bool ImageRgnOK() const { return FImageRgnOK; }
    bool FileExists() const { return FFileExists; }
    // Kept within 1..255.
    qint32 Opacity() const { return FOpacity; }
    void SetOpacity(qint32 Value);
    QString EnterAction, ExitAction;
    QStringList FindScripts() const override { return { ClickAction(), RClickAction, EnterAction, ExitAction, DropAction }; }

protected:
    void DrawShape(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    bool UsesOwnRegion() const override { return true; }
    void moveEvent(QMoveEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    // The shape as the mouse sees it, and the part of the outline that can be seen: both
    // as far as the parent shows the object, so that huge shapes cost what the page does.
    void ApplyShape();
    QRectF SeenArea() const;

    QString FImageFile;
    QString FPopulatedFile;
    TColor FTransColor = 0x20000000;
    bool FUseImageRgn = false;
    bool FImageRgnOK = false;
    bool FFileChanged = true;
    bool FFileIsVar = false;
    bool FFileExists = false;
    qint32 FOpacity = 255;
    QPainterPath FPath;
    QPainterPath FSeenPath;
    QRegion FRegion;
    QList<QPoint> FPoints;
};
