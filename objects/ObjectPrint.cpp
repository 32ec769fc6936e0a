/*
 * Prints page objects by mapping their screen rectangles to printer coordinates, then drawing a
 * stretched screen picture and a frame over it. PrintObject prepares the pen and calls the
 * object's PrintFinal; the default one calls back into PrintFill and PrintFrame. The ratios,
 * resolution, page rectangle and surface must be set before objects are printed.
 */
#include "objects/ObjectPrint.h"

#include "objects/VelRichText.h"
#include "objects/VelloraObjects.h"
#include "objects/VelloraDesigner.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <iterator>

int RoundEven(double Value)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(Value));
}

QRect TObjectPrint::ObjRect(const TVelloraObj& Obj, int DX, int DY) const
{
    // The page origin comes off before scaling and the destination's is added after it. With
    // XRatio 3.125, x 10, DX 5 and both origins 0, the left edge is 46.875, rounded to 47.
    return QRect(RoundEven((DX + Obj.x() - PageRect.left()) * XRatio) + DestRect.left(),
        RoundEven((DY + Obj.y() - PageRect.top()) * YRatio) + DestRect.top(), RoundEven(Obj.width() * XRatio),
        RoundEven(Obj.height() * YRatio));
}

void TObjectPrint::PrintObjectBitmap(TVelloraObj& Obj, const QRect& R) const
{
    if (Obj.width() <= 0 || Obj.height() <= 0)
        return;
    QImage bitmap(Obj.size(), QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    int dx = 0, dy = 0;
    GetGroupOffset(&Obj, dx, dy);
    {
        // The inner scope ends the painter before the bitmap is drawn. The negative offset moves
        // the object's corner to 0, 0.
        QPainter p(&bitmap);
        Surface->PaintToEx(p, -(Obj.x() + dx), -(Obj.y() + dy), &Obj);
    }
    Canvas.drawImage(R, bitmap);
}

void TObjectPrint::PrintRichText(const TSpecialWPRichText& View, const QRect& TextRect, int Zoom) const
{
    if (TextRect.width() <= 0 || TextRect.height() <= 0 || Zoom <= 0)
        return;
    // Zoom 98 at 600 dots per inch gives 0.98 * 6.25 = 6.125.
    const double scale = Zoom / 100.0 * DpiY / 96.0;
    Canvas.save();
    // Clipping comes before the transform because TextRect is in canvas coordinates; context.clip
    // is the same area in document units.
    Canvas.setClipRect(TextRect, Qt::IntersectClip);
    Canvas.translate(TextRect.topLeft());
    Canvas.scale(scale, scale);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = View.palette();
    context.clip = QRectF(0, 0, TextRect.width() / scale, TextRect.height() / scale);
    View.document()->documentLayout()->draw(&Canvas, context);
    Canvas.restore();
}

int TObjectPrint::TextZoom(const TVelloraObj& Obj, const QRect& R) const
{
    const int size = Obj.width() + Obj.height();
    if (size <= 0 || DpiY <= 0)
        return 0;
    // A 200 x 100 object printed as 1250 x 625 at 600 dots per inch gives 3.125 / 3.125 * 98 = 98.
    return int(std::trunc(double(R.width() + R.height()) / DpiY / (size / 96.0) * 98));
}

void TObjectPrint::PrintFrame(const TVelloraObj& Obj, const QRect& R, int PenW) const
{
    if (Obj.LineWidth() <= 0)
        return;
    Canvas.save();
    Canvas.setBrush(Qt::NoBrush);
    // Raised and sunken frames are four filled bars; the other styles use the pen PrintObject has
    // set.
    if (Obj.LineStyle() == vlpsRaised || Obj.LineStyle() == vlpsSunken) {
        const QColor line = ObjColor(Obj.LineColor());
        const QColor topLeft = Obj.LineStyle() == vlpsRaised ? QColor(Qt::white) : line;
        const QColor bottomRight = Obj.LineStyle() == vlpsRaised ? line : QColor(Qt::white);
        Canvas.fillRect(QRect(R.left(), R.top(), R.width(), PenW), topLeft);
        Canvas.fillRect(QRect(R.left(), R.top(), PenW, R.height()), topLeft);
        Canvas.fillRect(QRect(R.left(), R.bottom() - PenW + 1, R.width(), PenW), bottomRight);
        Canvas.fillRect(QRect(R.right() - PenW + 1, R.top(), PenW, R.height()), bottomRight);
    } else {
        // Inside the frame, as the printer's pen draws it.
        Canvas.drawRect(QRectF(R).adjusted(PenW / 2.0, PenW / 2.0, -PenW / 2.0, -PenW / 2.0));
    }
    Canvas.restore();
}

void TObjectPrint::PrintObject(TVelloraObj& Obj, int DX, int DY) const
{
    if (!Obj.VisibleState() || Obj.isHidden())
        return;
    const QRect r = ObjRect(Obj, DX, DY);
    // At least one dot, so a thin line survives a small ratio.
    const int penW = qMax(1, RoundEven(Obj.LineWidth() * XRatio));
    Canvas.save();
    if (Obj.LineWidth() > 0)
        Canvas.setPen(QPen(ObjColor(Obj.LineColor()), penW, QtPenStyle(Obj.LineStyle())));
    else
        Canvas.setPen(Qt::NoPen);
    Canvas.setBrush(Qt::NoBrush);
    Obj.PrintFinal(*this, r, penW, DX, DY);
    Canvas.restore();
}

void TObjectPrint::PrintFill(TVelloraObj& Obj, const QRect& R) const
{
    // With fill pattern 1 these types skip the picture, so what is already printed beneath them
    // stays.
    static constexpr quint8 hollowKinds[] = { 2, 5, 6, 8, 17, 20, 21, 24 };
    const bool hollow = Obj.FillPattern() == 1
        && std::find(std::begin(hollowKinds), std::end(hollowKinds), Obj.ObjType()) != std::end(hollowKinds);
    if (!hollow)
        PrintObjectBitmap(Obj, R);
}

void TVelloraObj::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int, int)
{
    Print.PrintFill(*this, R);
    // Timers (15) and track bars (16) have no frame on paper, groups (20) none at all.
    const quint8 type = ObjType();
    if (type != 15 && type != 16 && type != 20)
        Print.PrintFrame(*this, R, PenW);
}
