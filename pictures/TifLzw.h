#pragma once
// The LZW decoder of TIFF strips: codes most significant bit first, 9 to 12 bits wide, the
// width growing one code early (at table counts 511, 1023 and 2047).

#include <QtGlobal>

#include <memory>

// Decoded bytes one input byte can yield at most: a 12-bit code stands for at most 4096.
constexpr qint64 TiffLzwMaxBytesPerByte = 2731;

class TTiffLzw {
public:
    // Decodes strips into rows of RowLength bytes; the buffers are made once for all strips.
    explicit TTiffLzw(qint64 RowLength);
    TTiffLzw(const quint8* Input, qint64 Size, qint64 RowLength)
        : TTiffLzw(RowLength)
    {
        Start(Input, Size);
    }

    // Starts on the next strip: Input holds its Size bytes (kept by the caller).
    void Start(const quint8* Input, qint64 Size);

    // The next row (RowLength bytes; what the data does not reach is 0), or nullptr once a
    // code above the table count or a table past 4096 entries has come. The row holds until
    // the next call; later strings are copied from it, so it is read only.
    const quint8* DecodeTiffLzwRow();

private:
    // Room for the next row and one string after it, keeping what the table still refers to.
    void MakeRoom();

    const quint8* FInput = nullptr;
    qint64 FSize = 0;
    qint64 FRowLength;
    qint64 FPos = 0;
    quint64 FBitBuffer = 0; // the next FBitCount bits, from the top bit down
    int FBitCount = 0;
    int FCodeSize = 9;
    int FCount = 258;
    bool FEnded = false;
    bool FCleared = false; // a clear code came, and no code since
    bool FError = false;
    // The decoded bytes: the 256 single bytes first, then the strip's output since the table
    // began; each table entry is a string in it, (offset << 16) | length.
    qint64 FCapacity = 0;
    std::unique_ptr<quint8[]> FOut;
    qint64 FEnd = 0;
    qint64 FRowStart = 0;
    bool FRowTaken = false;
    // Where the previous code's string was written, as an entry; 0 before the first code and
    // after a clear code.
    quint64 FLast = 0;
    std::unique_ptr<quint64[]> FTable;
};
