#pragma once
// Read-only stream that inflates zlib data (RFC 1950) taken from another stream. Built over the
// system zlib.
//
// As a QIODevice it is sequential: data comes in order, and the only moves are those of Seek:
// back to 0 (inflation restarts from the first compressed byte), forward (bytes are inflated and
// dropped) and to the end (which gives the inflated size).

#include <QIODevice>

#include <zlib.h>

#include <functional>
#include <memory>
#include <stdexcept>

class EZLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

class TZDecompressionStream : public QIODevice {
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };

    // Takes input from Source (not owned) at its current position. Opens itself read-only.
    explicit TZDecompressionStream(QIODevice* Source);
    ~TZDecompressionStream() override;

    // Inflates into Buffer; the number of bytes delivered (fewer when the data or the source ends).
    // Raises EZDecompressionError on corrupt data.
    qint64 Read(char* Buffer, qint64 Count);
    // Always raises EZDecompressionError: the stream is read-only.
    [[noreturn]] void Write(const char* Buffer, qint64 Count);
    // The number of bytes delivered afterwards. Raises EZDecompressionError for backward moves
    // other than to 0 and for offsets from the end other than 0.
    qint64 Seek(qint64 Offset, TSeekOrigin Origin);
    // Position, seek to the end, seek back: only possible at position 0.
    qint64 Size();

    // Fired each time a block of input has been taken from the source.
    std::function<void(TZDecompressionStream&)> OnProgress;

    // QIODevice side: failures become -1 / false with errorString().
    bool isSequential() const override { return true; }
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    qint64 size() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void Restart();
    void Skip(qint64 Count);

    QIODevice* FStream;
    qint64 FStartPos;  // the source's position at creation
    qint64 FStreamPos; // the source position up to which input has been taken
    z_stream FZStream {};
    // Not cleared: only what a read brings in is touched, and a short entry touches little.
    std::unique_ptr<char[]> FBuffer;
    bool FStreamEnd = false;
    bool FSourceDry = false; // the source had no more input while output was wanted
};
