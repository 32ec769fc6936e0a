/*
 * Decodes PNG pictures into a bitmap with an optional 8-bit alpha bitmap, and encodes them back,
 * with libpng doing the format work. Each direction fills a plain context struct, which the stream
 * callbacks reach through libpng's io pointer, and runs its fallible library calls as steps under
 * PngStep. Decoding reads the header, fills the parameters, checks and allocates the target, then
 * reads the rows and the end. Encoding picks the colour form, quantizes if a palette is wanted,
 * prepares texts and row memory, then writes in one step. The outer functions own the buffers, so
 * a jump out of a step skips no destructor.
 */
#include "pictures/VL_Png.h"

#include "pictures/VL_Bmp.h"
#include "pictures/VL_Quantize.h"

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// libpng reports errors through handlers that must not return; ours longjmp back to the step
// that called into the library (png_jmpbuf). Every frame between that setjmp and libpng holds
// only plain data, and no exception is ever thrown across the library.

namespace {

// ---- Reader ----

// Ancillary chunks (texts, profiles, also once decompressed) beyond this are a libpng error,
// not an allocation; a side beyond this is refused before any row buffer.
constexpr png_alloc_size_t PngChunkMax = 8u << 20;
constexpr png_uint_32 PngMaxSide = 1u << 18;
// Bytes a decoded pixel may take here: the 24-bit bitmap and the alpha plane.
constexpr qint64 PngDecodedPixelBytes = 4;
// Deflate expands a byte to at most 1032.
constexpr qint64 DeflateExpansion = 1032;

// The same object is libpng's error pointer and its io pointer, so PngErrorHandler and PngReadData
// share one state. It must keep its address until the read struct is destroyed.
struct TPngReadContext {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    QIODevice* Stream = nullptr;
    bool* Aborting = nullptr;
    // The header, after the transformations.
    png_uint_32 Width = 0, Height = 0;
    // BitDepth and ColorType keep the values stored in the file, while Interlace, Channels and
    // RowBytes are taken again after the transformations. An 8-bit palette picture therefore has a
    // palette ColorType but 3 or 4 channels.
    int BitDepth = 0, ColorType = 0, Interlace = 0, Passes = 1, Channels = 0;
    int FileBitsPerPixel = 0; // as stored, before the transformations
    // Text and Palette point into memory owned by the info struct, so their contents are copied
    // into the parameters before it is destroyed.
    png_textp Text = nullptr;
    int NumText = 0;
    png_colorp Palette = nullptr;
    int NumPalette = 0;
    png_uint_32 PpmX = 0, PpmY = 0;
    size_t RowBytes = 0;
    // The rows' targets.
    TVLBitmap* Bitmap = nullptr;
    TVLBitmap* Alpha = nullptr;
    quint8* Buffer = nullptr;
    png_uint_32 RowsDone = 0; // rows of the first pass read completely
};

void PngErrorHandler(png_structp Png, png_const_charp)
{
    auto* c = static_cast<TPngReadContext*>(png_get_error_ptr(Png));
    *c->Aborting = true;
    png_longjmp(Png, 1);
}

// Warnings are dropped, except the chunk-size limit: libpng reports it as a benign error (a
// warning when reading) and would go on to allocate and clear the whole chunk.
void PngWarningHandler(png_structp Png, png_const_charp Message)
{
    if (Message && std::strstr(Message, "chunk data is too large"))
        PngErrorHandler(Png, Message);
}

// A stream that ends early ends the read without marking the picture.
void PngReadData(png_structp Png, png_bytep Data, size_t Length)
{
    auto* c = static_cast<TPngReadContext*>(png_get_io_ptr(Png));
    qint64 n = -1;
    // An exception from the stream must not unwind through libpng's C frames, so it is turned into
    // a failed read. The jump below comes after the handler has closed, when the exception object
    // is already gone.
    try {
        n = c->Stream->read(reinterpret_cast<char*>(Data), qint64(Length));
    } catch (...) {
        n = -1;
    }
    if (n != qint64(Length))
        png_longjmp(Png, 1);
}

// Returns true if the step ran to its end and false if libpng or a callback jumped out of it. The
// jump target is valid only while this frame is alive, so a library call that can fail has to run
// inside a step.
template <typename Context>
bool PngStep(Context& c, void (*Step)(Context&))
{
    if (setjmp(png_jmpbuf(c.Png)))
        return false;
    Step(c);
    return true;
}

void ReadHeader(TPngReadContext& c)
{
    png_structp png = c.Png;
    png_infop info = c.Info;
    png_set_read_fn(png, &c, PngReadData);
    // The limits must be set before png_read_info, which checks the header against them; a larger
    // side then ends in PngErrorHandler.
    png_set_user_limits(png, PngMaxSide, PngMaxSide);
    png_set_chunk_malloc_max(png, PngChunkMax);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);
    png_get_IHDR(png, info, &c.Width, &c.Height, &c.BitDepth, &c.ColorType, &c.Interlace, nullptr, nullptr);
    // For example 8 bits in 4 channels give 32, and a 4-bit palette picture gives 4. Taken before
    // the transformations because the budget check compares with the compressed data.
    c.FileBitsPerPixel = c.BitDepth * png_get_channels(png, info);
    png_get_text(png, info, &c.Text, &c.NumText);

    const int d = c.BitDepth, t = c.ColorType;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palette pictures of every depth are expanded: a two-colour palette need not be black and
    // white, which is all a 1-bit bitmap shows.
    const bool palette = t == PNG_COLOR_TYPE_PALETTE && d <= 8;
    // This also turns a palette's transparency entries into an alpha channel, which is how a
    // palette picture can arrive with 4 channels.
    if (palette)
        png_set_palette_to_rgb(png);
    if (t == PNG_COLOR_TYPE_GRAY && d > 1 && d < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
    }
    if (d == 16)
        png_set_strip_16(png);
    if (d > 1 && d < 8)
        png_set_packing(png);
    // Grey of more than one bit goes into the 24-bit bitmap, so its value is repeated in three
    // channels. 1-bit grey is left alone because it is stored as a 1-bit bitmap.
    if ((t == PNG_COLOR_TYPE_GRAY || t == PNG_COLOR_TYPE_GRAY_ALPHA) && d > 1)
        png_set_gray_to_rgb(png);
    // The bitmap's scan lines hold blue, green, red.
    if (d > 1 || palette)
        png_set_bgr(png);
    // Gives 7 for an Adam7 picture and 1 otherwise; ReadRows must go over all rows that many
    // times. It has to precede png_read_update_info, which fixes the row layout.
    c.Passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    c.PpmX = png_get_x_pixels_per_meter(png, info);
    c.PpmY = png_get_y_pixels_per_meter(png, info);
    if (t == PNG_COLOR_TYPE_PALETTE)
        png_get_PLTE(png, info, &c.Palette, &c.NumPalette);
    c.Interlace = png_get_interlace_type(png, info);
    c.Channels = png_get_channels(png, info);
    c.RowBytes = png_get_rowbytes(png, info);
}

// Reads the rows of each pass. Rows of 1 or 3 channels go straight into the bitmap's scan line;
// rows of 4 go through Buffer and are split into colour and alpha.
void ReadRows(TPngReadContext& c)
{
    TVLBitmap& bitmap = *c.Bitmap;
    const qint64 w = c.Width;
    for (int pass = 0; pass < c.Passes; ++pass) {
        for (png_uint_32 y = 0; y < c.Height; ++y) {
            uchar* line = bitmap.ScanLine(qint32(y));
            if (c.Channels == 4) {
                quint8* row = c.Buffer;
                uchar* alpha = c.Alpha->ScanLine(qint32(y));
                if (c.Interlace != PNG_INTERLACE_NONE) {
                    // A pass adds its pixels to the row the passes before it left, which the
                    // bitmap and the alpha channel hold: one row buffer, no whole picture.
                    for (qint64 x = 0; x < w; ++x) {
                        row[4 * x] = line[3 * x];
                        row[4 * x + 1] = line[3 * x + 1];
                        row[4 * x + 2] = line[3 * x + 2];
                        row[4 * x + 3] = alpha[x];
                    }
                }
                // libpng overwrites only the pixels that belong to the current pass and leaves the
                // others in the row as they were, so the row has to hold the earlier passes'
                // result on entry.
                png_read_row(c.Png, row, nullptr);
                for (qint64 x = 0; x < w; ++x) {
                    line[3 * x] = row[4 * x];
                    line[3 * x + 1] = row[4 * x + 1];
                    line[3 * x + 2] = row[4 * x + 2];
                    alpha[x] = row[4 * x + 3];
                    if (alpha[x] != 255)
                        c.Alpha->Full = true;
                }
            } else {
                png_read_row(c.Png, line, nullptr);
            }
            // Counted after the row is complete, so a jump out of png_read_row leaves the broken
            // row uncounted and DecodePngFromStream clears it.
            if (pass == 0)
                c.RowsDone = y + 1;
            if (*c.Aborting)
                return;
        }
        if (*c.Aborting)
            return;
    }
}

// The null info struct makes libpng read the chunks after the picture data without keeping them,
// so texts stored there do not reach the parameters.
void ReadEnd(TPngReadContext& c) { png_read_end(c.Png, nullptr); }

// Converts pixels per metre to dots per inch: 2835 gives 72 and 11811 gives 300. A missing
// resolution arrives as 0 and, like values up to 19 that round to 0, becomes 300.
qint32 DpiOrDefault(png_uint_32 Ppm)
{
    const qint32 dpi = qint32(std::nearbyint(Ppm / 100.0 * 2.54));
    return dpi == 0 ? 300 : dpi;
}

// ---- Writer ----

struct TPngWriteContext {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    QIODevice* Stream = nullptr;
    bool* Aborting = nullptr;
    const TVLBitmap* Bitmap = nullptr;
    const TVLBitmap* Alpha = nullptr;
    // Borrowed from EncodePngToStream, and set only for palette output.
    const TIEQuantizer* Quantizer = nullptr;
    int ColorType = 0, BitDepth = 8;
    bool Transparent = false; // palette index 0 is the transparent background
    png_color Palette[256] {};
    int NumPalette = 0;
    png_color_16 Background {};
    png_uint_32 ResX = 0, ResY = 0;
    int Interlace = PNG_INTERLACE_NONE;
    int Filter = PNG_FILTER_NONE;
    int Level = 5;
    png_text* Texts = nullptr;
    int NumTexts = 0;
    quint8* Row = nullptr;
};

// Sets no flag: the jump makes PngStep return false, and EncodePngToStream throws once no libpng
// frame is left on the stack.
void PngWriteErrorHandler(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }

void PngWriteWarningHandler(png_structp, png_const_charp) {}

// A short write or an exception only sets the flag and returns, so libpng carries on until
// WritePicture tests the flag before the next row. The encoder then returns without throwing.
void PngWriteData(png_structp Png, png_bytep Data, size_t Length)
{
    auto* c = static_cast<TPngWriteContext*>(png_get_io_ptr(Png));
    qint64 n = -1;
    try {
        n = c->Stream->write(reinterpret_cast<const char*>(Data), qint64(Length));
    } catch (...) {
        n = -1;
    }
    if (n != qint64(Length))
        *c->Aborting = true;
}

// Must exist although it does nothing: given a null flush function, libpng would use its own,
// which treats the io pointer as a C FILE.
void PngFlushData(png_structp) {}

// The row handed to libpng for scan line Y of the bitmap.
png_bytep BuildRow(TPngWriteContext& c, qint32 Y)
{
    const TVLBitmap& bitmap = *c.Bitmap;
    const uchar* line = bitmap.ScanLine(Y);
    const qint32 w = bitmap.Width();
    switch (c.ColorType) {
    case PNG_COLOR_TYPE_RGB_ALPHA: {
        const uchar* alpha = c.Alpha->ScanLine(Y);
        for (qint32 x = 0; x < w; ++x) {
            c.Row[4 * x] = line[3 * x];
            c.Row[4 * x + 1] = line[3 * x + 1];
            c.Row[4 * x + 2] = line[3 * x + 2];
            c.Row[4 * x + 3] = alpha[x];
        }
        return c.Row;
    }
    case PNG_COLOR_TYPE_PALETTE: {
        const uchar* alpha = c.Transparent ? c.Alpha->ScanLine(Y) : nullptr;
        for (qint32 x = 0; x < w; ++x) {
            const TRGB px { line[3 * x], line[3 * x + 1], line[3 * x + 2] };
            const int index = c.Quantizer->GetRGBIndex(px);
            // With transparency each palette index is shifted up by one to leave 0 for the
            // background. Quantizer index 4 becomes 5 where alpha is 255, and any lower alpha,
            // even 254, gives 0. The quantizer is limited to 255 colours in this case, so index +
            // 1 still fits a byte.
            c.Row[x] = alpha ? quint8(alpha[x] == 255 ? index + 1 : 0) : quint8(index);
        }
        return c.Row;
    }
    default:
        // 1-bit and 24-bit scan lines already have the layout libpng expects. The cast does not
        // lead to a changed bitmap, as libpng transforms its own copy of the row.
        return const_cast<png_bytep>(line);
    }
}

void WritePicture(TPngWriteContext& c)
{
    png_structp png = c.Png;
    png_infop info = c.Info;
    png_set_write_fn(png, &c, PngWriteData, PngFlushData);
    if (c.ColorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, c.Palette, c.NumPalette);
        if (c.Transparent) {
            // One entry covers palette index 0 only; entries beyond the end of the list count as
            // opaque.
            png_byte trans = 0;
            png_set_tRNS(png, info, &trans, 1, nullptr);
        }
    }
    png_set_IHDR(png, info, png_uint_32(c.Bitmap->Width()), png_uint_32(c.Bitmap->Height()), c.BitDepth,
        c.ColorType, c.Interlace, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_pHYs(png, info, c.ResX, c.ResY, PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, c.Filter);
    png_set_bKGD(png, info, &c.Background);
    png_set_compression_level(png, c.Level);
    png_set_bgr(png);
    if (c.NumTexts > 0)
        png_set_text(png, info, c.Texts, c.NumTexts);
    png_write_info(png, info);
    // Our rows hold one index a byte; set after the header, which resets the row depth.
    if (c.ColorType == PNG_COLOR_TYPE_PALETTE && c.BitDepth < 8)
        png_set_packing(png);
    // Each pass is given every full row of the picture, and libpng picks the pixels it needs.
    // BuildRow therefore runs 7 times for each row of an interlaced picture.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes && !*c.Aborting; ++pass)
        for (qint32 y = 0; y < c.Bitmap->Height() && !*c.Aborting; ++y)
            png_write_row(png, BuildRow(c, y));
    // After a failed write the closing chunk is left out too.
    if (!*c.Aborting)
        png_write_end(png, info);
}

// Full is a shortcut that spares the scan. Otherwise the rows are read as one byte a pixel, so the
// caller checks for pf8bit first.
bool AnyTransparent(const TVLBitmap& Alpha)
{
    if (Alpha.Full)
        return true;
    for (qint32 y = 0; y < Alpha.Height(); ++y) {
        const uchar* line = Alpha.ScanLine(y);
        for (qint32 x = 0; x < Alpha.Width(); ++x)
            if (line[x] != 255)
                return true;
    }
    return false;
}

} // namespace

bool IsPngStream(QIODevice& Stream)
{
    const qint64 start = Stream.pos();
    quint8 b[8];
    // Fewer than 8 bytes left means no PNG, and the && order keeps the array from being examined
    // unless it was filled.
    const bool result = Stream.read(reinterpret_cast<char*>(b), 8) == 8 && b[0] == 0x89 && b[1] == 'P'
        && b[2] == 'N' && b[3] == 'G';
    Stream.seek(start);
    return result;
}

void DecodePngFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    std::unique_ptr<TVLBitmap>& AlphaChannel, bool InfoOnly, TProgressRec& Progress)
{
    bool& aborting = *Progress.Aborting;
    TPngReadContext c;
    c.Stream = &Stream;
    c.Aborting = &aborting;
    c.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngErrorHandler, PngWarningHandler);
    if (c.Png)
        c.Info = png_create_info_struct(c.Png);
    // Frees the libpng structs on every way out, including exceptions. The info struct's texts and
    // palette go with them.
    struct Destroy {
        TPngReadContext& c;
        ~Destroy()
        {
            if (c.Png)
                png_destroy_read_struct(&c.Png, c.Info ? &c.Info : nullptr, nullptr);
        }
    } destroy { c };
    if (!c.Png || !c.Info) {
        aborting = true;
        return;
    }
    // Measured before the header is consumed, so it covers the whole compressed input.
    const qint64 input = StreamBytesLeft(Stream);
    // On a libpng error the flag is already set; on an early end of the stream it is not. In both
    // cases the parameters are still untouched.
    if (!PngStep(c, ReadHeader))
        return;

    Params.PNG_ColorType = c.ColorType;
    Params.PNG_TextKeys.clear();
    Params.PNG_TextValues.clear();
    for (int i = 0; i < c.NumText; ++i) {
        Params.PNG_TextKeys.append(QString::fromLatin1(c.Text[i].key));
        Params.PNG_TextValues.append(QString::fromLatin1(c.Text[i].text, qsizetype(c.Text[i].text_length)));
    }
    Params.Width = qint32(c.Width);
    Params.Height = qint32(c.Height);
    Params.BitsPerSample = c.BitDepth;
    switch (c.ColorType) {
    case PNG_COLOR_TYPE_RGB: Params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: Params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: Params.SamplesPerPixel = 4; break;
    default: Params.SamplesPerPixel = 1; break;
    }
    Params.DpiX = DpiOrDefault(c.PpmX);
    Params.DpiY = DpiOrDefault(c.PpmY);
    Params.ColorMap.clear();
    // libpng's entries are red, green, blue, while TRGB is filled in the order blue, green, red.
    for (int i = 0; i < c.NumPalette; ++i)
        Params.ColorMap.push_back(TRGB { c.Palette[i].blue, c.Palette[i].green, c.Palette[i].red });
    Params.ColorMapCount = qint32(Params.ColorMap.size());
    Params.PNG_Interlaced = c.Interlace != PNG_INTERLACE_NONE;
    if (InfoOnly)
        return;

    // The last argument is the most decoded bytes one input byte can yield. At 1 bit a pixel it is
    // 1032 * 8 * 4 = 33024, at 24 bits 1376. A header that declares a huge picture over little
    // data is thus refused before allocation.
    if (!PictureWithinBudget(c.Width, c.Height, PngDecodedPixelBytes, input,
            DeflateExpansion * 8 * PngDecodedPixelBytes / std::max(1, c.FileBitsPerPixel))) {
        aborting = true;
        return;
    }
    const bool mono = c.BitDepth == 1 && c.ColorType != PNG_COLOR_TYPE_PALETTE;
    AllocatePicture(Bitmap, c.Width, c.Height, mono ? pf1bit : pf24bit);
    // The rows must be what the scan lines hold; anything else is a form we do not expect.
    const bool fits = mono ? (c.Channels == 1 && qint64(c.RowBytes) <= Bitmap.BytesPerLine())
        : ((c.Channels == 3 || c.Channels == 4) && c.RowBytes == size_t(c.Width) * c.Channels);
    if (!fits) {
        aborting = true;
        return;
    }
    // Interlaced passes fill each row bit by bit: start from black so that a read that stops
    // early leaves no undefined pixels.
    if (c.Interlace != PNG_INTERLACE_NONE)
        Bitmap.ColorFill(0);
    c.Bitmap = &Bitmap;
    std::vector<quint8> buffer;
    if (c.Channels == 4) {
        buffer.assign(size_t(c.Width) * 4, 0);
        c.Buffer = buffer.data();
        if (!AlphaChannel)
            AlphaChannel = std::make_unique<TVLBitmap>();
        // For a picture that is not interlaced the alpha starts at 255, so rows the stream does
        // not deliver stay opaque.
        AllocatePicture(*AlphaChannel, c.Width, c.Height, pf8bit);
        // An interlaced picture's pixels start as zeros in all four channels until their pass.
        AlphaChannel->Fill(c.Interlace != PNG_INTERLACE_NONE ? 0 : 255);
        AlphaChannel->Full = false;
        c.Alpha = AlphaChannel.get();
    }
    if (PngStep(c, ReadRows) && !aborting)
        PngStep(c, ReadEnd);
    // Rows after the last complete one are set to zero. If the data stops in row 40 of 100,
    // RowsDone is 40 and rows 40 to 99 are cleared.
    if (c.Interlace == PNG_INTERLACE_NONE)
        for (png_uint_32 y = c.RowsDone; y < c.Height; ++y)
            std::memset(Bitmap.ScanLine(qint32(y)), 0, size_t(Bitmap.BytesPerLine()));
}

void EncodePngToStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    const TVLBitmap* AlphaChannel, TProgressRec& Progress)
{
    static const char* const CreateError = "Error on creating PNG";
    TPngWriteContext c;
    c.Stream = &Stream;
    c.Aborting = Progress.Aborting;
    c.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteErrorHandler, PngWriteWarningHandler);
    if (c.Png)
        c.Info = png_create_info_struct(c.Png);
    struct Destroy {
        TPngWriteContext& c;
        ~Destroy()
        {
            if (c.Png)
                png_destroy_write_struct(&c.Png, c.Info ? &c.Info : nullptr);
        }
    } destroy { c };
    if (!c.Png || !c.Info)
        throw EInvalidGraphic(CreateError);

    // One sample a pixel with one bit is the 1-bit form; everything else is written from 24 bits.
    const bool wantMono = Params.SamplesPerPixel == 1 && Params.BitsPerSample == 1;
    const TPixelFormat format = wantMono ? pf1bit : pf24bit;
    // A converted copy is made only when the format differs, so the caller's bitmap keeps its own.
    // The copy must live until the write step is over, as the context points to it.
    TVLBitmap copy;
    const TVLBitmap* bitmap = &Bitmap;
    if (Bitmap.PixelFormat() != format) {
        copy = Bitmap;
        copy.SetPixelFormat(format);
        bitmap = &copy;
    }
    c.Bitmap = bitmap;
    // An alpha bitmap of another size or format is ignored, and the picture is then written
    // without transparency.
    const bool withAlpha = AlphaChannel && AlphaChannel->Width() == bitmap->Width()
        && AlphaChannel->Height() == bitmap->Height() && AlphaChannel->PixelFormat() == pf8bit;
    c.Alpha = withAlpha ? AlphaChannel : nullptr;

    std::array<TRGB, 256> colorMap {};
    std::unique_ptr<TIEQuantizer> quantizer;
    if (wantMono) {
        c.ColorType = PNG_COLOR_TYPE_GRAY;
        c.BitDepth = 1;
    } else if (Params.SamplesPerPixel == 1) {
        c.ColorType = PNG_COLOR_TYPE_PALETTE;
        const int bits = (Params.BitsPerSample == 2 || Params.BitsPerSample == 4) ? Params.BitsPerSample : 8;
        c.Transparent = withAlpha && AnyTransparent(*AlphaChannel);
        if (c.Transparent) {
            c.BitDepth = 8;
            // One palette slot is reserved for the background: 8 bits give 255 colours plus 1, and
            // 4 bits give 16 plus 1. Seventeen indices do not fit 4 bits, hence the fixed depth of
            // 8.
            const int colors = std::min(1 << std::min(Params.BitsPerSample, 8), 255);
            quantizer = std::make_unique<TIEQuantizer>(*bitmap, colorMap.data(), colors, -1);
            c.Palette[0] = png_color { Params.PNG_Background.r, Params.PNG_Background.g, Params.PNG_Background.b };
            for (int i = 0; i < colors; ++i)
                c.Palette[i + 1] = png_color { colorMap[size_t(i)].r, colorMap[size_t(i)].g, colorMap[size_t(i)].b };
            c.NumPalette = std::min(colors + 1, 256);
            c.Background.index = 0;
        } else {
            c.BitDepth = bits;
            const int colors = 1 << bits;
            quantizer = std::make_unique<TIEQuantizer>(*bitmap, colorMap.data(), colors, -1);
            for (int i = 0; i < colors; ++i)
                c.Palette[i] = png_color { colorMap[size_t(i)].r, colorMap[size_t(i)].g, colorMap[size_t(i)].b };
            c.NumPalette = colors;
            c.Background.index = png_byte(quantizer->GetRGBIndex(Params.PNG_Background));
        }
        c.Quantizer = quantizer.get();
    } else {
        c.ColorType = withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        c.BitDepth = 8;
    }
    if (c.ColorType != PNG_COLOR_TYPE_PALETTE) {
        c.Background.red = png_uint_16(Params.PNG_Background.r * 257);
        c.Background.green = png_uint_16(Params.PNG_Background.g * 257);
        c.Background.blue = png_uint_16(Params.PNG_Background.b * 257);
    }
    // Inverse of DpiOrDefault: 300 dpi become 11811 pixels per metre, which read back as 300.
    // Negative values become 0.
    c.ResX = png_uint_32(std::max(0.0, std::nearbyint(Params.DpiX * 100 / 2.54)));
    c.ResY = png_uint_32(std::max(0.0, std::nearbyint(Params.DpiY * 100 / 2.54)));
    c.Interlace = Params.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    switch (Params.PNG_Filter) {
    case ioPNG_FILTER_NONE: c.Filter = PNG_FILTER_NONE; break;
    case ioPNG_FILTER_SUB: c.Filter = PNG_FILTER_SUB; break;
    case ioPNG_FILTER_PAETH: c.Filter = PNG_FILTER_PAETH; break;
    }
    c.Level = Params.PNG_Compression;

    // A key without a value, or a value without a key, is dropped.
    const qsizetype numTexts = std::min(Params.PNG_TextKeys.size(), Params.PNG_TextValues.size());
    // Owns the bytes that the png_text entries point to, so it must outlive the write step. Pair i
    // has its key at 2 * i and its value at 2 * i + 1.
    std::vector<QByteArray> textBytes;
    std::vector<png_text> texts(static_cast<size_t>(numTexts));
    for (qsizetype i = 0; i < numTexts; ++i) {
        textBytes.push_back(Params.PNG_TextKeys[i].toLatin1());
        textBytes.push_back(Params.PNG_TextValues[i].toLatin1());
    }
    for (qsizetype i = 0; i < numTexts; ++i) {
        png_text& t = texts[size_t(i)];
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = textBytes[size_t(2 * i)].data();
        t.text = textBytes[size_t(2 * i + 1)].data();
        t.text_length = size_t(textBytes[size_t(2 * i + 1)].size());
    }
    c.Texts = texts.data();
    c.NumTexts = int(numTexts);

    // Four bytes a pixel suit the widest form, RGB with alpha; palette rows use the first quarter.
    std::vector<quint8> row(size_t(bitmap->Width()) * 4);
    c.Row = row.data();
    if (!PngStep(c, WritePicture))
        throw EInvalidGraphic(CreateError);
}
