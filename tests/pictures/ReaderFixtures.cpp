/*
 * Encodes JPEG and PNG bytes from per-pixel sample functions, decodes JPEG again as a reference,
 * and runs a reader under test over such bytes. Both image libraries leave an error by a long
 * jump, so whatever owns memory is made in a frame the jump does not cross, and the C++ exception
 * is thrown only after the library's state is destroyed. RunReader gathers the bitmap, alpha,
 * parameters and failure flags in one ReadResult. The two Pixels overloads then bring a TVLBitmap
 * and a QImage to the same 0xRRGGBB list, so that a test can compare them directly.
 */
#include "tests/pictures/ReaderFixtures.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace readertest {

namespace {

// Pub has to stay the first member: libjpeg is given only the address of Pub, and JpegFailExit
// casts that address back to reach Jump.
struct JpegFail {
    jpeg_error_mgr Pub;
    jmp_buf Jump;
};

// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in
// UnderJpegErrors, which must still be on the stack.
void JpegFailExit(j_common_ptr Info) { longjmp(reinterpret_cast<JpegFail*>(Info->err)->Jump, 1); }

} // namespace

namespace {

// Runs Step under the error manager. Whatever the library changes lives in the caller's frame,
// and Step holds nothing with a destructor, so a longjmp back here leaves everything defined.
template <typename Step>
bool UnderJpegErrors(JpegFail& Err, Step&& step)
{
    // The direct call answers 0 and goes on to the step; a jump from JpegFailExit arrives here a
    // second time with 1.
    if (setjmp(Err.Jump))
        return false;
    step();
    return true;
}

} // namespace

QByteArray EncodeJpeg(const JpegSpec& S)
{
    // Zeroed, so that jpeg_destroy_compress finds no memory manager and does nothing if creating
    // the compressor already failed.
    jpeg_compress_struct ci {};
    JpegFail err {};
    ci.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JpegFailExit;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    std::vector<quint8> row(size_t(S.Width) * S.Components);
    const bool ok = UnderJpegErrors(err, [&] {
        jpeg_create_compress(&ci);
        jpeg_mem_dest(&ci, &out, &outSize);
        ci.image_width = JDIMENSION(S.Width);
        ci.image_height = JDIMENSION(S.Height);
        ci.input_components = S.Components;
        // The colour space must agree with the component count: 1 gives grey, 4 gives CMYK, and
        // other counts are taken as RGB.
        ci.in_color_space = S.Components == 1 ? JCS_GRAYSCALE : S.Components == 4 ? JCS_CMYK : JCS_RGB;
        jpeg_set_defaults(&ci);
        // Has to follow jpeg_set_defaults, which picks YCbCr for RGB input and would overwrite
        // this choice.
        if (S.KeepRgb)
            jpeg_set_colorspace(&ci, JCS_RGB);
        jpeg_set_quality(&ci, S.Quality, TRUE);
        // The scan script is built from the components and their colour space, so it comes after
        // both are settled.
        if (S.Progressive)
            jpeg_simple_progression(&ci);
        // The defaults also reset the density fields, so they are filled in only now, before
        // jpeg_start_compress writes the header.
        ci.density_unit = UINT8(S.DensityUnit);
        ci.X_density = UINT16(S.XDensity);
        ci.Y_density = UINT16(S.YDensity);
        jpeg_start_compress(&ci, TRUE);
        // jpeg_write_scanlines advances next_scanline, which ends the loop; the single row buffer
        // is refilled for each line.
        while (ci.next_scanline < ci.image_height) {
            const int y = int(ci.next_scanline);
            for (int x = 0; x < S.Width; ++x)
                for (int c = 0; c < S.Components; ++c)
                    row[size_t(x * S.Components + c)] = S.Sample(x, y, c);
            JSAMPROW p = row.data();
            jpeg_write_scanlines(&ci, &p, 1);
        }
        jpeg_finish_compress(&ci);
    });
    // The bytes are copied before free releases the buffer that jpeg_mem_dest allocated with
    // malloc and left to the caller.
    QByteArray result = ok ? QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize)) : QByteArray();
    jpeg_destroy_compress(&ci);
    free(out);
    if (!ok)
        throw std::runtime_error("jpeg encode failed");
    return result;
}

QImage DecodeJpegReference(const QByteArray& Jpeg, int ScaleDenom)
{
    jpeg_decompress_struct ci {};
    JpegFail err {};
    ci.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JpegFailExit;
    bool cmyk = false;
    const bool header = UnderJpegErrors(err, [&] {
        jpeg_create_decompress(&ci);
        jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(Jpeg.constData()), (unsigned long)Jpeg.size());
        jpeg_read_header(&ci, TRUE);
        cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
        // Blue-green-red rows fit Format_BGR888 directly. libjpeg turns YCCK into CMYK but not
        // CMYK into RGB, so four-component files stay CMYK, and the RGB32 image is then merely a
        // holder of 4 bytes a pixel.
        ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
        ci.scale_num = 1;
        // jpeg_start_decompress works out the output size from this scale: a 32 x 24 picture with
        // a denominator of 8 comes out as 4 x 3.
        ci.scale_denom = unsigned(ScaleDenom);
        jpeg_start_decompress(&ci);
    });
    // The image is made outside the error manager's reach: a longjmp must not skip its destructor.
    QImage image;
    if (header)
        image = QImage(int(ci.output_width), int(ci.output_height), cmyk ? QImage::Format_RGB32 : QImage::Format_BGR888);
    const bool ok = header && UnderJpegErrors(err, [&] {
        while (ci.output_scanline < ci.output_height) {
            // Rows are fetched through scanLine because QImage pads each to 4 bytes; libjpeg
            // writes only the pixels.
            JSAMPROW p = image.scanLine(int(ci.output_scanline));
            jpeg_read_scanlines(&ci, &p, 1);
        }
        jpeg_finish_decompress(&ci);
    });
    jpeg_destroy_decompress(&ci);
    // A failed decode answers a null image, whereas EncodeJpeg throws.
    return ok ? image : QImage();
}

namespace {

// A libpng error handler must not return; this jumps to the setjmp in EncodePng.
void PngFail(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PngAppend(png_structp Png, png_bytep Data, size_t Length)
{
    static_cast<QByteArray*>(png_get_io_ptr(Png))->append(reinterpret_cast<const char*>(Data), qsizetype(Length));
}
// With a null flush function libpng would install its own, which treats the io pointer as a FILE,
// while here it is a QByteArray.
void PngNoFlush(png_structp) {}

// Samples per pixel by PNG colour type: RGB has 3, grey with alpha 2, RGB with alpha 4; grey and
// palette pixels have one.
int ChannelsOf(int ColorType)
{
    switch (ColorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

} // namespace

namespace {

// These vectors belong to EncodePng's frame, because a jump out of WritePngBody would skip their
// destructors.
struct PngBuffers {
    std::vector<quint8> Row;
    std::vector<png_color> Palette;
    std::vector<png_text> Texts;
};

// Runs under EncodePng's setjmp; holds nothing that needs destroying.
void WritePngBody(png_structp png, png_infop info, const PngSpec& S, QByteArray& out, PngBuffers& B)
{
    const int channels = ChannelsOf(S.ColorType);
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_IHDR(png, info, png_uint_32(S.Width), png_uint_32(S.Height), S.BitDepth, S.ColorType,
        S.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!B.Palette.empty())
        png_set_PLTE(png, info, B.Palette.data(), int(B.Palette.size()));
    if (!S.PaletteAlpha.empty())
        png_set_tRNS(png, info, S.PaletteAlpha.data(), int(S.PaletteAlpha.size()), nullptr);
    if (S.TransparentGrey >= 0) {
        png_color_16 grey {};
        grey.gray = png_uint_16(S.TransparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (S.Phys)
        png_set_pHYs(png, info, S.PpmX, S.PpmY, PNG_RESOLUTION_METER);
    if (!B.Texts.empty())
        png_set_text(png, info, B.Texts.data(), int(B.Texts.size()));
    // Writes the header chunks set so far, so palette, transparency and resolution must be in
    // place before it.
    png_write_info(png, info);
    // Answers 7 for Adam7 and 1 otherwise. Every pass is handed all full rows, and libpng picks
    // the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < S.Height; ++y) {
            // Samples below 8 bits are ORed into the row, so bits of the row before must be
            // cleared first.
            std::fill(B.Row.begin(), B.Row.end(), 0);
            for (int x = 0; x < S.Width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const quint32 v = S.Sample(x, y, c);
                    const size_t sample = size_t(x) * channels + c;
                    if (S.BitDepth == 16) {
                        // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
                        B.Row[sample * 2] = quint8(v >> 8);
                        B.Row[sample * 2 + 1] = quint8(v);
                    } else if (S.BitDepth == 8) {
                        B.Row[sample] = quint8(v);
                    } else {
                        // Small samples fill a byte from its high end. At 2 bits, sample 1 starts
                        // at bit 2 and is shifted left by 8 - 2 - 2 = 4. A value wider than the
                        // bit depth would spill into its neighbours.
                        const size_t bit = sample * S.BitDepth;
                        B.Row[bit / 8] |= quint8(v << (8 - S.BitDepth - bit % 8));
                    }
                }
            png_write_row(png, B.Row.data());
        }
    png_write_end(png, info);
}

} // namespace

QByteArray EncodePng(const PngSpec& S)
{
    QByteArray out;
    PngBuffers b;
    // Rounds up to whole bytes: 9 one-bit pixels need (9 + 7) / 8 = 2.
    b.Row.resize((size_t(S.Width) * ChannelsOf(S.ColorType) * S.BitDepth + 7) / 8);
    for (quint32 c : S.Palette)
        b.Palette.push_back(png_color { png_byte(c >> 16), png_byte(c >> 8), png_byte(c) });
    for (const auto& [key, text] : S.Texts) {
        png_text t {};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        // png_text wants non-const pointers. They point into S.Texts, which outlives the writing.
        t.key = const_cast<char*>(key.constData());
        t.text = const_cast<char*>(text.constData());
        t.text_length = size_t(text.size());
        b.Texts.push_back(t);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encode failed");
    }
    WritePngBody(png, info, S, out, b);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::pair<QByteArray, QByteArray>> PngChunks(const QByteArray& Png)
{
    std::vector<std::pair<QByteArray, QByteArray>> chunks;
    // Skips the 8-byte signature. Each chunk costs 12 bytes besides its data: length, type and
    // checksum, so a 13-byte IHDR moves the position from 8 to 33. The checksum is not verified.
    qsizetype pos = 8;
    while (pos + 12 <= Png.size()) {
        const auto* p = reinterpret_cast<const quint8*>(Png.constData() + pos);
        const qsizetype len = qsizetype((quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        // A chunk reaching past the end stops the walk; the complete chunks before it are still
        // answered.
        if (pos + 12 + len > Png.size())
            break;
        chunks.emplace_back(Png.mid(pos + 4, 4), Png.mid(pos + 8, len));
        pos += 12 + len;
    }
    return chunks;
}

std::unique_ptr<ReadResult> RunReader(const QByteArray& Bytes, const ReaderCall& Reader,
    const std::function<void(TIOParamsVals&)>& Prepare)
{
    auto r = std::make_unique<ReadResult>();
    // Calling an empty std::function would throw, so the default argument is skipped.
    if (Prepare)
        Prepare(r->Params());
    QByteArray data = Bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TProgressRec progress;
    // The reader reports an abort through this pointer, so the flag lands in the result that the
    // test examines.
    progress.Aborting = &r->Aborted;
    try {
        Reader(buffer, r->Bitmap, r->Params(), r->Alpha, progress);
    } catch (const std::exception&) {
        r->Threw = true;
    }
    return r;
}

std::vector<quint32> Pixels(const TVLBitmap& Bitmap)
{
    std::vector<quint32> out;
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x) {
            const TColor c = Bitmap.Pixel(x, y);
            // TColor keeps red in its lowest byte, so red and blue change places: 0x0A141E becomes
            // 0x1E140A. The top byte is dropped.
            out.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    return out;
}

std::vector<quint32> Pixels(const QImage& Image)
{
    std::vector<quint32> out;
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            out.push_back(rgb.pixel(x, y) & 0xFFFFFF);
    return out;
}

} // namespace readertest
