#include "windows/MediaTones.h"

#include "base/VelWin.h"
#include "platform/MediaDevice.h"
#include "platform/UserFolders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr quint32 SampleRate = 44100;

void PutLE(QByteArray& Bytes, quint32 Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        Bytes.append(char((Value >> (8 * i)) & 0xFF));
}

class TMediaToneOutput final : public TVelSoundOutput {
public:
    void Beep() override
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QApplication::beep();
    }

    void Tone(quint16 Frequency, quint32 Milliseconds) override
    {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<TMediaDevice> device = Write(ToneWavBytes(Frequency, Milliseconds)) ? CreateMediaDevice() : nullptr;
        QString error;
        const bool playing = device && device->Open(FFile->fileName(), error) && device->Play(-1, -1);
        if (const qint64 left = qint64(Milliseconds) - clock.elapsed(); left > 0)
            DelayMs(quint32(left));
        if (playing)
            device->Stop();
    }

private:
    // One file for the process's tones, rewritten for each.
    bool Write(const QByteArray& Wav)
    {
        if (!FFile) {
            FFile = std::make_unique<QTemporaryFile>(UserFolders::TempFolder() + QStringLiteral("KavorinTone-XXXXXX.wav"));
            if (!FFile->open()) {
                FFile.reset();
                return false;
            }
        }
        return FFile->resize(0) && FFile->seek(0) && FFile->write(Wav) == Wav.size() && FFile->flush();
    }

    std::unique_ptr<QTemporaryFile> FFile;
};

} // namespace

QByteArray ToneWavBytes(quint16 Frequency, quint32 Milliseconds)
{
    const quint32 samples = quint32(quint64(SampleRate) * Milliseconds / 1000);
    const quint32 dataBytes = samples * 2;
    QByteArray wav("RIFF");
    PutLE(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2); // PCM
    PutLE(wav, 1, 2); // mono
    PutLE(wav, SampleRate, 4);
    PutLE(wav, SampleRate * 2, 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, dataBytes, 4);
    const bool audible = Frequency > 0 && Frequency < SampleRate / 2;
    const double step = 2 * std::numbers::pi * Frequency / SampleRate;
    for (quint32 i = 0; i < samples; ++i) {
        const auto value = audible ? qint16(std::lround(12000 * std::sin(step * i))) : qint16(0);
        PutLE(wav, quint16(value), 2);
    }
    return wav;
}

void InstallMediaTones()
{
    static TMediaToneOutput output;
    SetSoundOutput(&output);
}
