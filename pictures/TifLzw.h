#pragma once
// The LZW decoder of TIFF strips: codes most significant bit first, 9 to 12 bits wide, the
// width growing one code early (at table counts 511, 1023 and 2047).

#include <QtGlobal>

#include <memory>

// Decoded bytes one input byte can yield at most: a 12-bit code stands for at most 4096.
constexpr qint64 TiffLzwMaxBytesPerByte = 2731;

class TTiffLzw {
public:
    // Decodes strips into rows of RowLength bytes; the tables are made once for all strips.
    explicit TTiffLzw(qint64 RowLength);
    TTiffLzw(const quint8* Input, qint64 Size, qint64 RowLength)
        : TTiffLzw(RowLength)
    {
        Start(Input, Size);
    }

    // Starts on the next strip: Input holds its Size bytes (kept by the caller).
    void Start(const quint8* Input, qint64 Size);

    // The next row (RowLength bytes; what the data does not reach is 0), or nullptr once a
    // code above the table count or a table past 4096 entries has come. The row is the
    // caller's to change until the next call.
    quint8* DecodeTiffLzwRow();

private:
    const quint8* FInput = nullptr;
    qint64 FSize = 0;
    qint64 FRowLength;
    qint64 FPos = 0;
    quint64 FBitBuffer = 0;
    int FBitCount = 0;
    int FCodeSize = 9;
    int FCount = 258;
    int FPrevious = -1;
    bool FEnded = false;
    bool FError = false;
    // Made once and filled before they are read, so left uninitialised.
    std::unique_ptr<quint8[]> FOut;
    qint64 FPending = 0;
    bool FRowTaken = false;
    std::unique_ptr<quint16[]> FPrefix, FLength;
    std::unique_ptr<quint8[]> FSuffix, FFirst;
};
