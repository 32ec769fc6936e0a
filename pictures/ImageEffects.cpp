// Transition effects: dispatch by name, the thirty built-in effects, the plug-in fall-back,
// the off-screen target and its on-screen presenter, and the effects' clock.

#include "pictures/ImageEffects.h"

#include "base/Global.h"
#include "base/VelloraPalette.h"
#include "pictures/VL_ImageLib.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Milliseconds since construction; only differences between two readings carry meaning.
class TSystemEffectClock final : public TEffectClock {
public:
    TSystemEffectClock() { FTimer.start(); }
    qint64 TickCount() override { return FTimer.elapsed(); }
    // Blocks the calling thread. A negative value would turn into a very long sleep through the
    // cast, which is why TEffectRun::Frame passes only positive ones.
    void Sleep(qint32 Ms) override { QThread::msleep(quint32(Ms)); }

private:
    QElapsedTimer FTimer;
};

// Not owned; while it is null, the system clock is used.
TEffectClock* InstalledClock = nullptr;

TEffectClock& EffectClock()
{
    static TSystemEffectClock systemClock;
    return InstalledClock ? *InstalledClock : systemClock;
}

TPluginEffectRenderer PluginEffectRenderer;

// Halves to even, as every computed size and position.
int RoundEven(double Value)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(Value));
}

// One row per pass, one byte per pixel row, with the high bit for the leftmost of eight columns.
// The last pass has to be all zeros, because Dissolve does not draw the final picture afterwards.
constexpr quint8 DissolvePasses[8][8] = {
    { 0xFF, 0xFF, 0x77, 0xFF, 0xFF, 0xFF, 0x77, 0xFF },
    { 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF },
    { 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF },
    { 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55, 0xEE },
    { 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA },
    { 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11, 0xAA },
    { 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA },
    { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 },
};

// Read in the same way as DissolvePasses and bound by the same rule for the last pass.
constexpr quint8 BlockDissolvePasses[8][8] = {
    { 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
    { 0x3F, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
    { 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
    { 0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF },
    { 0x07, 0x07, 0x07, 0x07, 0x07, 0xFF, 0xFF, 0xFF },
    { 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0xFF, 0xFF },
    { 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF },
    { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 },
};

// The copying and blending below count on four bytes a pixel. An image already in this format is
// returned as a shared copy without converting its pixels.
QImage AsFrameFormat(const QImage& Image)
{
    return Image.format() == QImage::Format_RGB32 ? Image : Image.convertToFormat(QImage::Format_RGB32);
}

// A temporary picture holder of the new picture, 24-bit so that it blends.
void HoldPicture(TVLImageView& Holder, const QImage& Picture)
{
    TVLBitmap bitmap;
    bitmap.SetImage(Picture.convertToFormat(QImage::Format_BGR888));
    Holder.Assign(bitmap);
}

// BitBlt between 32-bit images: SrcRect of Src placed at At in Dst, only inside Clip when
// one is given.
void Blit(QImage& Dst, QPoint At, const QImage& Src, const QRect& SrcRect, const QRegion* Clip)
{
    // The offset leads from source to destination coordinates, so the part missing in either image
    // can be cut off in one step. Placing a 100 x 50 source at (-10, 0) leaves columns 0 to 89 of
    // the destination, read from source column 10 on.
    const QPoint offset = At - SrcRect.topLeft();
    const QRect target = QRect(At, SrcRect.size()) & Dst.rect() & (SrcRect & Src.rect()).translated(offset);
    if (target.isEmpty())
        return;
    // Both images must be 32-bit and distinct, since memcpy does not allow overlap.
    const auto copy = [&](const QRect& R) {
        const size_t bytes = size_t(R.width()) * 4;
        for (int y = R.top(); y <= R.bottom(); ++y)
            std::memcpy(Dst.scanLine(y) + qsizetype(R.left()) * 4,
                Src.constScanLine(y - offset.y()) + qsizetype(R.left() - offset.x()) * 4, bytes);
    };
    if (!Clip) {
        copy(target);
        return;
    }
    for (const QRect& r : Clip->intersected(target))
        copy(r);
}

// The picture blend at a uniform weight W (below 255) on every byte of Count 32-bit pixels:
// c + floor((s - c) * W / 256), as the holder's blend computes it; the fourth bytes, 255 in
// both, stay 255. One integer pass, 16 bytes at a time with SSE2 (always there on x86-64):
// (s - c) * 128 and 2W fit 16 bits, and the high half of their product is the floor above.
void BlendRow32(uchar* Dst, const uchar* Old, const uchar* New, int Count, int W)
{
    // With c = 100, s = 200 and W = 64, the vector path computes (100 * 128 * 128) >> 16 = 25 and
    // so 125, the same as 100 * 64 >> 8 in the scalar path. With c = 101 and s = 0 the step is
    // -25.25, which both floor to -26, giving 75.
    const int n = Count * 4;
    int i = 0;
    const __m128i weight = _mm_set1_epi16(short(2 * W));
    const __m128i zero = _mm_setzero_si128();
    // Unaligned loads and stores, as a row may start at any pixel. Both inputs are read before the
    // store, so Dst may be the same row as Old, which Fade makes use of.
    for (; i + 16 <= n; i += 16) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Old + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(New + i));
        const __m128i oLo = _mm_unpacklo_epi8(o, zero), oHi = _mm_unpackhi_epi8(o, zero);
        const __m128i dLo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, zero), oLo), 7);
        const __m128i dHi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, zero), oHi), 7);
        const __m128i rLo = _mm_add_epi16(oLo, _mm_mulhi_epi16(dLo, weight));
        const __m128i rHi = _mm_add_epi16(oHi, _mm_mulhi_epi16(dHi, weight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), _mm_packus_epi16(rLo, rHi));
    }
    // The pixels that do not fill 16 bytes: a row of 5 pixels has 20 bytes, one vector step and 4
    // bytes here.
    for (; i < n; ++i)
        Dst[i] = uchar(Old[i] + (((int(New[i]) - int(Old[i])) * W) >> 8));
}

// One run of an effect over the target's frame.
class TEffectRun {
public:
    // A higher speed value makes a slower effect: Step shrinks from 14 at 0 to 4 at 10, while the
    // sleeps grow. At least one of Image and NewPage must be given; RunTransitionEffect sees to
    // that.
    TEffectRun(TEffectTarget& DC, const QRect& DestRect, TVLImageView* Image, const QImage* NewPage,
        const QImage* CurrentPage, int ASpeed)
        : FDC(DC)
        , FFrame(DC.Frame())
        , FImage(Image)
        , FCurrentPage(CurrentPage)
        , L(DestRect.left())
        , T(DestRect.top())
        , R(std::max(DestRect.left(), DestRect.left() + DestRect.width()))
        , B(std::max(DestRect.top(), DestRect.top() + DestRect.height()))
        , AW(R - L)
        , AH(B - T)
        , Speed(ASpeed)
        , Step(14 - ASpeed)
    {
        // A page takes precedence over Image for the size. W and H are the new picture's size,
        // which may differ from the area's AW and AH.
        if (NewPage) {
            FNew = AsFrameFormat(*NewPage);
            FHasNew = true;
            W = NewPage->width();
            H = NewPage->height();
        } else {
            W = Image->ImageWidth();
            H = Image->ImageHeight();
        }
    }

    void Run(int Effect, const QRegion* MaskRgn, qint32 Direction);
    void DrawFinalPicture(const QRegion* Clip = nullptr);
    // Presents what changed since the last step, then sleeps (sleeps of 0 ms or less are skipped).
    void Frame(int SleepMs);
    const QImage& NewBits();
    QRect Area() const { return QRect(L, T, AW, AH); }
    // Joins rectangles into one bounding rectangle, so two distant changes also present what lies
    // between them.
    void Mark(const QRect& Changed) { FDirty |= Changed & FFrame.rect(); }

private:
    const TLogPalette* Palette() const { return AppPalette ? &*AppPalette : nullptr; }
    std::optional<QRegion> WithDCClip(const QRegion* Clip) const;
    void DrawImageAt(int X, int Y, const std::optional<QRegion>& Clip);
    void DrawPictureClipped(const QRegion& Clip, int X, int Y);
    void Scroll(int Dx, int Dy, const QRect& Keep);
    // The new picture is opaque and covers the whole area: what it is drawn over is lost.
    bool NewCoversArea() { return W >= AW && H >= AH && PlainNewBits(); }
    void Stretch(const QImage& Source, const QRect& SourceRect, const QRect& Target);

    void Dissolve(const quint8 (&Passes)[8][8]);
    void SlideLeft();
    void SlideRight();
    void SlideUp();
    void SlideDown();
    void Explode();
    void Implode();
    void Weave(bool Horizontal);
    void Split(bool Horizontal);
    void Wipe(int Effect);
    void Circle();
    void Grow();
    void Blocks();
    void Checkerboard();
    void Fade();
    // The new picture as 32-bit pixels when it blends as plain opaque pixels (a page, or a
    // 24-bit picture without alpha channel); nullptr otherwise.
    const QImage* PlainNewBits();
    void PageTurn(qint32 Direction);
    void Modern(int Effect);
    // The horizontal and vertical steps of the effects that grow from or shrink to the centre.
    int VerticalStep() const { return Step; }
    // Chosen so that both directions finish at about the same time. An area of 400 x 200 with Step
    // 9 gives 200 / 9 = 22 and 400 / 22 = 18, so each direction needs 12 cycles from the centre.
    // The inner max avoids a division by zero when the area is lower than Step.
    int HorizontalStep() const { return std::max(1, AW / std::max(1, AH / Step)); }

    TEffectTarget& FDC;
    QImage& FFrame;
    TVLImageView* FImage;
    const QImage* FCurrentPage;
    QImage FNew;
    bool FHasNew = false;
    QImage FImageBits;
    // An additional clip on whatever is drawn; Run sets it for effect 22 alone and clears it
    // afterwards.
    std::optional<QRegion> FDCClip;
    QRect FDirty;
    // R and B are exclusive, one past the last pixel, unlike QRect::right() and bottom(). They
    // have to be declared before AW and AH, which are initialised from them in declaration order.
    const int L, T, R, B, AW, AH;
    int W = 0, H = 0;
    const int Speed, Step;
};

// No value means unclipped, which is not the same as an empty region, through which nothing is
// drawn.
std::optional<QRegion> TEffectRun::WithDCClip(const QRegion* Clip) const
{
    if (Clip && FDCClip)
        return Clip->intersected(*FDCClip);
    if (Clip)
        return *Clip;
    return FDCClip;
}

// Converts the picture on first use and keeps the result, so the reference stays valid for the
// whole run.
const QImage& TEffectRun::NewBits()
{
    if (FHasNew)
        return FNew;
    if (FImageBits.isNull())
        FImageBits = AsFrameFormat(FImage->Bitmap().Image());
    return FImageBits;
}

void TEffectRun::Frame(int SleepMs)
{
    // Emptied before presenting, so marks made later belong to the next step.
    const QRect changed = std::exchange(FDirty, QRect());
    FDC.Present(changed);
    if (SleepMs > 0)
        EffectClock().Sleep(SleepMs);
}

void TEffectRun::DrawImageAt(int X, int Y, const std::optional<QRegion>& Clip)
{
    if (!Clip) {
        FImage->DrawToXY(FFrame, Palette(), X, Y, 255);
        return;
    }
    // The painter exists only to carry the clip; without one the picture is drawn straight into
    // the frame.
    QPainter painter(&FFrame);
    painter.setClipRegion(*Clip);
    FImage->DrawToXY(painter, Palette(), X, Y, 255);
}

void TEffectRun::DrawFinalPicture(const QRegion* Clip)
{
    const std::optional<QRegion> clip = WithDCClip(Clip);
    QRect drawn;
    if (FHasNew) {
        // A page is cut to the area, whereas a picture is drawn at its own size and may reach past
        // the area unless a clip stops it. The marked rectangle differs accordingly.
        Blit(FFrame, QPoint(L, T), FNew, QRect(0, 0, AW, AH), clip ? &*clip : nullptr);
        drawn = Area();
    } else {
        DrawImageAt(L, T, clip);
        drawn = QRect(L, T, W, H);
    }
    Mark(clip ? drawn & clip->boundingRect() : drawn);
}

void TEffectRun::DrawPictureClipped(const QRegion& Clip, int X, int Y)
{
    // Holds a value in every case, because a clip is passed in; the unconditional dereference
    // below depends on that.
    const std::optional<QRegion> clip = WithDCClip(&Clip);
    if (FHasNew)
        Blit(FFrame, QPoint(X, Y), FNew, QRect(0, 0, W, H), &*clip);
    else
        DrawImageAt(X, Y, clip);
    Mark(QRect(X, Y, W, H) & clip->boundingRect());
}

// ScrollDC within the area: its content moves by (Dx, Dy); what is uncovered stays. Only the
// part in Keep is moved when the rest is about to be covered by the new picture.
void TEffectRun::Scroll(int Dx, int Dy, const QRect& Keep)
{
    const QRect area = Area() & FFrame.rect();
    // The part of the area whose content comes from inside the area. A shift as large as the area
    // leaves nothing to move.
    QRect target = area & area.translated(Dx, Dy);
    if (target.isEmpty() || (Dx == 0 && Dy == 0))
        return;
    // Saves work: outside Keep the caller paints opaque pixels right afterwards, so moving the old
    // ones there would be wasted.
    if (NewCoversArea())
        target &= Keep;
    const size_t bytes = size_t(std::max(0, target.width())) * 4;
    // memmove, because source and target overlap within a row when the shift is horizontal.
    const auto moveRow = [&](int y) {
        std::memmove(FFrame.scanLine(y) + qsizetype(target.left()) * 4,
            FFrame.constScanLine(y - Dy) + qsizetype(target.left() - Dx) * 4, bytes);
    };
    if (!target.isEmpty()) {
        // Moving down must start at the bottom. With Dy = 5, going from the top would overwrite
        // row 5 before row 10 had read it.
        if (Dy > 0) {
            for (int y = target.bottom(); y >= target.top(); --y)
                moveRow(y);
        } else {
            for (int y = target.top(); y <= target.bottom(); ++y)
                moveRow(y);
        }
    }
    // The whole area is marked even if only Keep moved, since the rest is redrawn in the same
    // step.
    Mark(area);
}

// StretchBlt without smoothing.
void TEffectRun::Stretch(const QImage& Source, const QRect& SourceRect, const QRect& Target)
{
    // PageTurn passes a target of zero width when its moving edge reaches the middle.
    if (Target.width() <= 0 || Target.height() <= 0 || SourceRect.isEmpty())
        return;
    QPainter painter(&FFrame);
    painter.drawImage(Target, Source, SourceRect);
    Mark(Target);
}

void TEffectRun::Dissolve(const quint8 (&Passes)[8][8])
{
    const QImage& source = NewBits();
    // Limited to the pixels that exist in the picture, the area and the frame, so the row pointers
    // below need no further checks.
    const QRect r = QRect(L, T, W, H) & Area() & FFrame.rect() & source.rect().translated(L, T);
    // A 0 bit lets the new picture through; the pattern starts at the area's corner. A pixel
    // once let through stays new, so each pass copies only the pixels it opens.
    quint8 closed[8] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    for (const auto& pass : Passes) {
        quint8 opens[8];
        for (int k = 0; k < 8; ++k) {
            // The pixels that were closed until now and that this pass opens. From 0xFF, a pass
            // byte of 0xDD opens 0x22, which is columns 2 and 6, and leaves 0xDD closed.
            opens[k] = quint8(closed[k] & ~pass[k]);
            closed[k] &= pass[k];
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const quint8 open = opens[(y - T) & 7];
            if (!open)
                continue;
            const QRgb* src = reinterpret_cast<const QRgb*>(source.constScanLine(y - T));
            QRgb* dst = reinterpret_cast<QRgb*>(FFrame.scanLine(y));
            for (int bit = 0; bit < 8; ++bit) {
                if (!(open & (0x80 >> bit)))
                    continue;
                // The first column of this phase inside r, then every eighth.
                const int first = r.left() + ((bit - (r.left() - L)) & 7);
                // With L = 10, r.left() = 13 and bit 1, first is 13 + ((1 - 3) & 7) = 19, and 19 -
                // 10 = 9 is indeed in phase 1. Masking with 7 keeps the negative difference in 0
                // to 7.
                for (int x = first; x <= r.right(); x += 8)
                    dst[x] = src[x - L];
            }
        }
        Mark(r);
        Frame(Speed * 10);
    }
}

void TEffectRun::SlideLeft()
{
    // a is the left edge of the incoming picture. With L = 0, R = 100 and Step 9 the first cycle
    // moves the old content 9 pixels left and draws the new picture at 91, visible from there on.
    // The last cycle lands exactly on L and covers the area, so no final draw follows.
    int a = R;
    do {
        const int b = std::max(L, a - Step);
        Scroll(b - a, 0, QRect(L, T, b - L, AH));
        DrawPictureClipped(QRect(b, T, R - b, AH), b, T);
        Frame(Speed + 2);
        a = b;
    } while (a > L);
}

void TEffectRun::SlideRight()
{
    int a = L;
    do {
        const int b = std::min(R, a + Step);
        Scroll(b - a, 0, QRect(b, T, R - b, AH));
        // Placed so that an area-wide picture has its right edge at b. With L = 0, R = 100 and b =
        // 9 it starts at -91 and shows its last 9 columns.
        DrawPictureClipped(QRect(L, T, b - L, AH), b + L - R, T);
        Frame(Speed + 2);
        a = b;
    } while (a < R - Step);
    // The loop stops with at most Step pixels to go; this draw closes the gap and puts the picture
    // at its resting place.
    DrawFinalPicture();
}

void TEffectRun::SlideUp()
{
    int a = B;
    do {
        const int b = std::max(T, a - Step);
        Scroll(0, b - a, QRect(L, T, AW, b - T));
        DrawPictureClipped(QRect(L, b, AW, B - b), L, b);
        Frame(Speed + 3);
        a = b;
    } while (a > T);
    // Only marks the area; the Frame(0) at the end of RunTransitionEffect presents it.
    DrawFinalPicture();
}

void TEffectRun::SlideDown()
{
    int a = T;
    do {
        const int b = std::min(B, a + Step);
        Scroll(0, b - a, QRect(L, b, AW, B - b));
        // The vertical counterpart of SlideRight: the picture's bottom edge follows b, and the
        // last stretch is left to the final draw.
        DrawPictureClipped(QRect(L, T, AW, b - T), L, b + T - B);
        Frame(Speed + 2);
        a = b;
    } while (a < B - Step);
    DrawFinalPicture();
}

// A rectangle growing from the area's centre by (H, V) a cycle, clamped to Box; Draw runs
// once a cycle with the rectangle, until it covers Box.
template <typename TDraw>
void GrowFromCentre(int CentreX, int CentreY, int H, int V, const QRect& Box, TDraw Draw)
{
    // The edges are exclusive on the right and bottom. For a box from 0 to 100 with H = 18 the
    // rectangle runs from 32 to 68, then 14 to 86, then 0 to 100. H and V must be at least 1, or
    // the loop would not end; Draw runs once even for an empty box.
    int l = CentreX, r = CentreX, t = CentreY, b = CentreY;
    const int boxRight = Box.left() + Box.width();
    const int boxBottom = Box.top() + Box.height();
    do {
        l = std::max(Box.left(), l - H);
        r = std::min(boxRight, r + H);
        t = std::max(Box.top(), t - V);
        b = std::min(boxBottom, b + V);
        Draw(QRect(l, t, r - l, b - t));
    } while (l > Box.left() || r < boxRight || t > Box.top() || b < boxBottom);
}

void TEffectRun::Explode()
{
    // The picture stays in its final place and only the window onto it grows. The last rectangle
    // is the whole area, so no final draw is needed.
    GrowFromCentre(AW / 2 + L, AH / 2 + T, HorizontalStep(), VerticalStep(), Area(), [&](const QRect& r) {
        DrawPictureClipped(r, L, T);
        Frame(Speed);
    });
}

void TEffectRun::Implode()
{
    const int h = HorizontalStep();
    const int v = VerticalStep();
    // The rectangle of the old picture that is still visible, shrinking towards the centre.
    int il = L, ir = R, it = T, ib = B;
    do {
        il = std::min(R, il + h);
        ir = std::max(L, ir - h);
        it = std::min(B, it + v);
        ib = std::max(T, ib - v);
        QRegion clip(Area());
        // Once either direction has closed there is nothing left to cut out and the whole area
        // shows the new picture. The last cycle is such a one, so no separate final draw follows.
        if (il < ir && it < ib)
            clip -= QRect(il, it, ir - il, ib - it);
        DrawFinalPicture(&clip);
        Frame(Speed);
    } while (il < ir || it < ib);
}

void TEffectRun::Weave(bool Horizontal)
{
    // Squares of 10 pixels meet from both sides, alternating band by band.
    const int n = std::max(1, (Horizontal ? AH : AW) / 10);
    const int first = Horizontal ? L : T;
    const int last = Horizontal ? R : B;
    // One step outside the area, so that the first cycle places its squares exactly at the near
    // edge, and those from the other side at last - 10.
    int a = first - 10;
    int b = last;
    QRegion region;
    do {
        a = std::min(last, a + 10);
        b = std::max(first, b - 10);
        for (int d = 0; d <= n; ++d) {
            const int along = d % 2 ? a : b;
            // The region accumulates over the cycles, so squares already opened stay part of the
            // clip. Odd bands run forwards and even ones backwards.
            region += Horizontal ? QRect(along, T + 10 * d, 10, 10) : QRect(L + 10 * d, along, 10, 10);
        }
        DrawFinalPicture(&region);
        Frame(Speed * 2);
    } while (a < last && b >= first);
}

void TEffectRun::Split(bool Horizontal)
{
    // Half of what the band gains in a cycle; at speed 5 the horizontal split uses 5 / 2 + 4 = 6.
    const int s = Horizontal ? (10 - Speed) / 2 + 4 : Step;
    const int first = Horizontal ? L : T;
    const int length = Horizontal ? AW : AH;
    int c = first + length / 2;
    int band = 0;
    // Until the band covers the area: an odd length can leave the edge reached before the band
    // is as wide as the area.
    do {
        // With first = 0, length 13 and s = 6 the centre is 6. The first cycle reaches c = 0 with
        // a band of only 12, so a second one is needed to widen it to 13.
        c = std::max(first, c - s);
        band = std::min(length, band + 2 * s);
        DrawPictureClipped(Horizontal ? QRect(c, T, band, AH) : QRect(L, c, AW, band), L, T);
        Frame(Speed * 2);
    } while (c > first || band < length);
}

// The picture lies still while a strip from one edge uncovers it. Each loop goes on until the
// strip has reached or passed the far edge, which is why there is no final draw. With L = 0, R =
// 100 and Step 9, case 12 draws from 91, 82 and so on down to 1 and then -8.
void TEffectRun::Wipe(int Effect)
{
    switch (Effect) {
    case 12: {
        int b = R - Step;
        do {
            DrawPictureClipped(QRect(b, T, R - b, AH), L, T);
            Frame(Speed + 2);
            b -= Step;
        } while (b > L - Step);
        break;
    }
    case 13: {
        int a = L;
        do {
            DrawPictureClipped(QRect(L, T, a + Step - L, AH), L, T);
            Frame(Speed + 2);
            a += Step;
        } while (a <= R);
        break;
    }
    case 14: {
        int b = B - Step;
        do {
            DrawPictureClipped(QRect(L, b, AW, B - b), L, T);
            Frame(Speed + 2);
            b -= Step;
        } while (b > T - Step);
        break;
    }
    default: {
        int a = T;
        do {
            DrawPictureClipped(QRect(L, T, AW, a + Step - T), L, T);
            Frame(Speed + 2);
            a += Step;
        } while (a <= B);
        break;
    }
    }
}

void TEffectRun::Circle()
{
    // A quarter is added on every side because an ellipse inscribed in the area would miss its
    // corners. An area of 400 x 200 gives a box of 600 x 300; the corner lies at 200 / 300 and 100
    // / 150 of the half axes, and 4/9 + 4/9 is below 1, so it is inside.
    const QRect box(L - AW / 4, T - AH / 4, AW + 2 * (AW / 4), AH + 2 * (AH / 4));
    GrowFromCentre(AW / 2 + L, AH / 2 + T, HorizontalStep(), VerticalStep(), box, [&](const QRect& r) {
        const QRegion ellipse(r, QRegion::Ellipse);
        DrawFinalPicture(&ellipse);
        Frame(Speed);
    });
    // The ellipse of a box only a few pixels wide or high can miss the area's corners.
    DrawFinalPicture();
}

void TEffectRun::Grow()
{
    // Unlike Explode, the whole picture is scaled into each rectangle. The last one is the area,
    // so the picture ends up fitted to it rather than at its own size.
    GrowFromCentre(AW / 2 + L, AH / 2 + T, HorizontalStep(), VerticalStep(), Area(), [&](const QRect& r) {
        if (FImage) {
            FImage->StretchDrawTo(FFrame, Palette(), r, 255, false);
            Mark(r);
        } else {
            Stretch(FNew, FNew.rect(), r);
        }
        Frame(Speed);
    });
}

void TEffectRun::Blocks()
{
    // Rounded up so that a partial block at the edge counts: 20 pixels make 3 columns. Columns and
    // rows are numbered from 1, hence the - 1 when they are turned into pixels.
    const int columns = W / 8 + (W % 8 ? 1 : 0);
    const int rows = H / 8 + (H % 8 ? 1 : 0);
    std::vector<QPoint> blocks;
    blocks.reserve(size_t(qint64(columns) * rows));
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column)
            blocks.emplace_back(column, row);
    QRandomGenerator& random = *QRandomGenerator::global();
    while (!blocks.empty()) {
        const size_t count = blocks.size();
        const size_t pick = size_t(random.bounded(quint64(count)));
        const QPoint block = blocks[pick];
        // The last block fills the gap, which removes the chosen one without shifting the rest;
        // the order of the list does not matter for a random pick.
        blocks[pick] = blocks.back();
        blocks.pop_back();
        DrawPictureClipped(QRect((block.x() - 1) * 8 + L, (block.y() - 1) * 8 + T, 8, 8), L, T);
        // Presents at every tenth block: 25 blocks give steps when 20 and 10 are left. The blocks
        // drawn after that appear with the final draw.
        if (count % 10 == 0)
            Frame(Speed + 1);
    }
    DrawFinalPicture();
}

void TEffectRun::Checkerboard()
{
    const int columns = W / 8 + (W % 8 ? 1 : 0);
    const int rows = H / 8 + (H % 8 ? 1 : 0);
    // Blocks with an even sum of column and row come first, starting with the one at the top left;
    // the second round fills the gaps. Each row is a step of its own.
    for (int parity = 0; parity < 2; ++parity) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column)
                if ((column + row) % 2 == parity)
                    DrawPictureClipped(QRect((column - 1) * 8 + L, (row - 1) * 8 + T, 8, 8), L, T);
            Frame(Speed + 1);
        }
    }
    DrawFinalPicture();
}

const QImage* TEffectRun::PlainNewBits()
{
    // Must be tested first, because FImage may be null when a page was given.
    if (FHasNew)
        return &FNew;
    if (FImage->IsMeta() || FImage->HasAlphaChannel() || FImage->Bitmap().PixelFormat() != pf24bit)
        return nullptr;
    return &NewBits();
}

void TEffectRun::Fade()
{
    if (const QImage* source = PlainNewBits()) {
        RealizeAppPalette();
        // The picture blended straight into the frame where it lies on it.
        const QRect r = QRect(L, T, W, H) & FFrame.rect() & source->rect().translated(L, T);
        // Each pass blends onto the result of the one before, so the old picture's share shrinks
        // by 7/8, 6/8 and so on down to 1/8. About 0.24 percent of it is left after the seventh
        // pass, and the final draw removes that.
        for (int opacity = 32; opacity <= 224; opacity += 32) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                uchar* row = FFrame.scanLine(y) + qsizetype(r.left()) * 4;
                BlendRow32(row, row, source->constScanLine(y - T) + qsizetype(r.left() - L) * 4, r.width(), opacity);
            }
            Mark(QRect(L, T, W, H));
            Frame(Speed * 10);
        }
        DrawFinalPicture();
        return;
    }
    TVLImageView holder;
    TVLImageView* picture = FImage;
    if (!picture) {
        HoldPicture(holder, FNew);
        picture = &holder;
    }
    RealizeAppPalette();
    // The same opacities for pictures with alpha, metafiles and formats other than 24-bit, which
    // have to be drawn through their own view.
    for (int opacity = 32; opacity <= 224; opacity += 32) {
        picture->DrawToXY(FFrame, Palette(), L, T, opacity);
        Mark(QRect(L, T, W, H));
        Frame(Speed * 10);
    }
    DrawFinalPicture();
}

void TEffectRun::PageTurn(qint32 Direction)
{
    // For a width of 600 at speed 5, half is 300, k is 15 and h is 20, so each half takes 15
    // cycles.
    const int half = AW / 2;
    const int middle = L + half;
    const int k = Speed + 10;
    // At least a pixel a cycle: an area narrower than 2k would never turn.
    const int h = std::max(1, half / k);
    // A copy is essential when no current page is given, because the loops paint over the frame
    // they would otherwise read. Its origin is the area's corner, which is what leftHalf and
    // rightHalf are measured from.
    const QImage old = FCurrentPage ? AsFrameFormat(*FCurrentPage) : FFrame.copy(Area());
    const QImage& fresh = NewBits();
    const QRect leftHalf(0, 0, half, AH);
    // Takes the extra column when the width is odd.
    const QRect rightHalf(half, 0, AW - half, AH);
    // The pause falls by 2 ms a cycle up to the middle and grows again after it: from 30 down to 2
    // and back to 30 in the example above. Should it drop to 0 or below, Frame skips the sleep.
    int t = 2 * k;
    if (Direction >= 0) {
        int edge = R;
        do {
            edge = std::max(middle, edge - h);
            // The old right half is squeezed between the middle and the moving edge, while the new
            // picture is uncovered to the right of that edge.
            Stretch(old, rightHalf, QRect(middle, T, edge - middle, AH));
            DrawPictureClipped(QRect(edge, T, R - edge, AH), L, T);
            Frame(t);
            t -= 2;
        } while (edge > middle);
        t += 2;
        edge = middle;
        do {
            edge = std::max(L, edge - h);
            // The second half of the turn: the new left half unfolds from the middle and is at
            // full width when the edge reaches L.
            Stretch(fresh, leftHalf, QRect(edge, T, middle - edge, AH));
            Frame(t);
            t += 2;
        } while (edge > L);
    } else {
        // The mirror image for a negative direction: the old left half folds towards the middle,
        // then the new right half unfolds to the right.
        int edge = L;
        do {
            edge = std::min(middle, edge + h);
            Stretch(old, leftHalf, QRect(edge, T, middle - edge, AH));
            DrawPictureClipped(QRect(L, T, edge - L, AH), L, T);
            Frame(t);
            t -= 2;
        } while (edge < middle);
        t += 2;
        edge = middle;
        do {
            edge = std::min(R, edge + h);
            Stretch(fresh, rightHalf, QRect(middle, T, edge - middle, AH));
            Frame(t);
            t += 2;
        } while (edge < R);
    }
}

void TEffectRun::Modern(int Effect)
{
    if (W <= 0 || H <= 0)
        return;
    // The starting picture is kept apart from the frame, since each step is composed from it anew.
    const QImage old = FCurrentPage ? AsFrameFormat(*FCurrentPage) : FFrame.copy(L, T, W, H);
    // Steps are put together off screen in the picture's own coordinates and copied to (L, T) when
    // complete, so no half-drawn step reaches the target.
    QImage frame(W, H, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // The fade blends old and new straight into the frame when both cover the whole picture
    // as plain pixels and no clip applies.
    const QImage* fastFade = Effect == 24 && !FDCClip && old.width() >= W && old.height() >= H ? PlainNewBits() : nullptr;
    // Both sources must cover W x H, because the row pointers below are not checked against their
    // sizes.
    if (fastFade && (fastFade->width() < W || fastFade->height() < H))
        fastFade = nullptr;
    TVLImageView holder;
    TVLImageView* fadePicture = FImage;
    if (Effect == 24 && FHasNew && !fastFade) {
        HoldPicture(holder, FNew);
        fadePicture = &holder;
    }
    const auto placeNew = [&](int X, int Y) {
        if (FHasNew)
            Blit(frame, QPoint(X, Y), FNew, FNew.rect(), nullptr);
        else
            FImage->DrawToXY(frame, Palette(), X, Y, 255);
    };
    // In milliseconds: 180 at speed 0, 840 at 5 and 1500 at 10.
    const qint64 duration = qint64(Speed) * 132 + 180;
    const qint64 start = EffectClock().TickCount();
    for (;;) {
        // Progress follows the clock and not a count of steps, so slow drawing yields fewer steps
        // rather than a longer effect.
        const qint64 elapsed = EffectClock().TickCount() - start;
        const double p = elapsed < duration ? double(elapsed) / double(duration) : 1.0;
        // Starts fast and settles slowly: at p = 0.5 it is already 1 - 0.0625 = 0.9375, which
        // means an opacity of 239 or a shift of 750 out of 800 pixels.
        const double e = p <= 0 ? 0.0 : p >= 1 ? 1.0 : 1.0 - std::pow(1.0 - p, 4);
        const int opacity = std::min(255, RoundEven(255 * e));
        if (Effect == 24 && fastFade) {
            // Old and new blended straight into the frame in one pass.
            const QRect r = QRect(L, T, W, H) & FFrame.rect();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                uchar* dst = FFrame.scanLine(y) + qsizetype(r.left()) * 4;
                const uchar* o = old.constScanLine(y - T) + qsizetype(r.left() - L) * 4;
                const uchar* n = fastFade->constScanLine(y - T) + qsizetype(r.left() - L) * 4;
                // BlendRow32 takes weights below 255 and divides by 256, so full opacity has to be
                // a plain copy.
                if (opacity >= 255)
                    std::memcpy(dst, n, size_t(r.width()) * 4);
                else
                    BlendRow32(dst, o, n, r.width(), opacity);
            }
            Mark(QRect(L, T, W, H));
            // Leaves without a pause; the final draw after the loop is presented by the closing
            // Frame(0).
            if (p >= 1)
                break;
            Frame(15);
            continue;
        }
        // Covers the previous step with the old picture, so that steps do not add up as they do in
        // Fade.
        Blit(frame, QPoint(0, 0), old, old.rect(), nullptr);
        switch (Effect) {
        case 24:
            fadePicture->DrawToXY(frame, Palette(), 0, 0, opacity);
            break;
        case 25:
        case 26: {
            const int x = RoundEven(W * e);
            const int sign = Effect == 25 ? -1 : 1;
            // Old and new move as one strip. For effect 25 with W = 800 and x = 750, the old
            // picture is at -750 and the new one at -750 + 800 = 50; effect 26 mirrors this to the
            // right.
            Blit(frame, QPoint(sign * x, 0), old, old.rect(), nullptr);
            placeNew(sign * x - sign * W, 0);
            break;
        }
        case 27:
        case 28: {
            // The same along the height: effect 27 moves up and 28 down.
            const int y = RoundEven(H * e);
            const int sign = Effect == 27 ? -1 : 1;
            Blit(frame, QPoint(0, sign * y), old, old.rect(), nullptr);
            placeNew(0, sign * y - sign * H);
            break;
        }
        default: {
            // Grows from 82 percent to full size around the centre: a width of 1000 starts at 820
            // with a margin of 90 on each side. The old picture stays visible around it until the
            // end.
            const double scale = 0.82 + 0.18 * e;
            const int w = std::max(1, RoundEven(W * scale));
            const int h = std::max(1, RoundEven(H * scale));
            const QRect target((W - w) / 2, (H - h) / 2, w, h);
            if (FHasNew) {
                QPainter painter(&frame);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(target, FNew);
            } else {
                FImage->StretchDrawTo(frame, Palette(), target, 255, false);
            }
            break;
        }
        }
        const std::optional<QRegion> clip = WithDCClip(nullptr);
        Blit(FFrame, QPoint(L, T), frame, frame.rect(), clip ? &*clip : nullptr);
        Mark(QRect(L, T, W, H));
        if (p >= 1)
            break;
        Frame(15);
    }
    DrawFinalPicture();
}

void TEffectRun::Run(int Effect, const QRegion* MaskRgn, qint32 Direction)
{
    // The numbers are positions in ImageEffectNames, so the order of that table and these cases
    // must change together. Position 0 has no case and shows the picture at once.
    switch (Effect) {
    case 1: Dissolve(DissolvePasses); break;
    case 2: SlideLeft(); break;
    case 3: SlideRight(); break;
    case 4: SlideUp(); break;
    case 5: SlideDown(); break;
    case 6: Explode(); break;
    case 7: Implode(); break;
    case 8: Weave(true); break;
    case 9: Weave(false); break;
    case 10: Split(true); break;
    case 11: Split(false); break;
    case 12:
    case 13:
    case 14:
    case 15: Wipe(Effect); break;
    case 16: Circle(); break;
    case 17: Grow(); break;
    case 18: Blocks(); break;
    case 19: Checkerboard(); break;
    case 20: Dissolve(BlockDissolvePasses); break;
    case 21: Fade(); break;
    case 22:
        // The only effect that uses MaskRgn. The region limits this one draw and is in frame
        // coordinates; without it the picture is drawn unclipped.
        if (MaskRgn)
            FDCClip = *MaskRgn;
        DrawFinalPicture();
        FDCClip.reset();
        break;
    case 23: PageTurn(Direction); break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29: Modern(Effect); break;
    default: DrawFinalPicture(); break;
    }
}

// The frame a presenter starts from: what Area shows, placed at Area in Window's coordinates.
QImage PresenterFrame(QWidget* Window, const QRect& Area, const QImage& Shows)
{
    // As large as the window, so effects can use window coordinates directly, and larger still
    // where Area reaches past the window.
    const QSize size = Window->size().expandedTo(QSize(Area.left() + Area.width(), Area.top() + Area.height()));
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    if (!Shows.isNull()) {
        Blit(frame, Area.topLeft(), AsFrameFormat(Shows), Shows.rect(), nullptr);
    } else {
        // Without a given image the window paints its present content into the frame, limited to
        // Area.
        QPainter painter(&frame);
        Window->render(&painter, Area.topLeft(), QRegion(Area));
    }
    return frame;
}

} // namespace

int ImageEffectIndex(const QString& EffectName)
{
    // The position found is the number Run switches on; -1 sends the name to the plug-in renderer.
    for (size_t i = 0; i < ImageEffectNames.size(); ++i)
        if (TextEqualsNoCase(EffectName, QString::fromLatin1(ImageEffectNames[i])))
            return int(i);
    return -1;
}

int EffectSpeed(const QString& EffectOptions)
{
    // " 7 " gives 7, "12" gives 10 and "-3" gives 0; an empty text or one that is not a whole
    // number gives 5.
    bool ok = false;
    const int speed = EffectOptions.trimmed().toInt(&ok);
    return ok ? std::clamp(speed, 0, 10) : 5;
}

TEffectTarget::TEffectTarget(QImage Shows)
    : FFrame(AsFrameFormat(Shows))
{
}

TEffectTarget::~TEffectTarget() = default;

// Nothing to show for an off-screen target: its result is the frame itself, and derived targets
// override this.
void TEffectTarget::Present(const QRect&)
{
}

TEffectPresenter::TEffectPresenter(QWidget* Window, const QRect& Area, const QImage& Shows)
    : QWidget(Window)
    , TEffectTarget(PresenterFrame(Window, Area, Shows))
    , FArea(Area)
{
    // Opaque: nothing beneath is painted while the effect runs.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Mouse events go to the window underneath while the effect covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(Area);
    raise();
    show();
}

TEffectPresenter::~TEffectPresenter()
{
    hide();
}

void TEffectPresenter::Present(const QRect& Changed)
{
    // Effects report changes in window coordinates, while repaint expects them relative to this
    // widget.
    const QRect local = Changed.translated(-FArea.topLeft()) & rect();
    // repaint paints at once. update would only queue the request, and the effect loop does not
    // return to the event loop between its steps.
    if (!local.isEmpty())
        repaint(local);
}

void TEffectPresenter::paintEvent(QPaintEvent* Event)
{
    QPainter painter(this);
    const QRect r = Event->rect();
    // The reverse shift of Present: the widget's rectangle is looked up in the window-sized frame,
    // at the same size.
    painter.drawImage(r, Frame(), r.translated(FArea.topLeft()));
}

TEffectClock::~TEffectClock() = default;

TEffectClock* SetEffectClock(TEffectClock* Clock)
{
    // Returns the clock that was installed, so the caller can put it back; nullptr brings back the
    // system clock.
    return std::exchange(InstalledClock, Clock);
}

TPluginEffectRenderer SetPluginEffectRenderer(TPluginEffectRenderer Renderer)
{
    // Also returns the previous renderer; an empty one switches the plug-in path off.
    return std::exchange(PluginEffectRenderer, std::move(Renderer));
}

void RunTransitionEffect(TEffectTarget& DestDC, const QRect& DestRect, TVLImageView* Image,
    const QImage* NewPage, const QImage* CurrentPage, const QRegion* MaskRgn,
    const QString& EffectName, const QString& EffectOptions, qint32 Direction)
{
    // An image without pixels counts as not given, so the effects can rely on whatever pointer
    // they receive.
    if (NewPage && NewPage->isNull())
        NewPage = nullptr;
    if (!NewPage && !Image)
        return;
    if (CurrentPage && CurrentPage->isNull())
        CurrentPage = nullptr;
    const int effect = ImageEffectIndex(EffectName);
    // For a name that is not built in the speed is fixed at 5, and the options go to the plug-in
    // as they are.
    TEffectRun run(DestDC, DestRect, Image, NewPage, CurrentPage, effect >= 0 ? EffectSpeed(EffectOptions) : 5);
    if (effect >= 0) {
        run.Run(effect, MaskRgn, Direction);
    } else {
        TPluginEffectCall call;
        call.EffectName = EffectName;
        call.EffectOptions = EffectOptions;
        call.Direction = Direction;
        call.DestRect = DestRect;
        call.CurrentPage = CurrentPage;
        // Points into run, so it is valid only during the call.
        call.NewPicture = &run.NewBits();
        call.DestDC = &DestDC;
        // True means that the plug-in has drawn on DestDC itself, so the whole area is marked.
        // With no renderer, or one that declines, the new picture simply appears.
        if (PluginEffectRenderer && PluginEffectRenderer(call))
            run.Mark(run.Area());
        else
            run.DrawFinalPicture();
    }
    // Presents what was marked after the last step, such as the final draw of most effects.
    // Without it the target could stop one step short.
    run.Frame(0);
}

void RunTransitionOnWidget(QWidget* Surface, const QRect& Area, const QImage& Before,
    const QImage& After, const QString& EffectName, const QString& EffectOptions,
    qint32 Direction)
{
    if (!Surface || After.isNull())
        return;
    // Lives for the duration of this call, which returns only when the effect has finished. Its
    // destructor hides it, and Surface then shows its own content again.
    TEffectPresenter presenter(Surface, Area, Before);
    RunTransitionEffect(presenter, Area, nullptr, &After, Before.isNull() ? nullptr : &Before, nullptr,
        EffectName, EffectOptions, Direction);
}
