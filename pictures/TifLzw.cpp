#include "pictures/TifLzw.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int ClearCode = 256, EndCode = 257, TableSize = 4096;
// The single bytes sit at the buffer's front, so every code is a string in the buffer.
constexpr qint64 Literals = 256;
// A string is at most this long (a table of 4096 entries grows it by one byte an entry).
constexpr qint64 MaxString = TableSize;
// Strings are copied in blocks of 16 bytes, reading and writing up to 15 bytes beyond them.
constexpr qint64 Block = 16;

constexpr quint64 Entry(qint64 Offset, qint64 Length) { return (quint64(Offset) << 16) | quint64(Length); }

quint64 BigEndian64(const quint8* P)
{
    quint64 v;
    std::memcpy(&v, P, sizeof v);
    return qFromBigEndian(v);
}

// Length bytes from Source to Destination in blocks: each block is read before it is written,
// and Source + Length <= Destination, so the bytes that count never overlap their copy.
inline void CopyString(quint8* Destination, const quint8* Source, qint64 Length)
{
    quint8 block[Block];
    qint64 i = 0;
    do {
        std::memcpy(block, Source + i, Block);
        std::memcpy(Destination + i, block, Block);
        i += Block;
    } while (i < Length);
}

} // namespace

TTiffLzw::TTiffLzw(qint64 RowLength)
    : FRowLength(qMax<qint64>(RowLength, 0)),
      // Zeroed, so the blocks copied beyond a string never read unset bytes.
      FCapacity(Literals + 4 * (FRowLength + MaxString + Block)), FOut(std::make_unique<quint8[]>(size_t(FCapacity))),
      FTable(std::make_unique_for_overwrite<quint64[]>(TableSize))
{
    for (int c = 0; c < 256; ++c) {
        FOut[size_t(c)] = quint8(c);
        FTable[size_t(c)] = Entry(c, 1);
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
    FLast = 0;
    FEnded = false;
    FCleared = false;
    FError = false;
    FEnd = FRowStart = Literals;
    FRowTaken = false;
}

void TTiffLzw::MakeRoom()
{
    const qint64 need = FRowLength + MaxString + Block;
    if (FCapacity - FRowStart >= need)
        return;
    // The table's strings lie in order from its first entry on; the previous string, which
    // the next entry starts with, lies behind them all.
    qint64 keep = FRowStart;
    if (FCount > 258)
        keep = qMin(keep, qint64(FTable[258] >> 16));
    else if (FLast != 0)
        keep = qMin(keep, qint64(FLast >> 16));
    const qint64 shift = keep - Literals;
    if (shift > 0) {
        std::memmove(FOut.get() + Literals, FOut.get() + keep, size_t(FEnd - keep));
        for (int c = 258; c < FCount; ++c)
            FTable[size_t(c)] -= quint64(shift) << 16;
        if (FLast != 0)
            FLast -= quint64(shift) << 16;
        FEnd -= shift;
        FRowStart -= shift;
    }
    // Doubling whenever less than half is free keeps the moves few: each frees half or more.
    if (FCapacity - FEnd < qMax(need, FCapacity / 2)) {
        const qint64 capacity = qMax(2 * FCapacity, FRowStart + need);
        auto grown = std::make_unique<quint8[]>(size_t(capacity));
        std::memcpy(grown.get(), FOut.get(), size_t(FEnd));
        FOut = std::move(grown);
        FCapacity = capacity;
    }
}

const quint8* TTiffLzw::DecodeTiffLzwRow()
{
    if (FError)
        return nullptr;
    if (FRowTaken)
        FRowStart += FRowLength;
    FRowTaken = true;
    MakeRoom();
    // The state lives in locals while the row is decoded.
    const quint8* const input = FInput;
    const qint64 size = FSize;
    qint64 pos = FPos, end = FEnd;
    quint64 buffer = FBitBuffer;
    int bits = FBitCount, codeSize = FCodeSize, count = FCount;
    quint64 last = FLast;
    bool ended = FEnded, cleared = FCleared;
    quint8* const out = FOut.get();
    quint64* const table = FTable.get();
    const qint64 rowEnd = FRowStart + FRowLength;
    // The next code, or -1 at the end of the data.
    const auto next = [&]() -> int {
        if (pos + 8 <= size) {
            // Whole bytes up to at least 56 bits; the part of a byte taken twice is the same.
            buffer |= BigEndian64(input + pos) >> bits;
            pos += (63 - bits) >> 3;
            bits |= 56;
        } else {
            while (bits < codeSize) {
                if (pos >= size)
                    return -1;
                buffer |= quint64(input[pos++]) << (56 - bits);
                bits += 8;
            }
        }
        const int code = int(buffer >> (64 - codeSize));
        buffer <<= codeSize;
        bits -= codeSize;
        return code;
    };
    bool failed = false;
    while (end < rowEnd && !ended) {
        int code = next();
        if (code < 0 || code == EndCode) {
            ended = true;
            break;
        }
        if (code == ClearCode || last == 0) {
            // After a clear code, and in data that does not start with one, the next code is a
            // byte of its own.
            if (code == ClearCode && !cleared) {
                count = 258;
                codeSize = 9;
                last = 0;
                cleared = true;
                continue;
            }
            if (code > 255) {
                failed = true;
                break;
            }
            last = Entry(end, 1);
            out[end++] = quint8(code);
            cleared = false;
            continue;
        }
        if (code > count || count >= TableSize) {
            failed = true;
            break;
        }
        // The new entry: the previous string and the byte written after it, the first byte of
        // this string (for the code being defined, the previous string's own first byte).
        const qint64 start = end;
        const quint64 string = code == count ? last : table[code];
        const qint64 length = qint64(string & 0xFFFF);
        CopyString(out + end, out + (string >> 16), length);
        end += length;
        if (code == count)
            out[end++] = out[start];
        table[count++] = last + 1;
        last = Entry(start, end - start);
        if (count == 511)
            codeSize = 10;
        else if (count == 1023)
            codeSize = 11;
        else if (count == 2047)
            codeSize = 12;
    }
    if (ended && end < rowEnd) {
        std::memset(out + end, 0, size_t(rowEnd - end));
        end = rowEnd;
    }
    FPos = pos;
    FBitBuffer = buffer;
    FBitCount = bits;
    FCodeSize = codeSize;
    FCount = count;
    FLast = last;
    FEnded = ended;
    FCleared = cleared;
    FEnd = end;
    if (failed) {
        FError = true;
        return nullptr;
    }
    return out + FRowStart;
}
