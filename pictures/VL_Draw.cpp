// Drawing of TVLImageView: at natural size or stretched, opaque, with a uniform opacity,
// through the alpha channel, and resampled.

#include "pictures/VL_ImageLib.h"

#include "pictures/VL_Bmp.h"
#include "pictures/VL_Metafile.h"

#include <QPaintEngine>
#include <QPainter>

#include <exception>
#include <list>

namespace {

// QPainter cannot paint on 1-bit, indexed or grey images: such a target is drawn through a
// 32-bit copy that is converted back afterwards.
class PaintableImage {
public:
    explicit PaintableImage(QImage& Target) : FTarget(Target)
    {
        switch (Target.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
        case QImage::Format_Alpha8:
            FConverted = true;
            FWork = Target.convertToFormat(QImage::Format_RGB32);
            break;
        default:
            break;
        }
    }
    ~PaintableImage()
    {
        if (!FConverted)
            return;
        if (FTarget.format() == QImage::Format_Mono || FTarget.format() == QImage::Format_MonoLSB) {
            QImage back = FWork.convertToFormat(FTarget.format(), FTarget.colorTable(), Qt::ThresholdDither);
            FTarget = back;
        } else if (FTarget.format() == QImage::Format_Indexed8) {
            FTarget = FWork.convertToFormat(QImage::Format_Indexed8, FTarget.colorTable(), Qt::ThresholdDither);
        } else {
            FTarget = FWork.convertToFormat(FTarget.format());
        }
    }
    QImage& Image() { return FConverted ? FWork : FTarget; }

private:
    QImage& FTarget;
    QImage FWork;
    bool FConverted = false;
};

// One blended channel: c + floor((s - c) * w / 256), only the low byte added.
inline uchar BlendChannel(uchar c, int s, int w)
{
    return uchar(c + (((s - c) * (w * 1024)) >> 18));
}

} // namespace

void TVLImageView::BlendOnto(TVLBitmap& Target, qint32 X, qint32 Y, qint32 W, qint32 H, qint32 Opacity) const
{
    const qint32 width = FBitmap->Width();
    const qint32 height = FBitmap->Height();
    if (Target.Width() != width || Target.Height() != height || width <= 0 || height <= 0)
        return;
    if (Target.PixelFormat() != pf24bit)
        return;
    X = qBound(0, X, width - 1);
    Y = qBound(0, Y, height - 1);
    W = qBound(0, W, width - X);
    H = qBound(0, H, height - Y);
    if (W == 0 || H == 0)
        return;
    const TVLBitmap* alpha = FAlphaChannel.get();
    if (alpha && (alpha->Width() != width || alpha->Height() != height))
        alpha = nullptr;
    if (!alpha && Opacity > 254)
        return;
    // Without an alpha channel a row of the uniform opacity stands in for it.
    const std::vector<uchar> uniform(alpha ? 0 : size_t(width), uchar(qBound(0, Opacity, 255)));
    const TPixelFormat format = FBitmap->PixelFormat();
    if (format != pf24bit && format != pf1bit)
        return;
    for (qint32 y = Y; y < Y + H; ++y) {
        const uchar* a = alpha ? alpha->ScanLine(y) : uniform.data();
        const uchar* src = FBitmap->ScanLine(y);
        uchar* dst = Target.ScanLine(y);
        for (qint32 x = X; x < X + W; ++x) {
            const int w = qMin(Opacity, int(a[x]));
            uchar* c = dst + 3 * x;
            if (format == pf24bit) {
                const uchar* s = src + 3 * x;
                c[0] = BlendChannel(c[0], s[0], w);
                c[1] = BlendChannel(c[1], s[1], w);
                c[2] = BlendChannel(c[2], s[2], w);
            } else {
                const int s = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                c[0] = BlendChannel(c[0], s, w);
                c[1] = BlendChannel(c[1], s, w);
                c[2] = BlendChannel(c[2], s, w);
            }
        }
    }
}

void TVLImageView::PlainDrawTo(QImage& DC, const QRect& R)
{
    if (FBitmap->Empty())
        return;
    PaintableImage target(DC);
    QPainter painter(&target.Image());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The failure picture is never stretched.
    if (FBadImage || (R.width() == FBitmap->Width() && R.height() == FBitmap->Height()))
        painter.drawImage(R.topLeft(), FBitmap->Image());
    else
        painter.drawImage(R, FBitmap->Image());
}

void TVLImageView::BlendDrawTo(QImage& DC, qint32 Opacity, const QRect& R)
{
    if (R.width() <= 0 || R.height() <= 0)
        return;
    // What lies under R, as a 24-bit work bitmap.
    TVLBitmap work;
    work.SetImage(DC.copy(R).convertToFormat(QImage::Format_BGR888));
    if (R.width() == FBitmap->Width() && R.height() == FBitmap->Height()) {
        BlendOnto(work, 0, 0, R.width(), R.height(), Opacity);
    } else {
        // The picture stretched to R first, its alpha channel likewise.
        TVLImageView stretched;
        stretched.FBadImage = FBadImage;
        QImage canvas(R.size(), QImage::Format_RGB32);
        canvas.fill(qRgb(0, 0, 0));
        PlainDrawTo(canvas, QRect(QPoint(0, 0), R.size()));
        stretched.FBitmap->SetImage(canvas);
        if (FAlphaChannel)
            stretched.CopyAlphaChannelFrom(*FAlphaChannel);
        stretched.BlendOnto(work, 0, 0, R.width(), R.height(), Opacity);
    }
    PaintableImage target(DC);
    QPainter painter(&target.Image());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(R.topLeft(), work.Image());
}

namespace {

// The picture as a 32-bit image with the alpha the draw asks for: per pixel the smaller of
// the opacity and the alpha channel, or opaque for 256.
QImage ComposedPicture(const TVLBitmap& Bitmap, const TVLBitmap* Alpha, qint32 Opacity)
{
    QImage out = Bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    if (Opacity >= 256 || (Opacity == 255 && !Alpha))
        return out;
    if (Alpha && (Alpha->Width() != out.width() || Alpha->Height() != out.height()))
        Alpha = nullptr;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* a = Alpha ? Alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < out.width(); ++x) {
            const int w = qMin(qMax(Opacity, 0), a ? int(a[x]) : 255);
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), w);
        }
    }
    return out;
}

} // namespace

void TVLImageView::ResampledDrawTo(QImage& DC, const QRect& R, qint32 FOpacity)
{
    // High-quality interpolation; the alpha channel takes part unless the draw is 256.
    const QImage picture = ComposedPicture(*FBitmap, FOpacity == 256 ? nullptr : FAlphaChannel.get(),
        qMin(FOpacity, 255));
    PaintableImage target(DC);
    QPainter painter(&target.Image());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(R, picture);
}

void TVLImageView::DrawInto(QImage& DC, const QRect& R, qint32 FOpacity, bool ResampleMode, bool Stretch)
{
    try {
        if (FIsMeta) {
            if (FMeta) {
                PaintableImage target(DC);
                QPainter painter(&target.Image());
                PlayEnhMetaFile(painter, FMeta->Data(), R);
            }
            return;
        }
        if (Stretch && ResampleMode && HighColorScreen && !FBadImage)
            ResampledDrawTo(DC, R, FOpacity);
        else if (FOpacity < 255 || (FAlphaChannel && FOpacity != 256))
            BlendDrawTo(DC, FOpacity, R);
        else
            PlainDrawTo(DC, R);
    } catch (const std::exception&) {
        // Drawing never raises; the target stays as far as it was drawn.
    }
}

void TVLImageView::DrawToXY(QImage& DC, const TLogPalette* Pal, qint32 X, qint32 Y, qint32 FOpacity)
{
    DrawInto(DC, QRect(X, Y, ImageWidth(), ImageHeight()), FOpacity, false, false);
}

void TVLImageView::StretchDrawTo(QImage& DC, const TLogPalette* Pal, const QRect& R, qint32 FOpacity,
    bool ResampleMode)
{
    DrawInto(DC, R, FOpacity, ResampleMode, true);
}

namespace {

// The image a painter draws into when its pixels can be read back: an image, or a pixmap or
// widget backing store held as one by the raster engine.
QImage* ReadableRaster(QPainter& DC)
{
    QPaintEngine* engine = DC.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<QImage*>(device);
}

// Draws Image with its top-left pixel at device pixel Origin, whatever the painter's
// transform; the painter's clip still applies.
void PutAtDevicePixel(QPainter& DC, QPoint Origin, const QImage& Image)
{
    DC.save();
    DC.setWorldTransform(DC.deviceTransform().inverted() * DC.worldTransform());
    DC.setCompositionMode(QPainter::CompositionMode_Source);
    DC.drawImage(Origin, Image);
    DC.restore();
}

} // namespace

void TVLImageView::ComposableAt(QSize Size, QImage& Colours, QImage& Weights, qint32 Opacity) const
{
    const QImage& own = FBitmap->Image();
    Colours = own.convertToFormat(QImage::Format_RGB32);
    if (Colours.size() != Size)
        Colours = Colours.scaled(Size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const TVLBitmap* alpha = FAlphaChannel.get();
    if (alpha && (alpha->Width() != own.width() || alpha->Height() != own.height()))
        alpha = nullptr;
    const int uniform = qBound(0, Opacity, 255);
    Weights = QImage(Size, QImage::Format_RGB32);
    if (!alpha) {
        Weights.fill(qRgb(uniform, uniform, uniform));
        return;
    }
    QImage grey = alpha->Image().convertToFormat(QImage::Format_Grayscale8);
    if (grey.size() != Size)
        grey = grey.scaled(Size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < Size.height(); ++y) {
        const uchar* a = grey.constScanLine(y);
        QRgb* w = reinterpret_cast<QRgb*>(Weights.scanLine(y));
        for (int x = 0; x < Size.width(); ++x) {
            const int v = qMin(Opacity, int(a[x]));
            w[x] = qRgb(v, v, v);
        }
    }
}

void TVLImageView::BlendThroughPainter(QPainter& DC, qint32 Opacity, const QRect& R)
{
    if (FBitmap->Empty() || R.width() <= 0 || R.height() <= 0)
        return;
    // The failure picture is never stretched.
    const QRect dest = FBadImage ? QRect(R.topLeft(), QSize(FBitmap->Width(), FBitmap->Height())) : R;
    const QTransform toDevice = DC.deviceTransform();
    QImage* raster = ReadableRaster(DC);
    if (raster && toDevice.type() <= QTransform::TxTranslate) {
        // What lies beneath is read, blended exactly and put back.
        const QRect area = toDevice.mapRect(dest);
        QImage under = raster->copy(area);
        BlendDrawTo(under, Opacity, QRect(QPoint(0, 0), dest.size()));
        PutAtDevicePixel(DC, area.topLeft(), under);
        return;
    }
    // Otherwise the picture is composed at no more than its own resolution.
    const QSize size(qMin(dest.width(), FBitmap->Width()), qMin(dest.height(), FBitmap->Height()));
    QImage colours, weights;
    ComposableAt(size, colours, weights, Opacity);
    const QTransform toDest = QTransform::fromScale(double(dest.width()) / size.width(),
                                  double(dest.height()) / size.height())
        * QTransform::fromTranslate(dest.x(), dest.y());
    if (raster) {
        // A scaled or rotated painter on an image: the picture and its weights are carried to
        // device pixels the same way, and each device pixel beneath is blended exactly.
        const QRect area = (toDest * toDevice).mapRect(QRectF(QPointF(0, 0), QSizeF(size))).toAlignedRect()
            & raster->rect();
        if (area.isEmpty())
            return;
        const QTransform toArea = toDest * toDevice * QTransform::fromTranslate(-area.x(), -area.y());
        const auto carried = [&](const QImage& Source) {
            QImage out(area.size(), QImage::Format_RGB32);
            out.fill(qRgb(0, 0, 0));
            {
                QPainter p(&out);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.setTransform(toArea);
                p.drawImage(0, 0, Source);
            }
            return out;
        };
        const QImage s = carried(colours), w = carried(weights);
        QImage under = raster->copy(area).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            QRgb* c = reinterpret_cast<QRgb*>(under.scanLine(y));
            const QRgb* sp = reinterpret_cast<const QRgb*>(s.constScanLine(y));
            const QRgb* wp = reinterpret_cast<const QRgb*>(w.constScanLine(y));
            for (int x = 0; x < area.width(); ++x) {
                const int k = qRed(wp[x]);
                c[x] = qRgb(BlendChannel(uchar(qRed(c[x])), qRed(sp[x]), k),
                    BlendChannel(uchar(qGreen(c[x])), qGreen(sp[x]), k),
                    BlendChannel(uchar(qBlue(c[x])), qBlue(sp[x]), k));
            }
        }
        PutAtDevicePixel(DC, area.topLeft(), under);
        return;
    }
    // A device whose pixels cannot be read (printer, PDF, recording): the picture is blended
    // over the painter's background, which the caller sets to what lies beneath (blank paper
    // by default), and drawn opaque; where the picture has no weight it leaves the page alone.
    const QBrush& background = DC.background();
    const QColor under = background.style() == Qt::SolidPattern ? background.color() : QColor(Qt::white);
    QImage out(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        const QRgb* sp = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        const QRgb* wp = reinterpret_cast<const QRgb*>(weights.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int k = qRed(wp[x]);
            o[x] = k == 0 ? qRgba(0, 0, 0, 0)
                          : qRgb(BlendChannel(uchar(under.red()), qRed(sp[x]), k),
                              BlendChannel(uchar(under.green()), qGreen(sp[x]), k),
                              BlendChannel(uchar(under.blue()), qBlue(sp[x]), k));
        }
    }
    DC.save();
    DC.setRenderHint(QPainter::SmoothPixmapTransform, false);
    DC.drawImage(QRectF(dest), out);
    DC.restore();
}

namespace {

// Picture averaged down to Size. The last few are kept for the next paints, by the picture's
// key, which no other image shares, so an entry never stands for another picture.
const QImage& ReducedPicture(const QImage& Picture, QSize Size)
{
    struct TReduced {
        qint64 Key;
        QSize Size;
        QImage Image;
    };
    static std::list<TReduced> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->Key == Picture.cacheKey() && it->Size == Size) {
            kept.splice(kept.begin(), kept, it);
            return kept.front().Image;
        }
    if (kept.size() >= 8)
        kept.pop_back();
    kept.push_front({ Picture.cacheKey(), Size, Picture.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) });
    return kept.front().Image;
}

// Reduced: the picture already averaged down to R's size, for an opaque draw smaller than it.
void DrawThroughPainter(QPainter& DC, const TVLBitmap& Bitmap, const TVLBitmap* Alpha, bool BadImage,
    const QRect& R, qint32 FOpacity, bool Smooth, const QImage* Reduced = nullptr)
{
    if (Bitmap.Empty() || R.width() <= 0 || R.height() <= 0)
        return;
    const bool blend = FOpacity < 255 || (Alpha && FOpacity != 256);
    if (Reduced && !blend && !BadImage) {
        DC.drawImage(R.topLeft(), *Reduced);
        return;
    }
    const QImage picture = blend ? ComposedPicture(Bitmap, Alpha, FOpacity) : Bitmap.Image();
    DC.save();
    DC.setRenderHint(QPainter::SmoothPixmapTransform, Smooth);
    if (BadImage || (R.width() == Bitmap.Width() && R.height() == Bitmap.Height()))
        DC.drawImage(R.topLeft(), picture);
    else
        DC.drawImage(R, picture);
    DC.restore();
}

} // namespace

void TVLImageView::DrawToXY(QPainter& DC, const TLogPalette* Pal, qint32 X, qint32 Y, qint32 FOpacity)
{
    if (FIsMeta) {
        if (FMeta)
            PlayEnhMetaFile(DC, FMeta->Data(), QRect(X, Y, ImageWidth(), ImageHeight()));
        return;
    }
    try {
        const QRect r(X, Y, FBitmap->Width(), FBitmap->Height());
        const bool blend = FOpacity < 255 || (FAlphaChannel && FOpacity != 256);
        if (blend)
            BlendThroughPainter(DC, FOpacity, r);
        else
            DrawThroughPainter(DC, *FBitmap, FAlphaChannel.get(), FBadImage, r, FOpacity, false);
    } catch (const std::exception&) {
    }
}

void TVLImageView::StretchDrawTo(QPainter& DC, const TLogPalette* Pal, const QRect& R, qint32 FOpacity,
    bool ResampleMode)
{
    if (FIsMeta) {
        if (FMeta)
            PlayEnhMetaFile(DC, FMeta->Data(), R);
        return;
    }
    try {
        const bool smooth = ResampleMode && HighColorScreen && !FBadImage;
        const bool blend = FOpacity < 255 || (FAlphaChannel && FOpacity != 256);
        if (blend && !smooth)
            BlendThroughPainter(DC, FOpacity, R);
        else if (!smooth && !blend && !FBadImage && R.width() <= FBitmap->Width() && R.height() <= FBitmap->Height()
            && R.size() != QSize(FBitmap->Width(), FBitmap->Height()))
            // Drawn smaller: averaged, so that it looks like the picture scaled smoothly and
            // fine patterns do not turn into coarse ones of their own.
            DrawThroughPainter(DC, *FBitmap, FAlphaChannel.get(), FBadImage, R, FOpacity, false, &ReducedPicture(FBitmap->Image(), R.size()));
        else
            DrawThroughPainter(DC, *FBitmap, FAlphaChannel.get(), FBadImage, R, FOpacity, smooth);
    } catch (const std::exception&) {
    }
}



bool TVLImageView::ResampleTo(std::unique_ptr<TVLBitmap>& NewBitmap, qint32 NewWidth, qint32 NewHeight)
{
    try {
        if (FBitmap->Empty() || NewWidth <= 0 || NewHeight <= 0)
            return false;
        // A metafile's claimed frame or a caller's size is bounded like a reader's picture.
        CheckPictureBudget(NewWidth, NewHeight, 4, 0, 0);
        auto result = std::make_unique<TVLBitmap>();
        result->Allocate(NewWidth, NewHeight, pf24bit);
        result->ColorFill(0);
        QImage canvas = result->Image();
        StretchDrawTo(canvas, nullptr, QRect(0, 0, NewWidth, NewHeight), 255, false);
        result->SetImage(canvas);
        result->SetPixelFormat(FBitmap->PixelFormat());
        NewBitmap = std::move(result);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
