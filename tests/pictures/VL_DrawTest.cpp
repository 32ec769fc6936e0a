/*
 * Checks how a TVLImageView paints itself onto images, painters, widgets, recorded pictures and
 * PDF pages. Most tests fill a view with one colour, with or without an alpha channel, draw it
 * onto a canvas of a known colour and compare single pixels with results worked out by hand from
 * an integer blend. The opacities used run from 0 to 256: at 256 the alpha channel is ignored,
 * while at 255 and below it takes part. The first tests draw straight onto a QImage; later ones go
 * through a QPainter and expect the same numbers, so both routes are held to one formula.
 */
#include "pictures/VL_ImageLib.h"

#include "PictureFixtures.h"
#include "base/VelloraPalette.h"
#include "tests/support/TestSupport.h"

#include <QEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace picturetest;

namespace {

// One channel is enough where picture and canvas are both grey; on a blue canvas it shows the
// share of a red picture alone.
int Red(const QImage& image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

} // namespace

TEST(PictureBlend, ChannelsFollowTheIntegerFormula)
{
    // c + floor((s - c) * w / 256)
    struct Case {
        // For 255 onto 0 at 254 the step is 255 * 254 / 256 = 253.007, giving 253. The reverse
        // step is -253.007, which the floor takes to -254, leaving 255 - 254 = 1. Truncating
        // toward zero would leave 2.
        int source, target, opacity, expected;
    } cases[] = {
        { 255, 0, 254, 253 },
        { 0, 255, 254, 1 },
        { 200, 100, 128, 150 },
        { 100, 200, 128, 150 },
        { 10, 20, 1, 19 }, // the floor of a negative step
        { 20, 10, 1, 10 },
        { 255, 0, 0, 0 },
        { 77, 77, 200, 77 },
    };
    for (const Case& c : cases) {
        TVLImageView view;
        MakeSolidView(view, 2, 2, qRgb(c.source, c.source, c.source));
        // Each case needs a canvas of its own, because drawing blends into the pixels already
        // there.
        QImage canvas = Canvas(2, 2, qRgb(c.target, c.target, c.target));
        view.DrawToXY(canvas, nullptr, 0, 0, c.opacity);
        EXPECT_EQ(Red(canvas, 1, 1), c.expected) << c.source << " on " << c.target << " at " << c.opacity;
        // The opposite corner and another channel, so that a row, column or channel left unblended
        // shows up.
        EXPECT_EQ(qBlue(canvas.pixel(0, 0)), c.expected);
    }
}

TEST(PictureBlend, AlphaChannelAtFullWeightLeavesOneStep)
{
    TVLImageView view;
    // The alpha value is a weight out of 256, so 255 falls just short of a full copy: 255 * 255 /
    // 256 = 254.004, which the floor takes to 254.
    MakeSolidView(view, 2, 1, qRgb(255, 255, 255), 255);
    QImage canvas = Canvas(2, 1, qRgb(0, 0, 0));
    view.DrawToXY(canvas, nullptr, 0, 0, 255);
    EXPECT_EQ(Red(canvas, 0, 0), 254); // white at weight 255 onto black

    // Black onto white at full weight comes out black.
    MakeSolidView(view, 2, 1, qRgb(0, 0, 0), 255);
    // The negative step is -254.004 and its floor is -255, so here the full distance is covered:
    // 255 - 255 = 0.
    canvas = Canvas(2, 1, qRgb(255, 255, 255));
    view.DrawToXY(canvas, nullptr, 0, 0, 255);
    EXPECT_EQ(Red(canvas, 0, 0), 0);
}

TEST(PictureBlend, OpacityAgainstAlphaChannel)
{
    // Alpha 0 on the left pixel, 128 on the right; the picture is red, the canvas blue.
    TVLImageView view;
    MakeSolidView(view, 2, 1, qRgb(255, 0, 0), 0);
    // The channel holds one byte per pixel, so this changes the right pixel only and leaves the
    // left one at 0.
    view.AlphaChannel()->ScanLine(0)[1] = 128;
    struct Case {
        int opacity;
        int leftRed, rightRed;
    } cases[] = {
        { 256, 255, 255 }, // opaque, alpha ignored
        { 255, 0, 127 },   // through the alpha channel: 255 * 128 / 256 = 127.5 -> 127
        { 64, 0, 63 },     // the smaller of opacity and alpha: 255 * 64 / 256 = 63.75 -> 63
        { 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // The canvas has no red of its own, so the red read back is what the picture added: 0 +
        // floor(255 * weight / 256).
        QImage canvas = Canvas(2, 1, qRgb(0, 0, 255));
        view.DrawToXY(canvas, nullptr, 0, 0, c.opacity);
        EXPECT_EQ(Red(canvas, 0, 0), c.leftRed) << c.opacity;
        EXPECT_EQ(Red(canvas, 1, 0), c.rightRed) << c.opacity;
    }
}

TEST(PictureBlend, MonoPicturePullsTowardWhiteOrBlack)
{
    QImage mono(8, 1, QImage::Format_Mono);
    // Index 0 is black and index 1 is white, so after the fill only the first pixel is white.
    mono.setColorTable({ qRgb(0, 0, 0), qRgb(255, 255, 255) });
    mono.fill(0);
    mono.setPixel(0, 0, 1);
    TVLBitmap bitmap;
    bitmap.SetImage(mono);
    // Guards the purpose of the test: if the bitmap were converted to a deeper format here, the
    // checks below could pass without drawing a one-bit picture at all.
    ASSERT_EQ(bitmap.PixelFormat(), pf1bit);
    TVLImageView view;
    view.Assign(bitmap);
    QImage canvas = Canvas(8, 1, qRgb(100, 100, 100));
    view.DrawToXY(canvas, nullptr, 0, 0, 128);
    EXPECT_EQ(Red(canvas, 0, 0), 177); // 100 + floor(155 * 128 / 256)
    // 100 + floor(-100 * 128 / 256) = 50.
    EXPECT_EQ(Red(canvas, 1, 0), 50);
}

TEST(PictureDraw, PositionAndStretch)
{
    // Four different colours, so a flipped or swapped row or column cannot go unnoticed.
    QImage quad(2, 2, QImage::Format_RGB32);
    quad.setPixel(0, 0, qRgb(255, 0, 0));
    quad.setPixel(1, 0, qRgb(0, 255, 0));
    quad.setPixel(0, 1, qRgb(0, 0, 255));
    quad.setPixel(1, 1, qRgb(255, 255, 255));
    TVLBitmap bitmap;
    bitmap.SetImage(quad);
    TVLImageView view;
    view.Assign(bitmap);

    QImage canvas = Canvas(6, 6, qRgb(9, 9, 9));
    // Without an alpha channel an opacity of 255 copies the colours unchanged. Blended at weight
    // 255, red over the 9 of the canvas would reach only 9 + floor(246 * 255 / 256) = 254.
    view.DrawToXY(canvas, nullptr, 3, 2, 255);
    EXPECT_EQ(canvas.pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(4, 3), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(9, 9, 9));

    canvas = Canvas(6, 6, qRgb(9, 9, 9));
    // Doubling the picture makes each source pixel a 2 x 2 block: red covers columns and rows 1 to
    // 2, white 3 to 4. The pure colours expected here also show that neighbours are not mixed.
    view.StretchDrawTo(canvas, nullptr, QRect(1, 1, 4, 4), 256, false);
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(3, 1), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(1, 4), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(9, 9, 9));

    // Stretched with an opacity: every covered pixel blended.
    canvas = Canvas(6, 6, qRgb(0, 0, 0));
    view.StretchDrawTo(canvas, nullptr, QRect(0, 0, 4, 4), 128, false);
    // Pixel (1, 1) lies in the red block, so its red is floor(255 * 128 / 256) = 127.
    EXPECT_EQ(Red(canvas, 1, 1), 127);
    EXPECT_EQ(Red(canvas, 5, 5), 0);
}

TEST(PictureDraw, FailurePictureIsNeverStretched)
{
    TVLImageView view;
    // A file that cannot be opened does not leave the view empty: BadImage is set and there is
    // still a picture to draw.
    view.LoadFromFile(QStringLiteral("/nonexistent/picture.png"));
    ASSERT_TRUE(view.BadImage());
    QImage canvas = Canvas(100, 100, qRgb(1, 2, 3));
    // The rectangle reaches to column and row 99, so a stretched picture would cover (50, 50). The
    // picture is expected to start at the rectangle's corner and to end before that point.
    view.StretchDrawTo(canvas, nullptr, QRect(10, 10, 90, 90), 256, true);
    EXPECT_EQ(canvas.pixel(50, 50), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(9, 9), qRgb(1, 2, 3));
    EXPECT_NE(canvas.pixel(10, 10), qRgb(1, 2, 3));
}

TEST(PictureDraw, ResampledDrawUsesTheAlphaChannel)
{
    // The flag outlives this test, so its value is put back at the end. The checks in between are
    // EXPECTs, which carry on after a failure; an ASSERT would return early and leave the flag
    // changed for later tests.
    const bool saved = HighColorScreen;
    HighColorScreen = true;
    TVLImageView view;
    MakeSolidView(view, 4, 4, qRgb(255, 255, 255), 0);
    QImage canvas = Canvas(8, 8, qRgb(0, 0, 0));
    view.StretchDrawTo(canvas, nullptr, QRect(0, 0, 8, 8), 255, true);
    EXPECT_EQ(Red(canvas, 4, 4), 0); // fully transparent
    // The same canvas can be used again, because the transparent draw before it left it black.
    view.StretchDrawTo(canvas, nullptr, QRect(0, 0, 8, 8), 256, true);
    EXPECT_EQ(Red(canvas, 4, 4), 255); // 256 ignores the alpha channel
    HighColorScreen = saved;
}

TEST(PictureDraw, ResampleToMakesABitmapOfTheSize)
{
    TVLImageView view;
    MakeSolidView(view, 3, 3, qRgb(10, 20, 30));
    std::unique_ptr<TVLBitmap> resampled;
    ASSERT_TRUE(view.ResampleTo(resampled, 7, 5));
    EXPECT_EQ(resampled->Width(), 7);
    EXPECT_EQ(resampled->Height(), 5);
    EXPECT_EQ(resampled->PixelFormat(), pf24bit);
    // TColor keeps red in the lowest byte: 0x1E, 0x14, 0x0A are blue 30, green 20 and red 10.
    // Pixel (6, 4) is the last of the 7 x 5 bitmap.
    EXPECT_EQ(resampled->Pixel(6, 4), TColor(0x1E140A));
    // A width of zero is refused through the return value.
    EXPECT_FALSE(view.ResampleTo(resampled, 0, 5));
}

TEST(PictureDraw, PainterTargetComposesThePicture)
{
    TVLImageView view;
    MakeSolidView(view, 2, 2, qRgb(255, 0, 0), 0);
    QImage canvas = Canvas(2, 2, qRgb(0, 0, 255));
    {
        // The block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        view.DrawToXY(painter, nullptr, 0, 0, 255);
    }
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 255));
    {
        QPainter painter(&canvas);
        view.StretchDrawTo(painter, nullptr, QRect(0, 0, 2, 2), 256, false);
    }
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 0, 0));
}

// An opaque picture drawn smaller through a painter is averaged: a checkerboard of 2-pixel
// squares drawn at a quarter is mid-grey, where keeping every fourth pixel would show a coarse
// board of its own black and white.
TEST(PictureDraw, DrawnSmallerLooksSmoothlyScaled)
{
    QImage board(64, 64, QImage::Format_RGB32);
    // Adding the halved coordinates gives squares of two pixels. Each 4 x 4 area that shrinks to
    // one pixel holds 8 white and 8 black ones, an average of 127.5.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.setPixel(x, y, ((x / 2 + y / 2) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    TVLImageView view;
    view.Bitmap().SetImage(board);
    for (qint32 opacity : { 255, 256 }) {
        // Red has no green in it, so a pixel that was never painted reads 0 and fails the check on
        // green.
        QImage canvas = Canvas(16, 16, qRgb(255, 0, 0));
        {
            QPainter painter(&canvas);
            view.StretchDrawTo(painter, nullptr, QRect(0, 0, 16, 16), opacity, false);
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_NEAR(qGreen(canvas.pixel(x, y)), 128, 8) << x << "," << y << " opacity " << opacity;
    }
}

// Through a painter on an image, or on a widget (its raster backing store), the blend is the
// integer one, not the painter's own: white at alpha 255 onto black gives 254, uniform
// opacity 124 gives 123 (the painter's source-over gives 255 and 124).
TEST(PictureDraw, PainterPathsGiveTheExactBlend)
{
    TVLImageView alpha;
    MakeSolidView(alpha, 4, 4, qRgb(255, 255, 255), 255);
    TVLImageView plain;
    MakeSolidView(plain, 4, 4, qRgb(255, 255, 255));
    struct Case {
        const char* Name;
        // A reference to one of the two views above, which must therefore outlive the loop.
        TVLImageView& View;
        qint32 Opacity;
        int Expected;
    };
    for (const Case& c : { Case { "alpha 255", alpha, 255, 254 }, Case { "opacity 124", plain, 124, 123 } }) {
        SCOPED_TRACE(c.Name);
        QImage canvas = Canvas(8, 8, qRgb(0, 0, 0));
        {
            QPainter painter(&canvas);
            // The shift adds to the position: 2 + 1 and 1 + 1 put the 4 x 4 picture at columns 3
            // to 6 and rows 2 to 5. The checks take its first and last pixels and two points just
            // outside.
            painter.translate(2, 1);
            c.View.DrawToXY(painter, nullptr, 1, 1, c.Opacity);
        }
        EXPECT_EQ(Red(canvas, 3, 2), c.Expected);
        EXPECT_EQ(Red(canvas, 6, 5), c.Expected);
        EXPECT_EQ(Red(canvas, 2, 2), 0);
        EXPECT_EQ(Red(canvas, 7, 6), 0);
        canvas = Canvas(8, 8, qRgb(0, 0, 0));
        {
            QPainter painter(&canvas);
            // The clip keeps columns 0 to 2 of a drawing six columns wide, so column 3 tests the
            // clip and not the edge of the picture.
            painter.setClipRect(0, 0, 3, 8);
            c.View.StretchDrawTo(painter, nullptr, QRect(0, 0, 6, 6), c.Opacity, false);
        }
        EXPECT_EQ(Red(canvas, 2, 5), c.Expected);
        EXPECT_EQ(Red(canvas, 3, 3), 0); // outside the clip

        // A widget's painter.
        QWidget widget;
        widget.resize(8, 8);
        widget.setAutoFillBackground(false);
        // Paints in place of the widget, which saves deriving a widget class. Qt lets a painter
        // work on a widget only during its paint event, hence the test for that type.
        struct Painted : QObject {
            TVLImageView& View;
            qint32 Opacity;
            Painted(TVLImageView& V, qint32 O) : View(V), Opacity(O) {}
            bool eventFilter(QObject* Watched, QEvent* Event) override
            {
                if (Event->type() != QEvent::Paint)
                    return false;
                QPainter painter(static_cast<QWidget*>(Watched));
                painter.fillRect(0, 0, 8, 8, Qt::black);
                View.DrawToXY(painter, nullptr, 0, 0, Opacity);
                // Stops the event here, so the widget's own painting does not run.
                return true;
            }
        } filter(c.View, c.Opacity);
        widget.installEventFilter(&filter);
        // Rendering to a pixmap sends the paint event at once, without showing the widget. The
        // filter must still exist at this point.
        const QImage shown = widget.grab().toImage();
        EXPECT_EQ(Red(shown, 1, 1), c.Expected);
    }
}


namespace {

struct BlendCase {
    const char* Name;
    int Alpha; // -1: no alpha channel
    qint32 Opacity;
    int Expected;
};

// White at alpha 255 onto black gives 254, uniform opacity 124 gives 123 (the painter's
// source-over gives 255 and 124).
const BlendCase BlendCases[] = { { "alpha 255", 255, 255, 254 }, { "opacity 124", -1, 124, 123 } };

} // namespace

// A scaled or rotated painter on an image: each device pixel beneath is blended exactly, and
// the pixels the picture does not cover stay as they were.
TEST(PictureDraw, TransformedPaintersGiveTheExactBlend)
{
    for (const BlendCase& c : BlendCases) {
        SCOPED_TRACE(c.Name);
        TVLImageView view;
        MakeSolidView(view, 4, 4, qRgb(255, 255, 255), c.Alpha);
        QImage canvas = Canvas(40, 40, qRgb(0, 0, 0));
        {
            QPainter painter(&canvas);
            // Position 1 and size 4 become device pixels 3 to 14, so 2 and 15 are the first ones
            // outside on either side.
            painter.scale(3, 3);
            view.DrawToXY(painter, nullptr, 1, 1, c.Opacity);
        }
        EXPECT_EQ(Red(canvas, 3, 3), c.Expected);
        EXPECT_EQ(Red(canvas, 14, 14), c.Expected);
        EXPECT_EQ(Red(canvas, 2, 2), 0);
        EXPECT_EQ(Red(canvas, 15, 15), 0);

        canvas = Canvas(40, 40, qRgb(0, 0, 0));
        {
            QPainter painter(&canvas);
            painter.translate(20, 4);
            // The square turns about its own corner at (20, 4) into a diamond whose centre is near
            // (20, 15.3) and which spans columns 9 to 31, so the points at columns 5 and 35 lie
            // outside.
            painter.rotate(45);
            view.StretchDrawTo(painter, nullptr, QRect(0, 0, 16, 16), c.Opacity, false);
        }
        EXPECT_EQ(Red(canvas, 20, 15), c.Expected); // inside the turned square
        EXPECT_EQ(Red(canvas, 5, 5), 0);
        EXPECT_EQ(Red(canvas, 35, 5), 0);
    }
}

// Devices whose pixels cannot be read: a recorded picture and a PDF. The picture is blended
// over the painter's background (the black the caller painted) and keeps out of the area its
// alpha leaves empty.
TEST(PictureDraw, RecordingAndPdfDevicesGiveTheExactBlend)
{
    for (const BlendCase& c : BlendCases) {
        SCOPED_TRACE(c.Name);
        TVLImageView view;
        MakeSolidView(view, 20, 20, qRgb(255, 255, 255), c.Alpha);
        // Without an alpha channel there are no rows to clear. The stretch doubles the 20 rows, so
        // the five cleared ones become rows 10 to 19 of the device, where the checks at y = 14
        // look.
        if (c.Alpha >= 0)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 20; ++x)
                    view.AlphaChannel()->ScanLine(y)[x] = 0; // the top rows are left out
        const auto paint = [&](QPainter& Painter) {
            Painter.fillRect(0, 0, 100, 100, Qt::black);
            // Must match the colour of the fill, since the blend takes it for the pixels beneath,
            // which cannot be read back.
            Painter.setBackground(Qt::black);
            view.StretchDrawTo(Painter, nullptr, QRect(10, 10, 40, 40), c.Opacity, false);
        };

        QPicture recorded;
        {
            QPainter painter(&recorded);
            paint(painter);
        }
        // The grey differs from every expected value, so a 0 must come from the recorded black
        // fill and not from the canvas.
        QImage replayed = Canvas(100, 100, qRgb(90, 90, 90));
        {
            QPainter painter(&replayed);
            painter.drawPicture(0, 0, recorded);
        }
        EXPECT_EQ(Red(replayed, 30, 30), c.Expected);
        EXPECT_EQ(Red(replayed, 30, 14), c.Alpha >= 0 ? 0 : c.Expected);

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        {
            // At 72 dots per inch, with a page measured in points and no margins, one unit of the
            // painter is one point, so paint() can use the same coordinates as above. The end of
            // the block destroys the painter and then the writer, which completes the file before
            // it is read.
            QPdfWriter writer(pdf);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(100, 100), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            paint(painter);
        }
        QProcess render;
        // Rendering at 72 dots per inch again gives one pixel per point, and -singlefile keeps the
        // page number out of the output name, so the result is page.png.
        render.start(QStringLiteral("pdftoppm"),
            { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                dir.filePath(QStringLiteral("page")) });
        // Also false when the program could not be started.
        ASSERT_TRUE(render.waitForFinished(testsupport::HangBoundMs)) << "pdftoppm (poppler-utils, tools/setup.sh) is needed";
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().constData();
        const QImage page(dir.filePath(QStringLiteral("page.png")));
        // A page that failed to load has size 0 x 0 and stops here, before its pixels are read.
        ASSERT_EQ(page.size(), QSize(100, 100));
        EXPECT_EQ(Red(page, 30, 30), c.Expected);
        EXPECT_EQ(Red(page, 48, 48), c.Expected);
        EXPECT_EQ(Red(page, 30, 14), c.Alpha >= 0 ? 0 : c.Expected);
        EXPECT_EQ(Red(page, 60, 60), 0);
    }
}
