#include "pictures/VL_TiffCcitt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

struct Code {
    const char* Bits;
    qint16 Run;
};

// ITU-T T.4: the terminating codes of runs 0 to 63 and the make-up codes of each colour.
constexpr Code WhiteCodes[] = {
    { "00110101", 0 }, { "000111", 1 }, { "0111", 2 }, { "1000", 3 }, { "1011", 4 }, { "1100", 5 },
    { "1110", 6 }, { "1111", 7 }, { "10011", 8 }, { "10100", 9 }, { "00111", 10 }, { "01000", 11 },
    { "001000", 12 }, { "000011", 13 }, { "110100", 14 }, { "110101", 15 }, { "101010", 16 },
    { "101011", 17 }, { "0100111", 18 }, { "0001100", 19 }, { "0001000", 20 }, { "0010111", 21 },
    { "0000011", 22 }, { "0000100", 23 }, { "0101000", 24 }, { "0101011", 25 }, { "0010011", 26 },
    { "0100100", 27 }, { "0011000", 28 }, { "00000010", 29 }, { "00000011", 30 }, { "00011010", 31 },
    { "00011011", 32 }, { "00010010", 33 }, { "00010011", 34 }, { "00010100", 35 }, { "00010101", 36 },
    { "00010110", 37 }, { "00010111", 38 }, { "00101000", 39 }, { "00101001", 40 }, { "00101010", 41 },
    { "00101011", 42 }, { "00101100", 43 }, { "00101101", 44 }, { "00000100", 45 }, { "00000101", 46 },
    { "00001010", 47 }, { "00001011", 48 }, { "01010010", 49 }, { "01010011", 50 }, { "01010100", 51 },
    { "01010101", 52 }, { "00100100", 53 }, { "00100101", 54 }, { "01011000", 55 }, { "01011001", 56 },
    { "01011010", 57 }, { "01011011", 58 }, { "01001010", 59 }, { "01001011", 60 }, { "00110010", 61 },
    { "00110011", 62 }, { "00110100", 63 },
    { "11011", 64 }, { "10010", 128 }, { "010111", 192 }, { "0110111", 256 }, { "00110110", 320 },
    { "00110111", 384 }, { "01100100", 448 }, { "01100101", 512 }, { "01101000", 576 }, { "01100111", 640 },
    { "011001100", 704 }, { "011001101", 768 }, { "011010010", 832 }, { "011010011", 896 },
    { "011010100", 960 }, { "011010101", 1024 }, { "011010110", 1088 }, { "011010111", 1152 },
    { "011011000", 1216 }, { "011011001", 1280 }, { "011011010", 1344 }, { "011011011", 1408 },
    { "010011000", 1472 }, { "010011001", 1536 }, { "010011010", 1600 }, { "011000", 1664 },
    { "010011011", 1728 },
};

constexpr Code BlackCodes[] = {
    { "0000110111", 0 }, { "010", 1 }, { "11", 2 }, { "10", 3 }, { "011", 4 }, { "0011", 5 },
    { "0010", 6 }, { "00011", 7 }, { "000101", 8 }, { "000100", 9 }, { "0000100", 10 }, { "0000101", 11 },
    { "0000111", 12 }, { "00000100", 13 }, { "00000111", 14 }, { "000011000", 15 }, { "0000010111", 16 },
    { "0000011000", 17 }, { "0000001000", 18 }, { "00001100111", 19 }, { "00001101000", 20 },
    { "00001101100", 21 }, { "00000110111", 22 }, { "00000101000", 23 }, { "00000010111", 24 },
    { "00000011000", 25 }, { "000011001010", 26 }, { "000011001011", 27 }, { "000011001100", 28 },
    { "000011001101", 29 }, { "000001101000", 30 }, { "000001101001", 31 }, { "000001101010", 32 },
    { "000001101011", 33 }, { "000011010010", 34 }, { "000011010011", 35 }, { "000011010100", 36 },
    { "000011010101", 37 }, { "000011010110", 38 }, { "000011010111", 39 }, { "000001101100", 40 },
    { "000001101101", 41 }, { "000011011010", 42 }, { "000011011011", 43 }, { "000001010100", 44 },
    { "000001010101", 45 }, { "000001010110", 46 }, { "000001010111", 47 }, { "000001100100", 48 },
    { "000001100101", 49 }, { "000001010010", 50 }, { "000001010011", 51 }, { "000000100100", 52 },
    { "000000110111", 53 }, { "000000111000", 54 }, { "000000100111", 55 }, { "000000101000", 56 },
    { "000001011000", 57 }, { "000001011001", 58 }, { "000000101011", 59 }, { "000000101100", 60 },
    { "000001011010", 61 }, { "000001100110", 62 }, { "000001100111", 63 },
    { "0000001111", 64 }, { "000011001000", 128 }, { "000011001001", 192 }, { "000001011011", 256 },
    { "000000110011", 320 }, { "000000110100", 384 }, { "000000110101", 448 }, { "0000001101100", 512 },
    { "0000001101101", 576 }, { "0000001001010", 640 }, { "0000001001011", 704 }, { "0000001001100", 768 },
    { "0000001001101", 832 }, { "0000001110010", 896 }, { "0000001110011", 960 }, { "0000001110100", 1024 },
    { "0000001110101", 1088 }, { "0000001110110", 1152 }, { "0000001110111", 1216 },
    { "0000001010010", 1280 }, { "0000001010011", 1344 }, { "0000001010100", 1408 },
    { "0000001010101", 1472 }, { "0000001011010", 1536 }, { "0000001011011", 1600 },
    { "0000001100100", 1664 }, { "0000001100101", 1728 },
};

// The extended make-up codes both colours share.
constexpr Code SharedCodes[] = {
    { "00000001000", 1792 }, { "00000001100", 1856 }, { "00000001101", 1920 }, { "000000010010", 1984 },
    { "000000010011", 2048 }, { "000000010100", 2112 }, { "000000010101", 2176 }, { "000000010110", 2240 },
    { "000000010111", 2304 }, { "000000011100", 2368 }, { "000000011101", 2432 }, { "000000011110", 2496 },
    { "000000011111", 2560 },
};

constexpr int LookupBits = 13;
constexpr qint16 NoCode = -2;

struct Entry {
    qint16 Run = NoCode;
    quint8 Length = 0;
};
using Lookup = std::array<Entry, 1 << LookupBits>;

void Enter(Lookup& Table, const Code& C)
{
    const int length = int(std::strlen(C.Bits));
    int value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 1) | (C.Bits[i] == '1');
    const int first = value << (LookupBits - length), count = 1 << (LookupBits - length);
    for (int i = 0; i < count; ++i)
        Table[size_t(first + i)] = Entry { C.Run, quint8(length) };
}

// Every code of a colour by its first 13 bits.
Lookup MakeLookup(bool White)
{
    Lookup table;
    if (White)
        for (const Code& c : WhiteCodes)
            Enter(table, c);
    else
        for (const Code& c : BlackCodes)
            Enter(table, c);
    for (const Code& c : SharedCodes)
        Enter(table, c);
    return table;
}

const Lookup& LookupOf(bool White)
{
    static const Lookup white = MakeLookup(true), black = MakeLookup(false);
    return White ? white : black;
}

// The vertical mode codes by the first 7 bits: 1, 01x, 00001x, 000001x, the last bit saying
// right (1) or left (0); length 0 for the other codes.
struct VerticalCode {
    qint8 Length = 0, Offset = 0;
};

constexpr std::array<VerticalCode, 128> MakeVerticalCodes()
{
    std::array<VerticalCode, 128> codes {};
    for (int v = 0; v < 128; ++v) {
        const int zeros = v == 0 ? 7 : std::countl_zero(quint8(v)) - 1;
        constexpr qint8 lengths[] = { 1, 3, 0, 0, 6, 7 }, offsets[] = { 0, 1, 0, 0, 2, 3 };
        if (zeros > 5 || lengths[zeros] == 0)
            continue;
        const qint8 length = lengths[zeros];
        const bool right = (v >> (7 - length)) & 1;
        codes[size_t(v)] = { length, qint8(zeros == 0 || right ? offsets[zeros] : -offsets[zeros]) };
    }
    return codes;
}

constexpr std::array<VerticalCode, 128> VerticalCodes = MakeVerticalCodes();

// Leading zeros of 32 bits (32 for none set).
int Zeros(quint32 V) { return std::countl_zero(V); }

// An end-of-line code, with any fill zeros before it: at least 11 zeros, then a 1.
bool IsEndOfLine(quint32 Bits)
{
    const int z = Zeros(Bits);
    return z >= 11 && z < 32;
}

} // namespace

TFaxDecoder::TFaxDecoder(const quint8* Input, qint64 Size, qint32 Width, int FillOrder)
    : FWidth(std::max(Width, 0))
{
    // Eight zero bytes behind the data let Peek read a whole word anywhere in it.
    const size_t size = size_t(std::max<qint64>(Size, 0));
    FInput.assign(size + 8, 0);
    if (size > 0)
        std::memcpy(FInput.data(), Input, size);
    if (FillOrder == 2)
        for (size_t i = 0; i < size; ++i) {
            quint8 r = 0;
            for (int k = 0; k < 8; ++k)
                r = quint8((r << 1) | ((FInput[i] >> k) & 1));
            FInput[i] = r;
        }
    FReference = { FWidth, FWidth, FWidth };
    // A row changes colour at most once a pixel, or twice where a run has no pixels; the
    // decoding of a row stops at that many, and three ends follow: no row grows the buffers.
    FChangeLimit = 2 * size_t(FWidth) + 2;
    FReference.reserve(FChangeLimit + 6);
    FCurrent.reserve(FChangeLimit + 6);
}

// The bits from a position on, most significant first; at least the next 32 wait in a
// register, so most codes are read without a memory access.
class TFaxDecoder::Bits {
public:
    // Data holds Size bytes and eight zero bytes behind them.
    Bits(const quint8* Data, qint64 Size, qint64 Start)
        : FData(Data), FSize(Size), FNext(std::max<qint64>(Start, 0) >> 3)
    {
        Fill();
        Skip(int(std::max<qint64>(Start, 0) & 7));
    }
    // The next 32 bits; past the data only zeros.
    quint32 Peek() const { return quint32(FWindow >> 32); }
    // N: at most 32.
    void Skip(int N)
    {
        FWindow <<= N;
        FAvailable -= N;
        if (FAvailable < 32)
            Fill();
    }
    qint64 Position() const { return FNext * 8 - FAvailable; }
    bool Exhausted() const { return Position() >= FSize * 8; }

private:
    void Fill()
    {
        // Whole bytes up to at least 56 bits; the part of a byte taken twice is the same.
        // Past the data and its zero bytes nothing is loaded: only zeros would come.
        if (FNext <= FSize) {
            quint64 v;
            std::memcpy(&v, FData + FNext, 8);
            if constexpr (std::endian::native == std::endian::little)
                v = __builtin_bswap64(v);
            FWindow |= v >> FAvailable;
        }
        FNext += (63 - FAvailable) >> 3;
        FAvailable |= 56;
    }

    const quint8* FData;
    qint64 FSize;
    qint64 FNext;
    quint64 FWindow = 0;
    int FAvailable = 0;
};

// Inlined, so the bit window stays in registers.
Q_ALWAYS_INLINE qint32 TFaxDecoder::ReadRun(Bits& In, bool White)
{
    const Lookup& table = LookupOf(White);
    qint32 run = 0;
    for (;;) {
        if (In.Exhausted())
            return -1;
        const quint32 bits = In.Peek();
        const Entry e = table[bits >> (32 - LookupBits)];
        if (e.Run == NoCode)
            return -1;
        In.Skip(e.Length);
        run += e.Run;
        if (e.Run < 64)
            return run;
    }
}

Q_ALWAYS_INLINE void TFaxDecoder::ChangeAt(qint32 Pos)
{
    // A run of no pixels stays as two changes at one place: the coder of the next row counted
    // them when it chose its b1 and b2, and a scanner's coder writes such runs.
    Pos = std::clamp(Pos, FCurrent.empty() ? 0 : FCurrent.back(), FWidth);
    if (Pos < FWidth)
        FCurrent.push_back(Pos);
}

void TFaxDecoder::Rows1D(Bits& In)
{
    // End-of-line codes and fill at the start of the row are skipped.
    while (!In.Exhausted() && (IsEndOfLine(In.Peek()) || (Zeros(In.Peek()) >= 8 && Zeros(In.Peek()) <= 10)))
        In.Skip(Zeros(In.Peek()) + 1);
    qint32 a0 = 0;
    bool white = true;
    while (a0 < FWidth && FCurrent.size() <= FChangeLimit) {
        if (In.Exhausted() || IsEndOfLine(In.Peek()))
            break; // the rest keeps the current colour; the code starts the next row
        const qint32 run = ReadRun(In, white);
        if (run < 0) {
            In.Skip(1);
            break;
        }
        a0 = qint32(std::min<qint64>(qint64(a0) + run, FWidth));
        ChangeAt(a0);
        white = !white;
    }
}

qint64 TFaxDecoder::DecodeFaxRow1D(quint8* Row, qint64 StartBit)
{
    FCurrent.clear();
    Bits in(FInput.data(), qint64(FInput.size()) - 8, StartBit);
    Rows1D(in);
    Finish(Row);
    return in.Position();
}

qint64 TFaxDecoder::DecodeFaxRowHuffman(quint8* Row, qint64 Offset)
{
    const qint64 bit = DecodeFaxRow1D(Row, Offset * 8);
    return (bit - Offset * 8 + 7) / 8;
}

Q_ALWAYS_INLINE void TFaxDecoder::PaintTo(qint32 A0, bool White, qint32 To)
{
    const qint32 from = std::max(A0, 0);
    if (std::min(To, FWidth) > from && White != (FCurrent.size() % 2 == 0))
        ChangeAt(from);
}

void TFaxDecoder::Uncompressed(Bits& In, qint32& A0, bool& White)
{
    // Codes of n - 1 zeros and a 1, each painting a few pixels.
    A0 = std::max(A0, 0);
    const auto paint = [&](bool InWhite, qint32 Count) {
        White = InWhite;
        PaintTo(A0, White, A0 + Count);
        A0 = std::min(A0 + Count, FWidth);
    };
    for (;;) {
        const int m = Zeros(In.Peek()) + 1;
        if (m > 11 || In.Exhausted())
            break;
        In.Skip(m);
        if (m <= 5) {
            paint(true, m - 1);
            paint(false, 1);
        } else if (m == 6) {
            paint(true, 5);
        } else {
            paint(true, m - 7);
            White = !((In.Peek() >> 31) & 1);
            In.Skip(1);
            break;
        }
    }
    // The colour the exit code names starts here: the codes after it count on the changes.
    PaintTo(A0, White, A0 + 1);
}

qint64 TFaxDecoder::DecodeFaxRow2D(quint8* Row, qint64 StartBit)
{
    FCurrent.clear();
    Bits in(FInput.data(), qint64(FInput.size()) - 8, StartBit);
    qint32 a0 = -1;
    bool white = true;
    size_t ri = 0;
    const qint32* const reference = FReference.data();
    while (a0 < FWidth && !in.Exhausted()) {
        const quint32 bits = in.Peek();
        const int z = Zeros(bits);
        // b1: the first change on the reference row right of a0 to the colour opposite the
        // current one (even entries change to black); b2 the change after it.
        // The ends stop the search (a0 is left of them) and leave b2 inside the row. The
        // first three steps, which are most of them, count the changes up to a0 among the
        // next three at once: they are in order, and their reads wait for nothing else.
        ri += size_t(reference[ri] <= a0) + size_t(reference[ri + 1] <= a0) + size_t(reference[ri + 2] <= a0);
        while (reference[ri] <= a0)
            ++ri;
        const size_t i = ri + ((ri & 1) ^ (white ? 0u : 1u));
        const qint32 b1 = reference[i], b2 = reference[i + 1];
        const VerticalCode vertical = VerticalCodes[bits >> 25];
        if (FCurrent.size() > FChangeLimit)
            break; // more runs of no pixels than a row can hold: the row ends
        if (vertical.Length != 0) {
            in.Skip(vertical.Length);
            const qint32 a1 = std::clamp(b1 + vertical.Offset, std::max(a0, 0), FWidth);
            ChangeAt(a1);
            a0 = a1;
            white = !white;
        } else if (z == 3) {
            in.Skip(4); // pass: the colour goes on to below b2
            a0 = std::clamp(b2, std::max(a0, 0), FWidth);
        } else if (z == 2) {
            in.Skip(3); // horizontal
            const qint32 start = std::max(a0, 0);
            const qint32 r1 = ReadRun(in, white);
            const qint32 r2 = r1 < 0 ? -1 : ReadRun(in, !white);
            if (r2 < 0)
                break;
            const qint32 a1 = qint32(std::min<qint64>(qint64(start) + r1, FWidth));
            const qint32 a2 = qint32(std::min<qint64>(qint64(a1) + r2, FWidth));
            ChangeAt(a1);
            ChangeAt(a2);
            a0 = a2;
        } else if (z == 6 && ((bits >> 22) & 7) == 7) {
            in.Skip(10);
            Uncompressed(in, a0, white);
        } else if (IsEndOfLine(bits)) {
            if (a0 >= 0 || !FCurrent.empty())
                break; // left for the next row
            in.Skip(z + 1);
            const bool oneDimensional = (in.Peek() >> 31) & 1;
            in.Skip(1);
            if (oneDimensional) {
                Rows1D(in);
                a0 = FWidth;
            }
        } else if (z == 32) {
            in.Skip(12); // zeros that belong to no code
        } else {
            in.Skip(1); // matches no code: the row ends
            break;
        }
    }
    PaintTo(a0, white, FWidth);
    Finish(Row);
    return in.Position();
}

void TFaxDecoder::Finish(quint8* Row)
{
    const qint32 bytes = (FWidth + 7) / 8;
    std::memset(Row, 0xFF, size_t(bytes));
    // Black from each even change to the next: the bits of the first and last byte by mask,
    // the bytes between at once.
    for (size_t k = 0; k < FCurrent.size(); k += 2) {
        const qint32 from = FCurrent[k], to = k + 1 < FCurrent.size() ? FCurrent[k + 1] : FWidth;
        if (from >= to)
            continue;
        const qint32 first = from >> 3, last = (to - 1) >> 3;
        const quint8 head = quint8(0xFF >> (from & 7)), tail = quint8(0xFF << (7 - ((to - 1) & 7)));
        if (first == last) {
            Row[first] &= quint8(~(head & tail));
            continue;
        }
        Row[first] &= quint8(~head);
        if (last - first > 1)
            std::memset(Row + first + 1, 0, size_t(last - first - 1));
        Row[last] &= quint8(~tail);
    }
    // The row becomes the next one's reference; the buffers swap rather than copy.
    FReference.swap(FCurrent);
    FReference.insert(FReference.end(), 3, FWidth);
}
