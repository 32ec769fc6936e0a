#include "objects/DisabledVeil.h"

#include "base/VelloraPalette.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Restores the screen class after a test that changes it.
class ScreenClass {
public:
    explicit ScreenClass(bool High) : FSaved(HighColorScreen) { HighColorScreen = High; }
    ~ScreenClass() { HighColorScreen = FSaved; }

private:
    bool FSaved;
};

QImage Canvas(int W, int H, QRgb Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    return image;
}

} // namespace

TEST(DisabledVeil, HighColourVeilFollowsThePictureAlpha)
{
    ScreenClass screen(true);
    TVLImageView picture;
    picture.Bitmap().Allocate(4, 2, pf24bit);
    picture.Bitmap().Fill(0);
    picture.CreateAlphaChannel(clNone);
    picture.AlphaChannel()->ScanLine(0)[0] = 0; // one transparent pixel
    QImage canvas = Canvas(6, 4, qRgb(0, 0, 0));
    DrawDisabledVeil(canvas, 0, QRect(1, 1, 4, 2), 0, false, &picture);
    const int veiled = 0 + ((192 * 165 * 1024) >> 18); // 123
    EXPECT_EQ(qRed(canvas.pixel(2, 1)), veiled);
    EXPECT_EQ(qRed(canvas.pixel(1, 1)), 0); // transparent in the picture
    EXPECT_EQ(qRed(canvas.pixel(0, 0)), 0); // outside the rectangle

    // Without an alpha channel the whole rectangle is veiled, shifted by XOffset.
    canvas = Canvas(6, 4, qRgb(255, 255, 255));
    DrawDisabledVeil(canvas, 0, QRect(0, 0, 3, 2), 2, false, nullptr);
    EXPECT_EQ(qRed(canvas.pixel(2, 0)), 255 + ((-63 * 165 * 1024) >> 18)); // 214
    EXPECT_EQ(qRed(canvas.pixel(1, 0)), 255);
}

TEST(DisabledVeil, LowColourVeilIsACheckerboardInTheColour)
{
    ScreenClass screen(false);
    QImage canvas = Canvas(4, 4, qRgb(255, 255, 255));
    DrawDisabledVeil(canvas, 0x0000FF, QRect(0, 0, 4, 4), 0, false, nullptr);
    int red = 0, white = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const QRgb p = canvas.pixel(x, y);
            red += p == qRgb(255, 0, 0);
            white += p == qRgb(255, 255, 255);
            if (x > 0) {
                EXPECT_NE(p, canvas.pixel(x - 1, y)) << x << "," << y; // alternating
            }
        }
    }
    EXPECT_EQ(red, 8);
    EXPECT_EQ(white, 8);
}

// The veil drawn through a painter, as the objects draw it, blends exactly: silver at 165
// onto black gives 123 (the painter's own source-over gives 124).
TEST(DisabledVeil, PainterVeilBlendsExactly)
{
    ScreenClass screen(true);
    QImage canvas = Canvas(6, 4, qRgb(0, 0, 0));
    {
        QPainter painter(&canvas);
        DrawDisabledVeil(painter, 0, QRect(1, 1, 4, 2), 0, false, nullptr);
    }
    EXPECT_EQ(qRed(canvas.pixel(2, 1)), 123);
    EXPECT_EQ(qRed(canvas.pixel(0, 0)), 0);
}
