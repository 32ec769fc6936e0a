#include "pictures/VL_ImageLib.h"

#include "PictureFixtures.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace picturetest;

namespace {

// Pads with zero bytes up to total, so Bytes({ 'B', 'M' }, 15) is two letters and 13 zeros. A head
// longer than total is kept whole, because qMax turns the negative padding into 0.
QByteArray Bytes(std::initializer_list<int> head, int total)
{
    QByteArray out;
    for (int b : head)
        out.append(char(b));
    out.append(qMax(0, total - int(out.size())), '\0');
    return out;
}

// Works on its own copy and returns it, so calls can be nested and the caller's array stays as it
// was. The array must already reach offset + 3.
QByteArray WithLE32(QByteArray bytes, int offset, quint32 value)
{
    // The lowest byte goes first: 0x464D4520 is stored as 20 45 4D 46.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A placeable metafile header for a W x H box at Inch units per inch, and an empty record.
QByteArray PlaceableMetafile(int W, int H, int Inch)
{
    // The left and top words at offsets 6 and 8 stay zero, so the right and bottom words written
    // below equal W and H. Each is split into a low and a high byte: 100 becomes 64 00.
    QByteArray b = WithLE32(QByteArray(40, '\0'), 0, 0x9AC6CDD7u);
    b[10] = char(W & 0xFF);
    b[11] = char(W >> 8);
    b[12] = char(H & 0xFF);
    b[13] = char(H >> 8);
    b[14] = char(Inch & 0xFF);
    b[15] = char(Inch >> 8);
    return b;
}

} // namespace

TEST(ImageFormat, ContentDetectionFollowsTheOrderAndSizeLimits)
{
    // An enhanced metafile header needs the record type 1 at offset 0 and the signature at offset
    // 40. The array is 109 bytes long so that cutting off a single byte gives the 108-byte case
    // that must be refused.
    const QByteArray emf = WithLE32(WithLE32(QByteArray(109, '\0'), 0, 1), 40, 0x464D4520u);
    // Many formats appear twice, one byte apart in length, to pin the exact size from which a
    // signature counts. The JPEG case carries the GIF letters behind its own signature to show
    // that JPEG wins.
    struct Case {
        const char* what;
        QByteArray bytes;
        qint32 code;
    } cases[] = {
        { "jpeg before anything", Bytes({ 0xFF, 0xD8, 0xFF, 'G', 'I', 'F' }, 200), pftJPEG },
        { "gif of 14 bytes", Bytes({ 'G', 'I', 'F', '8', '9', 'a' }, 14), pftGIF },
        { "gif of 13 bytes", Bytes({ 'G', 'I', 'F', '8', '9', 'a' }, 13), pftNone },
        { "bmp of 15 bytes", Bytes({ 'B', 'M' }, 15), pftBMP },
        { "bmp of 14 bytes", Bytes({ 'B', 'M' }, 14), pftNone },
        { "tiff II of 9 bytes", Bytes({ 0x49, 0x49 }, 9), pftTIFF },
        { "tiff MM of 9 bytes", Bytes({ 0x4D, 0x4D }, 9), pftTIFF },
        { "tiff of 8 bytes", Bytes({ 0x49, 0x49 }, 8), pftNone },
        { "png signature", Bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A }, 9), pftPNG },
        { "pcx version 5", Bytes({ 0x0A, 5 }, 129), pftPCX },
        { "pcx version 6", Bytes({ 0x0A, 6 }, 129), pftNone },
        { "pcx of 128 bytes", Bytes({ 0x0A, 5 }, 128), pftNone },
        { "icon directory", Bytes({ 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0 }, 70), pftICO },
        { "enhanced metafile", emf, pftEMF },
        { "enhanced metafile of 108 bytes", emf.left(108), pftNone },
        { "placeable metafile", WithLE32(QByteArray(23, '\0'), 0, 0x9AC6CDD7u), pftWMF },
        { "placeable metafile of 22 bytes", WithLE32(QByteArray(22, '\0'), 0, 0x9AC6CDD7u), pftNone },
        { "text", QByteArray("hello, this is not a picture"), pftNone },
        { "nothing", QByteArray(), pftNone },
    };
    for (const Case& c : cases) {
        // The test starts behind a few bytes, and the position is put back.
        QByteArray data = QByteArray("xyz") + c.bytes;
        // QBuffer works on data itself and does not copy it, so data has to outlive the buffer.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // Sizes must be counted from here, not from the start of the stream: the 13-byte GIF sits
        // in a 16-byte buffer and would pass a 14-byte limit if the prefix were included.
        buffer.seek(3);
        EXPECT_EQ(TVLImageView::GetStreamFormat(buffer), c.code) << c.what;
        EXPECT_EQ(buffer.pos(), 3) << c.what;
    }
}

// Only the name is looked at; no such files exist. Case does not matter, a dot in a folder name
// before a backslash is not an extension, and .emf gives pftWMF here although content detection
// tells pftEMF apart.
TEST(ImageFormat, ExtensionDetection)
{
    struct Case {
        const char* name;
        qint32 code;
    } cases[] = {
        { "a.jpg", pftJPEG }, { "a.JPEG", pftJPEG }, { "a.jpe", pftJPEG }, { "a.pcx", pftPCX },
        { "C:\\Pics\\A.PNG", pftPNG }, { "a.gif", pftGIF }, { "a.tif", pftTIFF }, { "a.tiff", pftTIFF },
        { "a.wmf", pftWMF }, { "a.emf", pftWMF }, { "a.ico", pftICO }, { "a.bmp", pftBMP },
        { "a.txt", pftNone }, { "noextension", pftNone }, { "folder.png\\file", pftNone }, { "", pftNone },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVLImageView::GetFileFormat(QString::fromLatin1(c.name)), c.code) << c.name;
}

TEST(ImageLoad, UnreadablePicturesGiveTheFailurePicture)
{
    testsupport::TempDir dir;
    // These bytes are a valid picture, so picture.txt can fail only because of its name.
    const QByteArray png = Encode(Solid(8, 8, qRgb(10, 20, 30)), "png");
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "picture.txt", png },              // extension names no format
        { "truncated.png", png.left(40) },   // the data ends inside the picture
        { "garbage.bmp", QByteArray(64, 'x') },
        { "empty.jpg", QByteArray() },
    };
    for (const Case& c : cases) {
        TVLImageView view;
        view.LoadFromFile(dir.write(c.name, c.bytes));
        EXPECT_TRUE(view.BadImage()) << c.name;
        // The failure picture has a fixed size of 21 x 22 in 24 bits, which differs from the 8 x 8
        // source and so shows that no part of the source was kept.
        EXPECT_EQ(view.Bitmap().Width(), 21) << c.name;
        EXPECT_EQ(view.Bitmap().Height(), 22) << c.name;
        EXPECT_EQ(view.Bitmap().PixelFormat(), pf24bit) << c.name;
        EXPECT_FALSE(view.HasAlphaChannel()) << c.name;
    }
    TVLImageView missing;
    missing.LoadFromFile(dir.file("missing.png"));
    EXPECT_TRUE(missing.BadImage());
    // A pipe named like a picture is refused without waiting for a writer; a device likewise.
    const QString pipe = dir.file("pipe.png");
    // An assertion, because the loop below would prove nothing about pipes if this one could not
    // be made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = dir.file("zero.png");
    // The link has a picture's extension, but reading its target never reaches an end, so a loader
    // that reads everything first would not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& name : { pipe, zero }) {
        TVLImageView device;
        device.LoadFromFile(name);
        EXPECT_TRUE(device.BadImage()) << name.toStdString();
        // The header probe opens the file by itself, so it has to refuse these names as well as
        // the full load does.
        EXPECT_FALSE(device.GetInfoFromFile(name)) << name.toStdString();
    }

    TVLImageView probe;
    // The probe also picks the format by extension, so valid PNG bytes under .txt are not
    // recognised.
    EXPECT_FALSE(probe.GetInfoFromFile(dir.write("info.txt", png)));
    EXPECT_EQ(probe.Params().FileType, pftNone);
    // Ten bytes hold the 8-byte PNG signature and only the start of the first chunk, so the width
    // and height are not there to read. The parameters then show 32 x 32, not the picture's 8 x 8.
    EXPECT_FALSE(probe.GetInfoFromFile(dir.write("short.png", png.left(10))));
    EXPECT_EQ(probe.Params().Width, 32);
    EXPECT_EQ(probe.Params().Height, 32);

    // A stream matching no format is bad as well.
    QByteArray text("no picture at all, just some text");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView fromStream;
    fromStream.LoadFromStream(buffer);
    EXPECT_TRUE(fromStream.BadImage());
}

TEST(ImageLoad, PngAlphaIsKeptOnlyWhenSomePixelIsNotOpaque)
{
    testsupport::TempDir dir;
    // The extension is compared in lower case.
    TVLImageView nearlyOpaque;
    // Alpha 254 is one step below opaque, the smallest difference that must keep the channel.
    nearlyOpaque.LoadFromFile(dir.write("NEARLY.PNG", Encode(Solid(4, 3, qRgb(1, 2, 3), 254), "png")));
    ASSERT_FALSE(nearlyOpaque.BadImage());
    EXPECT_TRUE(nearlyOpaque.HasAlphaChannel());

    // The image has an alpha channel, but every value in it is 255, so the decision must rest on
    // the values and not on the pixel format.
    QImage allOpaque(4, 3, QImage::Format_ARGB32);
    allOpaque.fill(qRgba(200, 100, 50, 255));
    TVLImageView full;
    full.LoadFromFile(dir.write("full.png", Encode(allOpaque, "png")));
    ASSERT_FALSE(full.BadImage());
    EXPECT_EQ(full.Params().FileType, pftPNG);
    EXPECT_FALSE(full.HasAlphaChannel());
    EXPECT_EQ(full.Bitmap().Width(), 4);
    // Red 200 is C8, green 100 is 64 and blue 50 is 32, which with blue on top gives 3264C8.
    EXPECT_EQ(full.Bitmap().Pixel(0, 0), TColor(0x3264C8)); // 0x00BBGGRR

    TVLImageView half;
    half.LoadFromFile(dir.write("half.png", Encode(Solid(4, 3, qRgb(1, 2, 3), 128), "png")));
    ASSERT_TRUE(half.HasAlphaChannel());
    // Full is set for alpha read from a file; the channel made from a transparent colour further
    // down has it cleared.
    EXPECT_TRUE(half.AlphaChannel()->Full);
    // Row 2, column 3 is the last pixel of the 4 x 3 picture, so the whole channel must have been
    // filled.
    EXPECT_EQ(half.AlphaChannel()->ScanLine(2)[3], 128);
}

TEST(ImageLoad, HeaderProbesReadTheSizeOnly)
{
    testsupport::TempDir dir;
    TVLImageView view;
    EXPECT_TRUE(view.GetInfoFromFile(dir.write("p.png", Encode(Solid(33, 17, qRgb(0, 0, 0)), "png"))));
    EXPECT_EQ(view.Params().Width, 33);
    EXPECT_EQ(view.Params().Height, 17);
    EXPECT_EQ(view.Bitmap().Width(), 1); // the bitmap is not changed

    // The same view is probed again, so the PNG's 33 x 17 must be replaced.
    EXPECT_TRUE(view.GetInfoFromFile(dir.write("p.bmp", Encode(Solid(5, 7, qRgb(0, 0, 0)), "bmp"))));
    EXPECT_EQ(view.Params().Width, 5);
    EXPECT_EQ(view.Params().Height, 7);
    EXPECT_EQ(view.Params().BMP_Version, ioBMP_BM3);
}

TEST(ImageLoad, MetafileSizeIsReportedOneLess)
{
    // With the screen at the same 96 units per inch as the metafile, the box of 100 x 50 units
    // maps to 100 x 50 pixels and no rounding enters the check.
    ScreenDpiX = ScreenDpiY = 96;
    QByteArray wmf = PlaceableMetafile(100, 50, 96);
    QBuffer buffer(&wmf);
    buffer.open(QIODevice::ReadOnly);
    TVLImageView view;
    view.LoadFromStream(buffer);
    EXPECT_FALSE(view.BadImage());
    EXPECT_TRUE(view.IsMeta());
    // Params() holds 99 for a width of 100, while ImageWidth() gives the full 100. Code that needs
    // the real size of a metafile must not mix the two.
    EXPECT_EQ(view.Params().Width, 99);
    EXPECT_EQ(view.Params().Height, 49);
    EXPECT_EQ(view.ImageWidth(), 100);

    // A zero-sized box is an empty metafile: the reader gives up.
    QByteArray empty = PlaceableMetafile(0, 0, 96);
    QBuffer emptyBuffer(&empty);
    emptyBuffer.open(QIODevice::ReadOnly);
    // The view still holds the good metafile, so this failed load must also clear the metafile
    // state, which the last check looks at.
    view.LoadFromStream(emptyBuffer);
    EXPECT_TRUE(view.BadImage());
    EXPECT_FALSE(view.IsMeta());
}

TEST(ImageSave, PngKeepsPictureAndAlpha)
{
    TVLImageView view;
    MakeSolidView(view, 6, 4, qRgb(250, 10, 20), 77);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    view.SaveToStream(buffer, pftPNGOut);
    // Closing ends the write mode; opening again for reading starts at position 0, where the PNG
    // signature is.
    buffer.close();

    buffer.open(QIODevice::ReadOnly);
    TVLImageView back;
    back.LoadFromStream(buffer);
    ASSERT_FALSE(back.BadImage());
    EXPECT_EQ(back.Params().FileType, pftPNG);
    EXPECT_EQ(back.Bitmap().Width(), 6);
    ASSERT_TRUE(back.HasAlphaChannel());
    EXPECT_EQ(back.AlphaChannel()->ScanLine(0)[0], 77);

    QByteArray none;
    QBuffer noneBuffer(&none);
    noneBuffer.open(QIODevice::WriteOnly);
    // With no output format nothing may be written, not even a partial header.
    view.SaveToStream(noneBuffer, pftNone);
    EXPECT_TRUE(none.isEmpty());
}

TEST(AlphaChannel, CreatedFromTransparentColour)
{
    QImage image = Solid(3, 2, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(0, 255, 0)); // bottom-left: the bitmap's own transparent colour
    TVLBitmap bitmap;
    bitmap.SetImage(image);
    TVLImageView view;
    view.Assign(bitmap);

    // Pixels equal to the given colour get alpha 0 and the others 255. Colours are 0x00BBGGRR, so
    // 0x0000FF is red, which matches row 0 but not the green pixel in row 1.
    view.CreateAlphaChannel(0x0000FF); // red
    ASSERT_TRUE(view.HasAlphaChannel());
    EXPECT_EQ(view.AlphaChannel()->ScanLine(0)[0], 0);
    EXPECT_EQ(view.AlphaChannel()->ScanLine(1)[0], 255);
    EXPECT_FALSE(view.AlphaChannel()->Full);

    // The default colour stands for the bitmap's own transparent colour, here the green of the
    // bottom-left pixel, so the two results swap.
    view.CreateAlphaChannel(0x20000000); // clDefault
    EXPECT_EQ(view.AlphaChannel()->ScanLine(1)[0], 0);
    EXPECT_EQ(view.AlphaChannel()->ScanLine(0)[0], 255);

    // With no colour given nothing is transparent: the green pixel, 0 after the previous call,
    // goes back to 255.
    view.CreateAlphaChannel(clNone);
    EXPECT_EQ(view.AlphaChannel()->ScanLine(1)[0], 255);
}

TEST(ImageView, StartsAsOneBlackPixelAndEmptyResets)
{
    TVLImageView view;
    EXPECT_EQ(view.Bitmap().Width(), 1);
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_FALSE(view.BadImage());
    // The view is given both a picture and alpha, so that Empty() has both to remove.
    MakeSolidView(view, 5, 5, qRgb(1, 1, 1), 10);
    EXPECT_FALSE(view.IsEmpty());
    view.Empty();
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_FALSE(view.HasAlphaChannel());
}
