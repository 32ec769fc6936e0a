#include "pictures/VL_Jpeg.h"

#include "pictures/VL_Bmp.h"
#include "platform/JpegLibrary.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// libjpeg reports fatal errors by calling error_exit, which must not return. Ours longjmps back
// to JpegStep. Every frame between JpegStep's setjmp and the library holds only plain data (no
// C++ object with a destructor), and no exception is ever thrown across the library.

namespace {

constexpr size_t JpegBlockSize = 4096;
// Decoded bytes per input byte a JPEG can reach: two bits a block per component in a flat
// baseline picture give about 500; progressive end-of-band runs go further.
constexpr qint64 JpegExpansion = 1024;

struct TJpegContext {
    const TJpegLibrary* Lib = nullptr;
    jpeg_decompress_struct Info {};
    struct {
        jpeg_error_mgr Pub;
        bool* Aborting;
        jmp_buf Jump;
    } Err {};
    jpeg_source_mgr Source {};
    QIODevice* Stream = nullptr;
    JOCTET Buffer[JpegBlockSize] {};
    // What the steps work on.
    TIOParamsVals* Params = nullptr;
    bool InfoOnly = false;
    QSize DrawnSize;
    bool Cmyk = false;
    qint64 MemoryLimit = 0;
    // The stream ended and the source stands in an end-of-image marker; the output row the
    // decoder was at then.
    bool Truncated = false;
    JDIMENSION TruncatedAt = 0;
    TVLBitmap* Bitmap = nullptr;
    quint8* CmykRow = nullptr;
};

TJpegContext& ContextOf(j_common_ptr Info) { return *static_cast<TJpegContext*>(Info->client_data); }

void JpegErrorExit(j_common_ptr Info)
{
    TJpegContext& c = ContextOf(Info);
    if (c.Err.Aborting)
        *c.Err.Aborting = true;
    longjmp(c.Err.Jump, 1);
}

void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char*) {}

void JpegResetErrorMgr(j_common_ptr Info)
{
    Info->err->num_warnings = 0;
    Info->err->msg_code = 0;
}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillInputBuffer(j_decompress_ptr Info)
{
    TJpegContext& c = ContextOf(reinterpret_cast<j_common_ptr>(Info));
    qint64 n = -1;
    bool failed = false;
    try {
        n = c.Stream->read(reinterpret_cast<char*>(c.Buffer), JpegBlockSize);
    } catch (...) {
        failed = true;
    }
    if (failed)
        ERREXIT(Info, JERR_FILE_READ);
    if (n <= 0) {
        // The stream ended: finish the picture with an end-of-image marker.
        WARNMS(Info, JWRN_JPEG_EOF);
        if (!c.Truncated)
            c.TruncatedAt = Info->output_scanline;
        c.Truncated = true;
        c.Buffer[0] = 0xFF;
        c.Buffer[1] = JPEG_EOI;
        n = 2;
    }
    c.Source.next_input_byte = c.Buffer;
    c.Source.bytes_in_buffer = size_t(n);
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr Info, long Count)
{
    jpeg_source_mgr& src = *Info->src;
    while (Count > long(src.bytes_in_buffer)) {
        Count -= long(src.bytes_in_buffer);
        JpegFillInputBuffer(Info);
    }
    if (Count > 0) {
        src.next_input_byte += Count;
        src.bytes_in_buffer -= size_t(Count);
    }
}

// Runs Step under the error manager; false when the library gave up.
bool JpegStep(TJpegContext& c, void (*Step)(TJpegContext&))
{
    if (setjmp(c.Err.Jump))
        return false;
    Step(c);
    return true;
}

void CreateAndReadHeader(TJpegContext& c)
{
    c.Lib->jpeg_CreateDecompress(&c.Info, JPEG_LIB_VERSION, sizeof(c.Info));
    c.Info.client_data = &c;
    c.Source.init_source = JpegInitSource;
    c.Source.fill_input_buffer = JpegFillInputBuffer;
    c.Source.skip_input_data = JpegSkipInputData;
    c.Source.resync_to_restart = c.Lib->jpeg_resync_to_restart;
    c.Source.term_source = JpegTermSource;
    c.Info.src = &c.Source;
    // Whole-picture coefficient buffers (progressive files) beyond this fail instead of growing.
    c.Info.mem->max_memory_to_use = long(c.MemoryLimit);
    c.Lib->jpeg_read_header(&c.Info, TRUE);

    TIOParamsVals& p = *c.Params;
    jpeg_decompress_struct& ci = c.Info;
    switch (ci.jpeg_color_space) {
    case JCS_GRAYSCALE: p.JPEG_ColorSpace = ioJPEG_GRAYLEV; ci.out_color_space = JCS_EXT_BGR; break;
    case JCS_RGB: p.JPEG_ColorSpace = ioJPEG_RGB; ci.out_color_space = JCS_EXT_BGR; break;
    case JCS_YCbCr: p.JPEG_ColorSpace = ioJPEG_YCbCr; ci.out_color_space = JCS_EXT_BGR; break;
    case JCS_CMYK: p.JPEG_ColorSpace = ioJPEG_CMYK; ci.out_color_space = JCS_CMYK; break;
    case JCS_YCCK: p.JPEG_ColorSpace = ioJPEG_YCbCrK; ci.out_color_space = JCS_CMYK; break;
    default: break;
    }
    c.Cmyk = ci.out_color_space == JCS_CMYK;
    switch (p.JPEG_DCTMethod) {
    case ioJPEG_ISLOW: ci.dct_method = JDCT_ISLOW; break;
    case ioJPEG_IFAST: ci.dct_method = JDCT_IFAST; break;
    case ioJPEG_FLOAT: ci.dct_method = JDCT_FLOAT; break;
    }
    if (ci.density_unit == 0 || ci.density_unit == 1) {
        p.DpiX = ci.X_density;
        p.DpiY = ci.Y_density;
    } else if (ci.density_unit == 2) {
        p.DpiX = qint32(ci.X_density * 2.54);
        p.DpiY = qint32(ci.Y_density * 2.54);
    }
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    p.JPEG_Progressive = c.Lib->jpeg_has_multiple_scans(&ci);

    ci.scale_num = 1;
    switch (p.JPEG_Scale) {
    case ioJPEG_FULLSIZE: ci.scale_denom = 1; break;
    case ioJPEG_HALF: ci.scale_denom = 2; break;
    case ioJPEG_QUARTER: ci.scale_denom = 4; break;
    case ioJPEG_EIGHTH: ci.scale_denom = 8; break;
    case ioJPEG_AUTOCALC: {
        const qint64 wanted = qint64(p.Width) * p.Height;
        int best = 0;
        if (wanted != 0) {
            qint64 bestDiff = -1;
            for (int n = 0; n <= 3; ++n) {
                const qint64 area = qint64(ci.image_width >> n) * (ci.image_height >> n);
                const qint64 diff = std::abs(area - wanted);
                if (bestDiff < 0 || diff < bestDiff) {
                    bestDiff = diff;
                    best = n;
                }
            }
        }
        ci.scale_denom = 1u << best;
        break;
    }
    }
    if (p.JPEG_Scale == ioJPEG_FULLSIZE && c.DrawnSize.width() > 0 && c.DrawnSize.height() > 0) {
        // Output sizes round up: width / d covers the drawn width while ceil(width / d) >= it.
        for (const auto& [denom, scale] : { std::pair { 8u, ioJPEG_EIGHTH }, std::pair { 4u, ioJPEG_QUARTER }, std::pair { 2u, ioJPEG_HALF } }) {
            if ((ci.image_width + denom - 1) / denom >= JDIMENSION(c.DrawnSize.width())
                && (ci.image_height + denom - 1) / denom >= JDIMENSION(c.DrawnSize.height())) {
                ci.scale_denom = denom;
                p.JPEG_Scale = scale;
                break;
            }
        }
    }
    // The output size without decoding anything: what the budget and a header probe need.
    c.Lib->jpeg_calc_output_dimensions(&ci);
    p.Width = qint32(ci.output_width);
    p.Height = qint32(ci.output_height);
}

void StartDecompress(TJpegContext& c) { c.Lib->jpeg_start_decompress(&c.Info); }

// A single-scan file that ended early: rows past the block row the data ran out in would be
// invented by the decoder. A file of several scans has them all in before its first row, and
// its rows come from what arrived.
bool PastTheData(TJpegContext& c)
{
    jpeg_decompress_struct& ci = c.Info;
    return c.Truncated && !c.Lib->jpeg_has_multiple_scans(&ci)
        && ci.output_scanline >= c.TruncatedAt + JDIMENSION(ci.max_v_samp_factor * DCTSIZE);
}

void ReadRows(TJpegContext& c)
{
    jpeg_decompress_struct& ci = c.Info;
    TVLBitmap& bitmap = *c.Bitmap;
    const JDIMENSION height = ci.output_height, width = ci.output_width;
    const qint64 stride = bitmap.BytesPerLine();
    // Rows lie one stride apart, so a whole row group can be handed over at once.
    const int group = (stride < 1 || stride % 4 != 0 || c.Cmyk) ? 1 : std::max(1, ci.rec_outbuf_height);
    JSAMPROW rows[16];
    while (ci.output_scanline < height) {
        const JDIMENSION y = ci.output_scanline;
        JDIMENSION read;
        if (c.Cmyk) {
            rows[0] = c.CmykRow;
            read = c.Lib->jpeg_read_scanlines(&ci, rows, 1);
            if (read == 1) {
                uchar* dst = bitmap.ScanLine(qint32(y));
                const quint8* src = c.CmykRow;
                for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 3) {
                    const TRGB px = ConvertCmykPixel(src[0], src[1], src[2], src[3]);
                    dst[0] = px.b;
                    dst[1] = px.g;
                    dst[2] = px.r;
                }
            }
        } else {
            const int n = std::min<int>({group, int(height - y), 16});
            for (int k = 0; k < n; ++k)
                rows[k] = bitmap.ScanLine(qint32(y + k));
            read = c.Lib->jpeg_read_scanlines(&ci, rows, JDIMENSION(n));
        }
        if (read == 0 || *c.Err.Aborting || PastTheData(c))
            return;
    }
}

void FinishDecompress(TJpegContext& c) { c.Lib->jpeg_finish_decompress(&c.Info); }

} // namespace

bool IsJpegStream(QIODevice& Stream)
{
    const qint64 start = Stream.pos();
    quint8 b[3];
    const bool result = Stream.read(reinterpret_cast<char*>(b), 3) == 3 && b[0] == 0xFF && b[1] == 0xD8
        && b[2] == 0xFF;
    Stream.seek(start);
    return result;
}

TRGB ConvertCmykPixel(quint8 C, quint8 M, quint8 Y, quint8 K)
{
    return TRGB { quint8(Y * K / 255), quint8(M * K / 255), quint8(C * K / 255) };
}

void DecodeJpegFromStream(QIODevice& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
    bool InfoOnly, TProgressRec& Progress, QSize DrawnSize)
{
    bool& aborting = *Progress.Aborting;
    if (!IsJpegStream(Stream)) {
        aborting = true;
        return;
    }
    QString error;
    const TJpegLibrary* library = JpegLibrary(error);
    if (!library) {
        // Told once: every later JPEG picture fails the same way.
        static const bool told = (qWarning("%s", qPrintable(error)), true);
        (void)told;
        aborting = true;
        return;
    }
    auto c = std::make_unique<TJpegContext>();
    c->Lib = library;
    c->Info.err = library->jpeg_std_error(&c->Err.Pub);
    c->Err.Pub.error_exit = JpegErrorExit;
    c->Err.Pub.emit_message = JpegEmitMessage;
    c->Err.Pub.output_message = JpegOutputMessage;
    c->Err.Pub.format_message = JpegFormatMessage;
    c->Err.Pub.reset_error_mgr = JpegResetErrorMgr;
    c->Err.Aborting = &aborting;
    c->Info.client_data = c.get();
    c->Stream = &Stream;
    c->Params = &Params;
    c->InfoOnly = InfoOnly;
    c->DrawnSize = DrawnSize;
    c->Bitmap = &Bitmap;
    const qint64 input = StreamBytesLeft(Stream);
    c->MemoryLimit = PictureFixedBudget + input * JpegExpansion;
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;

    struct Destroy {
        TJpegContext& c;
        // Safe on a decompressor that was never created: the record starts zeroed.
        ~Destroy() { c.Lib->jpeg_destroy_decompress(&c.Info); }
    } destroy { *c };

    if (!JpegStep(*c, CreateAndReadHeader) || aborting || InfoOnly)
        return;
    if (!PictureWithinBudget(c->Info.output_width, c->Info.output_height, 3, input, JpegExpansion)) {
        aborting = true;
        return;
    }
    if (!JpegStep(*c, StartDecompress) || aborting)
        return;

    const JDIMENSION width = c->Info.output_width, height = c->Info.output_height;
    AllocatePicture(Bitmap, width, height, pf24bit);
    std::vector<quint8> cmykRow(c->Cmyk ? size_t(width) * 4 : 0);
    c->CmykRow = cmykRow.data();
    JpegStep(*c, ReadRows);
    // Rows the decoder never reached stay black rather than undefined.
    for (JDIMENSION y = c->Info.output_scanline; y < height; ++y)
        std::memset(Bitmap.ScanLine(qint32(y)), 0, size_t(width) * 3);
    if (!aborting) {
        // An error while finishing does not mark the picture.
        c->Err.Aborting = nullptr;
        JpegStep(*c, FinishDecompress);
    }
}
