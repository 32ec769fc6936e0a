// The real media device on files made here: a WAV plays to its end and says so, files it
// cannot play are refused, and a video's frames are drawn into the widget it is given.

#include "platform/MediaDevice.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = testsupport::HangBoundMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

} // namespace

TEST(MediaDevice, PlaysAWavToItsEndAndReportsIt)
{
    testsupport::TempDir dir;
    const QString wav = dir.write(QStringLiteral("short.wav"), testsupport::WavBytes(300));
    const int before = LiveMediaDevices();
    {
        auto device = CreateMediaDevice();
        EXPECT_EQ(LiveMediaDevices(), before + 1);
        QString error;
        ASSERT_TRUE(device->Open(wav, error)) << error.toStdString();
        EXPECT_NEAR(double(device->Length()), 300.0, 60.0);
        EXPECT_FALSE(device->HasVideo());
        EXPECT_EQ(device->FrameRate(), 0.0);
        EXPECT_EQ(device->SampleLayout().SamplesPerSecond, 8000);
        EXPECT_EQ(device->SampleLayout().BlockAlign, 2);
        EXPECT_EQ(device->Mode(), TMediaMode::Stopped);
        int ends = 0;
        bool successful = false;
        device->OnEnd = [&](bool S) {
            ++ends;
            successful = S;
        };
        ASSERT_TRUE(device->Play(-1, -1));
        EXPECT_EQ(device->Mode(), TMediaMode::Playing);
        // Reported from the event loop, not from inside the call.
        EXPECT_EQ(ends, 0);
        ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
        EXPECT_TRUE(successful);
        EXPECT_EQ(device->Mode(), TMediaMode::Stopped);
    }
    EXPECT_EQ(LiveMediaDevices(), before);
}

TEST(MediaDevice, RefusesFilesItCannotPlay)
{
    testsupport::TempDir dir;
    const QByteArray wav = testsupport::WavBytes(300);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "truncated.wav", wav.left(30) },
        // Cut right after the header, and one byte short of a whole sample.
        { "header-only.wav", wav.left(40) },
        { "half-sample.wav", wav.left(45) },
        { "no-data.wav", wav.left(36) + QByteArray("LIST\4\0\0\0abcd") },
        { "text.wav", QByteArray("this is no sound at all\n").repeated(20) },
        { "empty.avi", QByteArray() },
    };
    for (const auto& c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        auto device = CreateMediaDevice();
        QString error;
        EXPECT_FALSE(device->Open(path, error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(device->Play(-1, -1)) << c.name;
    }
    auto device = CreateMediaDevice();
    QString error;
    EXPECT_FALSE(device->Open(dir.file(QStringLiteral("missing.wav")), error));
}

TEST(MediaDevice, DrawsVideoIntoTheWidgetItIsGiven)
{
    testsupport::TempDir dir;
    const QString video = dir.file(QStringLiteral("red.avi"));
    if (!testsupport::MakeVideo(video, 10))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (tools/setup.sh installs it)";
    auto device = CreateMediaDevice();
    QString error;
    ASSERT_TRUE(device->Open(video, error)) << error.toStdString();
    EXPECT_TRUE(device->HasVideo());
    EXPECT_NEAR(double(device->Length()), 1000.0, 150.0);
    QWidget host;
    host.resize(200, 150);
    host.show();
    device->SetDisplay(&host);
    device->SetDisplayRect(QRect(10, 20, 64, 48));
    ASSERT_TRUE(device->Play(-1, -1));
    ASSERT_TRUE(WaitFor([&] { return !device->CurrentFrame().isNull(); }));
    EXPECT_EQ(device->NaturalSize(), QSize(64, 48));
    EXPECT_NEAR(device->FrameRate(), 10.0, 0.01);
    EXPECT_EQ(device->SampleLayout().BlockAlign, 0);
    EXPECT_EQ(device->DisplayRect(), QRect(10, 20, 64, 48));
    const QImage shot = host.grab().toImage();
    const QColor inside = shot.pixelColor(40, 40);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    // Playing from a position to another ends at the second one.
    bool ended = false;
    device->OnEnd = [&](bool) { ended = true; };
    ASSERT_TRUE(device->Play(100, 300));
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_LT(device->Position(), 700);
}

// The formats publications carry most, each made here: the device opens it with its length,
// shows a video's first frame at once, and plays it for that length (a format timed wrongly
// ends early). Without an audio output the sounds play silently, in the same time.
TEST(MediaDevice, PlaysMidiMpegWindowsMediaAndAdpcmFilesForTheirLength)
{
    testsupport::TempDir dir;
    // The stream's clock starts at 0 (ffmpeg's default puts its start half a second later).
    const QStringList mpeg { QStringLiteral("-c:v"), QStringLiteral("mpeg1video"), QStringLiteral("-c:a"),
        QStringLiteral("mp2"), QStringLiteral("-muxpreload"), QStringLiteral("0"), QStringLiteral("-muxdelay"),
        QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mpeg") };
    const QStringList asf { QStringLiteral("-c:v"), QStringLiteral("wmv2"), QStringLiteral("-c:a"), QStringLiteral("wmav2") };
    const struct {
        const char* name;
        int ms;
        bool video;
        QStringList args; // empty: the MIDI file written here
    } cases[] = {
        { "music.mid", 1500, false, {} },
        { "music.rmi", 1000, false, {} },
        { "voice.wav", 1200, false, { QStringLiteral("-c:a"), QStringLiteral("adpcm_ima_wav") } },
        { "clip.mpg", 1200, true, mpeg },
        { "clip.mpeg", 1000, true, mpeg },
        { "clip.wmv", 1200, true, asf },
        { "clip.asf", 1000, true, asf },
        { "tune.wma", 1200, false, { QStringLiteral("-c:a"), QStringLiteral("wmav2") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        if (c.args.isEmpty())
            dir.write(QString::fromLatin1(c.name), testsupport::MidiBytes(c.ms, path.endsWith(QLatin1String(".rmi"))));
        else if (!testsupport::MakeWithFfmpeg(path, c.ms, c.video, c.args))
            GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
        auto device = CreateMediaDevice();
        QString error;
        ASSERT_TRUE(device->Open(path, error)) << error.toStdString();
        EXPECT_NEAR(double(device->Length()), double(c.ms), c.ms * 0.1);
        EXPECT_EQ(device->Position(), 0);
        EXPECT_EQ(device->HasVideo(), c.video);
        if (c.video) {
            EXPECT_EQ(device->NaturalSize(), QSize(64, 48));
            EXPECT_GT(device->CurrentFrame().pixelColor(32, 24).red(), 200);
        }
        bool ended = false, successful = false;
        device->OnEnd = [&](bool S) {
            ended = true;
            successful = S;
        };
        QElapsedTimer clock;
        clock.start();
        // From the start, as the sound commands play.
        ASSERT_TRUE(device->Play(0, -1));
        ASSERT_TRUE(WaitFor([&] { return ended; }));
        EXPECT_TRUE(successful);
        EXPECT_GE(double(clock.elapsed()), c.ms * 0.9);
    }
}

// An MPEG program stream whose clock starts late (as ffmpeg writes them by default) counts
// its position from its start.
TEST(MediaDevice, PositionsOfAnMpegStreamCountFromItsStart)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("late.mpg"));
    if (!testsupport::MakeWithFfmpeg(path, 1000, true,
            { QStringLiteral("-c:v"), QStringLiteral("mpeg1video"), QStringLiteral("-c:a"), QStringLiteral("mp2"),
                QStringLiteral("-f"), QStringLiteral("mpeg") }))
        GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
    auto device = CreateMediaDevice();
    QString error;
    ASSERT_TRUE(device->Open(path, error)) << error.toStdString();
    EXPECT_EQ(device->Position(), 0);
    EXPECT_NEAR(double(device->Length()), 1000.0, 100.0);
}
