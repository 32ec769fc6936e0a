/*
 * Builds small enhanced (EMF) and Windows (WMF) metafiles byte by byte, plays them into images and
 * checks single pixels or counts of inked ones. Two builders collect records, handing back each
 * record's offset in the finished file, and add the headers and the end record when Bytes() is
 * called. The result goes through Play() to PlayEnhMetaFile, which takes both formats and reports
 * whether playback reached the end, or through a TVLImageView. Pictures are 48 x 48 pixels at
 * natural size, by default with one EMF unit or ten WMF units to a pixel, so most expected
 * positions can be read off the record fields.
 */
#include "pictures/VL_Metafile.h"

#include "PictureFixtures.h"
#include "pictures/VL_ImageLib.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

using namespace picturetest;

namespace {

// Low byte first, the byte order of both formats; Put32 builds on it by writing the low word
// first. 0x0521 becomes the bytes 21 05.
void Put16(QByteArray& Out, quint16 V)
{
    Out.append(char(V & 0xFF));
    Out.append(char(V >> 8));
}

void Put32(QByteArray& Out, quint32 V)
{
    Put16(Out, quint16(V & 0xFFFF));
    Put16(Out, quint16(V >> 16));
}

// Overwrites four bytes in place and leaves the length alone, so Offset + 3 must already lie
// inside Data. It serves both to fill in sizes known only at the end and to corrupt one field of a
// finished file.
void Set32(QByteArray& Data, qint64 Offset, quint32 V)
{
    for (int i = 0; i < 4; ++i)
        Data[Offset + i] = char((V >> (8 * i)) & 0xFF);
}

void Set16(QByteArray& Data, qint64 Offset, quint16 V)
{
    Data[Offset] = char(V & 0xFF);
    Data[Offset + 1] = char(V >> 8);
}

// Red is the lowest byte here, the reverse of qRgb, so Blue appears in the image as qRgb(0, 0,
// 255). WMF records carry a colour as two words, low word first: Blue splits into 0 and 0xFF.
constexpr quint32 Red = 0x0000FF, Blue = 0xFF0000, Green = 0x00FF00; // COLORREF order

// Writes bare code units without a length or terminator, so the record that holds them has to
// carry the character count itself.
QByteArray Utf16(const QString& Text)
{
    QByteArray out;
    for (QChar c : Text)
        Put16(out, c.unicode());
    return out;
}

// A 2 x 2 24-bit DIB header and its bits: bottom row blue, green; top row red, white.
QByteArray DibInfo()
{
    QByteArray info;
    // The fields add up to 12 + 4 + 24 = 40 bytes, the size the first one states. The records that
    // embed this header give offsets that rely on that length.
    for (quint32 v : { 40u, 2u, 2u })
        Put32(info, v);
    Put16(info, 1);
    Put16(info, 24);
    for (int i = 0; i < 6; ++i)
        Put32(info, 0);
    return info;
}

QByteArray DibBits()
{
    // Pixels are stored blue, green, red, and each row of 6 bytes is padded to 8 because DIB rows
    // end on a 4-byte boundary. Two rows make the 16 bytes that the embedding records announce.
    return QByteArray::fromHex("ff0000" "00ff00" "0000" "0000ff" "ffffff" "0000");
}

// An enhanced metafile of 48 x 48 pixels at 96 dpi; logical units are pixels.
class EmfBuilder {
public:
    EmfBuilder()
    {
        // The header is itself a record of type 1 and takes 88 bytes, so the first added record
        // starts at offset 88.
        Put32(FData, 1);
        Put32(FData, 88);
        // The inclusive bounds 0..47 are in pixels, the frame 0..1270 in hundredths of a
        // millimetre: 12.7 mm is half an inch, or 48 pixels at 96 dpi.
        for (qint32 v : { 0, 0, 47, 47, 0, 0, 1270, 1270 })
            Put32(FData, quint32(v));
        Put32(FData, 0x464D4520u);
        Put32(FData, 0x10000);
        Put32(FData, 0); // bytes, patched
        Put32(FData, 0); // records, patched
        Put32(FData, 8); // handles
        for (int i = 0; i < 3; ++i)
            Put32(FData, 0);
        // The device size in pixels, then in millimetres. 960 pixels over 254 mm (10 inches) gives
        // the 96 dpi that the frame is measured with.
        for (qint32 v : { 960, 960, 254, 254 })
            Put32(FData, quint32(v));
    }
    // A record of 32-bit fields; returns its offset.
    qint64 Add(quint32 Type, std::initializer_list<qint64> Fields)
    {
        // Fields are 64 bits wide so that negative values such as -12 and unsigned ones such as
        // 0x80000008 fit in one list; the cast keeps their low 32 bits.
        QByteArray body;
        for (qint64 v : Fields)
            Put32(body, quint32(v));
        return AddRaw(Type, body);
    }
    qint64 AddRaw(quint32 Type, QByteArray Body)
    {
        // Records must be a multiple of 4 bytes long. Text with an odd number of UTF-16 units,
        // such as "W", would otherwise leave the next record misaligned.
        while (Body.size() % 4)
            Body.append('\0');
        const qint64 at = FData.size();
        Put32(FData, Type);
        // The stored size covers the type and size fields too, hence the 8 added to the body.
        Put32(FData, quint32(8 + Body.size()));
        FData += Body;
        ++FRecords;
        return at;
    }
    qint64 Text(qint32 X, qint32 Y, const QString& Text)
    {
        // Seven fields, then ten, follow the 8 bytes of type and size, so the string begins at 8 +
        // 17 * 4 = 76, the offset stored in the record. The character count lands at byte 44 and
        // that offset at byte 48, which HostileFiles patches.
        QByteArray body;
        for (qint64 v : { 0, 0, 0, 0, 1, 0, 0 })
            Put32(body, quint32(v));
        for (qint64 v : { qint64(X), qint64(Y), qint64(Text.size()), qint64(76), qint64(0), qint64(0), qint64(0),
                 qint64(0), qint64(0), qint64(0) })
            Put32(body, quint32(v));
        return AddRaw(84, body + Utf16(Text));
    }
    qint64 Font(quint32 Index, qint32 Height, const QString& Face)
    {
        QByteArray body;
        for (qint64 v : { qint64(Index), qint64(Height), qint64(0), qint64(0), qint64(0), qint64(400), qint64(0),
                 qint64(0) })
            Put32(body, quint32(v));
        // The face name fills a fixed field of 32 UTF-16 units, so it is zero-padded to 64 bytes;
        // a longer name would be cut without a terminator.
        QByteArray face = Utf16(Face);
        face.resize(64, '\0');
        return AddRaw(82, body + face);
    }
    // The 2 x 2 DIB, or its Source part (origin at the bottom-left), stretched into (X, Y, W, H).
    qint64 StretchDib(qint32 X, qint32 Y, qint32 W, qint32 H, QRect Source = QRect(0, 0, 2, 2))
    {
        // Eighteen fields after the 8-byte prefix put the DIB header at byte 80 and, 40 bytes on,
        // its bits at 120. The record stores these as offset and size pairs (80, 40) and (120,
        // 16); HostileFiles patches the header offset at byte 48 and the bits size at byte 60.
        QByteArray body;
        for (qint64 v : { qint64(0), qint64(0), qint64(0), qint64(0), qint64(X), qint64(Y), qint64(Source.x()),
                 qint64(Source.y()), qint64(Source.width()), qint64(Source.height()), qint64(80), qint64(40), qint64(120), qint64(16), qint64(0),
                 qint64(0x00CC0020), qint64(W), qint64(H) })
            Put32(body, quint32(v));
        return AddRaw(81, body + DibInfo() + DibBits());
    }
    QByteArray Bytes()
    {
        // Works on a copy, so records can still be added afterwards and Bytes() called again
        // without a second end record piling up.
        QByteArray out = FData;
        Put32(out, 14);
        Put32(out, 20);
        for (quint32 v : { 0u, 16u, 20u })
            Put32(out, v);
        // The total size includes the end record, so it can be filled in only after that has been
        // appended.
        Set32(out, 48, quint32(out.size()));
        Set32(out, 52, quint32(FRecords + 1));
        return out;
    }

private:
    // Holds the header from construction on, followed by the records, so its size is also the file
    // offset of the next record.
    QByteArray FData;
    int FRecords = 0;
};

// A placeable Windows metafile whose box is 480 x 480 units at 960 units per inch (48 pixels).
class WmfBuilder {
public:
    qint64 Add(quint16 Function, std::initializer_list<qint32> Params)
    {
        // Parameters are cut to 16 bits, which lets -1 stand for 0xFFFF. WMF records list most
        // parameters in reverse, y before x and bottom, right, top, left for a box, and callers
        // must pass them in that order.
        QByteArray body;
        for (qint32 v : Params)
            Put16(body, quint16(v));
        return AddRaw(Function, body);
    }
    qint64 AddRaw(quint16 Function, QByteArray Body)
    {
        if (Body.size() % 2)
            Body.append('\0');
        // FRecords holds no header, so the 22 bytes of the placeable header and the 18 of the
        // standard one are added to get the offset in the finished file.
        const qint64 at = 40 + FRecords.size();
        // WMF sizes count 16-bit words: two for the size itself, one for the function and then the
        // body, which is why the body must have an even length.
        Put32(FRecords, quint32(3 + Body.size() / 2));
        Put16(FRecords, Function);
        FRecords += Body;
        return at;
    }
    qint64 TextOut(qint16 X, qint16 Y, const QByteArray& Ansi)
    {
        QByteArray body;
        Put16(body, quint16(Ansi.size()));
        body += Ansi;
        // The position follows the string and has to start on a word boundary. "Hi\xE9" makes 2 +
        // 3 = 5 bytes, so one byte of padding comes before Y and X.
        if (body.size() % 2)
            body.append('\0');
        Put16(body, quint16(Y));
        Put16(body, quint16(X));
        return AddRaw(0x0521, body);
    }
    QByteArray Bytes() const
    {
        QByteArray out;
        Put32(out, 0x9AC6CDD7u);
        Put16(out, 0);
        // Left, top, right, bottom and units per inch: 480 units at 960 per inch are half an inch,
        // or 48 pixels at 96 dpi, which makes ten units a pixel.
        for (quint16 v : { 0, 0, 480, 480, 960 })
            Put16(out, v);
        Put32(out, 0);
        Put16(out, 0);
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x0300);
        // The size in words of the 18-byte header, the records and the 6-byte end record. The
        // placeable header in front is not counted.
        Put32(out, quint32((18 + FRecords.size() + 6) / 2));
        // The number of object slots. Objects are numbered by the order of creation, so a fixture
        // may have at most four alive at once.
        Put16(out, 4);
        Put32(out, 16);
        Put16(out, 0);
        out += FRecords;
        Put32(out, 3);
        Put16(out, 0);
        return out;
    }

private:
    QByteArray FRecords;
};

QImage Play(const QByteArray& Data, const QSize& Size, bool* Complete = nullptr)
{
    // The canvas starts pure white, which Inked() and the direct pixel checks take to mean that
    // nothing was drawn there.
    QImage image = Canvas(Size.width(), Size.height(), qRgb(255, 255, 255));
    QPainter painter(&image);
    // The picture is fitted to the whole canvas, so Size alone decides the scale: 48 x 48 is
    // natural size and 96 x 96 doubles it.
    const bool complete = PlayEnhMetaFile(painter, Data, QRectF(QPointF(0, 0), QSizeF(Size)));
    if (Complete)
        *Complete = complete;
    return image;
}

bool Near(QRgb Pixel, QRgb Expected)
{
    // Allows each colour channel to be off by up to 7 and ignores alpha, which leaves room for
    // slight blending while still telling the primary colours apart.
    return std::abs(qRed(Pixel) - qRed(Expected)) < 8 && std::abs(qGreen(Pixel) - qGreen(Expected)) < 8
        && std::abs(qBlue(Pixel) - qBlue(Expected)) < 8;
}

// Pixels in Area that are not white.
int Inked(const QImage& Image, const QRect& Area)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
    // Area must lie within the image. The comparison is exact, so even a faint antialiased edge
    // counts as ink.
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            count += Image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

// Pixels in Area drawn in the text colour, green.
int Greenish(const QImage& Image, const QRect& Area)
{
    int count = 0;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            count += qGreen(Image.pixel(x, y)) > qRed(Image.pixel(x, y)) + 60;
    return count;
}

// Red square 4..20, blue line along y = 30, green "Hi" from (26, 2), every 48 x 48 fixture.
QByteArray SceneEmf()
{
    EmfBuilder emf;
    emf.Add(39, { 1, 0, Red, 0 });
    emf.Add(37, { 1 });
    // The high bit marks a stock object rather than a created one, here the null pen. Without it
    // the rectangle would get an outline and the fill could not be checked up to its edge.
    emf.Add(37, { 0x80000008 });
    emf.Add(43, { 4, 4, 20, 20 });
    emf.Add(38, { 2, 0, 0, 0, Blue });
    emf.Add(37, { 2 });
    emf.Add(27, { 0, 30 });
    emf.Add(54, { 48, 30 });
    emf.Font(3, -12, QStringLiteral("DejaVu Sans"));
    emf.Add(37, { 3 });
    emf.Add(18, { 1 });
    emf.Add(24, { Green });
    emf.Text(26, 2, QStringLiteral("Hi"));
    return emf.Bytes();
}

QByteArray SceneWmf()
{
    WmfBuilder wmf;
    wmf.Add(0x020B, { 0, 0 });
    wmf.Add(0x020C, { 480, 480 });
    // Creation names no index in a WMF; the object goes into the lowest free slot. The brush gets
    // slot 0 and the null pen slot 1.
    wmf.Add(0x02FC, { 0, Red & 0xFFFF, Red >> 16, 0 }); // slot 0
    wmf.Add(0x012D, { 0 });
    wmf.Add(0x02FA, { 5, 0, 0, 0, 0 }); // null pen, slot 1
    wmf.Add(0x012D, { 1 });
    wmf.Add(0x041B, { 200, 200, 40, 40 });
    // Deleting slot 1 makes it free for the blue pen created next. If the player did not reuse it,
    // the following select of 1 would miss that pen and the line would not come out blue.
    wmf.Add(0x01F0, { 1 });
    wmf.Add(0x02FA, { 0, 0, 0, 0, Blue >> 16 }); // the freed slot 1 again
    wmf.Add(0x012D, { 1 });
    wmf.Add(0x0214, { 300, 0 });
    wmf.Add(0x0213, { 300, 480 });
    wmf.Add(0x0102, { 1 });
    wmf.Add(0x0209, { Green & 0xFFFF, 0 });
    // 260 and 20 units are pixel (26, 2), the same place as in SceneEmf. The three characters
    // include one above the ASCII range and make an odd byte count.
    wmf.TextOut(260, 20, QByteArray("Hi\xE9"));
    return wmf.Bytes();
}

} // namespace

TEST(MetafilePlayer, ShapesLinesAndTextAtNaturalSizeAndStretched)
{
    // Both scenes draw the same layout, so one set of expectations checks both formats.
    for (const auto& [name, data] : { std::pair { "emf", SceneEmf() }, std::pair { "wmf", SceneWmf() } }) {
        SCOPED_TRACE(name);
        bool complete = false;
        const QImage natural = Play(data, QSize(48, 48), &complete);
        EXPECT_TRUE(complete);
        EXPECT_TRUE(Near(natural.pixel(5, 5), qRgb(255, 0, 0)));
        EXPECT_TRUE(Near(natural.pixel(18, 18), qRgb(255, 0, 0)));
        // Lies between the square, which ends at 20, and the text, which starts at 26, so a shape
        // drawn too wide shows up here.
        EXPECT_EQ(natural.pixel(23, 12), qRgb(255, 255, 255));
        EXPECT_TRUE(Near(natural.pixel(10, 30), qRgb(0, 0, 255)));
        EXPECT_EQ(Inked(natural, QRect(0, 32, 48, 16)), 0);
        EXPECT_GT(Inked(natural, QRect(26, 2, 22, 16)), 10);
        EXPECT_GT(Greenish(natural, QRect(26, 2, 22, 16)), 0);

        const QImage stretched = Play(data, QSize(96, 96));
        EXPECT_TRUE(Near(stretched.pixel(10, 10), qRgb(255, 0, 0)));
        EXPECT_TRUE(Near(stretched.pixel(38, 38), qRgb(255, 0, 0)));
        EXPECT_EQ(stretched.pixel(44, 20), qRgb(255, 255, 255));
        // The line at y = 30 moves to 60 when doubled; three rows are searched because its exact
        // row and thickness may vary by a pixel.
        EXPECT_GT(Inked(stretched, QRect(20, 59, 2, 3)), 0);
        EXPECT_EQ(Inked(stretched, QRect(0, 64, 96, 32)), 0);
        // The area is the natural one doubled, so the text must cover more pixels there, which
        // shows that the glyphs grow with the picture and are not just moved.
        EXPECT_GT(Inked(stretched, QRect(52, 4, 44, 32)), Inked(natural, QRect(26, 2, 22, 16)));
    }
}

TEST(MetafilePlayer, MappingClippingAndSavedStates)
{
    // The window 0..100 maps onto the 48-pixel viewport; a clip lasts until RestoreDC.
    EmfBuilder emf;
    // The mode has to come before the extents, which count only in a mode that has them. 100 units
    // then cover 48 pixels, so 50 units end at pixel 24.
    emf.Add(17, { 8 });
    emf.Add(9, { 100, 100 });
    emf.Add(11, { 48, 48 });
    emf.Add(37, { 0x80000008 });
    emf.Add(33, {});
    // The clip ends at x = 50, pixel 24. The red rectangle is 100 wide, so its right half, sampled
    // at (36, 10), has to stay white.
    emf.Add(30, { 0, 0, 50, 100 });
    emf.Add(39, { 1, 0, Red, 0 });
    emf.Add(37, { 1 });
    emf.Add(43, { 0, 0, 100, 50 });
    // A negative number counts back from the latest save, so -1 undoes the one SaveDC. The null
    // pen and the mapping were set before it and therefore stay in force.
    emf.Add(34, { -1 });
    emf.Add(39, { 2, 0, Blue, 0 });
    emf.Add(37, { 2 });
    emf.Add(43, { 0, 50, 100, 100 });
    const QImage image = Play(emf.Bytes(), QSize(48, 48));
    EXPECT_TRUE(Near(image.pixel(10, 10), qRgb(255, 0, 0)));
    EXPECT_EQ(image.pixel(36, 10), qRgb(255, 255, 255)); // clipped away
    EXPECT_TRUE(Near(image.pixel(10, 36), qRgb(0, 0, 255)));
    EXPECT_TRUE(Near(image.pixel(36, 36), qRgb(0, 0, 255))); // clip gone after RestoreDC
}

TEST(MetafilePlayer, DibsStretchWithTheirBottomRowLast)
{
    // At 20 x 20 each source pixel becomes a 10 x 10 block, and the samples sit at the block
    // centres, away from edges where colours might blend.
    const auto check = [](const QImage& image) {
        EXPECT_TRUE(Near(image.pixel(5, 5), qRgb(255, 0, 0)));
        EXPECT_TRUE(Near(image.pixel(15, 5), qRgb(255, 255, 255)));
        EXPECT_TRUE(Near(image.pixel(5, 15), qRgb(0, 0, 255)));
        EXPECT_TRUE(Near(image.pixel(15, 15), qRgb(0, 255, 0)));
        EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255));
    };
    EmfBuilder emf;
    emf.StretchDib(0, 0, 20, 20);
    // The source origin is the bottom-left, so a 1 x 1 part at (0, 0) is the blue pixel, not the
    // red one in the top row. Reading from the top would turn this patch red.
    emf.StretchDib(40, 40, 8, 8, QRect(0, 0, 1, 1));
    const QImage image = Play(emf.Bytes(), QSize(48, 48));
    check(image);
    EXPECT_TRUE(Near(image.pixel(44, 44), qRgb(0, 0, 255)));

    WmfBuilder wmf;
    QByteArray body;
    Put32(body, 0x00CC0020);
    // Colour usage, source height and width, source y and x, then height, width, y and x of the
    // target. No window is set in this file, so 200 units become 20 pixels only if the player
    // takes its scale from the placeable box.
    for (qint16 v : { 0, 2, 2, 0, 0, 200, 200, 0, 0 })
        Put16(body, quint16(v));
    wmf.AddRaw(0x0F43, body + DibInfo() + DibBits());
    check(Play(wmf.Bytes(), QSize(48, 48)));
}

// A float field of a record, as the 32-bit pattern the builders take.
qint64 F(float V) { return qint64(std::bit_cast<quint32>(V)); }

// Red brush 1 and blue pen 2, selected.
void RedBrushBluePen(EmfBuilder& Emf)
{
    Emf.Add(39, { 1, 0, Red, 0 });
    Emf.Add(37, { 1 });
    // The pen is 2 pixels wide, so an outline covers about a pixel on either side of its edge.
    // Indices 1 and 2 are in use after this call; callers adding objects should start at 3.
    Emf.Add(38, { 2, 0, 2, 0, Blue });
    Emf.Add(37, { 2 });
}

TEST(MetafilePlayer, PathsAreFilledAndStroked)
{
    // A circle of four Bezier curves around (24, 24), radius 20.
    const auto circle = [](EmfBuilder& Emf, quint32 Paint) {
        // Four curves approximate a circle when their control points lie about 0.55 of the radius
        // from the end points: 0.55 * 20 = 11, giving 13 and 35 around the centre 24.
        const qint64 k = 11; // 0.55 of the radius
        Emf.Add(59, {});
        // The curve record continues from the current position, so the start (44, 24) must be set
        // first. Its 12 points are three for each curve, and the last one returns to the start.
        Emf.Add(27, { 44, 24 });
        Emf.Add(5, { 0, 0, 48, 48, 12, 44, 24 - k, 24 + k, 4, 24, 4, 24 - k, 4, 4, 24 - k, 4, 24, 4, 24 + k, 24 - k, 44,
                       24, 44, 24 + k, 44, 44, 24 + k, 44, 24 });
        // The figure is closed before the path is ended, and only an ended path can be painted by
        // the record that follows.
        Emf.Add(61, {});
        Emf.Add(60, {});
        Emf.Add(Paint, { 0, 0, 48, 48 });
    };
    struct Case {
        const char* Name;
        quint32 Record;
        bool Filled, Stroked;
    };
    for (const Case& c : { Case { "STROKEANDFILLPATH", 63, true, true }, Case { "FILLPATH", 62, true, false },
             Case { "STROKEPATH", 64, false, true } }) {
        SCOPED_TRACE(c.Name);
        EmfBuilder emf;
        RedBrushBluePen(emf);
        circle(emf, c.Record);
        const QImage image = Play(emf.Bytes(), QSize(48, 48));
        EXPECT_EQ(Near(image.pixel(24, 24), qRgb(255, 0, 0)), c.Filled);
        EXPECT_EQ(Near(image.pixel(24, 15), qRgb(255, 0, 0)), c.Filled);
        // (4, 24) is the leftmost point of the circle, where the pen is centred. Demanding little
        // red as well as much blue rules out white paper and the red fill.
        EXPECT_EQ(qBlue(image.pixel(4, 24)) > 200 && qRed(image.pixel(4, 24)) < 100, c.Stroked);
        EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    }
    // Figures drawn inside the bracket are not drawn on their own; an aborted path paints nothing.
    EmfBuilder aborted;
    RedBrushBluePen(aborted);
    aborted.Add(59, {});
    aborted.Add(43, { 4, 4, 20, 20 });
    aborted.Add(68, {});
    // Nothing is left to paint after the abort. Any ink means that the rectangle was drawn
    // straight away or that the dropped path survived.
    aborted.Add(63, { 0, 0, 48, 48 });
    EXPECT_EQ(Inked(Play(aborted.Bytes(), QSize(48, 48)), QRect(0, 0, 48, 48)), 0);
}

TEST(MetafilePlayer, WorldTransformsAreSavedAndRestored)
{
    // Scaled by 4 between SaveDC and RestoreDC, unscaled after.
    EmfBuilder emf;
    emf.Add(37, { 0x80000008 });
    emf.Add(39, { 1, 0, Red, 0 });
    emf.Add(37, { 1 });
    emf.Add(33, {});
    // The last field, 2, multiplies the matrix onto the current transform. The rectangle 1..5
    // becomes 4..20, which the pixels at 6 and 18 confirm.
    emf.Add(36, { F(4), F(0), F(0), F(4), F(0), F(0), 2 });
    emf.Add(43, { 1, 1, 5, 5 });
    emf.Add(34, { -1 });
    emf.Add(39, { 2, 0, Blue, 0 });
    emf.Add(37, { 2 });
    // Drawn in plain units after RestoreDC. With the scale of 4 still active it would start at
    // 120, outside the picture, and (35, 35) would stay white.
    emf.Add(43, { 30, 30, 40, 40 });
    // A label put in place by the transform, as charts place theirs.
    emf.Add(35, { F(1), F(0), F(0), F(1), F(20), F(26) });
    emf.Font(3, -12, QStringLiteral("DejaVu Sans"));
    emf.Add(37, { 3 });
    emf.Add(24, { Green });
    emf.Add(18, { 1 });
    emf.Text(0, 0, QStringLiteral("Hi"));
    const QImage image = Play(emf.Bytes(), QSize(48, 48));
    EXPECT_TRUE(Near(image.pixel(6, 6), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(image.pixel(18, 18), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(image.pixel(35, 35), qRgb(0, 0, 255)));
    EXPECT_EQ(image.pixel(44, 44), qRgb(255, 255, 255));
    EXPECT_EQ(Greenish(image, QRect(0, 0, 18, 24)), 0);
    EXPECT_GT(Greenish(image, QRect(20, 26, 24, 16)), 0);
}

TEST(MetafilePlayer, ArcsChordsAndPies)
{
    // From the ray towards the east counter-clockwise to the one towards the north: the
    // upper right quarter of the circle around (24, 24), radius 20.
    struct Case {
        const char* Name;
        quint32 Emf;
        quint16 Wmf;
        bool InQuarter, InSegment, Outline;
    };
    for (const Case& c : { Case { "pie", 47, 0x081A, true, true, true }, Case { "chord", 46, 0x0830, false, true, true },
             Case { "arc", 45, 0x0817, false, false, true } }) {
        SCOPED_TRACE(c.Name);
        EmfBuilder emf;
        RedBrushBluePen(emf);
        // The bounding box is followed by the start point (44, 24) and the end point (24, 4).
        // These only give the directions from the centre, east and north.
        emf.Add(c.Emf, { 4, 4, 44, 44, 44, 24, 24, 4 });
        WmfBuilder wmf;
        wmf.Add(0x020B, { 0, 0 });
        wmf.Add(0x020C, { 480, 480 });
        wmf.Add(0x02FC, { 0, Red & 0xFFFF, Red >> 16, 0 });
        wmf.Add(0x012D, { 0 });
        wmf.Add(0x02FA, { 0, 20, 0, 0, Blue >> 16 });
        wmf.Add(0x012D, { 1 });
        // The same figure with the parameters reversed: end y and x, start y and x, then bottom,
        // right, top, left, all times ten.
        wmf.Add(c.Wmf, { 40, 240, 240, 440, 440, 440, 40, 40 });
        for (const QImage& image : { Play(emf.Bytes(), QSize(48, 48)), Play(wmf.Bytes(), QSize(48, 48)) }) {
            // The chord runs from (44, 24) to (24, 4), where the distances across and up from the
            // centre add up to 20. (31, 19) gives 7 + 5 = 12, inside the chord, so only the pie
            // fills it; (37, 13) gives 13 + 11 = 24, beyond it, so pie and chord both do.
            EXPECT_EQ(Near(image.pixel(31, 19), qRgb(255, 0, 0)), c.InQuarter);
            EXPECT_EQ(Near(image.pixel(37, 13), qRgb(255, 0, 0)), c.InSegment);
            // At 45 degrees the arc passes about 14 pixels right of and above the centre, near
            // (38, 10), inside this small square.
            EXPECT_EQ(Inked(image, QRect(36, 8, 4, 4)) > 0, c.Outline);
            // The lower half and the left side must stay empty, which fails if the arc runs the
            // wrong way round. The areas start a little off the centre lines to leave room for the
            // pen.
            EXPECT_EQ(Inked(image, QRect(0, 26, 48, 22)), 0);
            EXPECT_EQ(Inked(image, QRect(0, 0, 20, 48)), 0);
        }
    }
}

TEST(MetafilePlayer, MappingModeChangesInThePicture)
{
    // Tenths of a millimetre, y upwards; the anisotropic mode then keeps that scale and a new
    // viewport origin moves what follows.
    EmfBuilder emf;
    emf.Add(37, { 0x80000008 });
    emf.Add(39, { 1, 0, Red, 0 });
    emf.Add(37, { 1 });
    emf.Add(9, { 1000, 1000 }); // ignored: MM_TEXT has no extents
    emf.Add(17, { 2 });
    // 53 tenths of a millimetre are 5.3 / 25.4 * 96, about 20 pixels. As y grows upwards, the
    // negative value is what takes the square down into the picture.
    emf.Add(43, { 0, 0, 53, -53 }); // 20 pixels
    emf.Add(17, { 8 });
    // With the scale kept, the same square now covers 24 to 44 on both axes, which leaves a white
    // gap between the two.
    emf.Add(12, { 24, 24 });
    emf.Add(39, { 2, 0, Blue, 0 });
    emf.Add(37, { 2 });
    emf.Add(43, { 0, 0, 53, -53 });
    const QImage image = Play(emf.Bytes(), QSize(48, 48));
    EXPECT_TRUE(Near(image.pixel(10, 10), qRgb(255, 0, 0)));
    EXPECT_EQ(image.pixel(22, 10), qRgb(255, 255, 255));
    EXPECT_TRUE(Near(image.pixel(34, 34), qRgb(0, 0, 255)));
    EXPECT_EQ(image.pixel(46, 46), qRgb(255, 255, 255));

    // A Windows metafile moves its window's origin and doubles its extent half-way.
    WmfBuilder wmf;
    wmf.Add(0x020B, { 0, 0 });
    wmf.Add(0x020C, { 480, 480 });
    wmf.Add(0x02FA, { 5, 0, 0, 0, 0 });
    wmf.Add(0x012D, { 0 });
    wmf.Add(0x02FC, { 0, Red & 0xFFFF, Red >> 16, 0 });
    wmf.Add(0x012D, { 1 });
    wmf.Add(0x041B, { 80, 80, 0, 0 });
    // Shifts the window origin to -240 on both axes, so logical 0 lies 240 units into the window.
    wmf.Add(0x020F, { -240, -240 });
    // Pairs of divisor and multiplier, y first: 480 * 2 / 1 = 960 units across 48 pixels, or 20
    // units a pixel. With the shifted origin, 0..160 becomes (0 + 240) / 20 = 12 to (160 + 240) /
    // 20 = 20.
    wmf.Add(0x0410, { 1, 2, 1, 2 });
    wmf.Add(0x02FC, { 0, Blue & 0xFFFF, Blue >> 16, 0 });
    wmf.Add(0x012D, { 2 });
    wmf.Add(0x041B, { 160, 160, 0, 0 });
    const QImage moved = Play(wmf.Bytes(), QSize(48, 48));
    EXPECT_TRUE(Near(moved.pixel(4, 4), qRgb(255, 0, 0)));
    EXPECT_EQ(moved.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_TRUE(Near(moved.pixel(16, 16), qRgb(0, 0, 255)));
    EXPECT_EQ(moved.pixel(22, 22), qRgb(255, 255, 255));
}

TEST(MetafilePlayer, StyledPensAndPatternBrushesInDevicePixels)
{
    // Dotted and dashed pens a pixel wide draw their pattern in device pixels: dots 3 on 3
    // off, dashes 18 on 6 off; a wide dashed pen is solid.
    struct Case {
        const char* Name;
        int Style, Width;
        double Low, High; // part of the line inked
    };
    // Ten units are one pixel and width 0 also draws one, so both get the pattern; 40 units are
    // four pixels and count as wide. Over 48 columns the patterns ink about 24 (0.5) and 36
    // (0.75), and the limits leave room for where the pattern starts.
    for (const Case& c : { Case { "dot", 2, 10, 0.35, 0.65 }, Case { "dash", 1, 0, 0.6, 0.9 },
             Case { "wide dash", 1, 40, 0.99, 1.0 } }) {
        SCOPED_TRACE(c.Name);
        WmfBuilder wmf;
        wmf.Add(0x020B, { 0, 0 });
        wmf.Add(0x020C, { 480, 480 });
        wmf.Add(0x02FA, { c.Style, c.Width, 0, 0, 0 });
        wmf.Add(0x012D, { 0 });
        wmf.Add(0x0214, { 240, 0 });
        wmf.Add(0x0213, { 240, 480 });
        const QImage image = Play(wmf.Bytes(), QSize(48, 48));
        int columns = 0;
        for (int x = 0; x < 48; ++x)
            columns += Inked(image, QRect(x, 22, 1, 5)) > 0;
        const double inked = columns / 48.0;
        EXPECT_GE(inked, c.Low);
        EXPECT_LE(inked, c.High);
    }
    // A brush of the 2 x 2 DIB repeats it pixel for pixel, in both formats.
    WmfBuilder wmf;
    wmf.Add(0x020B, { 0, 0 });
    wmf.Add(0x020C, { 480, 480 });
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    wmf.AddRaw(0x0142, QByteArray("\x05\x00\x00\x00", 4) + DibInfo() + DibBits());
    wmf.Add(0x012D, { 0 });
    wmf.Add(0x02FA, { 5, 0, 0, 0, 0 });
    wmf.Add(0x012D, { 1 });
    wmf.Add(0x041B, { 400, 400, 0, 0 });
    EmfBuilder emf;
    QByteArray body;
    // Six fields after the 8-byte prefix put the DIB header at 32 and its bits at 32 + 40 = 72.
    for (quint32 v : { 1u, 0u, 32u, 40u, 72u, 16u })
        Put32(body, v);
    emf.AddRaw(94, body + DibInfo() + DibBits());
    emf.Add(37, { 1 });
    emf.Add(37, { 0x80000008 });
    emf.Add(43, { 0, 0, 40, 40 });
    for (const QImage& image : { Play(wmf.Bytes(), QSize(48, 48)), Play(emf.Bytes(), QSize(48, 48)) }) {
        const std::vector<QRgb> tile { image.pixel(10, 10), image.pixel(11, 10), image.pixel(10, 11), image.pixel(11, 11) };
        // Sorting leaves open which corner of the tile falls on an even pixel, as only the repeat
        // is being tested. The expected list is in ascending QRgb order: blue, green, red, white.
        std::vector<QRgb> sorted = tile;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<QRgb> { qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(255, 255, 255) }));
        // Steps of 2 across and 4 down are whole multiples of the tile size, so the colour must
        // come back exactly; smoothing or scaling the tile would break this.
        EXPECT_EQ(image.pixel(12, 10), tile[0]);
        EXPECT_EQ(image.pixel(10, 14), tile[0]);
    }
}

TEST(MetafilePlayer, PictureHolderDrawsMetafilesAtTheirSizeAndStretched)
{
    QByteArray data = SceneEmf();
    // The buffer reads directly from data, which therefore has to outlive it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView view;
    view.LoadFromStream(buffer);
    ASSERT_TRUE(view.IsMeta());
    EXPECT_EQ(view.ImageWidth(), 48);

    QImage canvas = Canvas(60, 60, qRgb(255, 255, 255));
    view.DrawToXY(canvas, nullptr, 10, 10, 255);
    // Drawn at (10, 10), so canvas pixel (16, 16) is picture pixel (6, 6), inside the red square.
    EXPECT_TRUE(Near(canvas.pixel(16, 16), qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.pixel(8, 8), qRgb(255, 255, 255));

    QImage big = Canvas(96, 96, qRgb(255, 255, 255));
    view.StretchDrawTo(big, nullptr, QRect(0, 0, 96, 96), 255, false);
    EXPECT_TRUE(Near(big.pixel(38, 38), qRgb(255, 0, 0)));

    QImage painted = Canvas(96, 96, qRgb(255, 255, 255));
    {
        QPainter painter(&painted);
        view.StretchDrawTo(painter, nullptr, QRect(0, 0, 96, 96), 255, false);
    }
    // The overload that takes a painter must give the same pixels as the one that takes an image,
    // with no tolerance.
    EXPECT_EQ(painted, big);
}

TEST(MetafilePlayer, HostileFiles)
{
    // Each case must end playback early (false) without overreading, crashing or hanging.
    std::vector<std::pair<std::string, QByteArray>> cases;
    const QByteArray emf = SceneEmf();
    const QByteArray wmf = SceneWmf();
    // Cuts at every length from empty to one byte short, so the file ends inside each header
    // field, record and end record in turn. The full length is left out because it plays to the
    // end.
    for (qsizetype n = 0; n < emf.size(); ++n)
        cases.emplace_back("emf cut at " + std::to_string(n), emf.left(n));
    for (qsizetype n = 0; n < wmf.size(); ++n)
        cases.emplace_back("wmf cut at " + std::to_string(n), wmf.left(n));

    // Build adds the records and returns the offset of the one to damage; Patch then alters the
    // finished bytes. The order matters, as Bytes() fills in the header sizes and only appends
    // after the records, so the offset stays valid.
    const auto emfWith = [](auto&& Build, auto&& Patch) {
        EmfBuilder b;
        const qint64 at = Build(b);
        QByteArray bytes = b.Bytes();
        Patch(bytes, at);
        return bytes;
    };
    const auto none = [](QByteArray&, qint64) {};
    const auto rect = [](EmfBuilder& b) { return b.Add(43, { 4, 4, 20, 20 }); };
    cases.emplace_back("emf size past the end", emfWith(rect, [](QByteArray& d, qint64 at) { Set32(d, at + 4, 0x7FFFFFF0); }));
    cases.emplace_back("emf zero size", emfWith(rect, [](QByteArray& d, qint64 at) { Set32(d, at + 4, 0); }));
    cases.emplace_back("emf size below a record", emfWith(rect, [](QByteArray& d, qint64 at) { Set32(d, at + 4, 4); }));
    cases.emplace_back("emf short rectangle", emfWith([](EmfBuilder& b) { return b.Add(43, { 4, 4 }); }, none));
    // 0x40000000 points of 8 bytes make 2^33 bytes, which wraps to 0 in 32 bits, so a length check
    // done in that width would let the count through.
    cases.emplace_back("emf huge polygon count",
        emfWith([](EmfBuilder& b) { return b.Add(3, { 0, 0, 0, 0, 0x40000000, 1, 1 }); }, none));
    cases.emplace_back("emf huge polygon16 count",
        emfWith([](EmfBuilder& b) { return b.Add(86, { 0, 0, 0, 0, 0xFFFFFFFF, 1 }); }, none));
    // 0x20000000 counts of 4 bytes make 2^31, which turns negative in a signed 32-bit integer.
    cases.emplace_back("emf huge polypolygon count",
        emfWith([](EmfBuilder& b) { return b.Add(8, { 0, 0, 0, 0, 0x20000000, 2, 1, 0, 0 }); }, none));
    // The total of 4 points looks modest, but the second polygon claims 0x7FFFFFFF, so the single
    // counts need checking as well as the total.
    cases.emplace_back("emf polypolygon points past the record",
        emfWith([](EmfBuilder& b) { return b.Add(91, { 0, 0, 0, 0, 2, 4, 1, 0x7FFFFFFF, 0 }); }, none));
    cases.emplace_back("emf text count past the record",
        emfWith([](EmfBuilder& b) { return b.Text(0, 0, QStringLiteral("Hi")); },
            [](QByteArray& d, qint64 at) { Set32(d, at + 44, 0x7FFFFFFF); }));
    cases.emplace_back("emf text offset past the record",
        emfWith([](EmfBuilder& b) { return b.Text(0, 0, QStringLiteral("Hi")); },
            [](QByteArray& d, qint64 at) { Set32(d, at + 48, 0xFFFFFFF0); }));
    cases.emplace_back("emf dib bits past the record",
        emfWith([](EmfBuilder& b) { return b.StretchDib(0, 0, 20, 20); },
            [](QByteArray& d, qint64 at) { Set32(d, at + 60, 0x7FFFFFFF); }));
    // Adding the 40 bytes of the header to this offset wraps round to 39 in 32 bits, which would
    // look like a position inside the record.
    cases.emplace_back("emf dib header past the record",
        emfWith([](EmfBuilder& b) { return b.StretchDib(0, 0, 20, 20); },
            [](QByteArray& d, qint64 at) { Set32(d, at + 48, 0xFFFFFFFF); }));
    cases.emplace_back("emf font too short", emfWith([](EmfBuilder& b) { return b.Add(82, { 1, -12 }); }, none));
    cases.emplace_back("emf world transform too short", emfWith([](EmfBuilder& b) { return b.Add(36, { F(2), F(0) }); }, none));
    cases.emplace_back("emf pie too short", emfWith([](EmfBuilder& b) { return b.Add(47, { 0, 0, 10, 10, 10 }); }, none));
    cases.emplace_back("emf pattern brush bitmap past the record",
        emfWith([](EmfBuilder& b) { return b.Add(94, { 1, 0, 32, 0x7FFFFFFF, 0, 0 }); }, none));

    const auto wmfWith = [](auto&& Build, auto&& Patch) {
        WmfBuilder b;
        const qint64 at = Build(b);
        QByteArray bytes = b.Bytes();
        Patch(bytes, at);
        return bytes;
    };
    const auto wrect = [](WmfBuilder& b) { return b.Add(0x041B, { 20, 20, 4, 4 }); };
    const auto wnone = [](QByteArray&, qint64) {};
    cases.emplace_back("wmf size past the end", wmfWith(wrect, [](QByteArray& d, qint64 at) { Set32(d, at, 0x7FFFFFFF); }));
    cases.emplace_back("wmf zero size", wmfWith(wrect, [](QByteArray& d, qint64 at) { Set32(d, at, 0); }));
    cases.emplace_back("wmf short rectangle", wmfWith([](WmfBuilder& b) { return b.Add(0x041B, { 20 }); }, wnone));
    // -1 is stored as 0xFFFF and reads as 65535 or as a negative count depending on the type; both
    // must be refused.
    cases.emplace_back("wmf huge polygon count", wmfWith([](WmfBuilder& b) { return b.Add(0x0324, { -1, 0, 0 }); }, wnone));
    cases.emplace_back("wmf huge polypolygon count",
        wmfWith([](WmfBuilder& b) { return b.Add(0x0538, { -1, 3, 0, 0 }); }, wnone));
    // Byte 6 follows the 4-byte size and the 2-byte function, so it is the text length, the
    // record's first parameter.
    cases.emplace_back("wmf text length past the record",
        wmfWith([](WmfBuilder& b) { return b.TextOut(0, 0, "Hi"); }, [](QByteArray& d, qint64 at) { Set16(d, at + 6, 0xFFFF); }));
    cases.emplace_back("wmf exttextout length past the record",
        wmfWith([](WmfBuilder& b) { return b.Add(0x0A32, { 0, 0, 0x7FFF, 0, 0x4948 }); }, wnone));
    // The two words 0x20 and 0xCC form the raster operation 0x00CC0020. The record stops after the
    // first word of the DIB header, so its size field cannot even be read whole.
    cases.emplace_back("wmf dib without its header",
        wmfWith([](WmfBuilder& b) { return b.Add(0x0F43, { 0x20, 0xCC, 0, 2, 2, 0, 0, 20, 20, 0, 0, 40 }); }, wnone));
    cases.emplace_back("wmf pattern brush without its bitmap", wmfWith([](WmfBuilder& b) { return b.Add(0x0142, { 5, 0, 40 }); }, wnone));
    cases.emplace_back("wmf short arc", wmfWith([](WmfBuilder& b) { return b.Add(0x0817, { 1, 2, 3 }); }, wnone));
    // Byte 24 is the second word of the standard header behind the 22-byte placeable one, where
    // the header's own length of 9 words stands.
    cases.emplace_back("wmf bad metafile header", wmfWith(wrect, [](QByteArray& d, qint64) { Set16(d, 24, 0); }));

    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        // Starts out true so that only a failure reported by playback can make the check pass.
        bool complete = true;
        Play(data, QSize(48, 48), &complete);
        EXPECT_FALSE(complete);
    }

    // Extreme but well-formed values play to the end.
    EmfBuilder extreme;
    // The two ends of the 32-bit range: their difference does not fit in 32 bits, and small has no
    // positive counterpart, which matters for the font height below.
    constexpr qint64 big = std::numeric_limits<qint32>::max(), small = std::numeric_limits<qint32>::min();
    extreme.Add(38, { 1, 0, big, 0, Blue });
    extreme.Add(37, { 1 });
    extreme.Add(43, { small, small, big, big });
    extreme.Add(42, { small, 0, big, 10 });
    extreme.Add(17, { 8 });
    extreme.Add(9, { 1, 1 });
    extreme.Add(11, { big, big });
    extreme.Add(27, { 0, 0 });
    extreme.Add(54, { big, small });
    extreme.Font(2, small, QStringLiteral("x"));
    extreme.Add(37, { 2 });
    extreme.Text(1, 1, QStringLiteral("W"));
    // Nothing has been saved at this point, so neither RestoreDC has a state to return to.
    // Playback is expected to carry on regardless.
    extreme.Add(34, { small });
    extreme.Add(34, { big });
    // World transforms whose product overflows, arcs, chords and paths at the ends of the range.
    for (int i = 0; i < 10; ++i)
        extreme.Add(36, { F(3e38f), F(0), F(0), F(3e38f), F(0), F(0), 2 });
    // Mode 4 sets the all-zero matrix, which cannot be inverted. Mode 1 then returns to the
    // identity so that the following shapes are drawn with a usable transform.
    extreme.Add(36, { F(0), F(0), F(0), F(0), F(0), F(0), 4 });
    extreme.Add(36, { F(0), F(0), F(0), F(0), F(0), F(0), 1 });
    extreme.Add(47, { small, small, big, big, 0, 0, 0, 0 });
    extreme.Add(46, { 0, 0, 0, 10, 5, 5, 5, 5 });
    extreme.Add(59, {});
    extreme.Add(55, { small, small, big, big, big, 0, small, 0 });
    extreme.Add(61, {});
    // Painting is asked for while the path is still open, and the clip at the end wants a path
    // after the fill has used it up. Such an order must not stop playback.
    extreme.Add(63, { 0, 0, 0, 0 });
    extreme.Add(60, {});
    extreme.Add(62, { 0, 0, 0, 0 });
    extreme.Add(67, { 1 });
    bool complete = false;
    Play(extreme.Bytes(), QSize(48, 48), &complete);
    EXPECT_TRUE(complete);

    // A hostile metafile loaded into the picture holder draws without raising.
    QByteArray data = emfWith(rect, [](QByteArray& d, qint64 at) { Set32(d, at + 4, 0); });
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView view;
    view.LoadFromStream(buffer);
    QImage canvas = Canvas(48, 48, qRgb(255, 255, 255));
    view.DrawToXY(canvas, nullptr, 0, 0, 255);
    view.StretchDrawTo(canvas, nullptr, QRect(0, 0, 48, 48), 128, true);
}
