#pragma once
// What the picture targets share: one picture read the way the picture holder reads a file
// of that format, then found again by content and drawn small, as a page would show it.

#include "pictures/VL_ImageLib.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>
#include <QImage>

#include <exception>

namespace fuzz {

inline void ReadPicture(const uint8_t* Data, size_t Size, qint32 Format)
{
    const QByteArray bytes = Bytes(Data, Size);
    {
        TVLImageView view;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            view.ReadStream(buffer, Format, false);
        } catch (const std::exception&) {
        }
    }
    TVLImageView view;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    view.LoadFromStream(buffer);
    QImage canvas(32, 32, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    view.StretchDrawTo(canvas, nullptr, QRect(0, 0, 32, 32), 255, false);
}

} // namespace fuzz
