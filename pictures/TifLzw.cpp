#include "pictures/TifLzw.h"

#include <cstring>

namespace {

constexpr int ClearCode = 256, EndCode = 257, TableSize = 4096;

} // namespace

TTiffLzw::TTiffLzw(const quint8* Input, qint64 Size, qint64 RowLength)
    : FInput(Input), FSize(qMax<qint64>(Size, 0)), FRowLength(qMax<qint64>(RowLength, 0)),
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

bool TTiffLzw::NextCode(int& Code)
{
    while (FBitCount < FCodeSize) {
        if (FPos >= FSize)
            return false;
        FBitBuffer = (FBitBuffer << 8) | FInput[FPos++];
        FBitCount += 8;
    }
    FBitCount -= FCodeSize;
    Code = int((FBitBuffer >> FBitCount) & ((1u << FCodeSize) - 1));
    return true;
}

// Appends the string of Code (walked back from its last byte).
void TTiffLzw::Put(int Code)
{
    const qint64 n = FLength[size_t(Code)];
    quint8* out = FOut.get() + FPending;
    for (qint64 i = n - 1; i >= 0; --i) {
        out[i] = FSuffix[size_t(Code)];
        Code = FPrefix[size_t(Code)];
    }
    FPending += n;
}

const quint8* TTiffLzw::DecodeTiffLzwRow()
{
    if (FError)
        return nullptr;
    if (FRowTaken) {
        // Bytes decoded beyond the last row move to the front.
        FPending -= FRowLength;
        std::memmove(FOut.get(), FOut.get() + FRowLength, size_t(FPending));
    }
    int code = 0;
    while (FPending < FRowLength && !FEnded) {
        if (!NextCode(code) || code == EndCode) {
            FEnded = true;
            break;
        }
        if (code == ClearCode) {
            FCount = 258;
            FCodeSize = 9;
            if (!NextCode(code) || code == EndCode) {
                FEnded = true;
                break;
            }
            if (code > 255) {
                FError = true;
                return nullptr;
            }
            Put(code);
            FPrevious = code;
            continue;
        }
        if (FPrevious < 0) {
            // Data that does not start with a clear code: its first code stands alone.
            if (code > 255) {
                FError = true;
                return nullptr;
            }
            Put(code);
            FPrevious = code;
            continue;
        }
        if (code > FCount || FCount >= TableSize) {
            FError = true;
            return nullptr;
        }
        // The new entry: the previous string and the first byte of this one (of itself for
        // the code that is being defined).
        const quint8 first = FFirst[size_t(code == FCount ? FPrevious : code)];
        FPrefix[size_t(FCount)] = quint16(FPrevious);
        FSuffix[size_t(FCount)] = first;
        FFirst[size_t(FCount)] = FFirst[size_t(FPrevious)];
        FLength[size_t(FCount)] = quint16(FLength[size_t(FPrevious)] + 1);
        ++FCount;
        Put(code);
        FPrevious = code;
        if (FCount == 511)
            FCodeSize = 10;
        else if (FCount == 1023)
            FCodeSize = 11;
        else if (FCount == 2047)
            FCodeSize = 12;
    }
    if (FPending < FRowLength) {
        std::memset(FOut.get() + FPending, 0, size_t(FRowLength - FPending));
        FPending = FRowLength;
    }
    FRowTaken = true;
    return FOut.get();
}
