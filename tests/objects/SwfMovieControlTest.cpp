// Our control added to a Flash movie: a plain or zlib ActionScript 1/2 movie comes back as a
// whole uncompressed movie with the same frames and our actions in its first and last frames;
// ActionScript 3, LZMA and broken movies stay as they are. What the actions do is played by
// Ruffle in the Flash object's tests.

#include "objects/SwfHeader.h"
#include "objects/SwfMovieControl.h"
#include "tests/support/SwfFixtures.h"

#include <gtest/gtest.h>

namespace {

struct TTag {
    int Code;
    qsizetype Length;
};

// The top-level tags of an uncompressed movie, up to End; empty when they do not add up.
QList<TTag> Tags(const QByteArray& Movie)
{
    QList<TTag> tags;
    const auto u16 = [&](qsizetype P) { return int(quint8(Movie[P])) | int(quint8(Movie[P + 1])) << 8; };
    qsizetype pos = 8 + (5 + 4 * (quint8(Movie[8]) >> 3) + 7) / 8 + 4;
    while (pos + 2 <= Movie.size()) {
        const int head = u16(pos);
        qsizetype length = head & 0x3F;
        pos += 2;
        if (length == 0x3F) {
            length = u16(pos) | qsizetype(u16(pos + 2)) << 16;
            pos += 4;
        }
        if (pos + length > Movie.size())
            return {};
        tags.append({ head >> 6, length });
        pos += length;
        if (head >> 6 == 0)
            return pos == Movie.size() ? tags : QList<TTag>();
    }
    return {};
}

QByteArray Controlled(const QByteArray& Movie, bool StopAtEnd = true)
{
    TSwfHeader header;
    EXPECT_EQ(ReadSwfHeader(Movie, header), TSwfCheck::Ok);
    return AddMovieControl(Movie, header, StopAtEnd);
}

} // namespace

TEST(SwfMovieControl, AddsItsActionsToTheFirstAndLastFramesOfPlainAndZlibMovies)
{
    testsupport::SwfMovie movie;
    movie.Frames = 3;
    movie.Scripts = { { 1, QStringLiteral("a"), QStringLiteral("1"), false } };
    const QByteArray plain = Controlled(movie.Bytes());
    ASSERT_FALSE(plain.isEmpty());
    movie.Compressed = true;
    EXPECT_EQ(Controlled(movie.Bytes()), plain);

    TSwfHeader h;
    ASSERT_EQ(ReadSwfHeader(plain, h), TSwfCheck::Ok);
    EXPECT_EQ(h.Compression, 'F');
    EXPECT_EQ(h.Version, 6);
    EXPECT_EQ(h.FileLength, quint32(plain.size()));
    EXPECT_EQ(h.FrameCount, 3);
    // Ours; background, frame 1; the movie's script, frame 2; our stop, frame 3; End.
    QList<int> codes;
    for (const TTag& t : Tags(plain))
        codes.append(t.Code);
    EXPECT_EQ(codes, (QList<int> { 12, 9, 1, 12, 1, 12, 1, 0 }));

    // A movie that keeps its own looping gets no stop; a one-frame movie gets both before its frame.
    codes.clear();
    for (const TTag& t : Tags(Controlled(movie.Bytes(), false)))
        codes.append(t.Code);
    EXPECT_EQ(codes, (QList<int> { 12, 9, 1, 12, 1, 1, 0 }));
    codes.clear();
    for (const TTag& t : Tags(Controlled(testsupport::SwfMovie().Bytes())))
        codes.append(t.Code);
    EXPECT_EQ(codes, (QList<int> { 12, 9, 12, 1, 0 }));
}

TEST(SwfMovieControl, LeavesActionScript3LzmaAndBrokenMoviesAsTheyAre)
{
    testsupport::SwfMovie as3;
    as3.ActionScript3 = true;
    EXPECT_TRUE(Controlled(as3.Bytes()).isEmpty());

    TSwfHeader lzma;
    lzma.Compression = 'Z';
    lzma.Version = 13;
    lzma.FileLength = 100;
    EXPECT_TRUE(AddMovieControl(QByteArray("ZWS\x0d", 4) + QByteArray(40, '\0'), lzma, true).isEmpty());

    // A tag longer than the movie, and a movie with no frame at all.
    QByteArray cut = testsupport::SwfMovie().Bytes();
    const qsizetype last = cut.size() - 2 - 2; // ShowFrame, End
    cut[last] = char(1 << 6 | 0x30);
    EXPECT_TRUE(Controlled(cut).isEmpty());
    testsupport::SwfMovie empty;
    empty.Frames = 0;
    EXPECT_TRUE(Controlled(empty.Bytes()).isEmpty());
}
