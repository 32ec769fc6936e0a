/*
 * Loads, probes, converts and saves pictures held as a bitmap with an optional alpha channel, or
 * as a metafile. Loading picks a format by file extension or by leading bytes, and ReadPicture and
 * ReadStream pass the stream to the matching decoder. Decoders report failure through the shared
 * FAborting flag or by an exception, and both end in the failure picture. Header probes take the
 * same route with InfoOnly set and leave their result in FParams. The screen metrics should be
 * read before views or metafiles are made, because both take the screen resolution from them.
 */
#include "pictures/VL_ImageLib.h"

#include "platform/NativePath.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/StringTable.h"
#include "pictures/VL_Bmp.h"
#include "pictures/VL_Gif.h"
#include "pictures/VL_Jpeg.h"
#include "pictures/VL_Pcx.h"
#include "pictures/VL_Png.h"
#include "pictures/VL_Tiff.h"


// These values hold until ReadScreenMetrics runs, and stay if there is no screen. TIOParamsVals
// copies the resolution when it is built, so existing objects do not follow a later change.
qint32 ScreenBitsPerPixel = 8;
qint32 ScreenDpiX = 96;
qint32 ScreenDpiY = 96;

void ReadScreenMetrics()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    ScreenBitsPerPixel = screen->depth();
    ScreenDpiX = qRound(screen->logicalDotsPerInchX());
    ScreenDpiY = qRound(screen->logicalDotsPerInchY());
}

namespace {

// Formats without a case of their own, pfCustom and pfDevice among them, become 24-bit with the
// blue byte first, the order in which the GIF reader writes its rows.
QImage::Format QtFormatOf(TPixelFormat Format)
{
    switch (Format) {
    case pf1bit: return QImage::Format_Mono;
    case pf8bit: return QImage::Format_Grayscale8;
    case pf32bit: return QImage::Format_RGB32;
    default: return QImage::Format_BGR888;
    }
}

// The pixels are not initialised, so the caller must fill them or write every row. A negative size
// is taken as zero and gives a null image, whose format is invalid, so no colour table is set on
// it.
QImage MakeImage(qint32 W, qint32 H, TPixelFormat Format)
{
    QImage image(qMax(W, 0), qMax(H, 0), QtFormatOf(Format));
    if (image.format() == QImage::Format_Mono)
        image.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    return image;
}

// TColor keeps red in its low byte: 0xFF8040 is red 0x40, green 0x80, blue 0xFF.
QRgb ToQRgb(TColor Color)
{
    return qRgb(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

// The inverse of ToQRgb. The alpha byte is dropped, so results compare equal whatever the opacity
// of the source pixel.
TColor FromQRgb(QRgb Rgb)
{
    return TColor(qRed(Rgb)) | (TColor(qGreen(Rgb)) << 8) | (TColor(qBlue(Rgb)) << 16);
}

// MulDiv: rounds half away from zero.
qint32 MulDiv(qint64 Value, qint64 Numerator, qint64 Denominator)
{
    if (Denominator == 0)
        return -1;
    const qint64 product = Value * Numerator;
    // Half the divisor is added to the magnitude and the sign put back last: 5 / 2 gives (5 + 1) /
    // 2 = 3, and -5 / 2 gives -3.
    const qint64 half = std::llabs(Denominator) / 2;
    const bool negative = (product < 0) != (Denominator < 0);
    const qint64 q = (std::llabs(product) + half) / std::llabs(Denominator);
    return qint32(negative ? -q : q);
}

// Takes the bytes from the highest down: 2C 01 00 00 gives 300. The caller makes sure that four
// bytes exist at Offset.
quint32 LE32(const QByteArray& Bytes, int Offset)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(Bytes[Offset + i]);
    return v;
}

// Signed, so FF FF gives -1. Callers that need an unsigned field cast the result back to quint16.
qint16 LE16s(const QByteArray& Bytes, int Offset)
{
    return qint16(quint16(quint8(Bytes[Offset])) | quint16(quint8(Bytes[Offset + 1]) << 8));
}

// Puts a stream back where it was when the scope ends.
class PositionGuard {
public:
    // Only a reference is held, so the stream must outlive the guard.
    explicit PositionGuard(QIODevice& Stream) : FStream(Stream), FPos(Stream.pos()) {}
    ~PositionGuard() { FStream.seek(FPos); }

private:
    QIODevice& FStream;
    qint64 FPos;
};

[[maybe_unused]] bool PeekBytesAre(QIODevice& Stream, const char* Bytes, int Count)
{
    PositionGuard guard(Stream);
    const QByteArray head = Stream.read(Count);
    return head.size() == Count && std::memcmp(head.constData(), Bytes, size_t(Count)) == 0;
}

bool StreamIsJpeg(QIODevice& Stream)
{
    return IsJpegStream(Stream);
}

bool StreamIsPng(QIODevice& Stream)
{
    return IsPngStream(Stream);
}

bool StreamIsIco(QIODevice& Stream)
{
    return IsIcoStream(Stream);
}

} // namespace

// ---- TVLBitmap ----

void TVLBitmap::Allocate(qint32 NewWidth, qint32 NewHeight, TPixelFormat NewPixelFormat)
{
    // pfDevice keeps the present format, which for an empty bitmap is 24-bit. The old pixels are
    // dropped and the new ones are not cleared.
    const TPixelFormat format = NewPixelFormat == pfDevice ? PixelFormat() : NewPixelFormat;
    FImage = MakeImage(NewWidth, NewHeight, format == pfCustom ? pf24bit : format);
}

void TVLBitmap::Fill(quint8 Value)
{
    if (FImage.format() == QImage::Format_Grayscale8)
        FImage.fill(uint(Value));
    else if (FImage.format() == QImage::Format_Mono)
        FImage.fill(Value >= 128 ? 1 : 0);
    else
        FImage.fill(qRgb(Value, Value, Value));
    // Full turns false only for a fill with 255, a channel that is opaque throughout. ReadStream
    // uses it to drop a PNG alpha channel that has no effect.
    Full = Value != 255;
}

// On 1-bit and grey images the colour goes by its grey value. Pure red has grey 87, below 128, and
// so fills a 1-bit image with black. Full is not touched.
void TVLBitmap::ColorFill(TColor AColor)
{
    if (FImage.format() == QImage::Format_Mono)
        FImage.fill(qGray(ToQRgb(AColor)) >= 128 ? 1 : 0);
    else if (FImage.format() == QImage::Format_Grayscale8)
        FImage.fill(uint(qGray(ToQRgb(AColor))));
    else
        FImage.fill(ToQRgb(AColor));
}

TPixelFormat TVLBitmap::PixelFormat() const
{
    switch (FImage.format()) {
    case QImage::Format_Mono: return pf1bit;
    case QImage::Format_Grayscale8: return pf8bit;
    case QImage::Format_BGR888: return pf24bit;
    case QImage::Format_RGB32: return pf32bit;
    // A null image counts as 24-bit, so that an empty bitmap still has a format to allocate with.
    case QImage::Format_Invalid: return pf24bit;
    default: return pfCustom;
    }
}

void TVLBitmap::SetPixelFormat(TPixelFormat Format)
{
    if (Format == pfDevice || Format == PixelFormat())
        return;
    const QImage::Format target = QtFormatOf(Format);
    if (target == QImage::Format_Mono) {
        // Thresholding judges each pixel by itself, so flat areas stay flat instead of turning
        // into a dither pattern.
        QImage mono = FImage.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        mono.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
        FImage = mono;
    } else {
        FImage = FImage.convertToFormat(target);
    }
}

// Unlike Allocate, this keeps the pixels at the top left: going from 10 rows to 6 copies the first
// 6.
void TVLBitmap::SetSize(qint32 NewWidth, qint32 NewHeight)
{
    if (NewWidth == Width() && NewHeight == Height())
        return;
    QImage resized = MakeImage(NewWidth, NewHeight, PixelFormat() == pfCustom ? pf24bit : PixelFormat());
    resized.fill(0);
    const int rows = qMin(NewHeight, Height());
    // Rows are copied as raw bytes, which is only valid between equal formats. A custom format
    // becomes 24-bit here, and its content is dropped.
    if (!FImage.isNull() && rows > 0 && resized.format() == FImage.format()) {
        const qint64 bytes = qMin(resized.bytesPerLine(), FImage.bytesPerLine());
        for (int y = 0; y < rows; ++y)
            std::memcpy(resized.scanLine(y), FImage.constScanLine(y), size_t(bytes));
    }
    FImage = resized;
}

TColor TVLBitmap::Pixel(qint32 X, qint32 Y) const
{
    // Outside the bitmap the result is 0, which cannot be told from a black pixel.
    if (X < 0 || Y < 0 || X >= Width() || Y >= Height())
        return 0;
    return FromQRgb(FImage.pixel(X, Y));
}

TColor TVLBitmap::TransparentColor() const
{
    // The bottom left pixel names the colour. On an empty bitmap the row is -1, and Pixel answers
    // 0.
    return Pixel(0, Height() - 1);
}

void TVLBitmap::SetImage(const QImage& Source)
{
    // A 1-bit image is kept as it is only when index 0 is black and 1 is white, because the
    // drawing code reads a set bit as 255. Other palettes, and 32-bit images, become 24-bit. Full
    // is left alone, so whoever replaces an alpha channel has to carry it over.
    const bool blackWhite = Source.format() == QImage::Format_Mono && Source.colorCount() == 2
        && Source.color(0) == qRgb(0, 0, 0) && Source.color(1) == qRgb(255, 255, 255);
    if (blackWhite)
        FImage = Source;
    else if (Source.format() == QImage::Format_Grayscale8 || Source.format() == QImage::Format_BGR888)
        FImage = Source;
    else
        FImage = Source.convertToFormat(QImage::Format_BGR888);
}

// ---- TIOParamsVals ----

TIOParamsVals::TIOParamsVals(TVLImageView* Owner) : FVLImage(Owner), DpiX(ScreenDpiX), DpiY(ScreenDpiY)
{
}

// Everything but the owner goes back to its initial value, and the screen resolution is taken
// afresh.
void TIOParamsVals::SetDefaultParams()
{
    *this = TIOParamsVals(FVLImage);
}

// ---- TMetafile ----

void TMetafile::LoadFromStream(QIODevice& Stream)
{
    // Takes all that is left in the stream. The old content is cleared before the header is
    // checked, so after an exception the metafile is empty rather than stale.
    const QByteArray data = Stream.readAll();
    FData.clear();
    FWidth = FHeight = 0;
    if (data.size() >= 22 && LE32(data, 0) == 0x9AC6CDD7u) {
        // Placeable header: bounding box in metafile units, Inch units per inch.
        const qint32 left = LE16s(data, 6), top = LE16s(data, 8);
        const qint32 right = LE16s(data, 10), bottom = LE16s(data, 12);
        const qint32 inch = quint16(LE16s(data, 14));
        if (inch == 0)
            throw std::runtime_error("invalid metafile header");
        FEnhanced = false;
        // A box 2880 units wide at 1440 units per inch and 96 dpi comes to 192 pixels.
        FWidth = MulDiv(right - left, ScreenDpiX, inch);
        FHeight = MulDiv(bottom - top, ScreenDpiY, inch);
    } else if (data.size() >= 88 && LE32(data, 0) == 1 && LE32(data, 40) == 0x464D4520u) {
        // Enhanced header: the frame in hundredths of a millimetre.
        const qint32 left = qint32(LE32(data, 24)), top = qint32(LE32(data, 28));
        const qint32 right = qint32(LE32(data, 32)), bottom = qint32(LE32(data, 36));
        FEnhanced = true;
        // An inch is 2540 hundredths of a millimetre, so a frame 5080 wide at 96 dpi gives 192
        // pixels. The subtraction is done in 64 bits because the two edges may span more than 32
        // bits can hold.
        FWidth = MulDiv(qint64(right) - left, ScreenDpiX, 2540);
        FHeight = MulDiv(qint64(bottom) - top, ScreenDpiY, 2540);
    } else {
        throw std::runtime_error("invalid metafile");
    }
    FData = data;
}

void TMetafile::SaveToStream(QIODevice& Stream) const
{
    Stream.write(FData);
}

// ---- TVLImageView ----

TVLImageView::TVLImageView() : FBitmap(std::make_unique<TVLBitmap>()), FParams(this)
{
    // FBitmap is used without a null check throughout, so it exists from the start, as one black
    // pixel.
    FBitmap->Allocate(1, 1, pf24bit);
    FBitmap->ColorFill(0);
}

TVLImageView::~TVLImageView() = default;

qint32 TVLImageView::ImageWidth() const
{
    // The metafile's size counts only while the view shows one. Otherwise the bitmap's size does,
    // even if it is just the single pixel left by Empty.
    return FIsMeta && FMeta ? FMeta->Width() : FBitmap->Width();
}

qint32 TVLImageView::ImageHeight() const
{
    return FIsMeta && FMeta ? FMeta->Height() : FBitmap->Height();
}

void TVLImageView::Assign(const TVLImageView& Source)
{
    // Must come before Empty, which would otherwise destroy the picture about to be copied.
    if (&Source == this)
        return;
    Empty();
    // Only these five fields are taken over; the other parameters of this view keep their values.
    FParams.BitsPerSample = Source.FParams.BitsPerSample;
    FParams.SamplesPerPixel = Source.FParams.SamplesPerPixel;
    FParams.Width = Source.FParams.Width;
    FParams.Height = Source.FParams.Height;
    FParams.FileType = Source.FParams.FileType;
    FIsMeta = Source.FIsMeta;
    FBadImage = Source.FBadImage;
    if (Source.FMeta) {
        // A metafile is copied without its bitmap, so FBitmap stays at the 1 x 1 that Empty left.
        FMeta = std::make_unique<TMetafile>(*Source.FMeta);
    } else {
        *FBitmap = *Source.FBitmap;
        if (Source.FAlphaChannel)
            FAlphaChannel = std::make_unique<TVLBitmap>(*Source.FAlphaChannel);
    }
}

void TVLImageView::Assign(const TVLBitmap& Source)
{
    Empty();
    FBadImage = false;
    FParams.Width = Source.Width();
    FParams.Height = Source.Height();
    FParams.FileType = pftBMP;
    *FBitmap = Source;
}

void TVLImageView::Empty()
{
    FMeta.reset();
    FIsMeta = false;
    // Shrinking to one pixel keeps a valid bitmap in place. FParams and FBadImage are not reset
    // here.
    FBitmap->SetSize(1, 1);
    FAlphaChannel.reset();
}

void TVLImageView::Clear()
{
    // Paints the bitmap white at its present size; the alpha channel and a metafile stay.
    FBitmap->ColorFill(0xFFFFFF);
}

qint32 TVLImageView::GetFileFormat(const QString& FileName)
{
    const QString name = NativePath::ExtractFileName(FileName);
    // The path is cut off first, so a dot in a folder name is not taken for an extension. The last
    // dot decides, and the case is ignored: "scan.old.PNG" is a PNG. An .emf name yields pftWMF,
    // which ReadStream handles in the same way.
    const int dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    struct Entry {
        const char* Ext;
        qint32 Code;
    };
    static constexpr Entry table[] = {
        { ".jpg", pftJPEG }, { ".jpeg", pftJPEG }, { ".jpe", pftJPEG }, { ".pcx", pftPCX },
        { ".png", pftPNG }, { ".gif", pftGIF }, { ".tif", pftTIFF }, { ".tiff", pftTIFF },
        { ".wmf", pftWMF }, { ".emf", pftWMF }, { ".ico", pftICO }, { ".bmp", pftBMP },
    };
    for (const Entry& e : table)
        if (ext == QLatin1String(e.Ext))
            return e.Code;
    return pftNone;
}

qint32 TVLImageView::GetStreamFormat(QIODevice& FS)
{
    // The guard puts the position back, so the caller can read the picture from its start after
    // asking for the format.
    PositionGuard guard(FS);
    const qint64 n = FS.size() - FS.pos();
    if (StreamIsJpeg(FS))
        return pftJPEG;
    QByteArray head = FS.peek(44);
    // Padding with zeros to 44 bytes lets the tests below read up to offset 40 + 4 even when the
    // stream is shorter.
    head.append(44 - head.size(), '\0');
    if (n > 13 && head.startsWith("GIF"))
        return pftGIF;
    if (n > 14 && head.startsWith("BM"))
        return pftBMP;
    if (n > 8 && (head.startsWith("II") || head.startsWith("MM")))
        return pftTIFF;
    if (n > 8 && StreamIsPng(FS))
        return pftPNG;
    // The first byte marks a PCX and the second is its version. The header takes 128 bytes, so at
    // least one byte of data has to follow it.
    if (n > 128 && head[0] == 0x0A && quint8(head[1]) <= 5)
        return pftPCX;
    if (StreamIsIco(FS))
        return pftICO;
    if (n > 108 && LE32(head, 0) == 1 && LE32(head, 40) == 0x464D4520u)
        return pftEMF;
    if (n > 22 && LE32(head, 0) == 0x9AC6CDD7u)
        return pftWMF;
    return pftNone;
}

void TVLImageView::ReadStream(QIODevice& F, qint32 Format, bool InfoOnly)
{
    // The alpha channel goes even when there is no format to read. For any other format the
    // metafile goes too, also on a mere header probe, so probing a loaded view costs it both.
    FAlphaChannel.reset();
    if (Format == pftNone)
        return;
    FIsMeta = false;
    FMeta.reset();
    FAborting = false;
    // Decoders set FAborting through this pointer. It was cleared just above, so ReadPicture sees
    // only what this read did.
    TProgressRec progress { this, &FAborting };
    (void)progress;
    switch (Format) {
    case pftWMF:
    case pftEMF:
        ImportMetafile(F, InfoOnly);
        break;
    case pftJPEG:
        // A probe passes an invalid size, so the size the picture will be drawn at has no part in
        // it.
        DecodeJpegFromStream(F, *FBitmap, FParams, InfoOnly, progress, InfoOnly ? QSize() : FDrawnSize);
        if (!InfoOnly && !FAborting)
            FitReducedToDrawnSize();
        break;
    case pftBMP: {
        const qint64 start = F.pos();
        GetBMPInfoStream(F);
        if (!InfoOnly) {
            // GetBMPInfoStream has consumed the headers, and the decoder needs them again from the
            // start.
            F.seek(start);
            DecodeBmpFromStream(F, *FBitmap, 0, FParams, progress, InfoOnly);
        }
        break;
    }
    case pftICO:
        DecodeIcoFromStream(F, *FBitmap, FParams, InfoOnly, progress, FAlphaChannel);
        break;
    case pftPNG:
        DecodePngFromStream(F, *FBitmap, FParams, FAlphaChannel, InfoOnly, progress);
        // Only colour types 4 and 6 carry an alpha channel in PNG. It is dropped when opaque
        // throughout, because its mere presence sends drawing down the slower blending path.
        if (!((FParams.PNG_ColorType == 4 || FParams.PNG_ColorType == 6) && FAlphaChannel
                && FAlphaChannel->Full))
            FAlphaChannel.reset();
        break;
    case pftGIF: {
        qint32 images = 0;
        DecodeGifFromStream(F, *FBitmap, images, InfoOnly, progress, FParams);
        break;
    }
    case pftPCX:
        DecodePcxFromStream(F, *FBitmap, FParams, InfoOnly, progress, StreamBytesLeft(F));
        break;
    case pftTIFF: {
        qint32 directories = 0;
        DecodeTiffFromStream(*FBitmap, F, directories, FParams, progress, InfoOnly);
        break;
    }
    default:
        throw std::runtime_error("no reader for this picture format");
    }
}

void TVLImageView::FitReducedToDrawnSize()
{
    // The DCT scale comes in halves: what is left of the way down to the drawn size is taken
    // by averaging, so the picture looks as the whole one scaled smoothly would.
    if (FParams.JPEG_Scale == ioJPEG_FULLSIZE || !FDrawnSize.isValid() || FBitmap->Empty()
        || (FBitmap->Width() <= FDrawnSize.width() && FBitmap->Height() <= FDrawnSize.height()))
        return;
    // Each side is limited separately and never enlarged: a 1000 x 500 bitmap drawn at 400 x 600
    // becomes 400 x 500.
    const QSize size = FDrawnSize.boundedTo(QSize(FBitmap->Width(), FBitmap->Height()));
    FBitmap->SetImage(FBitmap->Image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The parameters must follow the bitmap, which no longer has the size the decoder reported.
    FParams.Width = FBitmap->Width();
    FParams.Height = FBitmap->Height();
}

void TVLImageView::ImportMetafile(QIODevice& F, bool InfoOnly)
{
    FMeta = std::make_unique<TMetafile>();
    // Raises on an unknown header, before FIsMeta is set, so the view never claims to show a
    // metafile that was not read.
    FMeta->LoadFromStream(F);
    if (FMeta->Empty()) {
        FAborting = true;
    } else {
        FIsMeta = !InfoOnly;
        FParams.BitsPerSample = 8;
        FParams.SamplesPerPixel = 3;
        // One less than the metafile's own size: 192 pixels are reported as 191, while ImageWidth
        // still gives 192. A metafile one pixel wide reports 0, which ProbeHeader rejects.
        FParams.Width = FMeta->Width() - 1;
        FParams.Height = FMeta->Height() - 1;
    }
    // A probe keeps only the numbers in FParams, not the metafile they came from.
    if (InfoOnly || FAborting) {
        FMeta.reset();
        FIsMeta = false;
    }
}

void TVLImageView::GetBMPInfoStream(QIODevice& F)
{
    // Reads the size fields only. On a short or foreign header it returns silently and leaves the
    // size in FParams as it was.
    const QByteArray fileHeader = F.read(14);
    if (fileHeader.size() < 14 || !fileHeader.startsWith("BM"))
        return;
    QByteArray sizeField = F.read(4);
    if (sizeField.size() < 4)
        return;
    const quint32 headerSize = LE32(sizeField, 0);
    if (headerSize == 12) {
        const QByteArray core = F.read(8);
        if (core.size() < 8)
            return;
        FParams.BMP_Version = ioBMP_BMOS2V1;
        // The 12-byte header stores its sizes as unsigned 16-bit values, so 40000 must not turn
        // negative.
        FParams.Width = quint16(LE16s(core, 0));
        FParams.Height = quint16(LE16s(core, 2));
        return;
    }
    // The size field is part of the header, hence the offsets 4 and 8 below. A 40-byte header
    // means 36 more bytes, and a larger claim is capped at 64 in all.
    QByteArray header = sizeField + F.read(qint64(qMin<quint32>(64, headerSize)) - 4);
    if (header.size() < 12)
        return;
    FParams.BMP_Version = headerSize == 64 ? ioBMP_BMOS2V2 : headerSize == 40 ? ioBMP_BM3 : ioBMP_BM;
    FParams.Width = qint32(LE32(header, 4));
    // The height may be negative, which in a BMP means rows stored from the top down.
    FParams.Height = qint32(LE32(header, 8));
}

void TVLImageView::SetFailurePicture()
{
    // A static initialiser runs once, and here before the resource path is first opened.
    static const bool registered = (InitKavorinResources(), true);
    (void)registered;
    QImage failure(QStringLiteral(":/kavorin/IMBADIMAGE.bmp"));
    // The failure picture is a plain bitmap, so a metafile or alpha channel left from an earlier
    // picture must not be drawn with it.
    FMeta.reset();
    FIsMeta = false;
    FAlphaChannel.reset();
    if (failure.isNull()) {
        // Never left without a picture: a grey square stands in.
        FBitmap->Allocate(21, 22, pf24bit);
        FBitmap->Fill(128);
        return;
    }
    FBitmap->SetImage(failure.convertToFormat(QImage::Format_BGR888));
}

bool TVLImageView::ReadPicture(QIODevice& F)
{
    // A reader that gives up, or stops before it made the bitmap, leaves no usable picture.
    FBitmap->Allocate(0, 0, pf24bit);
    // FParams.FileType has to be set by now. The bitmap was emptied first, so the previous picture
    // cannot pass for a result when a decoder stops early.
    ReadStream(F, FParams.FileType, false);
    if (FIsMeta) {
        // A metafile leaves the bitmap empty, so it gets one black pixel as in the constructor.
        FBitmap->Allocate(1, 1, pf24bit);
        FBitmap->ColorFill(0);
        return true;
    }
    return !FAborting && !FBitmap->Empty();
}

void TVLImageView::LoadFromFile(const QString& FileName)
{
    // Failure is assumed until ReadPicture succeeds, so an unknown extension, an abort and an
    // exception all end in the failure picture.
    FBadImage = true;
    FAlphaChannel.reset();
    FParams.SetDefaultParams();
    FParams.FileType = GetFileFormat(FileName);
    try {
        if (FParams.FileType != pftNone) {
            QFile file;
            if (!RegularFile::OpenForReading(file, NativePath::ToNative(FileName)))
                throw std::runtime_error("cannot open picture file");
            if (ReadPicture(file)) {
                // The name is recorded only for a picture that was really read.
                FParams.FileName = FileName;
                FBadImage = false;
            }
        }
    } catch (const std::exception&) {
    }
    if (FBadImage)
        SetFailurePicture();
}

void TVLImageView::LoadFromStream(QIODevice& Stream)
{
    FBadImage = true;
    FAlphaChannel.reset();
    FParams.SetDefaultParams();
    FParams.FileType = GetStreamFormat(Stream);
    try {
        if (FParams.FileType != pftNone) {
            // If ReadPicture raises, this assignment is not reached and the flag keeps its true
            // from above.
            FBadImage = !ReadPicture(Stream);
        }
    } catch (const std::exception&) {
    }
    if (FBadImage)
        SetFailurePicture();
}

namespace {

// Shared by both header probes: an unreadable header reports no format and 32 x 32.
template <typename Read>
bool ProbeHeader(TIOParamsVals& Params, const bool& Aborting, Read read)
{
    try {
        if (Params.FileType != pftNone) {
            read();
            // Height is tested only for zero, because a top-down BMP has a negative one. Raising
            // here sends a bad size through the same fallback as a failed read.
            if (Aborting || Params.Width <= 0 || Params.Height == 0)
                throw std::runtime_error("unreadable picture header");
        }
    } catch (const std::exception&) {
        Params.FileType = pftNone;
        Params.Width = 32;
        Params.Height = 32;
    }
    return Params.FileType != pftNone;
}

} // namespace

bool TVLImageView::GetInfoFromFile(const QString& FileName)
{
    FParams.SetDefaultParams();
    FParams.FileType = GetFileFormat(FileName);
    return ProbeHeader(FParams, FAborting, [&] {
        QFile file;
        if (!RegularFile::OpenForReading(file, NativePath::ToNative(FileName)))
            throw std::runtime_error("cannot open picture file");
        // Set before the read, so unlike in LoadFromFile the name stays even when the header
        // proves unreadable.
        FParams.FileName = FileName;
        ReadStream(file, FParams.FileType, true);
    });
}

bool TVLImageView::GetInfoFromStream(QIODevice& Stream)
{
    FParams.SetDefaultParams();
    FParams.FileType = GetStreamFormat(Stream);
    // Finding the format restores the position but reading the header does not, so the caller must
    // seek back before loading from the same stream.
    return ProbeHeader(FParams, FAborting, [&] { ReadStream(Stream, FParams.FileType, true); });
}

void TVLImageView::SaveToStream(QIODevice& Stream, qint32 Format)
{
    if (Format == pftNone)
        return;
    FAborting = false;
    // A metafile is written back as the bytes it was loaded from. A view without one writes
    // nothing.
    if (Format == pftWMF || Format == pftEMF) {
        if (FMeta)
            FMeta->SaveToStream(Stream);
        return;
    }
    if (!((Format >= pftTIFF && Format <= pftPNG) || Format == pftPNGOut) || FBitmap->Empty())
        return;
    // Converts the view's own bitmap, not a copy, so after saving it stays 24-bit.
    if (FBitmap->PixelFormat() != pf1bit && FBitmap->PixelFormat() != pf24bit)
        FBitmap->SetPixelFormat(pf24bit);
    if (FBitmap->PixelFormat() == pf24bit) {
        FParams.BitsPerSample = 8;
        FParams.SamplesPerPixel = 3;
    }
    TProgressRec progress { this, &FAborting };
    // PNG is written for every raster format accepted above, whichever one was asked for.
    EncodePngToStream(Stream, *FBitmap, FParams, FAlphaChannel.get(), progress);
}

// The channel is fitted to this view's bitmap, so the bitmap must be in place first. Scaling takes
// the nearest pixel and so brings in no opacity values the source lacks.
void TVLImageView::CopyAlphaChannelFrom(const TVLBitmap& SourceAlpha)
{
    auto alpha = std::make_unique<TVLBitmap>();
    const QImage grey = SourceAlpha.Image().convertToFormat(QImage::Format_Grayscale8);
    if (grey.width() == FBitmap->Width() && grey.height() == FBitmap->Height())
        alpha->SetImage(grey);
    else
        alpha->SetImage(grey.scaled(FBitmap->Width(), FBitmap->Height(), Qt::IgnoreAspectRatio,
            Qt::FastTransformation));
    // Full is not part of the image, so it is carried over by hand.
    alpha->Full = SourceAlpha.Full;
    FAlphaChannel = std::move(alpha);
}

void TVLImageView::CreateAlphaChannel(TColor TransColor)
{
    auto alpha = std::make_unique<TVLBitmap>();
    alpha->Allocate(FBitmap->Width(), FBitmap->Height(), pf8bit);
    // Starts opaque everywhere; with clNone it stays so.
    alpha->Fill(255);
    if (TransColor != clNone) {
        // clDefault takes the colour of the bottom left pixel. The mask drops the top byte, so
        // only red, green and blue are compared, and only exact matches become transparent.
        const TColor key = (TransColor == clDefault ? FBitmap->TransparentColor() : TransColor) & 0xFFFFFF;
        for (int y = 0; y < FBitmap->Height(); ++y) {
            uchar* row = alpha->ScanLine(y);
            for (int x = 0; x < FBitmap->Width(); ++x)
                if ((FBitmap->Pixel(x, y) & 0xFFFFFF) == key)
                    row[x] = 0;
        }
    }
    FAlphaChannel = std::move(alpha);
}
