/*
 * Inflates zlib data from a source device on demand and offers the result as a read-only Qt device
 * whose positions count inflated bytes. Data flows from the source into one input buffer and
 * through zlib straight into the caller's memory, in Read, on which skipping and draining also
 * rest. The zlib state, the remembered source position and the two end flags are shared by the
 * methods, so calls must not overlap. The capitalised methods raise exceptions, while the Qt
 * overrides that can fail turn them into an error string and a failure value.
 */
#include "library/VL_Zlib.h"

#include <array>
#include <limits>

namespace {

constexpr qint64 InputBufferSize = 131072;
constexpr qint64 SkipBlockSize = 16384;
const char* const InvalidOperation = "Invalid ZStream operation!";

// zlib's texts for its negative results.
const char* ZlibErrorText(int result)
{
    switch (result) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "data error";
    }
}

// Passes zero and positive zlib results through, so callers must still tell Z_OK, Z_STREAM_END and
// Z_NEED_DICT apart.
int Check(int result)
{
    if (result < 0)
        throw EZDecompressionError(ZlibErrorText(result));
    return result;
}

} // namespace

// Source must already stand at the first compressed byte, because that position is where Restart
// returns to.
TZDecompressionStream::TZDecompressionStream(QIODevice* Source)
    : FStream(Source)
    , FStartPos(Source->pos())
    , FStreamPos(FStartPos)
    , FBuffer(new char[InputBufferSize])
{
    Check(inflateInit(&FZStream));
    // Unbuffered keeps QIODevice from reading ahead, which would push total_out, and so pos(),
    // past what the caller received.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TZDecompressionStream::~TZDecompressionStream()
{
    inflateEnd(&FZStream);
}

// Returns fewer bytes than asked when the compressed data or the source ends; corrupt data raises
// instead.
qint64 TZDecompressionStream::Read(char* Buffer, qint64 Count)
{
    if (Count <= 0)
        return 0;
    FZStream.next_out = reinterpret_cast<Bytef*>(Buffer);
    FZStream.avail_out = static_cast<uInt>(std::min<qint64>(Count, std::numeric_limits<uInt>::max()));
    const uInt room = FZStream.avail_out;
    // Other readers of the same source may have moved it.
    if (FStream->pos() != FStreamPos)
        FStream->seek(FStreamPos);

    while (FZStream.avail_out > 0 && !FStreamEnd) {
        if (FZStream.avail_in == 0) {
            const qint64 got = FStream->read(FBuffer.get(), InputBufferSize);
            if (got <= 0) {
                FSourceDry = true; // a truncated source ends reading early
                break;
            }
            FStreamPos = FStream->pos();
            FZStream.next_in = reinterpret_cast<Bytef*>(FBuffer.get());
            FZStream.avail_in = static_cast<uInt>(got);
            if (OnProgress)
                OnProgress(*this);
        }
        // Input and output room are both non-zero here, so inflate can progress and Z_BUF_ERROR is
        // not an ordinary outcome.
        const int result = Check(inflate(&FZStream, Z_NO_FLUSH));
        if (result == Z_NEED_DICT) // no dictionary can be given: it would never progress
            throw EZDecompressionError(ZlibErrorText(Z_DATA_ERROR));
        if (result == Z_STREAM_END) {
            FStreamEnd = true;
            // Leave the source right behind the compressed data.
            if (FZStream.avail_in > 0) {
                // The block read may reach past the compressed data: with the source at 1000 and
                // 100 bytes unused, it goes back to 900.
                FStream->seek(FStream->pos() - FZStream.avail_in);
                FStreamPos = FStream->pos();
                FZStream.avail_in = 0;
            }
        }
    }
    return room - FZStream.avail_out;
}

void TZDecompressionStream::Write(const char*, qint64)
{
    throw EZDecompressionError(InvalidOperation);
}

void TZDecompressionStream::Restart()
{
    Check(inflateReset(&FZStream));
    // inflateReset clears total_out but not the pending input, which belongs to the old source
    // position and would corrupt the new pass.
    FZStream.avail_in = 0;
    FStreamEnd = false;
    FSourceDry = false;
    FStream->seek(FStartPos);
    FStreamPos = FStartPos;
}

// Inflates and discards, as compressed data has no shortcut forward: 40000 bytes go as 16384,
// 16384 and 7232. A short read raises.
void TZDecompressionStream::Skip(qint64 Count)
{
    std::array<char, SkipBlockSize> scratch;
    while (Count > 0) {
        const qint64 block = std::min<qint64>(Count, SkipBlockSize);
        if (Read(scratch.data(), block) != block)
            throw EZLibError("Stream read error");
        Count -= block;
    }
}

// With 100 bytes delivered, Seek(150, soBeginning) skips 50, while offset 0 from the beginning
// inflates anew from the start.
qint64 TZDecompressionStream::Seek(qint64 Offset, TSeekOrigin Origin)
{
    const qint64 delivered = static_cast<qint64>(FZStream.total_out);
    if (Offset == 0 && Origin == soBeginning) {
        Restart();
    } else if ((Origin == soCurrent && Offset >= 0) || (Origin == soBeginning && Offset > delivered)) {
        Skip(Origin == soBeginning ? Offset - delivered : Offset);
    } else if (Origin == soEnd && Offset == 0) {
        std::array<char, SkipBlockSize> scratch;
        // Draining is the only way to learn the inflated length; total_out then holds it.
        while (Read(scratch.data(), SkipBlockSize) > 0) { }
    } else {
        throw EZDecompressionError(InvalidOperation);
    }
    return static_cast<qint64>(FZStream.total_out);
}

qint64 TZDecompressionStream::Size()
{
    const qint64 position = Seek(0, soCurrent);
    const qint64 result = Seek(0, soEnd);
    Seek(position, soBeginning);
    return result;
}

qint64 TZDecompressionStream::pos() const
{
    return static_cast<qint64>(FZStream.total_out);
}

bool TZDecompressionStream::seek(qint64 pos)
{
    try {
        Seek(pos, soBeginning);
        return true;
    } catch (const EZLibError& e) {
        setErrorString(QString::fromLatin1(e.what()));
        return false;
    }
}

qint64 TZDecompressionStream::size() const
{
    // Asking for the size inflates to the end and back, as Size() does.
    auto* self = const_cast<TZDecompressionStream*>(this);
    try {
        return self->Size();
    } catch (const EZLibError& e) {
        self->setErrorString(QString::fromLatin1(e.what()));
        return -1;
    }
}

// May still be false after the last byte was delivered, since the end is noticed only when Read
// meets it; the next Read then returns 0.
bool TZDecompressionStream::atEnd() const
{
    return FStreamEnd || FSourceDry;
}

qint64 TZDecompressionStream::readData(char* data, qint64 maxSize)
{
    try {
        return Read(data, maxSize);
    } catch (const EZLibError& e) {
        setErrorString(QString::fromLatin1(e.what()));
        return -1;
    }
}

qint64 TZDecompressionStream::writeData(const char*, qint64)
{
    setErrorString(QString::fromLatin1(InvalidOperation));
    return -1;
}
