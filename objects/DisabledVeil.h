#pragma once
// The disabled look of page objects that paint themselves: a grey veil over what they painted.

#include "pictures/VL_ImageLib.h"

#include <QImage>
#include <QPainter>
#include <QRect>

// On screens of more than 256 colours a silver picture drawn at (Rect.left() + XOffset,
// Rect.top()) with opacity 165; it takes Image's size and alpha channel when Image has one
// and is readable, and UseImageSize is set or its size is Rect's. On other screens Rect is
// laid over with a checkerboard in Color. Failures leave the area as it was.
// Into an image the veil is blended exactly; into a painter the painter composes it.
void DrawDisabledVeil(QImage& Canvas, TColor Color, const QRect& Rect, qint32 XOffset, bool UseImageSize,
    const TVLImageView* Image);
void DrawDisabledVeil(QPainter& Canvas, TColor Color, const QRect& Rect, qint32 XOffset, bool UseImageSize,
    const TVLImageView* Image);
