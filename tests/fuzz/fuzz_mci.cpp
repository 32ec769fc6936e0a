// MCI command strings: every line of the input is one command, sent as a script's MCICommand
// sends it, from a folder that holds one short sound, "a.wav"; the devices left open are closed
// after each input. The strings are what is fuzzed, not the media backend: devices are a stand-in
// that plays a file of a second's length at once, and "wait" is taken out.

#include "objects/MCIStrings.h"
#include "platform/MediaDevice.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

class TStandInDevice : public TMediaDevice {
public:
    bool Open(const QString& Path, QString& Error) override
    {
        if (!QFileInfo(Path).isFile()) {
            Error = QStringLiteral("The file does not exist.");
            return false;
        }
        return CheckWaveFile(Path, FLayout, Error);
    }
    bool Play(qint64 From, qint64 To) override
    {
        FPosition = From < 0 ? FPosition : std::clamp<qint64>(From, 0, Length());
        FMode = TMediaMode::Playing;
        return true;
    }
    void Pause() override { FMode = FMode == TMediaMode::Playing ? TMediaMode::Paused : FMode; }
    bool Resume() override
    {
        if (FMode != TMediaMode::Paused)
            return false;
        FMode = TMediaMode::Playing;
        return true;
    }
    void Stop() override { FMode = TMediaMode::Stopped; }
    void Seek(qint64 Position) override { FPosition = std::clamp<qint64>(Position, 0, Length()); }
    void Step(int Frames) override { }
    qint64 Length() const override { return 1000; }
    qint64 Position() const override { return FPosition; }
    TMediaMode Mode() const override { return FMode; }
    bool HasVideo() const override { return false; }
    QSize NaturalSize() const override { return QSize(); }
    double FrameRate() const override { return 0; }
    TSampleLayout SampleLayout() const override { return FLayout; }
    void SetDisplay(QWidget*) override { }
    void SetDisplayRect(const QRect& Rect) override { FRect = Rect; }
    QRect DisplayRect() const override { return FRect; }
    QImage CurrentFrame() const override { return QImage(); }

private:
    TMediaMode FMode = TMediaMode::Stopped;
    qint64 FPosition = 0;
    TSampleLayout FLayout;
    QRect FRect;
};

// A WAV file of 441 samples of silence: 8-bit mono at 44.1 kHz, a hundredth of a second.
QByteArray ShortSound()
{
    const auto le = [](quint32 V, int Bytes) {
        QByteArray b;
        for (int i = 0; i < Bytes; ++i)
            b += char((V >> (8 * i)) & 0xFF);
        return b;
    };
    const QByteArray samples(441, char(0x80));
    return "RIFF" + le(36 + quint32(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(44100, 4)
        + le(44100, 4) + le(1, 2) + le(8, 2) + "data" + le(quint32(samples.size()), 4) + samples;
}

} // namespace

KV_FUZZ_TARGET(mci)
{
    static const QString folder = [] {
        const QString f = fuzz::WorkFolder() + QStringLiteral("mci");
        QDir().mkpath(f);
        QFile sound(f + QStringLiteral("/a.wav"));
        if (sound.open(QIODevice::WriteOnly | QIODevice::Truncate))
            sound.write(ShortSound());
        return f;
    }();
    const QString saved = QDir::currentPath();
    QDir::setCurrent(folder);
    const auto factory = std::exchange(MediaDeviceFactory, [] { return std::make_unique<TStandInDevice>(); });
    static const QRegularExpression wait(QStringLiteral("\\bwait\\b"), QRegularExpression::CaseInsensitiveOption);
    const QStringList commands = QString::fromUtf8(fuzz::Bytes(Data, Size)).split(u'\n');
    for (qsizetype i = 0; i < commands.size() && i < 32; ++i) {
        QString response;
        MCISendString(QString(commands[i]).remove(wait), response);
    }
    MCICloseAll();
    MediaDeviceFactory = factory;
    QDir::setCurrent(saved);
    fuzz::Settle();
}
