/*
 * Lays a grey veil over something already painted, on an image or through a painter. Both public
 * overloads go to the template DrawVeil, which picks the method by the screen's colours: a
 * translucent silver picture, or a checkerboard brush. The overloads differ only in the target and
 * in the helper that supplies a QPainter for the checkerboard.
 */
#include "objects/DisabledVeil.h"

#include "base/VelloraPalette.h"

#include <exception>
#include <optional>

namespace {

constexpr qint32 VeilOpacity = 165;
constexpr quint8 VeilGrey = 192;

// The silver picture of the veil, with the image's alpha channel where it fits.
void MakeVeil(TVLImageView& Veil, const QRect& Rect, bool UseImageSize, const TVLImageView* Image)
{
    // The veil must have the image's own size before its alpha channel is copied in, so a shaped
    // veil is allocated from the image and not from Rect. With UseImageSize it can therefore be
    // larger or smaller than Rect.
    const bool shaped = Image && Image->HasAlphaChannel() && !Image->BadImage()
        && (UseImageSize || (Image->ImageWidth() == Rect.width() && Image->ImageHeight() == Rect.height()));
    const qint32 w = shaped ? Image->ImageWidth() : Rect.width();
    const qint32 h = shaped ? Image->ImageHeight() : Rect.height();
    Veil.Bitmap().Allocate(w, h, pf24bit);
    Veil.Bitmap().Fill(VeilGrey);
    if (shaped)
        Veil.CopyAlphaChannelFrom(*Image->AlphaChannel());
}

// Fill pattern 3: a checkerboard in Color, the other pixels left as they are.
void DrawCheckerboard(QPainter& Painter, TColor Color, const QRect& Rect)
{
    // The painter may be the caller's own, so its pen, brush and origin are put back afterwards.
    Painter.save();
    Painter.setPen(Qt::NoPen);
    Painter.setBackgroundMode(Qt::TransparentMode);
    Painter.setBrushOrigin(0, 0);
    // The lowest byte of a TColor is red: 0xFF8000 gives red 0, green 128, blue 255.
    Painter.setBrush(QBrush(QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF)),
        Qt::Dense4Pattern));
    Painter.drawRect(Rect);
    Painter.restore();
}

template <typename Canvas>
void DrawVeil(Canvas& Target, TColor Color, const QRect& Rect, qint32 XOffset, bool UseImageSize,
    const TVLImageView* Image, QPainter& (*PainterOf)(Canvas&, std::optional<QPainter>&))
{
    try {
        if (HighColorScreen) {
            TVLImageView veil;
            MakeVeil(veil, Rect, UseImageSize, Image);
            veil.DrawToXY(Target, nullptr, Rect.left() + XOffset, Rect.top(), VeilOpacity);
        } else {
            // Filled only when the target is an image; it keeps that painter alive until the
            // checkerboard is drawn.
            std::optional<QPainter> own;
            DrawCheckerboard(PainterOf(Target, own), Color, Rect);
        }
    } catch (const std::exception&) {
        // The object stays as it painted itself.
    }
}

QPainter& PainterOfImage(QImage& Target, std::optional<QPainter>& Own)
{
    Own.emplace(&Target);
    return *Own;
}

QPainter& PainterOfPainter(QPainter& Target, std::optional<QPainter>&)
{
    return Target;
}

} // namespace

void DrawDisabledVeil(QImage& Canvas, TColor Color, const QRect& Rect, qint32 XOffset, bool UseImageSize,
    const TVLImageView* Image)
{
    DrawVeil(Canvas, Color, Rect, XOffset, UseImageSize, Image, &PainterOfImage);
}

void DrawDisabledVeil(QPainter& Canvas, TColor Color, const QRect& Rect, qint32 XOffset, bool UseImageSize,
    const TVLImageView* Image)
{
    DrawVeil(Canvas, Color, Rect, XOffset, UseImageSize, Image, &PainterOfPainter);
}
