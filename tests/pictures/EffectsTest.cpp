/*
 * Runs the transition effects on in-memory frames and checks what they draw and how long they
 * wait. A typical test declares a fake clock, puts an old picture inside a bordered frame, hands
 * that frame to RunTransitionEffect as a target, and then compares the final frame, the recorded
 * frames or the list of sleeps with values worked out by hand. The new picture arrives either as a
 * page image or through a picture holder, and both ways have to give the same pixels. The clock
 * has to exist before the run starts, because the effects take their time from whichever clock is
 * installed. The last test drives a real widget instead of a recording target.
 */
#include "pictures/ImageEffects.h"

#include "PictureFixtures.h"
#include "pictures/VL_ImageLib.h"

#include <gtest/gtest.h>

#include <cmath>

#include <set>
#include <stdexcept>
#include <vector>

using namespace picturetest;

namespace {

// Time passes only by the effects' own sleeps.
class TFakeClock final : public TEffectClock {
public:
    // Installs itself at once and remembers the clock it replaces, so declaring one before the run
    // is all a test has to do.
    TFakeClock() { FBefore = SetEffectClock(this); }
    // Puts the former clock back, as the effects would otherwise be left with a pointer to a
    // destroyed object. Nested clocks have to go in reverse order of creation, which scopes take
    // care of.
    ~TFakeClock() override { SetEffectClock(FBefore); }
    qint64 TickCount() override { return Now; }
    void Sleep(qint32 Ms) override
    {
        // Moving on by exactly the requested time makes frame times exact: after six sleeps of 15
        // ms the effect reads 90 ms more than at its start.
        Now += Ms;
        Sleeps.push_back(Ms);
    }
    qint64 Slept() const
    {
        qint64 total = 0;
        for (int ms : Sleeps)
            total += ms;
        return total;
    }
    // The start is not zero, so elapsed time only comes out right as the difference of two tick
    // counts.
    qint64 Now = 1000;
    std::vector<int> Sleeps;

private:
    TEffectClock* FBefore = nullptr;
};

// Keeps every presented frame when asked; an effect that never ends fails instead of hanging.
class TRecordingTarget final : public TEffectTarget {
public:
    // Shows is the whole frame before the effect, border included. KeepFrames is off by default
    // because every kept frame is a full copy; tests that look only at the last frame don't need
    // it.
    explicit TRecordingTarget(QImage Shows, bool KeepFrames = false)
        : TEffectTarget(std::move(Shows)), FKeep(KeepFrames)
    {
    }
    void Present(const QRect&) override
    {
        // Counted whether or not frames are kept. The fake clock lets no real time pass, so the
        // limit has to be a number of frames; the exception leaves the effect's loop and
        // GoogleTest reports it as a failure.
        if (++Presents > 200000)
            throw std::runtime_error("the effect does not end");
        // A deep copy, so that later steps drawing into the frame leave the recorded one as it
        // was.
        if (FKeep)
            Frames.push_back(Frame().copy());
    }
    int Presents = 0;
    std::vector<QImage> Frames;

private:
    bool FKeep;
};

// Pictures whose every pixel differs from its neighbours, so a shifted copy shows.
QImage OldPicture(int W, int H)
{
    // Red encodes the column and green the row. Since 7 is odd, the red values repeat only after
    // 256 columns, so a picture of the sizes used here that is shifted sideways cannot match
    // itself.
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, 40));
    return image;
}

QImage NewPicture(int W, int H)
{
    // Red is fixed at 200, which OldPicture reaches only at column 248 (248 * 7 = 1736, and 1736 &
    // 255 = 200). Narrower pictures therefore differ from the old one at every pixel, which IsNew
    // depends on.
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(200, (x * 13 + 1) & 255, (y * 5 + 3) & 255));
    return image;
}

// A frame with a border around the area at (3, 2); the area shows Shows.
constexpr int AreaX = 3;
// The two offsets differ and neither is zero, so swapping x and y, or mixing up area and frame
// coordinates, changes the result.
constexpr int AreaY = 2;
QImage FrameShowing(const QImage& Shows)
{
    // The margins are 3 pixels left and right and 2 above and below: a 20 x 9 picture gives a 26 x
    // 13 frame.
    QImage frame = Canvas(Shows.width() + 6, Shows.height() + 4, qRgb(1, 2, 3));
    for (int y = 0; y < Shows.height(); ++y)
        for (int x = 0; x < Shows.width(); ++x)
            frame.setPixel(x + AreaX, y + AreaY, Shows.pixel(x, y));
    return frame;
}

bool AreaEquals(const QImage& Frame, const QImage& Picture)
{
    for (int y = 0; y < Frame.height(); ++y)
        for (int x = 0; x < Frame.width(); ++x) {
            // Walks the whole frame rather than just the area: a border pixel that is no longer
            // the border colour fails the comparison too, so drawing outside the area is noticed.
            const bool inside = x >= AreaX && y >= AreaY && x < AreaX + Picture.width() && y < AreaY + Picture.height();
            const QRgb expected = inside ? Picture.pixel(x - AreaX, y - AreaY) : qRgb(1, 2, 3);
            if (Frame.pixel(x, y) != expected)
                return false;
        }
    return true;
}

bool IsNew(const QImage& Frame, const QImage& Fresh, int X, int Y)
{
    // X and Y count from the area's corner. The answer means something only where the old and new
    // pictures differ at that pixel.
    return Frame.pixel(X + AreaX, Y + AreaY) == Fresh.pixel(X, Y);
}

QRect AreaOf(const QImage& Picture)
{
    return QRect(AreaX, AreaY, Picture.width(), Picture.height());
}

} // namespace

TEST(TransitionEffects, EveryEffectEndsOnTheNewPictureAtEverySize)
{
    TFakeClock clock;
    // Single pixels, thin strips and odd sizes are where step sizes, halves and 8-pixel blocks
    // don't divide evenly and could leave a rest undrawn.
    const QSize sizes[] = { { 1, 1 }, { 3, 20 }, { 20, 9 }, { 5, 3 }, { 2, 40 }, { 40, 2 }, { 33, 17 } };
    for (size_t effect = 0; effect < ImageEffectNames.size(); ++effect) {
        for (const QSize& size : sizes) {
            // These are the two ends of the range to which EffectSpeed clamps, so both the
            // smallest and the largest steps are run.
            for (const char* speed : { "0", "10" }) {
                SCOPED_TRACE(testing::Message() << ImageEffectNames[effect] << " " << size.width() << "x"
                                                << size.height() << " speed " << speed);
                const QImage old = OldPicture(size.width(), size.height());
                const QImage fresh = NewPicture(size.width(), size.height());
                TRecordingTarget target(FrameShowing(old));
                // After the area come the picture holder, the new page, the current page and the
                // mask, then name, options and direction. The holder is null here, so the new
                // picture can come only from the page.
                RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr,
                    QString::fromLatin1(ImageEffectNames[effect]), QString::fromLatin1(speed), 1);
                EXPECT_TRUE(AreaEquals(target.Frame(), fresh));
                EXPECT_GE(target.Presents, 1);
            }
        }
    }
}

TEST(TransitionEffects, EveryEffectEndsOnThePictureHolderWithoutNewPage)
{
    TFakeClock clock;
    const QImage fresh = NewPicture(20, 9);
    TVLImageView image;
    TVLBitmap bitmap;
    // The holder is filled through a 24-bit bitmap. The conversion loses nothing, because the
    // pictures are opaque with 8 bits per channel, so the end frame can still be compared exactly.
    bitmap.SetImage(fresh.convertToFormat(QImage::Format_BGR888));
    image.Assign(bitmap);
    // Adds the backward and neutral directions to the forward one used in the test above.
    for (int direction : { -1, 0 }) {
        for (const char* name : ImageEffectNames) {
            SCOPED_TRACE(testing::Message() << name << " direction " << direction);
            TRecordingTarget target(FrameShowing(OldPicture(20, 9)));
            RunTransitionEffect(target, AreaOf(fresh), &image, nullptr, nullptr, nullptr,
                QString::fromLatin1(name), QStringLiteral("3"), direction);
            EXPECT_TRUE(AreaEquals(target.Frame(), fresh));
        }
    }
}

TEST(TransitionEffects, NamesIgnoreCaseAndOptionsGiveTheSpeed)
{
    EXPECT_EQ(ImageEffectIndex(QStringLiteral("wipe left")), 12);
    EXPECT_EQ(ImageEffectIndex(QStringLiteral("MODERN ZOOM")), 29);
    EXPECT_EQ(ImageEffectIndex(QStringLiteral("None")), 0);
    // The beginning of a name is not enough to match. A miss gives -1, which stays distinct from
    // 0, the index of the real entry None.
    EXPECT_EQ(ImageEffectIndex(QStringLiteral("Wipe")), -1);
    EXPECT_EQ(ImageEffectIndex(QString()), -1);

    struct Case {
        const char* options;
        int speed;
    } cases[] = { { "fast", 5 }, { "", 5 }, { "2.5", 5 }, { "-3", 0 }, { "25", 10 }, { " 7 ", 7 }, { "0", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(EffectSpeed(QString::fromLatin1(c.options)), c.speed) << c.options;
}

TEST(TransitionEffects, LowerCaseWipeLeftWipesFromTheRight)
{
    TFakeClock clock;
    const QImage old = OldPicture(40, 10);
    const QImage fresh = NewPicture(40, 10);
    TRecordingTarget target(FrameShowing(old), true);
    RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("wipe left"),
        QStringLiteral("4"), 0);
    // Step 10: the first frame shows the new picture in the right ten columns only.
    ASSERT_GE(target.Frames.size(), 2u);
    // With 40 columns and a step of 10 the new part covers columns 30 to 39, so 30 and 29 lie on
    // either side of its edge.
    EXPECT_TRUE(IsNew(target.Frames[0], fresh, 39, 5));
    EXPECT_TRUE(IsNew(target.Frames[0], fresh, 30, 5));
    EXPECT_FALSE(IsNew(target.Frames[0], fresh, 29, 5));
    EXPECT_EQ(clock.Sleeps.front(), 6);
}

TEST(TransitionEffects, ModernEffectsFollowTheClock)
{
    struct Case {
        const char* options;
        qint64 duration;
    } cases[] = { { "0", 180 }, { "10", 1500 }, { "x", 840 } };
    for (const Case& c : cases) {
        // A new clock for each case, so that Slept() adds up one run only.
        TFakeClock clock;
        const QImage old = OldPicture(30, 12);
        const QImage fresh = NewPicture(30, 12);
        TRecordingTarget target(FrameShowing(old));
        RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("Modern Zoom"),
            QString::fromLatin1(c.options), 0);
        EXPECT_EQ(clock.Slept(), c.duration) << c.options;
        // The set drops repeats, so it equals { 15 } only if every sleep was 15 ms long. The 180
        // ms run thus takes 12 sleeps and the 1500 ms run takes 100.
        EXPECT_EQ(std::set<int>(clock.Sleeps.begin(), clock.Sleeps.end()), std::set<int> { 15 });
        EXPECT_TRUE(AreaEquals(target.Frame(), fresh));
    }
}

TEST(TransitionEffects, ModernSlideEasesOut)
{
    // 40 pixels at speed 0 (180 ms): the first frame is the old picture, the one at 90 ms has
    // moved 1 - 0.5^4 of the way: 37.5, rounded to even, 38 pixels.
    TFakeClock clock;
    const QImage old = OldPicture(40, 4);
    const QImage fresh = NewPicture(40, 4);
    TRecordingTarget target(FrameShowing(old), true);
    RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("Modern Slide Left"),
        QStringLiteral("0"), 0);
    ASSERT_GE(target.Frames.size(), 7u);
    EXPECT_TRUE(AreaEquals(target.Frames[0], old));
    // Frames are 15 ms apart and the first is at 0 ms, so index 6 is the one at 90 ms.
    const QImage& half = target.Frames[6];
    // After a shift of 38, area column 1 shows old column 1 + 38 = 39, the last one, and the new
    // picture starts at column 2. A shift of 37 would fail both checks.
    EXPECT_EQ(half.pixel(AreaX + 1, AreaY), old.pixel(39, 0));
    EXPECT_EQ(half.pixel(AreaX + 2, AreaY), fresh.pixel(0, 0));
}

TEST(TransitionEffects, FadeBlendsSevenTimesThenDrawsThePicture)
{
    TFakeClock clock;
    const QImage old = Canvas(6, 4, qRgb(0, 0, 0));
    const QImage fresh = Canvas(6, 4, qRgb(200, 200, 200));
    TRecordingTarget target(FrameShowing(old), true);
    RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QStringLiteral("Fade"),
        QStringLiteral("3"), 0);
    // One sleep for each blend and none for the final drawing, hence seven sleeps but eight
    // frames.
    EXPECT_EQ(clock.Sleeps, std::vector<int>(7, 30));
    ASSERT_EQ(target.Frames.size(), 8u);
    int expected = 0;
    for (int step = 0; step < 7; ++step) {
        const int weight = 32 * (step + 1);
        // Each blend works on the result of the one before, and the division drops the fraction:
        // 25, 68, 117, 158, 184, 196, 199. The seventh blend stops one short of 200, which is why
        // the last frame has to draw the picture itself.
        expected += ((200 - expected) * weight) / 256;
        EXPECT_EQ(qRed(target.Frames[size_t(step)].pixel(AreaX, AreaY)), expected) << step;
    }
    EXPECT_TRUE(AreaEquals(target.Frames.back(), fresh));
}

// The fades blend old and new in one pass; every frame stays what the picture holder's blend
// gives, from a new page and from a picture holder alike.
TEST(TransitionEffects, FadesMatchTheHolderBlendFrameByFrame)
{
    const QImage old = OldPicture(37, 23), fresh = NewPicture(37, 23);
    TVLImageView holder;
    {
        TVLBitmap bitmap;
        bitmap.SetImage(fresh.convertToFormat(QImage::Format_BGR888));
        holder.Assign(bitmap);
    }
    // Compares colours through pixel(), so the two images need not store them in the same format.
    const auto samePixels = [](const QImage& A, const QImage& B) {
        if (A.size() != B.size())
            return false;
        for (int y = 0; y < A.height(); ++y)
            for (int x = 0; x < A.width(); ++x)
                if (A.pixel(x, y) != B.pixel(x, y))
                    return false;
        return true;
    };
    for (const bool viaHolder : { false, true }) {
        SCOPED_TRACE(viaHolder ? "picture holder" : "new page");
        TVLImageView* image = viaHolder ? &holder : nullptr;
        const QImage* page = viaHolder ? nullptr : &fresh;
        {
            TFakeClock clock;
            TRecordingTarget target(FrameShowing(old), true);
            RunTransitionEffect(target, AreaOf(fresh), image, page, nullptr, nullptr, QStringLiteral("Fade"),
                QStringLiteral("3"), 0);
            ASSERT_EQ(target.Frames.size(), 8u);
            // Kept across the steps on purpose: Fade blends onto what the previous step left, with
            // weights of 32, 64 and so on up to 224.
            QImage expected = FrameShowing(old);
            for (int step = 0; step < 7; ++step) {
                holder.DrawToXY(expected, nullptr, AreaX, AreaY, 32 * (step + 1));
                EXPECT_TRUE(samePixels(target.Frames[size_t(step)], expected)) << "Fade frame " << step;
            }
            EXPECT_TRUE(AreaEquals(target.Frames.back(), fresh));
        }
        {
            TFakeClock clock;
            TRecordingTarget target(FrameShowing(old), true);
            RunTransitionEffect(target, AreaOf(fresh), image, page, &old, nullptr, QStringLiteral("Modern Fade"),
                QStringLiteral("0"), 0);
            const qint64 duration = 180;
            // 180 / 15 = 12 moving frames from 0 to 165 ms, plus the final drawing. The loop below
            // leaves the last one out, as it is compared with the new picture itself.
            ASSERT_EQ(target.Frames.size(), size_t(duration / 15 + 1));
            for (size_t i = 0; i + 1 < target.Frames.size(); ++i) {
                const double p = double(15 * qint64(i)) / double(duration);
                const double e = p <= 0 ? 0.0 : 1.0 - std::pow(1.0 - p, 4);
                // Unlike Fade, each frame here starts again from the untouched old picture, so
                // weights don't build up from frame to frame.
                QImage area = old.copy();
                // At frame 6, p is 0.5 and e is 0.9375, so the weight is 239.06 rounded to 239.
                // The area is drawn at its own corner and FrameShowing adds the border afterwards.
                holder.DrawToXY(area, nullptr, 0, 0, std::min(255, int(std::nearbyint(255 * e))));
                EXPECT_TRUE(samePixels(target.Frames[i], FrameShowing(area))) << "Modern Fade frame " << i;
            }
            EXPECT_TRUE(AreaEquals(target.Frames.back(), fresh));
        }
    }
}

// Each slide frame shows the old picture moved on by the steps so far and the new one coming
// in behind it, from a new page and from a picture holder alike.
TEST(TransitionEffects, SlidesShowBothPartsFrameByFrame)
{
    const int W = 37, H = 23, step = 11; // speed 3
    const QImage old = OldPicture(W, H), fresh = NewPicture(W, H);
    TVLImageView holder;
    {
        TVLBitmap bitmap;
        bitmap.SetImage(fresh.convertToFormat(QImage::Format_BGR888));
        holder.Assign(bitmap);
    }
    for (const bool viaHolder : { false, true }) {
        SCOPED_TRACE(viaHolder ? "picture holder" : "new page");
        for (const bool left : { true, false }) {
            SCOPED_TRACE(left ? "Slide Left" : "Slide Down");
            TFakeClock clock;
            TRecordingTarget target(FrameShowing(old), true);
            RunTransitionEffect(target, AreaOf(fresh), viaHolder ? &holder : nullptr, viaHolder ? nullptr : &fresh,
                nullptr, nullptr, QString::fromLatin1(left ? "Slide Left" : "Slide Down"), QStringLiteral("3"), 0);
            const int extent = left ? W : H;
            // Sideways the count rounds up: 47 / 11 = 4 frames, with shifts of 11, 22, 33 and 37.
            // Downwards only steps that stay short of the full height count: 22 / 11 = 2 frames,
            // with shifts of 11 and 22, and the rest is left to the final drawing.
            const size_t moving = size_t(left ? (extent + step - 1) / step : (extent - 1) / step);
            ASSERT_GE(target.Frames.size(), moving);
            for (size_t k = 0; k < moving; ++k) {
                const int shift = std::min(extent, int(k + 1) * step);
                QImage expected(W, H, QImage::Format_RGB32);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const int along = left ? x : y;
                        const bool isOld = left ? along < extent - shift : along >= shift;
                        // With a shift of 11 to the left, columns 0 to 25 show old columns 11 to
                        // 36 and columns 26 to 36 show new columns 0 to 10. Downwards, rows 0 to
                        // 10 show new rows 12 to 22 and the old picture begins at row 11.
                        const QPoint from = left ? (isOld ? QPoint(x + shift, y) : QPoint(x - (extent - shift), y))
                                                 : (isOld ? QPoint(x, y - shift) : QPoint(x, y + extent - shift));
                        expected.setPixel(x, y, (isOld ? old : fresh).pixel(from));
                    }
                EXPECT_TRUE(AreaEquals(target.Frames[k], expected)) << "frame " << k;
            }
            EXPECT_TRUE(AreaEquals(target.Frames.back(), fresh));
        }
    }
}

TEST(TransitionEffects, DissolvePatternsStartAtTheAreaCornerAndGrow)
{
    TFakeClock clock;
    const QImage old = Canvas(8, 8, qRgb(0, 0, 0));
    const QImage fresh = Canvas(8, 8, qRgb(255, 255, 255));
    // Collects the pixels that already show the new picture, in area coordinates; black against
    // white leaves no doubt at any pixel.
    const auto newPixels = [&](const QImage& frame) {
        std::set<std::pair<int, int>> pixels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (IsNew(frame, fresh, x, y))
                    pixels.insert({ x, y });
        return pixels;
    };
    struct Case {
        const char* name;
        std::set<std::pair<int, int>> firstPass;
    } cases[] = {
        { "Dissolve", { { 0, 2 }, { 4, 2 }, { 0, 6 }, { 4, 6 } } },
        { "Block Dissolve", { { 0, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is shared by both cases, so the sleeps of the previous one have to go before
        // they are counted.
        clock.Sleeps.clear();
        TRecordingTarget target(FrameShowing(old), true);
        RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QString::fromLatin1(c.name),
            QStringLiteral("2"), 0);
        EXPECT_EQ(clock.Sleeps, std::vector<int>(8, 20));
        ASSERT_GE(target.Frames.size(), 8u);
        EXPECT_EQ(newPixels(target.Frames[0]), c.firstPass);
        size_t previous = 0;
        for (size_t pass = 0; pass < 8; ++pass) {
            const auto pixels = newPixels(target.Frames[pass]);
            EXPECT_GT(pixels.size(), previous) << pass;
            previous = pixels.size();
        }
        // The eight passes cover all 8 x 8 pixels by themselves, without relying on a final
        // drawing of the whole picture.
        EXPECT_EQ(previous, 64u);
    }
}

TEST(TransitionEffects, PageTurnFollowsTheDirection)
{
    TFakeClock clock;
    const QImage old = Canvas(100, 10, qRgb(0, 0, 0));
    const QImage fresh = Canvas(100, 10, qRgb(255, 255, 255));
    struct Case {
        int direction;
        int newColumn, oldColumn;
    } cases[] = { { 1, 99, 0 }, { 0, 99, 0 }, { -1, 0, 99 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        TRecordingTarget target(FrameShowing(old), true);
        RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("Page Turn"),
            QStringLiteral("0"), c.direction);
        ASSERT_GE(target.Frames.size(), 2u);
        EXPECT_TRUE(IsNew(target.Frames[0], fresh, c.newColumn, 5));
        EXPECT_FALSE(IsNew(target.Frames[0], fresh, c.oldColumn, 5));
        // Speed 0: the sleeps start at 20 and shorten by 2 while the first half turns.
        EXPECT_EQ(clock.Sleeps[0], 20);
        EXPECT_EQ(clock.Sleeps[1], 18);
        clock.Sleeps.clear();
    }
}

TEST(TransitionEffects, BlocksOfEightPixelsSleepEveryTenth)
{
    TFakeClock clock;
    struct Case {
        int w, h;
        size_t sleeps;
        int blocksInFirstFrame; // -1: no frame before the last
    } cases[] = {
        { 20, 9, 0, -1 },  // 3 x 2 blocks
        { 80, 8, 1, 1 },   // 10 blocks: the sleep follows the first
        { 41, 24, 1, 9 },  // 6 x 3 blocks: the sleep follows the ninth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        clock.Sleeps.clear();
        const QImage old = Canvas(c.w, c.h, qRgb(0, 0, 0));
        const QImage fresh = Canvas(c.w, c.h, qRgb(255, 255, 255));
        TRecordingTarget target(FrameShowing(old), true);
        RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QStringLiteral("Blocks"),
            QStringLiteral("4"), 0);
        // In both cases with a sleep, nine blocks are still to be drawn at that point: 10 - 1 and
        // 18 - 9. With six blocks in all, that count never occurs, so there is no sleep and only
        // the final frame.
        EXPECT_EQ(clock.Sleeps, std::vector<int>(c.sleeps, 5));
        if (c.blocksInFirstFrame < 0) {
            EXPECT_EQ(target.Frames.size(), 1u);
            continue;
        }
        int blocks = 0;
        for (int y = 0; y < c.h; y += 8)
            for (int x = 0; x < c.w; x += 8)
                blocks += IsNew(target.Frames[0], fresh, x, y);
        // One sample at the top left of each block is enough, as blocks appear whole; those cut
        // off at the right or bottom edge still have that pixel.
        EXPECT_EQ(blocks, c.blocksInFirstFrame);
    }
}

TEST(TransitionEffects, CheckerboardDrawsEvenBlocksFirstRowByRow)
{
    TFakeClock clock;
    const QImage old = Canvas(24, 16, qRgb(0, 0, 0));
    const QImage fresh = Canvas(24, 16, qRgb(255, 255, 255));
    TRecordingTarget target(FrameShowing(old), true);
    RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QStringLiteral("Checkerboard"),
        QStringLiteral("0"), 0);
    // The area holds 3 x 2 blocks, and two passes over two rows make four sleeps.
    EXPECT_EQ(clock.Sleeps, std::vector<int>(4, 1));
    // After the first row of the first pass: blocks (1,1) and (3,1) only.
    const QImage& first = target.Frames[0];
    EXPECT_TRUE(IsNew(first, fresh, 0, 0));
    EXPECT_FALSE(IsNew(first, fresh, 8, 0));
    EXPECT_TRUE(IsNew(first, fresh, 16, 0));
    // This block belongs to the first pass as well, but to its second row, so it is still old in
    // the first frame.
    EXPECT_FALSE(IsNew(first, fresh, 8, 8));
}

TEST(TransitionEffects, SplitHorizontalCoversAnOddWidth)
{
    // Width 9 at speed 10 (step 4): the band's edge reaches the left side while it is 8 wide.
    TFakeClock clock;
    const QImage old = OldPicture(9, 3);
    const QImage fresh = NewPicture(9, 3);
    TRecordingTarget target(FrameShowing(old));
    RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QStringLiteral("Split Horizontal"),
        QStringLiteral("10"), 0);
    // Any column the band failed to cover would still hold an OldPicture pixel and fail here.
    EXPECT_TRUE(AreaEquals(target.Frame(), fresh));
}

TEST(TransitionEffects, TransparentDrawsOnlyInsideTheMask)
{
    TFakeClock clock;
    const QImage old = OldPicture(10, 10);
    const QImage fresh = NewPicture(10, 10);
    // The mask is given in frame coordinates, hence the added area offset; seen from the area it
    // covers columns and rows 2 to 4.
    const QRegion mask(QRect(AreaX + 2, AreaY + 2, 3, 3));
    TRecordingTarget masked(FrameShowing(old));
    RunTransitionEffect(masked, AreaOf(fresh), nullptr, &fresh, nullptr, &mask, QStringLiteral("Transparent"),
        QString(), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(IsNew(masked.Frame(), fresh, x, y), x >= 2 && x < 5 && y >= 2 && y < 5) << x << "," << y;
    EXPECT_TRUE(clock.Sleeps.empty());

    TRecordingTarget plain(FrameShowing(old));
    RunTransitionEffect(plain, AreaOf(fresh), nullptr, &fresh, nullptr, nullptr, QStringLiteral("Transparent"),
        QString(), 0);
    // Without a mask the same effect fills the whole area.
    EXPECT_TRUE(AreaEquals(plain.Frame(), fresh));
}

TEST(TransitionEffects, OtherNamesGoToThePluginsThenDrawAtOnce)
{
    TFakeClock clock;
    const QImage old = OldPicture(12, 6);
    const QImage fresh = NewPicture(12, 6);

    // No plug-in has the name: the new picture at once, without a sleep.
    TRecordingTarget unknown(FrameShowing(old));
    RunTransitionEffect(unknown, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("Ripple"),
        QStringLiteral("3"), 2);
    EXPECT_TRUE(AreaEquals(unknown.Frame(), fresh));
    EXPECT_EQ(unknown.Presents, 1);
    EXPECT_TRUE(clock.Sleeps.empty());

    struct Case {
        bool renders;
    } cases[] = { { true }, { false } };
    for (const Case& c : cases) {
        TPluginEffectCall seen;
        bool newPicture = false;
        // The lambda refers to locals of this loop turn, so the former renderer has to be put back
        // before they go out of scope.
        const TPluginEffectRenderer before = SetPluginEffectRenderer([&](const TPluginEffectCall& call) {
            seen = call;
            // The new picture is compared by content while the call is running, and only the
            // result is kept, so the pointer in the copied call is not followed later.
            newPicture = call.NewPicture && *call.NewPicture == fresh;
            // Paints over the whole frame, so it shows afterwards whether the renderer's drawing
            // was kept or replaced.
            call.DestDC->Frame().fill(qRgb(9, 9, 9));
            return c.renders;
        });
        TRecordingTarget target(FrameShowing(old));
        RunTransitionEffect(target, AreaOf(fresh), nullptr, &fresh, &old, nullptr, QStringLiteral("Ripple"),
            QStringLiteral("fast"), -2);
        SetPluginEffectRenderer(before);
        EXPECT_EQ(seen.EffectName, QStringLiteral("Ripple"));
        EXPECT_EQ(seen.EffectOptions, QStringLiteral("fast"));
        EXPECT_EQ(seen.Direction, -2);
        EXPECT_EQ(seen.DestRect, AreaOf(fresh));
        EXPECT_EQ(seen.CurrentPage, &old);
        EXPECT_TRUE(newPicture);
        // When the renderer returns true its drawing stands; when it returns false the new picture
        // is drawn over it, as for an unknown name.
        EXPECT_EQ(IsNew(target.Frame(), fresh, 0, 0), !c.renders) << c.renders;
    }
}

TEST(TransitionEffects, NothingWithoutANewPicture)
{
    TFakeClock clock;
    const QImage old = OldPicture(5, 5);
    const QImage empty;
    TRecordingTarget target(FrameShowing(old));
    RunTransitionEffect(target, AreaOf(old), nullptr, nullptr, nullptr, nullptr, QStringLiteral("Fade"), QString(), 0);
    // A null image counts as no picture, just like a null pointer: nothing is presented and the
    // old frame stays.
    RunTransitionEffect(target, AreaOf(old), nullptr, &empty, nullptr, nullptr, QStringLiteral("Modern Fade"),
        QString(), 0);
    EXPECT_EQ(target.Presents, 0);
    EXPECT_TRUE(AreaEquals(target.Frame(), old));
}

TEST(TransitionEffects, PresenterCoversTheAreaWithWhatItShows)
{
    QWidget window;
    window.resize(60, 40);
    // A child widget counts as visible only while its parent is shown, so the window has to be
    // shown first.
    window.show();
    const QImage before = Canvas(20, 10, qRgb(10, 20, 30));
    {
        TEffectPresenter presenter(&window, QRect(15, 5, 20, 10), before);
        EXPECT_TRUE(presenter.isVisible());
        EXPECT_EQ(presenter.geometry(), QRect(15, 5, 20, 10));
        // The presenter's frame uses window coordinates: the area's corners are (15, 5) and (15 +
        // 20 - 1, 5 + 10 - 1) = (34, 14).
        EXPECT_EQ(presenter.Frame().pixel(15, 5), qRgb(10, 20, 30));
        EXPECT_EQ(presenter.Frame().pixel(34, 14), qRgb(10, 20, 30));
    }
    // The presenter is a child of the window, and its destructor at the end of the block takes it
    // off the window's list of children.
    EXPECT_TRUE(window.findChildren<TEffectPresenter*>().isEmpty());

    // The whole run on a widget ends with the presenter gone and the time it slept.
    TFakeClock clock;
    RunTransitionOnWidget(&window, QRect(15, 5, 20, 10), before, Canvas(20, 10, qRgb(200, 0, 0)),
        QStringLiteral("Modern Fade"), QStringLiteral("0"), 0);
    // The same 180 ms as on a recording target at speed 0, so the widget run keeps to the
    // installed clock too.
    EXPECT_EQ(clock.Slept(), 180);
    EXPECT_TRUE(window.findChildren<TEffectPresenter*>().isEmpty());
}
