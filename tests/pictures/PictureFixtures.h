#pragma once
// Small generated pictures for the picture tests.

#include "pictures/VL_ImageLib.h"

#include <QBuffer>
#include <QImage>

namespace picturetest {

// A picture encoded in a format Qt writes ("png", "bmp", "jpeg").
inline QByteArray Encode(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format);
    return bytes;
}

// A W x H picture of one colour, with one alpha value everywhere (255: no alpha).
inline QImage Solid(int W, int H, QRgb Color, int Alpha = 255)
{
    QImage image(W, H, Alpha == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(qRgba(qRed(Color), qGreen(Color), qBlue(Color), Alpha));
    return image;
}

// A view holding a 24-bit picture of one colour and, when given, an alpha channel of one value.
inline void MakeSolidView(TVLImageView& View, int W, int H, QRgb Color, int Alpha = -1)
{
    TVLBitmap bitmap;
    bitmap.SetImage(Solid(W, H, Color));
    View.Assign(bitmap);
    if (Alpha >= 0) {
        auto alpha = std::make_unique<TVLBitmap>();
        alpha->Allocate(W, H, pf8bit);
        alpha->Fill(quint8(Alpha));
        View.SetAlphaChannel(std::move(alpha));
    }
}

// A 24-bit canvas of one colour.
inline QImage Canvas(int W, int H, QRgb Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    return image;
}

} // namespace picturetest
