#pragma once
// Decoder of the bi-level fax codings of TIFF rows: modified Huffman run lengths (compression
// 2 and the one-dimensional form of 3), the two-dimensional READ coding of compression 3 and
// the coding of compression 4 (ITU-T T.4 and T.6). A row comes out one bit a pixel, most
// significant bit first, 1 for white and 0 for black.

#include <QtGlobal>

#include <vector>

class TFaxDecoder {
public:
    // Input holds the coded bits of one strip; FillOrder 2 stores each byte's bits reversed.
    // The reference row starts all white.
    TFaxDecoder(const quint8* Input, qint64 Size, qint32 Width, int FillOrder);

    // Decode one row into Row ((Width + 7) / 8 bytes) from StartBit; answer the bit position
    // after it. Data that ends, codes that match nothing and runs past the row end the row
    // with its current colour; nothing is read beyond Input or written beyond Row.
    qint64 DecodeFaxRow1D(quint8* Row, qint64 StartBit);
    qint64 DecodeFaxRow2D(quint8* Row, qint64 StartBit);
    // A row of compression 2: one-dimensional from bit 0 of Input + Offset; answers the bytes
    // it took (each such row starts on a byte boundary).
    qint64 DecodeFaxRowHuffman(quint8* Row, qint64 Offset);

private:
    class Bits;
    // Reads make-up codes and one terminating code of a colour: the run, or -1 when the data
    // ended or held no code of that colour.
    qint32 ReadRun(Bits& In, bool White);
    void Rows1D(Bits& In);
    // Paints the pixels from A0 to To in a colour: a change where that colour starts.
    void PaintTo(qint32 A0, bool White, qint32 To);
    // Uncompressed mode, up to its exit code.
    void Uncompressed(Bits& In, qint32& A0, bool& White);
    // Appends a change of colour at Pos to the row being built.
    void ChangeAt(qint32 Pos);
    void Finish(quint8* Row);

    std::vector<quint8> FInput;
    qint32 FWidth;
    std::vector<qint32> FReference; // positions where the colour changes, ending in Width three times
    std::vector<qint32> FCurrent;
    size_t FChangeLimit = 0;
};
