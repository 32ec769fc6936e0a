#pragma once
// Media files made by the tests: a WAV of silence written here, a short video made with
// GStreamer's test sources and muxers, an animated GIF and a cartoon strip; and a fake media
// device for tests that drive the end of a play themselves.

#include "platform/MediaDevice.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <vector>

namespace testsupport {

// 16-bit mono PCM at 8000 Hz, Ms milliseconds of silence.
QByteArray WavBytes(int Ms);
// A Motion-JPEG AVI of Frames frames of 64 x 48 in one colour at 10 frames a second, made by
// gst-launch-1.0; with Then, Frames frames more in that colour. False when GStreamer's tools are
// missing.
bool MakeVideo(const QString& Path, int Frames, const QString& Pattern = QStringLiteral("red"),
    const QString& Then = QString());
// A WebM clip of Ms milliseconds, VP8 frames of 64 x 48 in red at 10 a second and Vorbis sound;
// false when GStreamer's tools or encoders are missing.
bool MakeWebMClip(const QString& Path, int Ms);
// The MP4 clip in tests/data/media: 3 s of red frames of 64 x 48 and sound, copied to Path.
bool CopyMp4Clip(const QString& Path);
// A standard MIDI file of one note held Ms milliseconds (at most about 16 seconds) at 120 beats
// a minute; with Riff, wrapped in a RIFF RMID file as .RMI files are.
QByteArray MidiBytes(int Ms, bool Riff = false);
// A file of Ms milliseconds made by ffmpeg from its test sources, with Args choosing the
// codecs (the container follows Path's extension); with Video, a 64 x 48 red picture at 25
// frames a second besides a tone. False when ffmpeg is missing or fails.
bool MakeWithFfmpeg(const QString& Path, int Ms, bool Video, const QStringList& Args);
// A GIF of Frames frames of 2 x 2 pixels, each frame one colour (red, green alternating),
// DelayCs hundredths of a second each, looping forever.
QByteArray GifBytes(int Frames, int DelayCs = 2);
// A cartoon file: the header and a PNG strip of Frames frames of W x H, each opaque in Color.
QByteArray CartoonBytes(int Frames, int W, int H, QColor Color);

// A device that opens any file that exists and is not empty, plays until a test ends it.
class TFakeMediaDevice : public TMediaDevice {
public:
    TFakeMediaDevice();
    ~TFakeMediaDevice() override;
    bool Open(const QString& Path, QString& Error) override;
    bool Play(qint64 From, qint64 To) override;
    void Pause() override;
    bool Resume() override;
    void Stop() override;
    void Seek(qint64 Position) override { FPosition = Position; }
    void Step(int Frames) override { FPosition += Frames * 40; }
    qint64 Length() const override { return FLength; }
    qint64 Position() const override { return FPosition; }
    TMediaMode Mode() const override { return FMode; }
    bool HasVideo() const override { return FVideo; }
    QSize NaturalSize() const override { return FVideo ? QSize(64, 48) : QSize(); }
    double FrameRate() const override { return FVideo ? 25 : 0; }
    TSampleLayout SampleLayout() const override { return FVideo ? TSampleLayout() : TSampleLayout { 8000, 2 }; }
    QList<qint64> TrackStarts() const override { return FTracks; }
    bool CanEject() const override { return FDoor; }
    void Eject() override { ++Ejects; }
    void SetDisplay(QWidget* Display) override { FDisplay = Display; }
    void SetDisplayRect(const QRect& Rect) override { FRect = Rect; }
    QRect DisplayRect() const override { return FRect; }
    QImage CurrentFrame() const override { return QImage(); }

    // The play reaches its end (reported from the event loop, as the real device does).
    void Finish();

    QString Path;
    qint64 FLength = 1000;
    qint64 FPosition = 0;
    bool FVideo = false;
    TMediaMode FMode = TMediaMode::NotReady;
    QWidget* FDisplay = nullptr;
    QRect FRect;
    int Plays = 0;
    // A disc's tracks and door, for the tests that need them.
    QList<qint64> FTracks { 0 };
    bool FDoor = false;
    int Ejects = 0;

    static std::vector<TFakeMediaDevice*>& Live();
};

// Puts fakes in place of the real devices for its lifetime.
struct TFakeMediaDevices {
    TFakeMediaDevices();
    ~TFakeMediaDevices();
};

} // namespace testsupport
