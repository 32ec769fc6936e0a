// The Flash movie header check: the movies the player is handed and hostile ones.

#include "objects/SwfHeader.h"
#include "tests/support/SwfFixtures.h"

#include <gtest/gtest.h>

namespace {

// Writes the value low byte first whatever the host's byte order, so 30 becomes 1E 00 00 00. The
// explicit length of 4 keeps the zero bytes, where a C string would end.
QByteArray Le32(quint32 Value)
{
    const char bytes[] = { char(Value & 0xFF), char(Value >> 8 & 0xFF), char(Value >> 16 & 0xFF), char(Value >> 24) };
    return QByteArray(bytes, 4);
}

} // namespace

TEST(SwfHeader, ReadsTheStageRateAndCountOfPlainAndZlibMovies)
{
    testsupport::SwfMovie movie;
    movie.Width = 320;
    movie.Height = 240;
    movie.Frames = 7;
    // One movie is read in both forms: apart from the signature letter, the fields must not depend
    // on the compression.
    for (bool compressed : { false, true }) {
        movie.Compressed = compressed;
        TSwfHeader h;
        ASSERT_EQ(ReadSwfHeader(movie.Bytes(), h), TSwfCheck::Ok) << compressed;
        EXPECT_EQ(h.Compression, compressed ? 'C' : 'F');
        EXPECT_EQ(h.Version, 6);
        // The stage is measured in twentieths of a pixel, so 320 pixels read as 6400.
        EXPECT_EQ(h.Width, 320 * 20);
        EXPECT_EQ(h.Height, 240 * 20);
        // The rate is 8.8 fixed point: 12 frames a second are 12 << 8 = 3072.
        EXPECT_EQ(h.FrameRate, 12 << 8);
        EXPECT_EQ(h.FrameCount, 7);
    }
}

TEST(SwfHeader, HostileInputsGetTheirOwnError)
{
    testsupport::SwfMovie movie;
    const QByteArray plain = movie.Bytes();
    movie.Compressed = true;
    const QByteArray zlib = movie.Bytes();
    // The last two rows differ only in the compressed length they declare, 50 against 10, with ten
    // bytes present after the five property bytes. Those ten are filler, so Ok here means that the
    // lengths agree, not that the data unpacks.
    const struct {
        const char* Name;
        QByteArray Data;
        TSwfCheck Expected;
    } cases[] = {
        { "empty", QByteArray(), TSwfCheck::NotFlash },
        { "text", "This is no movie at all", TSwfCheck::NotFlash },
        { "lower-case signature", "fws\x06" + Le32(30), TSwfCheck::NotFlash },
        { "signature only", "FWS", TSwfCheck::Truncated },
        { "version zero", "FWS" + QByteArray(1, '\0') + Le32(30) + QByteArray(22, '\0'), TSwfCheck::NotFlash },
        { "length below the header", "FWS\x06" + Le32(4), TSwfCheck::NotFlash },
        { "length beyond the limit", "FWS\x06" + Le32(0xFFFFFFFF), TSwfCheck::TooLarge },
        { "plain cut short", plain.chopped(3), TSwfCheck::Truncated },
        { "plain header only", plain.left(8), TSwfCheck::Truncated },
        // A rectangle of 31-bit fields needs 17 bytes; the declared length gives 2.
        { "rectangle past the declared end", "FWS\x06" + Le32(10) + QByteArray("\xF8\xFF", 2), TSwfCheck::Truncated },
        // Past its checksum, into the data.
        { "zlib cut short", zlib.chopped(10), TSwfCheck::Truncated },
        { "zlib not zlib", "CWS\x06" + Le32(40) + QByteArray(40, 'x'), TSwfCheck::Truncated },
        { "zlib declaring more than it holds", zlib.left(4) + Le32(1 << 20) + zlib.mid(8), TSwfCheck::Truncated },
        { "lzma cut short", "ZWS\x0d" + Le32(100) + Le32(50) + QByteArray(5, '\0') + QByteArray(10, 'x'),
            TSwfCheck::Truncated },
        { "lzma whole", "ZWS\x0d" + Le32(100) + Le32(10) + QByteArray(5, '\0') + QByteArray(10, 'x'), TSwfCheck::Ok },
    };
    for (const auto& c : cases) {
        // A fresh header for every row, so that no row sees fields left by the one before.
        TSwfHeader h;
        EXPECT_EQ(ReadSwfHeader(c.Data, h), c.Expected) << c.Name;
    }
}
