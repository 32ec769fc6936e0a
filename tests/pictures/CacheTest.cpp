#include "pictures/Cache.h"

#include "PictureFixtures.h"
#include "platform/UserFolders.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace picturetest;

namespace {

class PictureCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearImageCache();
        SetImageCacheSize(30);
        ResetVariables();
        RegisterPictureVariables();
    }
    void TearDown() override
    {
        SetPictureVariables(nullptr);
        ClearImageCache();
        SetImageCacheSize(30);
    }

    QString Picture(const QString& name, int w = 4, int h = 4, QRgb color = qRgb(10, 20, 30))
    {
        return dir.write(name, Encode(Solid(w, h, color), "png"));
    }

    TVLImageView* Get(const QString& name, TColor mask = clNone, int w = -1, int h = -1)
    {
        TVLImageView* image = nullptr;
        QRegion region;
        EXPECT_TRUE(GetCachedImage(name, image, mask, w, h, region)) << name.toStdString();
        return image;
    }

    testsupport::TempDir dir;
};

} // namespace

TEST_F(PictureCache, ALockIsCountedPerHolder)
{
    SetImageCacheSize(1);
    const QString a = Picture("a.png");
    TVLImageView* first = Get(a);
    TVLImageView* second = Get(a);
    ASSERT_EQ(first, second);
    ReleaseCachedImage(first); // the second holder still uses it
    Get(Picture("b.png"));
    EXPECT_EQ(ImageCacheCount(), 2);
    EXPECT_EQ(second->Bitmap().Width(), 4);

    ReleaseCachedImage(second);
    ReleaseCachedImage(Get(Picture("c.png"))); // evicts a, the only unheld entry at the tail
    EXPECT_EQ(ImageCacheCount(), 2);
    EXPECT_EQ(ReleaseCachedImage(nullptr), nullptr);
}

TEST_F(PictureCache, LeastRecentlyUsedUnheldEntryGoes)
{
    SetImageCacheSize(2);
    const QString a = Picture("a.png"), b = Picture("b.png"), c = Picture("c.png");
    TVLImageView* imageA = ReleaseCachedImage(Get(a));
    TVLImageView* imageB = ReleaseCachedImage(Get(b));
    EXPECT_EQ(ReleaseCachedImage(Get(a)), imageA); // a is now the most recent
    ReleaseCachedImage(Get(c));                   // b goes
    EXPECT_EQ(ImageCacheCount(), 2);
    TVLImageView* peeked = nullptr;
    QRegion region;
    ASSERT_TRUE(PeekCachedImage(a, peeked, clNone, -1, -1, region));
    EXPECT_EQ(peeked, imageA);
    (void)imageB;

    // With every entry held the list grows past the capacity.
    Get(a);
    Get(c);
    Get(b);
    EXPECT_EQ(ImageCacheCount(), 3);
}

TEST_F(PictureCache, CapacityIsClampedAndOnlyAChangeClears)
{
    ReleaseCachedImage(Get(Picture("a.png")));
    SetImageCacheSize(30);
    EXPECT_EQ(ImageCacheCount(), 1);
    struct Case {
        int asked, capacity;
    } cases[] = { { 0, 1 }, { 500, 100 }, { -5, 1 }, { 42, 42 } };
    for (const Case& c : cases) {
        SetImageCacheSize(c.asked);
        EXPECT_EQ(ImageCacheCapacity(), c.capacity) << c.asked;
    }
    EXPECT_EQ(ImageCacheCount(), 0);
}

TEST_F(PictureCache, HeldPictureSurvivesClearingAndGoesWithItsRelease)
{
    TVLImageView* held = Get(Picture("a.png", 9, 3));
    ClearImageCache();
    EXPECT_EQ(ImageCacheCount(), 0);
    EXPECT_EQ(held->Bitmap().Width(), 9); // still valid (AddressSanitizer would see otherwise)
    ReleaseCachedImage(held);
}

TEST_F(PictureCache, ChangedFileIsReadAgain)
{
    const QString a = Picture("a.png", 4, 4);
    TVLImageView* before = ReleaseCachedImage(Get(a));
    EXPECT_EQ(before->Bitmap().Width(), 4);
    Picture("a.png", 6, 6);
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    file.close();
    TVLImageView* after = ReleaseCachedImage(Get(a));
    EXPECT_EQ(after->Bitmap().Width(), 6);
    EXPECT_EQ(ImageCacheCount(), 1);
}

TEST_F(PictureCache, NamesAreComparedWithoutCaseAndPubDirIsExpanded)
{
    const QString name = QStringLiteral("kv_cache_test_%1.png").arg(QCoreApplication::applicationPid());
    const QString path = UserFolders::ExecutableFolder() + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Encode(Solid(3, 3, qRgb(1, 2, 3)), "png"));
    file.close();
    TVLImageView* viaPubDir = ReleaseCachedImage(Get(QStringLiteral("[PubDir]") + name));
    TVLImageView* viaPath = ReleaseCachedImage(Get(UserFolders::ExecutableFolder() + name.toUpper()));
    EXPECT_EQ(viaPubDir, viaPath);
    EXPECT_EQ(ImageCacheCount(), 1);
    // [PUBDIR] is not the pseudo-folder: it names a file that does not exist.
    TVLImageView* other = ReleaseCachedImage(Get(QStringLiteral("[PUBDIR]") + name));
    EXPECT_NE(other, viaPubDir);
    EXPECT_TRUE(other->BadImage());
    QFile::remove(path);
}

TEST_F(PictureCache, MimeStreamPicturesComeFromTheirVariable)
{
    SetVariable(QStringLiteral("logo.MimeStreamContent"),
        QString::fromLatin1(Encode(Solid(5, 2, qRgb(1, 2, 3)), "png").toBase64()));
    TVLImageView* logo = ReleaseCachedImage(Get(QStringLiteral("MIMESTREAM:\\\\\\logo")));
    EXPECT_EQ(logo->Bitmap().Width(), 5);
    EXPECT_FALSE(logo->BadImage());
    qint32 w = 0, h = 0;
    bool alpha = true;
    EXPECT_TRUE(GetImageInfo(QStringLiteral("mimestream:\\\\\\logo"), w, h, alpha));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 2);
    EXPECT_FALSE(alpha);

    TVLImageView* none = ReleaseCachedImage(Get(QStringLiteral("mimestream:\\\\\\missing")));
    EXPECT_EQ(none->Bitmap().Width(), 1);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("MimeStreamContent of missing not exits!"));
    EXPECT_FALSE(GetImageInfo(QStringLiteral("mimestream:\\\\\\missing"), w, h, alpha));
}

TEST_F(PictureCache, MaskRegions)
{
    QImage shape = Solid(4, 4, qRgb(255, 255, 255));
    shape.setPixel(0, 0, qRgb(0, 0, 0));
    const QString a = dir.write("shape.png", Encode(shape, "png"));
    TVLImageView* image = nullptr;
    QRegion region;

    ASSERT_TRUE(GetCachedImage(a, image, clNone, -1, -1, region));
    EXPECT_TRUE(region.isEmpty());
    ReleaseCachedImage(image);

    ASSERT_TRUE(GetCachedImage(a, image, 0x000000, -1, -1, region));
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 4, 4));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    // Held with a region of its own size: another size gets none.
    QRegion other;
    TVLImageView* second = nullptr;
    ASSERT_TRUE(GetCachedImage(a, second, 0x000000, 8, 8, other));
    EXPECT_TRUE(other.isEmpty());
    ReleaseCachedImage(second);
    ReleaseCachedImage(image);

    // Released, a request at another size rebuilds the region for it.
    ASSERT_TRUE(GetCachedImage(a, image, 0x000000, 8, 8, region));
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 8, 8));
    EXPECT_FALSE(region.contains(QPoint(1, 1)));
    ReleaseCachedImage(image);

    // A picture with an alpha channel never gets a region.
    const QString alpha = dir.write("alpha.png", Encode(Solid(4, 4, qRgb(1, 1, 1), 100), "png"));
    ASSERT_TRUE(GetCachedImage(alpha, image, 0x000000, -1, -1, region));
    EXPECT_TRUE(region.isEmpty());
    ReleaseCachedImage(image);
}

TEST_F(PictureCache, CartoonFilesNeedTheirMagic)
{
    const QByteArray picture = Encode(Solid(30, 10, qRgb(5, 5, 5)), "png");
    auto cartoon = [&](char first, char second) {
        QByteArray header(12, '\0');
        header[0] = first;
        header[1] = second;
        header[2] = 16; // picture data at 16
        header[10] = 3; // frames
        return header + QByteArray(4, 'x') + picture;
    };
    TVLImageView* image = nullptr;
    quint16 frames = 0;
    QRegion region;
    ASSERT_TRUE(LoadCartoonImage(dir.write("good.car", cartoon('S', 'N')), image, frames, region));
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(image->Bitmap().Width(), 30);
    ReleaseCachedImage(image);

    frames = 99;
    EXPECT_FALSE(LoadCartoonImage(dir.write("bad.car", cartoon('N', 'S')), image, frames, region));
    EXPECT_EQ(frames, 99);
    QByteArray pastEnd = cartoon('S', 'N');
    pastEnd[3] = 0x7F; // data offset beyond the file
    EXPECT_FALSE(LoadCartoonImage(dir.write("far.car", pastEnd), image, frames, region));
}

TEST_F(PictureCache, ImageInfoOfFiles)
{
    qint32 w = 0, h = 0;
    bool alpha = false;
    EXPECT_TRUE(GetImageInfo(dir.write("a.png", Encode(Solid(7, 8, qRgb(1, 1, 1), 100), "png")), w, h, alpha));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 8);
    EXPECT_FALSE(GetImageInfo(dir.file("missing.png"), w, h, alpha));
    EXPECT_FALSE(GetImageInfo(QString(), w, h, alpha));
    EXPECT_EQ(ImageCacheCount(), 0);
}

// Inputs found by fuzzing: small files declaring huge pictures, and metafiles whose claimed
// frame asks for a huge bitmap when drawn with a mask colour at their own size. Each ends
// quickly, as the reader's error or a picture, within the decoded-bytes budget.
TEST_F(PictureCache, HostileInputFiles)
{
    const QString dataDir = QStringLiteral(KAVORIN_SOURCE_DIR "/tests/data/hostile/");
    for (const char* name : { "bmp-1.bin", "bmp-2.bin", "ico-1.bin", "png-1.bin", "jpeg-1.bin", "mime-1.bin", "mime-2.bin" }) {
        SCOPED_TRACE(name);
        QFile file(dataDir + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        TVLImageView* image = nullptr;
        QRegion region;
        if (QByteArray(name).startsWith("mime")) {
            SetVariable(QStringLiteral("fuzz.MimeStreamContent"), QString::fromLatin1(bytes));
            EXPECT_TRUE(GetCachedImage(QStringLiteral("mimestream:\\\\\\fuzz"), image, 0xFFFFFF, -1, -1, region));
        } else {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            EXPECT_TRUE(GetCachedImageFromStream(QLatin1String(name), buffer, image, clNone, -1, -1, region));
            ASSERT_TRUE(image);
            EXPECT_TRUE(image->BadImage());
        }
        ReleaseCachedImage(image);
        ClearImageCache();
        EXPECT_LT(timer.elapsed(), 1000);
    }
}

// A photo drawn smaller than its size decodes at the DCT scale that still covers the draw,
// the rest of the way scaled smoothly to the drawn size, in an entry of its own; draws at the
// photo's own size, or larger than the entry, get the full decode.
TEST_F(PictureCache, PhotosDrawnSmallerDecodeSmaller)
{
    const QString photo = dir.write("photo.jpg", Encode(Solid(1600, 1200, qRgb(90, 120, 30)), "jpg"));
    TVLImageView* quarter = Get(photo, clNone, 400, 300);
    EXPECT_EQ(quarter->ImageWidth(), 400);
    EXPECT_EQ(quarter->ImageHeight(), 300);
    EXPECT_EQ(Get(photo, clNone, 390, 280), quarter); // covered by the same entry
    TVLImageView* half = Get(photo, clNone, 401, 300);
    EXPECT_EQ(half->ImageWidth(), 401);
    EXPECT_EQ(half->ImageHeight(), 300);
    TVLImageView* full = Get(photo);
    EXPECT_EQ(full->ImageWidth(), 1600);
    EXPECT_EQ(Get(photo, clNone, 1600, 1200), full);
    EXPECT_NEAR(qRed(quarter->Bitmap().Image().pixel(200, 150)), qRed(full->Bitmap().Image().pixel(800, 600)), 2);
    for (TVLImageView* image : { quarter, quarter, half, full, full })
        ReleaseCachedImage(image);
}

// A photo drawn smaller looks like the whole photo scaled smoothly: a checkerboard of 2-pixel
// squares is mid-grey at a quarter (the DCT scale alone) and at 48 of 256 (a quarter by the
// DCT, the rest averaged), where keeping every n-th pixel would show its black and white.
TEST_F(PictureCache, PhotosDrawnSmallerLookSmoothlyScaled)
{
    QImage board(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            board.setPixel(x, y, ((x / 2 + y / 2) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        board.save(&buffer, "JPEG", 100);
    }
    const QString photo = dir.write("board.jpg", jpeg);
    TVLImageView whole;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    whole.LoadFromStream(buffer);
    for (int size : { 48, 64 }) {
        SCOPED_TRACE(size);
        TVLImageView* small = Get(photo, clNone, size, size);
        ASSERT_EQ(small->ImageWidth(), size);
        const QImage smooth = whole.Bitmap().Image().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int worstGrey = 0, worstSmooth = 0;
        for (int y = 2; y < size - 2; ++y)
            for (int x = 2; x < size - 2; ++x) {
                const int v = qGreen(small->Bitmap().Image().pixel(x, y));
                worstGrey = std::max(worstGrey, std::abs(v - 128));
                worstSmooth = std::max(worstSmooth, std::abs(v - qGreen(smooth.pixel(x, y))));
            }
        EXPECT_LE(worstGrey, 24);
        EXPECT_LE(worstSmooth, 24);
        ReleaseCachedImage(small);
    }
}

// A photo drawn at a smaller size again and again is decoded once: the lookups find the reduced
// entry again, also after a probe at its own size put a full entry before it.
TEST_F(PictureCache, ReducedPhotosAreFoundAgain)
{
    const QString photo = dir.write("again.jpg", Encode(Solid(1600, 1200, qRgb(90, 120, 30)), "jpg"));
    TVLImageView* reduced = Get(photo, clDefault, 300, 200);
    ReleaseCachedImage(reduced);
    for (int i = 0; i < 3; ++i) {
        TVLImageView* again = Get(photo, clDefault, 300, 200);
        EXPECT_EQ(again, reduced) << i;
        ReleaseCachedImage(again);
    }
    TVLImageView* full = Get(photo);
    ReleaseCachedImage(full);
    TVLImageView* after = Get(photo, clDefault, 300, 200);
    EXPECT_EQ(after, reduced);
    ReleaseCachedImage(after);
}
