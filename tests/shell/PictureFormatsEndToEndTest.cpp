// Picture objects showing GIF, TIFF and PCX files on a page of the player: each is read by our
// own reader at its own size, shown again after the page was left.

#include "objects/VelloraObjects.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "shell/RT_Main.h"
#include "tests/shell/WorkFormFixture.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// The low byte comes first, the order that the GIF and TIFF data below need. Bits above the lowest
// 16 are dropped.
void Put16(QByteArray& B, quint32 V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
void Put32(QByteArray& B, quint32 V) { Put16(B, V & 0xFFFF); Put16(B, V >> 16); }

// W x H pixels of one colour in each format, written the simplest way the format allows.
QByteArray Gif(int W, int H, QRgb C)
{
    QByteArray b("GIF87a");
    Put16(b, quint32(W));
    Put16(b, quint32(H));
    // 0x80 announces a global colour table with two entries, the smallest size there is. The zeros
    // are the background index and the aspect ratio.
    b.append(char(0x80)).append('\0').append('\0');
    // Entry 0 is the wanted colour and entry 1 is black, there only to fill the table.
    b.append(char(qRed(C))).append(char(qGreen(C))).append(char(qBlue(C))).append(QByteArray(3, '\0'));
    b.append(',');
    for (quint32 v : { 0u, 0u, quint32(W), quint32(H) })
        Put16(b, v);
    b.append('\0').append(char(2));
    // A clear code (4) before every pixel (0) keeps the codes 3 bits wide: 4, 0 is 000 100 = 0x04.
    QByteArray data;
    for (int i = 0; i < W * H; ++i)
        data.append(char(0x04));
    data.append(char(0x05));
    // GIF data comes in blocks of at most 255 bytes, each after its length byte. For 30 x 20
    // pixels the 601 bytes become blocks of 255, 255 and 91.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray part = data.mid(i, 255);
        b.append(char(part.size())).append(part);
    }
    // An empty block ends the image data and the semicolon ends the file.
    return b.append('\0').append(';');
}

QByteArray Tiff(int W, int H, QRgb C)
{
    QByteArray pixels;
    for (int i = 0; i < W * H; ++i)
        pixels.append(char(qRed(C))).append(char(qGreen(C))).append(char(qBlue(C)));
    // The length is given because the mark holds a zero byte, which would end a plain C string.
    // "II" declares low byte first, matching Put16 and Put32.
    QByteArray b("II*\0", 4);
    // The directory follows the pixels, which start right after the 8 byte header. For 30 x 20
    // pixels that is 8 + 1800 = 1808.
    Put32(b, quint32(8 + pixels.size()));
    b += pixels;
    // Each row is tag, type and value, with type 3 a 16 bit and type 4 a 32 bit number. TIFF wants
    // the tags in ascending order, and the count written before them must match the rows.
    const quint32 tags[][3] = { { 256, 4, quint32(W) }, { 257, 4, quint32(H) }, { 258, 3, 8 }, { 259, 3, 1 },
        { 262, 3, 2 }, { 273, 4, 8 }, { 277, 3, 3 }, { 279, 4, quint32(pixels.size()) } };
    Put16(b, 8);
    for (const auto& t : tags) {
        Put16(b, t[0]);
        Put16(b, t[1]);
        Put32(b, 1);
        // A 16 bit value sits in the first bytes of the 4 byte field, so with the low byte first
        // the same call serves both types.
        Put32(b, t[2]);
    }
    // A zero offset says that no further directory follows.
    Put32(b, 0);
    return b;
}

QByteArray Pcx(int W, int H, QRgb C)
{
    QByteArray h(128, '\0');
    h[0] = 10;
    h[1] = 5;
    h[3] = 8;
    // The header stores the last column and row, not the size, so 30 gives 29. Only the low byte
    // is set, which is enough for the small pictures used here.
    h[8] = char(W - 1);
    h[10] = char(H - 1);
    // Byte 2 stays 0, meaning no run-length coding, so a colour byte such as 210 is plain data and
    // not a run mark. Three planes mean that every row holds all its red, then green, then blue
    // bytes.
    h[65] = 3;
    h[66] = char(W);
    for (int y = 0; y < H; ++y)
        for (int c : { qRed(C), qGreen(C), qBlue(C) })
            h.append(QByteArray(W, char(c)));
    return h;
}

} // namespace

TEST(PictureFormatsEndToEnd, GifTiffAndPcxPicturesShowOnThePage)
{
    // The folder is declared before the window, so the files outlast the objects that show them.
    testsupport::TempDir files;
    // The three channels differ in each colour, so a reader that swapped red and blue would fail
    // the pixel check.
    const QString gif = files.write(QStringLiteral("red.gif"), Gif(30, 20, qRgb(220, 20, 30)));
    const QString tif = files.write(QStringLiteral("green.tif"), Tiff(30, 20, qRgb(10, 200, 40)));
    const QString pcx = files.write(QStringLiteral("blue.pcx"), Pcx(30, 20, qRgb(20, 40, 210)));
    // The objects are exactly as large as the pictures. The three paths go through one arg call,
    // so a percent sign in a path is not taken for a placeholder.
    TWorkFormFixture f((QStringLiteral("TITLE=Pictures\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                           "OBJECTTYPE=4\nNAME=Gif\nX=10\nY=10\nW=30\nH=20\nFILENAME=!%1\n"
                                           "OBJECTTYPE=4\nNAME=Tif\nX=60\nY=10\nW=30\nH=20\nFILENAME=!%2\n"
                                           "OBJECTTYPE=4\nNAME=Pcx\nX=110\nY=10\nW=30\nH=20\nFILENAME=!%3\n"
                                           "NEWPAGE=Two\n")
                                .arg(gif, tif, pcx))
                           .toUtf8());
    f.form->show();
    const struct {
        const char* Name;
        QRgb Colour;
    } expected[] = { { "Gif", qRgb(220, 20, 30) }, { "Tif", qRgb(10, 200, 40) }, { "Pcx", qRgb(20, 40, 210) } };
    // The second round comes back from page 2, so the pictures must also survive being left.
    for (int round = 0; round < 2; ++round) {
        f.form->Page_Goto(1, true);
        for (const auto& e : expected) {
            SCOPED_TRACE(testing::Message() << e.Name << " round " << round);
            QWidget* object = f.form->FindObj(QLatin1String(e.Name));
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->size(), QSize(30, 20));
            const QImage shot = object->grab().toImage();
            // The pixel lies in the middle of the object, and the mask leaves the alpha byte out
            // of the comparison.
            EXPECT_EQ(shot.pixel(15, 10) & 0xFFFFFF, e.Colour & 0xFFFFFF);
        }
        f.form->Page_Goto(2, true);
    }
}

// A library picture whose stored data cannot be read shows the failure picture, as an
// unreadable file does, instead of nothing.
TEST(PictureFormatsEndToEnd, AnUnreadableLibraryPictureShowsTheFailurePicture)
{
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(qRgb(220, 20, 30));
    QByteArray png;
    {
        // The inner block destroys the buffer before png is handed on, so the array is complete
        // and no longer written to.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Pictures\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=4\nNAME=Bad\nX=10\nY=10\nW=30\nH=20\nFILENAME=bad.png\n");
    builder.addImage(QStringLiteral("bad.png"), png, 30, 20, false, true);
    // The stored size no longer matches what the entry inflates to.
    builder.editRecords([](std::vector<LibraryRecord>& Records) {
        // Only the recorded size changes, by 100 bytes too many. The PNG data stays intact, so the
        // failure comes from the mismatch alone.
        for (LibraryRecord& r : Records)
            if (r.FileName == u"bad.png")
                r.OrigSize += 100;
    });
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    TVLImageView* image = nullptr;
    QRegion mask;
    // The lookup succeeds even for an unreadable picture: it hands out an image marked as bad, so
    // callers must ask BadImage and not rely on the result alone.
    ASSERT_TRUE(GetCachedImage(QStringLiteral("bad.png"), image, clNone, -1, -1, mask));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->BadImage());
    // The image belongs to the cache, so it is given back here and not deleted.
    ReleaseCachedImage(image);
    QWidget* object = f.form->FindObj(QStringLiteral("Bad"));
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object->grab().toImage().pixel(15, 10) & 0xFFFFFF, qRgb(220, 20, 30) & 0xFFFFFF);
}
