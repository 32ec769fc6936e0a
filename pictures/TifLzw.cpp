#include "pictures/TifLzw.h"

#include <cstring>

namespace {

constexpr int ClearCode = 256, EndCode = 257, TableSize = 4096;

} // namespace

TTiffLzw::TTiffLzw(qint64 RowLength)
    : FRowLength(qMax<qint64>(RowLength, 0)),
      FOut(std::make_unique_for_overwrite<quint8[]>(size_t(FRowLength + TableSize))),
      FPrefix(std::make_unique_for_overwrite<quint16[]>(TableSize)),
      FLength(std::make_unique_for_overwrite<quint16[]>(TableSize)),
      FSuffix(std::make_unique_for_overwrite<quint8[]>(TableSize)), FFirst(std::make_unique_for_overwrite<quint8[]>(TableSize))
{
    for (int c = 0; c < 256; ++c) {
        FSuffix[size_t(c)] = FFirst[size_t(c)] = quint8(c);
        FLength[size_t(c)] = 1;
    }
}

void TTiffLzw::Start(const quint8* Input, qint64 Size)
{
    FInput = Input;
    FSize = qMax<qint64>(Size, 0);
    FPos = 0;
    FBitBuffer = 0;
    FBitCount = 0;
    FCodeSize = 9;
    FCount = 258;
    FPrevious = -1;
    FEnded = false;
    FError = false;
    FPending = 0;
    FRowTaken = false;
}

quint8* TTiffLzw::DecodeTiffLzwRow()
{
    if (FError)
        return nullptr;
    if (FRowTaken) {
        // Bytes decoded beyond the last row move to the front.
        FPending -= FRowLength;
        std::memmove(FOut.get(), FOut.get() + FRowLength, size_t(FPending));
    }
    // The state lives in locals while the row is decoded.
    const quint8* const input = FInput;
    const qint64 size = FSize;
    qint64 pos = FPos, pending = FPending;
    quint64 buffer = FBitBuffer;
    int bits = FBitCount, codeSize = FCodeSize, count = FCount, previous = FPrevious;
    bool ended = FEnded;
    quint8* const out = FOut.get();
    quint16* const prefix = FPrefix.get();
    quint16* const length = FLength.get();
    quint8* const suffix = FSuffix.get();
    quint8* const first = FFirst.get();
    // The next code, or -1 at the end of the data.
    const auto next = [&]() -> int {
        if (bits < codeSize) {
            if (pos + 4 <= size) {
                // Four bytes at once: at most 11 bits wait in the buffer.
                buffer = (buffer << 32) | (quint64(input[pos]) << 24) | (quint64(input[pos + 1]) << 16)
                    | (quint64(input[pos + 2]) << 8) | input[pos + 3];
                pos += 4;
                bits += 32;
            } else {
                while (bits < codeSize) {
                    if (pos >= size)
                        return -1;
                    buffer = (buffer << 8) | input[pos++];
                    bits += 8;
                }
            }
        }
        bits -= codeSize;
        return int((buffer >> bits) & ((1u << codeSize) - 1));
    };
    // Appends the string of Code (walked back from its last byte).
    const auto put = [&](int Code) {
        if (Code < 256) {
            out[pending++] = quint8(Code);
            return;
        }
        const qint64 n = length[Code];
        quint8* p = out + pending + n;
        while (Code >= 256) {
            *--p = suffix[Code];
            Code = prefix[Code];
        }
        *--p = quint8(Code);
        pending += n;
    };
    bool failed = false;
    while (pending < FRowLength && !ended) {
        int code = next();
        if (code < 0 || code == EndCode) {
            ended = true;
            break;
        }
        if (code == ClearCode) {
            count = 258;
            codeSize = 9;
            code = next();
            if (code < 0 || code == EndCode) {
                ended = true;
                break;
            }
            if (code > 255) {
                failed = true;
                break;
            }
            put(code);
            previous = code;
            continue;
        }
        if (previous < 0) {
            // Data that does not start with a clear code: its first code stands alone.
            if (code > 255) {
                failed = true;
                break;
            }
            put(code);
            previous = code;
            continue;
        }
        if (code > count || count >= TableSize) {
            failed = true;
            break;
        }
        // The new entry: the previous string and the first byte of this one (of itself for
        // the code that is being defined).
        prefix[count] = quint16(previous);
        suffix[count] = first[code == count ? previous : code];
        first[count] = first[previous];
        length[count] = quint16(length[previous] + 1);
        ++count;
        put(code);
        previous = code;
        if (count == 511)
            codeSize = 10;
        else if (count == 1023)
            codeSize = 11;
        else if (count == 2047)
            codeSize = 12;
    }
    FPos = pos;
    FBitBuffer = buffer;
    FBitCount = bits;
    FCodeSize = codeSize;
    FCount = count;
    FPrevious = previous;
    FEnded = ended;
    FPending = pending;
    if (failed) {
        FError = true;
        return nullptr;
    }
    if (FPending < FRowLength) {
        std::memset(FOut.get() + FPending, 0, size_t(FRowLength - FPending));
        FPending = FRowLength;
    }
    FRowTaken = true;
    return FOut.get();
}
