#pragma once
// The picture holder: one loaded picture (a 24-bit or 1-bit bitmap with an optional 8-bit
// alpha plane, or a metafile) with its I/O parameters, the choice of format reader by file
// extension or by content, the failure picture, saving as PNG and the drawing operations.
//
// Format readers plug into ReadStream through these entry points, each declared in its
// reader's own header (pictures/VL_Bmp.h, VL_Gif.h, VL_Jpeg.h, VL_Pcx.h, VL_Png.h, VL_Tiff.h). Every
// reader gets the stream at its current position; on data it cannot read it sets
// *Progress.Aborting and returns; stream and library errors arrive as exceptions.
//   void DecodeBmpFromStream(QIODevice& Stream, TVLBitmap& Bitmap, qint64 BlockSize,
//       TIOParamsVals& Params, TProgressRec& Progress, bool InfoOnly);
//   void DecodeIcoFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
//       bool InfoOnly, TProgressRec& Progress, std::unique_ptr<TVLBitmap>& AlphaChannel);
//   bool IsIcoStream(QIODevice& Stream);   // position put back
//   void DecodeJpegFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
//       bool InfoOnly, TProgressRec& Progress);
//   bool IsJpegStream(QIODevice& Stream);  // position put back
//   void DecodePngFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
//       std::unique_ptr<TVLBitmap>& AlphaChannel, bool InfoOnly, TProgressRec& Progress);
//   bool IsPngStream(QIODevice& Stream);   // position put back
//   void EncodePngToStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
//       const TVLBitmap* AlphaChannel, TProgressRec& Progress);

#include "base/Global.h"
#include "base/VelloraPalette.h"

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPainter;

// Three bytes in file order: blue, green, red.
struct TRGB {
    quint8 b = 0;
    quint8 g = 0;
    quint8 r = 0;
    bool operator==(const TRGB&) const = default;
};

// Picture format codes (the numbers are kept).
enum PictureFileType : qint32 {
    pftNone = 0,
    pftTIFF = 1,
    pftGIF = 2,
    pftJPEG = 3,
    pftPCX = 4,
    pftBMP = 5,
    pftICO = 6,
    pftPNG = 8,
    pftWMF = 9,
    pftEMF = 10,
    pftPNGOut = 11, // accepted by SaveToStream only
};

enum TIOJPEGColorspace { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGScale { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
enum TIOPCXCompression { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOPNGFilter { ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH };
enum TIOTIFFCompression {
    ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX,
    ioTIFF_LZW, ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS,
};
enum TIOTIFFPhotometInterpret {
    ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK,
    ioTIFF_CMYK, ioTIFF_YCBCR, ioTIFF_CIELAB,
};
enum TIOBMPVersion { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
enum TIOBMPCompression { ioBMP_UNCOMPRESSED, ioBMP_RLE };

// Pixel formats of a TVLBitmap. pfDevice leaves the format as it is.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A bitmap: scan line 0 is the top row. pf24bit rows hold blue, green, red bytes; pf1bit rows
// hold bits most significant first (0 black, 1 white); pf8bit rows one byte per pixel (the
// grey ramp: byte i is grey level i). pf32bit rows hold blue, green, red, unused.
class TVLBitmap {
public:
    TVLBitmap() = default;

    // As an alpha channel: at least one pixel is not 255.
    bool Full = false;

    // Sets the format (unless pfDevice), then the size; pixels are left undefined.
    void Allocate(qint32 NewWidth, qint32 NewHeight, TPixelFormat NewPixelFormat);
    // 8-bit: every byte := Value; other formats: grey Value everywhere. Full := Value != 255.
    void Fill(quint8 Value);
    void ColorFill(TColor AColor);

    qint32 Width() const { return FImage.width(); }
    qint32 Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }
    TPixelFormat PixelFormat() const;
    // Converts the pixels (24 <-> 1 <-> 8 <-> 32 bits) keeping the picture.
    void SetPixelFormat(TPixelFormat Format);
    // Resizes keeping the pixels that still fit; new pixels are black.
    void SetSize(qint32 NewWidth, qint32 NewHeight);

    uchar* ScanLine(qint32 Row) { return FImage.scanLine(Row); }
    const uchar* ScanLine(qint32 Row) const { return FImage.constScanLine(Row); }
    qint64 BytesPerLine() const { return FImage.bytesPerLine(); }

    // The colour of the bottom-left pixel (what stands for clDefault).
    TColor TransparentColor() const;
    // The colour of pixel (X, Y) as 0x00BBGGRR; 0 outside.
    TColor Pixel(qint32 X, qint32 Y) const;

    // The pixels as a Qt image (BGR888, Mono, Grayscale8 or RGB32).
    const QImage& Image() const { return FImage; }
    // Takes a Qt image, converting it to the nearest of the formats above.
    void SetImage(const QImage& Source);

private:
    QImage FImage;
};

class TVLImageView;

// What every reader is handed besides the picture.
struct TProgressRec {
    TVLImageView* Sender = nullptr;
    bool* Aborting = nullptr;
};

// The picture's I/O parameters; SetDefaultParams gives the defaults.
class TIOParamsVals {
public:
    explicit TIOParamsVals(TVLImageView* Owner);
    void SetDefaultParams();

    TVLImageView* FVLImage = nullptr;
    std::vector<TRGB> ColorMap; // ColorMapCount entries
    qint32 ColorMapCount = 0;
    QString FileName;
    qint32 BitsPerSample = 8;
    qint32 SamplesPerPixel = 3;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 DpiX = 96;
    qint32 DpiY = 96;
    qint32 FileType = pftNone;
    TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
    qint32 JPEG_Quality = 50;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    bool JPEG_OptimalHuffman = false;
    qint32 JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    qint32 PCX_Version = 5;
    TIOPCXCompression PCX_Compression = ioPCX_RLE;
    bool PNG_Interlaced = false;
    TRGB PNG_Background {};
    TIOPNGFilter PNG_Filter = ioPNG_FILTER_NONE;
    qint32 PNG_Compression = 5;
    qint32 PNG_ColorType = 0;
    QStringList PNG_TextKeys;
    QStringList PNG_TextValues;
    QString GIF_Version = QStringLiteral("GIF89a");
    qint32 GIF_ImageIndex = 0;
    qint32 GIF_XPos = 0;
    qint32 GIF_YPos = 0;
    qint32 GIF_DelayTime = 0;
    bool GIF_FlagTranspColor = false;
    TRGB GIF_TranspColor {};
    bool GIF_Interlaced = false;
    qint32 GIF_WinWidth = 0;
    qint32 GIF_WinHeight = 0;
    TRGB GIF_Background {};
    qint32 GIF_Ratio = 0;
    TIOTIFFCompression TIFF_Compression = ioTIFF_UNCOMPRESSED;
    qint32 TIFF_ImageIndex = 0;
    TIOTIFFPhotometInterpret TIFF_PhotometInterpret = ioTIFF_RGB;
    qint32 TIFF_PlanarConf = 1;
    qint32 TIFF_XPos = 0;
    qint32 TIFF_YPos = 0;
    QString TIFF_DocumentName;
    QString TIFF_ImageDescription;
    QString TIFF_PageName;
    qint32 TIFF_PageNumber = 0;
    qint32 TIFF_PageCount = 0;
    qint32 ICO_ImageIndex = 0;
    TRGB ICO_Background { 255, 255, 255 };
    TIOBMPVersion BMP_Version = ioBMP_BM3;
    TIOBMPCompression BMP_Compression = ioBMP_UNCOMPRESSED;
    bool IsNativePixelFormat = false;
};

// A metafile: its bytes and its size in screen pixels (played by pictures/VL_Metafile.h).
class TMetafile {
public:
    // Reads a placeable Windows metafile or an enhanced metafile from the stream's position
    // to its end; raises std::runtime_error for anything else.
    void LoadFromStream(QIODevice& Stream);
    void SaveToStream(QIODevice& Stream) const;
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
    qint32 Width() const { return FWidth; }
    qint32 Height() const { return FHeight; }
    bool Enhanced() const { return FEnhanced; }
    const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
    qint32 FWidth = 0;
    qint32 FHeight = 0;
    bool FEnhanced = false;
};

// The screen's bits per pixel and logical pixels per inch (8, 96, 96 until first read).
extern qint32 ScreenBitsPerPixel;
extern qint32 ScreenDpiX;
extern qint32 ScreenDpiY;
void ReadScreenMetrics();

class TVLImageView {
public:
    TVLImageView();
    ~TVLImageView();
    TVLImageView(const TVLImageView&) = delete;
    TVLImageView& operator=(const TVLImageView&) = delete;

    TVLBitmap& Bitmap() { return *FBitmap; }
    const TVLBitmap& Bitmap() const { return *FBitmap; }
    TIOParamsVals& Params() { return FParams; }
    const TIOParamsVals& Params() const { return FParams; }
    bool BadImage() const { return FBadImage; }
    bool IsMeta() const { return FIsMeta; }
    // The size the pictures loaded next are drawn at (empty: their own size); a JPEG photo
    // larger than it is decoded smaller, at a DCT scale that still covers it.
    void SetDrawnSize(QSize Value) { FDrawnSize = Value; }
    // Loaded at a reduced DCT scale: smaller than the picture's own size.
    bool Reduced() const { return !FBadImage && FParams.FileType == pftJPEG && FParams.JPEG_Scale != ioJPEG_FULLSIZE; }
    qint32 ImageWidth() const;
    qint32 ImageHeight() const;
    bool IsEmpty() const { return ImageWidth() <= 1 && ImageHeight() <= 1; }
    TVLBitmap* AlphaChannel() const { return FAlphaChannel.get(); }
    void SetAlphaChannel(std::unique_ptr<TVLBitmap> Alpha) { FAlphaChannel = std::move(Alpha); }
    TMetafile* Meta() const { return FMeta.get(); }

    // Copies picture, alpha channel or metafile and the main parameters of Source.
    void Assign(const TVLImageView& Source);
    // Takes a bitmap as a BMP picture.
    void Assign(const TVLBitmap& Source);
    void Empty();
    void Clear();
    bool HasAlphaChannel() const { return FAlphaChannel != nullptr; }
    void ClearAlphaChannel() { FAlphaChannel.reset(); }

    // Never raise; on failure BadImage is set and the bitmap holds the failure picture.
    void LoadFromFile(const QString& FileName);
    void LoadFromStream(QIODevice& Stream);
    // Header only; the bitmap is not changed. True when the format is known.
    bool GetInfoFromFile(const QString& FileName);
    bool GetInfoFromStream(QIODevice& Stream);

    static qint32 GetFileFormat(const QString& FileName);
    // Position put back in every case; 0 on a stream error.
    static qint32 GetStreamFormat(QIODevice& FS);

    // The reader dispatch; raises what the readers raise.
    void ReadStream(QIODevice& F, qint32 Format, bool InfoOnly);
    // A JPEG decoded at a reduced DCT scale and still larger than the drawn size is scaled
    // down to it.
    void FitReducedToDrawnSize();
    void ImportMetafile(QIODevice& F, bool InfoOnly);
    void GetBMPInfoStream(QIODevice& F);

    // Writes the picture: formats 1 to 8 and 11 as PNG, 9 and 10 as the metafile.
    void SaveToStream(QIODevice& Stream, qint32 Format);

    void CopyAlphaChannelFrom(const TVLBitmap& SourceAlpha);
    void CreateAlphaChannel(TColor TransColor);

    // Drawing (VL_Draw.cpp). Opacity 0..255 (255 opaque; an alpha channel is still used),
    // 256 opaque with the alpha channel ignored. The blend is exact into an image and through
    // every painter: on an image, pixmap or raster backing store (also scaled or rotated) the
    // pixels beneath are blended; on a device that cannot be read back (printer, PDF) the
    // picture is blended over the painter's background brush, which the caller sets to what
    // lies beneath (white paper by default). Never raise.
    void DrawToXY(QImage& DC, const TLogPalette* Pal, qint32 X, qint32 Y, qint32 FOpacity);
    void DrawToXY(QPainter& DC, const TLogPalette* Pal, qint32 X, qint32 Y, qint32 FOpacity);
    void StretchDrawTo(QImage& DC, const TLogPalette* Pal, const QRect& R, qint32 FOpacity,
        bool ResampleMode);
    void StretchDrawTo(QPainter& DC, const TLogPalette* Pal, const QRect& R, qint32 FOpacity,
        bool ResampleMode);
    // A new bitmap of the given size and the picture's format holding the picture.
    bool ResampleTo(std::unique_ptr<TVLBitmap>& NewBitmap, qint32 NewWidth, qint32 NewHeight);

    // Blends the picture onto Target (which must have the picture's size) in the area
    // (X, Y, W, H), weight min(Opacity, alpha) per pixel.
    void BlendOnto(TVLBitmap& Target, qint32 X, qint32 Y, qint32 W, qint32 H, qint32 Opacity) const;

private:
    void SetFailurePicture();
    bool ReadPicture(QIODevice& F);
    void DrawInto(QImage& DC, const QRect& R, qint32 FOpacity, bool ResampleMode, bool Stretch);
    void PlainDrawTo(QImage& DC, const QRect& R);
    void BlendDrawTo(QImage& DC, qint32 Opacity, const QRect& R);
    void ResampledDrawTo(QImage& DC, const QRect& R, qint32 FOpacity);
    // The exact blend into R through DC, the one place that chooses by DC's device.
    void BlendThroughPainter(QPainter& DC, qint32 Opacity, const QRect& R);
    // The picture at Size as opaque colours and its per-pixel weights min(Opacity, alpha)
    // as grey levels.
    void ComposableAt(QSize Size, QImage& Colours, QImage& Weights, qint32 Opacity) const;

    bool FIsMeta = false;
    bool FBadImage = false;
    QSize FDrawnSize;
    std::unique_ptr<TVLBitmap> FBitmap;
    TIOParamsVals FParams;
    std::unique_ptr<TVLBitmap> FAlphaChannel;
    std::unique_ptr<TMetafile> FMeta;
    bool FAborting = false;
};
