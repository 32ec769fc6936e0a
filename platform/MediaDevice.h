#pragma once
// The media device that sounds, videos and media player objects play through: one file
// opened, played (from and to a position), paused, resumed, stopped, sought and stepped; its
// length, position, mode and capabilities; its video drawn into a widget the caller gives; the
// end of a play reported. The real device is Qt Multimedia's player (platform/QtMediaDevice.cpp,
// the player's media module); tests put fakes in through MediaDeviceFactory.

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

enum class TMediaMode { NotReady, Stopped, Playing, Paused };

// The sample layout of a PCM sound; zeros when the device does not know it.
struct TSampleLayout {
    int SamplesPerSecond = 0;
    int BlockAlign = 0;
};

// A RIFF WAVE file must hold a format and at least one block of sound: false with Error
// otherwise, and Layout that of the sound when it does. Files of other kinds and missing
// files pass (the backend judges and reports them); a pipe or a device fails.
bool CheckWaveFile(const QString& Path, TSampleLayout& Layout, QString& Error);
// An MP4 or QuickTime file must end with its last box and hold the movie box: false with
// Error otherwise. Files of other kinds pass.
bool CheckIsoMediaFile(const QString& Path, QString& Error);

class TMediaDevice {
public:
    TMediaDevice();
    virtual ~TMediaDevice();
    TMediaDevice(const TMediaDevice&) = delete;
    TMediaDevice& operator=(const TMediaDevice&) = delete;

    // Waits until the file is ready; false with Error set when it cannot be played.
    virtual bool Open(const QString& Path, QString& Error) = 0;
    // From and To in milliseconds, -1 for the current position and the end. False when the
    // device cannot play.
    virtual bool Play(qint64 From, qint64 To) = 0;
    virtual void Pause() = 0;
    // False when the device is not paused.
    virtual bool Resume() = 0;
    // Stays at the current position.
    virtual void Stop() = 0;
    virtual void Seek(qint64 Position) = 0;
    // Frames forward (negative: back) from the current position.
    virtual void Step(int Frames) = 0;
    virtual qint64 Length() const = 0;
    virtual qint64 Position() const = 0;
    virtual TMediaMode Mode() const = 0;
    virtual bool HasVideo() const = 0;
    // The video's own size; empty without video.
    virtual QSize NaturalSize() const = 0;
    // Frames a second of the video; 0 without video.
    virtual double FrameRate() const = 0;
    virtual TSampleLayout SampleLayout() const = 0;
    // The start of each track in milliseconds: a disc has several, a file one.
    virtual QList<qint64> TrackStarts() const { return { 0 }; }
    // Only a drive with a door ejects.
    virtual bool CanEject() const { return false; }
    virtual void Eject() { }
    // Video goes into Display (nullptr: nowhere) at Rect in its coordinates (empty: all of it).
    virtual void SetDisplay(QWidget* Display) = 0;
    virtual void SetDisplayRect(const QRect& Rect) = 0;
    virtual QRect DisplayRect() const = 0;
    // The last video frame decoded; null without one.
    virtual QImage CurrentFrame() const = 0;
    // After an Open that failed for want of a decoder: the media type that found none, as
    // the backend names it ("audio/x-midi-event"); empty otherwise.
    virtual QString MissingDecoder() const { return QString(); }

    // The end of a play (Successful) or a failure while playing, always reported from the
    // event loop, never from inside a call, so the receiver may free the device.
    std::function<void(bool Successful)> OnEnd;
};

// A video played without a window of the caller's shows in a window of its own, as the
// system's video devices show theirs: a top-level window of the video's size, centred on the
// screen, titled Title. The caller owns the window; the user's close deletes it.
QWidget* OpenOwnVideoWindow(TMediaDevice& Device, const QString& Title);

// Whether sound can be heard: a sound server answers or the machine has a sound card.
// Without either, sounds and videos play silently in their time; the first call says so once
// on standard error and, before the backend starts, keeps it from trying every sound output
// (and warning each time) for each sound.
bool AudioOutputPresent();

// Devices alive in the process.
int LiveMediaDevices();

// A new device: the factory's when one is set, else the real one; nullptr when the real
// one's module does not load.
std::unique_ptr<TMediaDevice> CreateMediaDevice();
extern std::function<std::unique_ptr<TMediaDevice>()> MediaDeviceFactory;
