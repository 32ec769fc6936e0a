// The modern image: where its picture lands by layout, scale and centring, its clamped
// setters, the file-size limit, the object commands, and how it paints over its page.

#include "objects/VelModernImageObject.h"

#include "commands/ModernObjectCommands.h"
#include "tests/objects/ObjectFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace {

// The cases encode small pictures in memory, hand the bytes to an image object on a throwaway
// page, and check the computed rectangle, the property values or rendered pixels. Encoded writes
// through a QBuffer into the array it returns, and Png feeds it a plain colour of the wanted size,
// so disk files are needed just where loading by path is tested. Every case builds its own page
// and object. Inside a case the steps share that object, so a later check can depend on what an
// earlier setter left.
QByteArray Encoded(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, Format);
    return bytes;
}

QByteArray Png(int W, int H, QColor Colour = Qt::red)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Colour);
    return Encoded(image, "PNG");
}

} // namespace

TEST(ModernImage, PictureRectangleByLayoutScaleAndCentring)
{
    QWidget page;
    TVelloraModernImage image(&page);
    image.SetImageData("p.png", "", Png(100, 50));
    // All the expected rectangles below derive from 100 x 50, so a wrong decoded size ends the
    // case here.
    ASSERT_EQ(image.DecodedSize(), QSize(100, 50));
    const QRect bounds(0, 0, 300, 300);
    // Fit takes the smaller ratio, min(300/100, 300/50) = 3, giving 300 x 150 with (300 - 150) / 2
    // = 75 above it. Fill takes the larger, 6, giving 600 x 300 that starts at (300 - 600) / 2 =
    // -150 and overhangs both sides. Original at 200 % is 200 x 100, centred at (50, 100).
    const struct {
        TVelModernImageLayout layout;
        int scale;
        bool centred;
        QRect expected;
    } cases[] = {
        { milFit, 100, true, QRect(0, 75, 300, 150) },
        { milFill, 100, true, QRect(-150, 0, 600, 300) },
        { milOriginal, 100, true, QRect(100, 125, 100, 50) },
        { milStretch, 100, true, QRect(0, 0, 300, 300) },
        { milOriginal, 100, false, QRect(0, 0, 100, 50) },
        { milOriginal, 200, true, QRect(50, 100, 200, 100) },
    };
    for (const auto& c : cases) {
        image.SetLayout(c.layout);
        image.SetScalePercent(c.scale);
        image.SetCentered(c.centred);
        EXPECT_EQ(image.ComputeImageRect(bounds), c.expected) << int(c.layout) << " " << c.scale;
    }
    image.SetImageData("tiny.png", "", Png(5, 5));
    image.SetLayout(milOriginal);
    // Ten percent is the lowest scale the setter keeps, so 5 x 10 / 100 = 0.5 pixel needs the
    // one-pixel minimum.
    image.SetScalePercent(10);
    image.SetCentered(false);
    EXPECT_EQ(image.ComputeImageRect(bounds).size(), QSize(1, 1)) << "0.5 rounds to 0, then becomes 1";
}

TEST(ModernImage, SettersClampAndFormatsNormalise)
{
    QWidget page;
    TVelloraModernImage image(&page);
    EXPECT_EQ(image.size(), QSize(240, 160));
    EXPECT_TRUE(image.GetIsTransparent());
    image.SetOpacity(300);
    EXPECT_EQ(image.Opacity(), 255);
    image.SetOpacity(-4);
    EXPECT_EQ(image.Opacity(), 0);
    image.SetScalePercent(5);
    EXPECT_EQ(image.ScalePercent(), 10);
    image.SetScalePercent(900);
    EXPECT_EQ(image.ScalePercent(), 800);
    EXPECT_EQ(image.property("Opacity").toInt(), 0) << "published for the animation manager";
    // An empty format falls back to the file name's extension, lower-cased and with jpeg shortened
    // to jpg. A given format wins over the extension and is trimmed. With neither, the result is
    // empty.
    EXPECT_EQ(NormalizeImageFormat("a.JPEG", ""), "jpg");
    EXPECT_EQ(NormalizeImageFormat("a.png", " GIF "), "gif");
    EXPECT_EQ(NormalizeImageFormat("noext", ""), "");
}

TEST(ModernImage, BytesThatDoNotDecodeShowWhyAndStay)
{
    QWidget page;
    TVelloraModernImage image(&page);
    image.resize(120, 60);
    image.SetImageData("x.png", "", "garbage");
    EXPECT_FALSE(image.HasPicture());
    EXPECT_EQ(image.DecodeError(), "Invalid PNG image");
    // The undecodable bytes are kept as they came, so a failed decode does not lose the object's
    // data.
    EXPECT_EQ(image.ImageData(), "garbage");
    // Twenty bytes hold the PNG signature, the first chunk's length and name, and the width, but
    // no pixels. The data starts like a real picture and still cannot decode.
    image.SetImageData("x.jpg", "", Png(4, 4).left(20));
    EXPECT_FALSE(image.HasPicture());
    EXPECT_FALSE(image.DecodeError().isEmpty());
    const QImage shot = objtest::Render(image);
    // The mask drops the alpha byte, so the check compares colour alone.
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0x808080u) << "the dashed placeholder frame";

    // A missing file is reported through DecodeError, without an exception, unlike a file over the
    // size limit.
    image.LoadFromReference("/no/such/file.png");
    EXPECT_EQ(image.DecodeError(), "No se encuentra el archivo: /no/such/file.png");
}

TEST(ModernImage, PaintsTransparentlyWithItsOpacity)
{
    QWidget page;
    TVelloraModernImage image(&page);
    image.resize(20, 20);
    // Stretching the 2 x 2 picture over the whole 20 x 20 object makes the sampled pixel (10, 10)
    // part of the picture.
    image.SetLayout(milStretch);
    image.SetImageData("blue.png", "", Png(2, 2, Qt::blue));
    EXPECT_EQ(objtest::Render(image).pixel(10, 10), 0xFF0000FFu);
    image.SetOpacity(0);
    EXPECT_EQ(objtest::Render(image).pixel(10, 10), objtest::PageColour) << "nothing drawn";
    image.SetOpacity(128);
    const QRgb half = objtest::Render(image).pixel(10, 10);
    // Opacity 128 of 255 leaves about 128 of the picture's blue and adds 127/255 of the page,
    // which gives 127 green where the page has 255. The tolerance of 2 allows for rounding in the
    // blend.
    EXPECT_NEAR(qBlue(half), 128, 2);
    EXPECT_NEAR(qGreen(half), 127, 2) << "the page shows through";
}

TEST(ModernImage, FilesUpTo64MiBLoad)
{
    testsupport::TempDir dir;
    const QString path = dir.file("big.png");
    {
        // The inner block closes the file before it is read back by path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Png(3, 3));
        // Growing the file pads a real PNG to exactly the limit, which must still be accepted: the
        // bound is inclusive.
        ASSERT_TRUE(f.resize(ModernImageMaxBytes));
    }
    EXPECT_EQ(ReadImageFileBytes(path).size(), ModernImageMaxBytes);
    {
        QFile f(path);
        // ReadWrite keeps the existing contents, whereas WriteOnly alone would truncate the file
        // on opening.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(ModernImageMaxBytes + 1));
    }
    QWidget page;
    TVelloraModernImage image(&page);
    // A picture is put in place first, so the case can show that a refused load does not clear it.
    image.SetImageData("keep.png", "", Png(7, 7));
    try {
        image.LoadFromReference(path);
        ADD_FAILURE() << "no size error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Image exceeds the 64 MiB object limit");
    }
    EXPECT_TRUE(image.HasPicture()) << "the picture shown before stays";
}

TEST(ModernImage, ObjectCommands)
{
    QWidget page;
    TVelloraModernImage image(&page);
    // The rows run in order on one object and each lists the full state expected afterwards, so a
    // command that disturbs another property is caught too. The unknown layout "Zoom" therefore
    // expects the stretch set by the row before it.
    const struct {
        qint32 id;
        const char* param;
        int opacity, scale;
        TVelModernImageLayout layout;
        bool centred;
    } rows[] = {
        { CMD_ImageV2SetOpacity, "50", 128, 100, milFit, true },   // 127.5 rounds to even
        { CMD_ImageV2SetOpacity, "150", 255, 100, milFit, true },  // clamped
        { CMD_ImageV2SetOpacity, "x", 255, 100, milFit, true },    // not a number: 100 %
        { CMD_ImageV2SetScale, "250", 255, 250, milFit, true },
        { CMD_ImageV2SetLayout, "stretch", 255, 250, milStretch, true },
        { CMD_ImageV2SetLayout, "Zoom", 255, 250, milStretch, true },
        { CMD_ImageV2SetCentered, "yes", 255, 250, milStretch, true },
        { CMD_ImageV2SetCentered, "0", 255, 250, milStretch, false },
        { CMD_ImageV2SetCentered, "1", 255, 250, milStretch, true },
    };
    for (const auto& r : rows) {
        // True means that the object took the command, not that its parameter was usable: "Zoom"
        // returns true and changes nothing.
        EXPECT_TRUE(ModernObjectCommand(image, r.id, QString::fromLatin1(r.param), QString()));
        EXPECT_EQ(image.Opacity(), r.opacity) << r.id << " " << r.param;
        EXPECT_EQ(image.ScalePercent(), r.scale) << r.id << " " << r.param;
        EXPECT_EQ(image.Layout(), r.layout) << r.id << " " << r.param;
        EXPECT_EQ(image.Centered(), r.centred) << r.id << " " << r.param;
    }
    TVelloraObj other(&page);
    // An object of another kind declines the image command by returning false.
    EXPECT_FALSE(ModernObjectCommand(other, CMD_ImageV2SetScale, "20", QString()));
}
