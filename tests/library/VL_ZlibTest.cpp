/*
 * Checks a stream that inflates zlib data from another QIODevice, starting at the position the
 * device has when the stream is created. Deflate and Pattern make the input, and Source puts it
 * between foreign bytes so that a read outside the zlib data would show. The capitalised calls
 * Read, Seek, Size and Write throw on failure, while the QIODevice calls return -1 or false;
 * several tests check both forms. The stream moves forward only, apart from a restart at 0.
 */
#include "library/VL_Zlib.h"

#include <QBuffer>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

QByteArray Deflate(const QByteArray& data)
{
    // compressBound gives the largest size the result can have; compress2 then sets size to the
    // bytes really used, and the rest is cut off.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
        uLong(data.size()), Z_BEST_SPEED);
    out.truncate(qsizetype(size));
    return out;
}

// Hardly compressible, so that the compressed data spans several input blocks.
QByteArray Pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed gives the same bytes on each
        // run. The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        state = state * 1103515245u + 12345u;
        data[i] = char(state >> 24);
    }
    return data;
}

// A source with some bytes before the zlib stream and some after it.
struct Source {
    // Must be declared before end, whose initialiser uses the size of bytes: members are
    // initialised in the order of declaration.
    QByteArray bytes;
    QBuffer buffer;
    qint64 start;
    qint64 end;
    Source(const QByteArray& data, const QByteArray& before = "prefix", const QByteArray& after = "TAIL")
        : bytes(before + Deflate(data) + after)
        , start(before.size())
        , end(bytes.size() - after.size())
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(start);
    }
};

QByteArray ReadAll(TZDecompressionStream& z, qint64 count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Read may deliver less than was asked for, so the unfilled rest is dropped.
    out.truncate(z.Read(out.data(), count));
    return out;
}

} // namespace

TEST(VL_Zlib, InflatesAndLeavesSourceBehindTheStream)
{
    const QByteArray data = Pattern(300000);
    Source src(data);
    TZDecompressionStream z(&src.buffer);
    int progress = 0;
    z.OnProgress = [&](TZDecompressionStream&) { ++progress; };
    // Asks for 100 bytes more than there are, so the read has to run into the end of the zlib
    // data.
    EXPECT_EQ(ReadAll(z, data.size() + 100), data);
    // Input read ahead in blocks must be given back, so that the source stands at TAIL.
    EXPECT_EQ(src.buffer.pos(), src.end);
    EXPECT_EQ(z.pos(), data.size());
    EXPECT_TRUE(z.atEnd());
    EXPECT_GE(progress, 1);
}

TEST(VL_Zlib, SizeAtZeroRestartsFromTheFirstCompressedByte)
{
    const QByteArray data = Pattern(50000);
    Source src(data);
    TZDecompressionStream z(&src.buffer);
    // The zlib format does not store the inflated size, so the data has to be inflated to learn
    // it, and the stream must then return to its start.
    EXPECT_EQ(z.Size(), data.size());
    EXPECT_EQ(z.pos(), 0);
    EXPECT_EQ(z.size(), data.size()); // the QIODevice form too
    EXPECT_EQ(z.readAll(), data);
}

TEST(VL_Zlib, SizeElsewhereFailsAtTheSeekBack)
{
    Source src(Pattern(50000));
    TZDecompressionStream z(&src.buffer);
    char scratch[10];
    // Leaves position 0, from which alone Size can return.
    ASSERT_EQ(z.Read(scratch, 10), 10);
    try {
        z.Size();
        FAIL() << "no exception";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
    }
    EXPECT_EQ(z.size(), -1);
    EXPECT_EQ(z.errorString(), QStringLiteral("Invalid ZStream operation!"));
}

TEST(VL_Zlib, SeekRules)
{
    const QByteArray data = Pattern(70000);
    Source src(data);
    TZDecompressionStream z(&src.buffer);
    EXPECT_EQ(z.Seek(20000, TZDecompressionStream::soCurrent), 20000); // 16384 + 3616
    EXPECT_EQ(ReadAll(z, 10), data.mid(20000, 10));
    EXPECT_EQ(z.Seek(30000, TZDecompressionStream::soBeginning), 30000); // relative to what was delivered
    EXPECT_EQ(ReadAll(z, 4), data.mid(30000, 4));
    EXPECT_EQ(z.Seek(0, TZDecompressionStream::soBeginning), 0);
    EXPECT_EQ(ReadAll(z, 4), data.left(4));

    // The position is 4 here. An absolute target of 2 lies behind it, and even 4 itself is
    // refused; steps back and offsets from the end fail as well.
    struct Bad { qint64 offset; TZDecompressionStream::TSeekOrigin origin; };
    for (const Bad& bad : { Bad { 2, TZDecompressionStream::soBeginning }, Bad { 4, TZDecompressionStream::soBeginning },
             Bad { -1, TZDecompressionStream::soCurrent }, Bad { -5, TZDecompressionStream::soEnd },
             Bad { 1, TZDecompressionStream::soEnd } })
        EXPECT_THROW(z.Seek(bad.offset, bad.origin), EZDecompressionError) << bad.offset << " " << bad.origin;
    EXPECT_FALSE(z.seek(1));

    // Skipping past the end: the read comes up short.
    EXPECT_THROW(z.Seek(data.size(), TZDecompressionStream::soCurrent), EZLibError);
}

TEST(VL_Zlib, TwoStreamsOnOneSourceKeepTheirOwnPlace)
{
    const QByteArray a = Pattern(200000);
    // Pattern always starts with the same bytes, so the second half of a longer run is taken to
    // make b differ from a.
    const QByteArray b = Pattern(300000).right(150000);
    const QByteArray za = Deflate(a);
    QBuffer buffer;
    buffer.setData(za + Deflate(b));
    buffer.open(QIODevice::ReadOnly);
    TZDecompressionStream first(&buffer);
    // The second stream takes its start from here.
    buffer.seek(za.size());
    TZDecompressionStream second(&buffer);
    QByteArray gotA, gotB;
    // 40 rounds of 10,000 bytes exceed both lengths: a ends after 20 rounds and b after 15, and
    // the later reads add nothing.
    for (int i = 0; i < 40; ++i) {
        gotA += ReadAll(first, 10000);
        gotB += ReadAll(second, 10000);
    }
    EXPECT_EQ(gotA, a);
    EXPECT_EQ(gotB, b);
}

TEST(VL_Zlib, CorruptAndTruncatedData)
{
    const QByteArray data = Pattern(100000);
    QByteArray corrupt = Deflate(data);
    corrupt[0] = 0x00; // not a zlib header
    QBuffer bad(&corrupt);
    bad.open(QIODevice::ReadOnly);
    TZDecompressionStream z(&bad);
    char scratch[100];
    try {
        z.Read(scratch, 100);
        FAIL() << "no exception";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "data error");
    }
    EXPECT_EQ(z.read(scratch, 100), -1);

    QByteArray cut = Deflate(data).left(500);
    QBuffer shortSource(&cut);
    shortSource.open(QIODevice::ReadOnly);
    TZDecompressionStream t(&shortSource);
    const QByteArray got = t.readAll(); // ends early, no exception, no hang
    EXPECT_GT(got.size(), 0);
    EXPECT_LT(got.size(), data.size());
    // What was inflated before the cut must still be right.
    EXPECT_EQ(got, data.left(got.size()));
    EXPECT_TRUE(t.atEnd());
}

TEST(VL_Zlib, WriteIsRefused)
{
    Source src("abc");
    TZDecompressionStream z(&src.buffer);
    try {
        z.Write("x", 1);
        FAIL() << "no exception";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
    }
    EXPECT_EQ(z.write("x", 1), -1);
}
