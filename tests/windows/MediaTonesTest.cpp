// The sound commands' tones: a sine wave of the asked frequency for the asked time, played
// through the media device, and the call's length whether or not a device sounds it.

#include "windows/MediaTones.h"

#include "base/VelWin.h"
#include "tests/support/MediaFixtures.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The tone's samples and how many times the wave rises through zero.
int RisingZeroCrossings(const QByteArray& Wav, int& Samples)
{
    const QByteArray data = Wav.mid(44);
    Samples = int(data.size() / 2);
    int crossings = 0;
    qint16 previous = 0;
    for (int i = 0; i < Samples; ++i) {
        const auto value = qint16(quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8));
        if (i > 0 && previous < 0 && value >= 0)
            ++crossings;
        previous = value;
    }
    return crossings;
}

} // namespace

TEST(MediaTones, TheWaveHasTheFrequencyAndTheLength)
{
    const struct {
        quint16 frequency;
        int crossings;
    } cases[] = { { 440, 66 }, { 100, 15 }, { 0, 0 }, { 30000, 0 } };
    for (const auto& c : cases) {
        const QByteArray wav = ToneWavBytes(c.frequency, 150);
        ASSERT_TRUE(wav.startsWith("RIFF")) << c.frequency;
        int samples = 0;
        const int crossings = RisingZeroCrossings(wav, samples);
        EXPECT_EQ(samples, 44100 * 150 / 1000) << c.frequency;
        EXPECT_NEAR(crossings, c.crossings, 1) << c.frequency;
    }
}

TEST(MediaTones, ATonePlaysThroughTheDeviceAndLastsItsTimeWithoutOne)
{
    InstallMediaTones();
    {
        testsupport::TFakeMediaDevices fakes;
        QByteArray played;
        MediaDeviceFactory = [&played] {
            struct TRecorder : testsupport::TFakeMediaDevice {
                QByteArray* Played = nullptr;
                bool Open(const QString& Path, QString& Error) override
                {
                    QFile file(Path);
                    if (file.open(QIODevice::ReadOnly))
                        *Played = file.readAll();
                    return TFakeMediaDevice::Open(Path, Error);
                }
            };
            auto device = std::make_unique<TRecorder>();
            device->Played = &played;
            return std::unique_ptr<TMediaDevice>(std::move(device));
        };
        QElapsedTimer clock;
        clock.start();
        BeepTone(440);
        EXPECT_GE(clock.elapsed(), 150);
        EXPECT_EQ(played, ToneWavBytes(440, 150));
    }
    // No device to sound it: the call still takes the tone's time.
    MediaDeviceFactory = [] { return std::unique_ptr<TMediaDevice>(); };
    QElapsedTimer clock;
    clock.start();
    BeepTone(100);
    EXPECT_GE(clock.elapsed(), 150);
    MediaDeviceFactory = nullptr;
    SetSoundOutput(nullptr);
}
