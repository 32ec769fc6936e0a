/*
 * Paints the surface of a page and passes runtime messages to the objects on it. The background is
 * a plain colour, a gradient or a wallpaper picture, and PaintWallpaper draws it for the screen,
 * for a printer and for PaintTo, which also renders the objects. The surface of a master page can
 * be shown on another page as a child widget, so painting and broadcasting take in both surfaces.
 * The widget also hands its paint and mouse events to optional callbacks.
 */
#include "shell/VelloraDesigner.h"

#include "platform/NativePath.h"
#include "shell/Global.h"
#include "shell/RT_Lib.h"
#include "shell/VLPageList.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

namespace {

// ColorToRGB comes first, then red is taken from the lowest byte: 0x0080FF gives red 255, green
// 128, blue 0.
QColor ToQColor(qint32 Color)
{
    const int rgb = ColorToRGB(Color);
    return QColor(rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF);
}

// The disk is tried only when no library is open or the library does not deliver the file. Library
// data that cannot be decoded gives a null image without a look at the disk. An empty name or a
// failed read also gives a null image, which PaintWallpaper replaces by the colour.
TWallpaperPicture LoadWallpaperFromLibraryOrDisk(const QString& FileName)
{
    TWallpaperPicture picture;
    if (FileName.isEmpty())
        return picture;
    QByteArray data;
    if (LibraryOpen() && LibraryFileToStream(FileName, data) == 0) {
        picture.Image = QImage::fromData(data);
    } else {
        QFile file(NativePath::ToNative(FileName));
        if (file.open(QIODevice::ReadOnly))
            picture.Image = QImage::fromData(file.readAll());
    }
    return picture;
}

} // namespace

// Called each time a wallpaper is painted, so whatever is put in here runs during painting.
std::function<TWallpaperPicture(const QString& FileName)> WallpaperPictureLoader = LoadWallpaperFromLibraryOrDisk;

TVelloraBackground::TVelloraBackground(TVLPage* AOwner)
    : QWidget(AOwner), FOwnerPage(AOwner)
{
    setFocusPolicy(Qt::NoFocus);
    // Qt does not erase the widget before paintEvent, which avoids flicker but leaves the filling
    // to PaintWallpaper.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, OnMouseMove would hear moves only while a button is held.
    setMouseTracking(true);
    if (AppPalette)
        Palette = AppPalette->Entries;
    if (AOwner)
        AOwner->SetSurface(this);
}

// A widget deletes its children, so a visiting master surface left here would be destroyed along
// with this page.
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

// A hidden surface only stores the rectangle; it is painted when it is shown.
void TVelloraBackground::SetPageRect(const QRect& Value)
{
    if (Value == FPageRect)
        return;
    FPageRect = Value;
    if (isVisible())
        update();
}

// XRatio and YRatio matter only for a wallpaper on a printer. Colours and gradients fill DestRect
// as it is.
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
    const TWallpaperPicture picture = WallpaperPictureLoader(WallpaperFile);
    if (picture.Image.isNull()) {
        Canvas.fillRect(DestRect, color);
        return;
    }
    const QImage& image = picture.Image;
    Canvas.save();
    Canvas.setClipRect(DestRect, Qt::IntersectClip);
    QSize tile = image.size();
    // Scales the picture to printer pixels: 100 by 50 with both ratios 4 becomes 400 by 200. Small
    // ratios can round a side to 0.
    if (Target == TPaintTarget::Printer)
        tile = QSize(int(std::nearbyint(tile.width() * XRatio)), int(std::nearbyint(tile.height() * YRatio)));
    const auto drawTile = [&](const QPoint& At) {
        if (Target == TPaintTarget::Printer)
            Canvas.drawImage(QRect(At, tile), image);
        else
            Canvas.drawImage(At, image);
    };
    switch (WallpaperStyle) {
    case wsTile:
        // A side of 0 would keep the loops from advancing. With tiles 100 wide and a rectangle of
        // 250 from 0, x takes 0, 100 and 200, and the clip cuts the last tile.
        if (tile.width() > 0 && tile.height() > 0)
            for (int y = DestRect.top(); y < DestRect.top() + DestRect.height(); y += tile.height())
                for (int x = DestRect.left(); x < DestRect.left() + DestRect.width(); x += tile.width())
                    drawTile(QPoint(x, y));
        break;
    case wsCenter: {
        // A picture larger than the rectangle starts outside it: 300 wide in 200 gives 100 - 150 =
        // -50, and the clip hides the overhang.
        const QPoint at(DestRect.left() + DestRect.width() / 2 - tile.width() / 2,
            DestRect.top() + DestRect.height() / 2 - tile.height() / 2);
        drawTile(at);
        // The colour surrounds the picture.
        Canvas.setClipRegion(QRegion(DestRect).subtracted(QRegion(QRect(at, tile))), Qt::IntersectClip);
        // The clip now leaves out the picture's rectangle, so the fill does not cover what was
        // just drawn.
        Canvas.fillRect(DestRect, color);
        break;
    }
    case wsStretched:
        if (picture.BadImage)
            Canvas.fillRect(DestRect, color);
        Canvas.drawImage(DestRect, image);
        break;
    }
    Canvas.restore();
}

// Sends to direct child widgets in order and stops at the first that sets a result, so later
// children do not hear the message.
qintptr TVelloraBackground::Broadcast(TRuntimeMessageEvent& Message) const
{
    for (QObject* child : children()) {
        if (!child->isWidgetType())
            continue;
        QCoreApplication::sendEvent(child, &Message);
        if (Message.Result != 0)
            return Message.Result;
    }
    return 0;
}

qintptr TVelloraBackground::BroadcastStrMessage(quint16 MsgNum, const QString& D1, const QString& D2,
    bool RelayToMasterPage)
{
    TRuntimeMessageEvent message(MsgNum, D1, D2);
    const qintptr result = Broadcast(message);
    if (RelayToMasterPage && FShowMasterPage && FMasterPage) {
        // A fresh event, since a result left in the first one could end the second round after one
        // child. The page's own answer goes first: 5 and 7 return 5, 0 and 7 return 7.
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
    if (!RelayToMasterPage || !FMasterPage)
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
            // Only direct children of this type are told, and their results are ignored.
            if (obj && obj->FObjType == 5) {
                TRuntimeMessageEvent direct(MsgNum, D1, D2);
                QCoreApplication::sendEvent(obj, &direct);
            }
        }
    }
    return result;
}

namespace {

// Depth first: an object is compared before its inner objects, and all of those before its next
// sibling. The first of several equal names wins.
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
    return FindInComponents(*this, ObjName);
}

// isHidden concerns the object itself, while isVisible is also false when a parent is not shown,
// so a page that is off screen can still be painted. Later components cover earlier ones.
void TVelloraBackground::PaintObjects(QPainter& Canvas, const TObjectOwner& Owner) const
{
    const QRegion clip = Canvas.hasClipping() ? Canvas.clipRegion() : QRegion(rect());
    for (TVelloraObj* obj : Owner.Components())
        if (!obj->isHidden() && clip.intersects(obj->geometry()))
            obj->render(&Canvas, obj->pos(), QRegion(), QWidget::DrawChildren);
}

void TVelloraBackground::PaintTo(QPainter& Canvas, int X, int Y)
{
    Canvas.save();
    Canvas.translate(X, Y);
    // Set after the translation, so the clip is in the surface's coordinates, which PaintObjects
    // compares with each object's geometry.
    Canvas.setClipRect(QRect(0, 0, width(), height()), Qt::IntersectClip);
    PaintWallpaper(Canvas, FPageRect, 1, 1, TPaintTarget::Screen);
    // The master page's objects are drawn before the page's own, which therefore lie on top.
    if (FShowMasterPage && FMasterPage)
        PaintObjects(Canvas, *FMasterPage);
    PaintObjects(Canvas, *this);
    Canvas.restore();
}

void TVelloraBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWallpaper(painter, FPageRect, 1, 1, TPaintTarget::Screen);
    // Ended before the callback, since a widget can have only one active painter and OnPaint may
    // want its own.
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

// QWidget's version is not called, so the event stays accepted and does not go on to the parent,
// even without a callback. The move and release handlers work the same way.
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
