#pragma once
// TMediaPlayer: one media device as the MCI player control models it, over the device layer:
// open with a type and a unique alias, capabilities, natural video size, the enabled-buttons
// set, play with from/to and wait, pause (toggling), resume, stop, seek, step, time formats,
// video placement and the end of a play as a notification event. Also the MCI error codes
// and texts that the control and the MCI string interface report.

#include "platform/MediaDevice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// MCI error codes (0 success) and their texts; "Unknown error code" for any other code.
inline constexpr int MCIERR_INVALID_DEVICE_ID = 257;
inline constexpr int MCIERR_UNRECOGNIZED_KEYWORD = 259;
inline constexpr int MCIERR_UNRECOGNIZED_COMMAND = 261;
inline constexpr int MCIERR_CANNOT_LOAD_DRIVER = 266;
inline constexpr int MCIERR_INVALID_DEVICE_NAME = 263;
inline constexpr int MCIERR_BAD_INTEGER = 270;
inline constexpr int MCIERR_MISSING_PARAMETER = 273;
inline constexpr int MCIERR_UNSUPPORTED_FUNCTION = 274;
inline constexpr int MCIERR_FILE_NOT_FOUND = 275;
inline constexpr int MCIERR_OUTOFRANGE = 282;
inline constexpr int MCIERR_DUPLICATE_ALIAS = 289;
inline constexpr int MCIERR_MISSING_DEVICE_NAME = 292;
inline constexpr int MCIERR_BAD_TIME_FORMAT = 293;
inline constexpr int MCIERR_INVALID_FILE = 296;
inline constexpr int MCIERR_NO_WINDOW = 346;
QString MCIErrorText(int Code);

// A new device with Path open; nullptr, with Code the MCI error, when the media module does
// not load or the file cannot be played. A decoder the installed plug-ins lack is written to
// the diagnostic log, once for each media type, so that a missing package can be told from a
// damaged file.
std::unique_ptr<TMediaDevice> OpenMediaFile(const QString& Path, int& Code);
// What a play puts into LastError on a machine without an audio output.
QString NoAudioOutputText();
// Called after each play: on a machine without an audio output, LastError := NoAudioOutputText(),
// as a notice that a publication showing its errors does not stop at.
void ReportSilentPlay();

class EMCIDeviceError : public std::runtime_error {
public:
    explicit EMCIDeviceError(const QString& Message) : std::runtime_error(Message.toStdString()) { }
    QString Text() const { return QString::fromStdString(what()); }
};

enum TMPDeviceTypes : quint8 {
    dtAutoSelect, dtAVIVideo, dtCDAudio, dtDAT, dtDigitalVideo, dtMMMovie, dtOther, dtOverlay, dtScanner,
    dtSequencer, dtVCR, dtVideodisc, dtWaveAudio
};
// The device name of a type ("" for dtAutoSelect); the type of a name, dtOther when unknown.
QString DeviceTypeName(TMPDeviceTypes Type);
TMPDeviceTypes DeviceTypeOfName(const QString& Name);

enum TMPBtnType : quint8 { btPlay = 1, btPause = 2, btStop = 4 };
enum TMPDevCaps : quint8 { mpCanStep = 1, mpCanEject = 2, mpCanPlay = 4, mpCanRecord = 8, mpUsesWindow = 16 };
enum TMPModes : quint8 { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum TMPNotifyValues : quint8 { nvSuccessful, nvSuperseded, nvAborted, nvFailure };
enum TMPTimeFormats : quint8 {
    tfMilliseconds, tfHMS, tfMSF, tfFrames, tfSMPTE24, tfSMPTE25, tfSMPTE30, tfSMPTE30Drop, tfBytes, tfSamples, tfTMSF
};

// What a device's times are counted in besides milliseconds.
struct TMCITimeBase {
    double FrameRate = 0;
    TSampleLayout Samples;
    // Track starts in milliseconds, ascending; a file has one track.
    QList<qint64> TrackStarts { 0 };
};
// A time in milliseconds in Format, packed as MCI packs it (MSF: minute, second and frame of
// 75 to a second in the low three bytes; TMSF: track first; HMS and SMPTE: hours first).
quint32 MCITimeFromMs(qint64 Ms, TMPTimeFormats Format, const TMCITimeBase& Base);
// Back to milliseconds; -1 when the value names no time (a track that does not exist, a
// second of 60). Round trips give the value again.
qint64 MCITimeToMs(quint32 Value, TMPTimeFormats Format, const TMCITimeBase& Base);
// Whether a device with Base counts in Format: frames need video, bytes and samples a known
// sample layout.
bool MCIFormatFits(TMPTimeFormats Format, const TMCITimeBase& Base);

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject* Owner = nullptr);
    ~TMediaPlayer() override;

    TMPDeviceTypes DeviceType = dtAutoSelect;
    QString FileName;
    bool AutoRewind = true;
    bool Shareable = false;

    // Raises EMCIDeviceError with the MCI text when the file cannot be opened. Alias: the
    // file-name part and the tick count at that moment, unless one is given.
    void Open(const QString& Alias = QString());
    void Close();
    void Play();
    void Stop();
    // Playing: pauses; paused: resumes. Raises without a device.
    void Pause();
    void PauseOnly();
    // A device that refuses to resume plays instead.
    void Resume();
    void Rewind();
    void Step();
    void Back();
    // With TMSF by tracks (while playing it plays on from there), else to the end or start.
    void Next();
    void Previous();
    void Eject();

    bool IsOpen() const { return FDevice != nullptr; }
    QString Alias() const { return FAlias; }
    quint8 Capabilities() const { return FCapabilities; }
    bool HasVideo() const { return FCapabilities & mpUsesWindow; }
    quint8 EnabledButtons() const { return FEnabledButtons; }
    int Error() const { return FError; }
    QString ErrorMessage() const { return MCIErrorText(FError); }
    TMPNotifyValues NotifyValue() const { return FNotifyValue; }
    // In the time format (with TMSF the length counts in MSF); raise without a device
    // (Position and Mode do not).
    qint64 Start() const;
    qint64 Length() const;
    qint64 Position() const;
    void SetPosition(qint64 Value);
    qint32 Tracks() const;
    qint64 GetTrackLength(qint32 TrackNum) const;
    qint64 GetTrackPosition(qint32 TrackNum) const;
    TMPModes Mode() const;
    TMPTimeFormats TimeFormat() const;
    // A format the device does not count in leaves it and sets Error.
    void SetTimeFormat(TMPTimeFormats Value);
    // A value in the time format in milliseconds (-1 when it names no time), and back.
    qint64 TimeToMs(qint64 Value) const;
    qint64 MsToTime(qint64 Ms) const;
    qint64 LengthMs() const;
    qint32 Frames = 0;
    QSize NaturalSize() const { return FNaturalSize; }

    // The marks for the next command only.
    void SetWait(bool Value) { FWait = Value; FUseWait = true; }
    void SetNotify(bool Value) { FNotify = Value; FUseNotify = true; }
    void SetStartPos(qint64 Value) { FFrom = Value; FUseFrom = true; }
    void SetEndPos(qint64 Value) { FTo = Value; FUseTo = true; }

    QWidget* Display() const { return FDisplay; }
    void SetDisplay(QWidget* Value);
    // Right and bottom both 0: (left, top) at the natural size.
    void SetDisplayRect(const QRect& Value);
    QRect DisplayRect() const;
    TMediaDevice* Device() const { return FDevice.get(); }

    std::function<void()> OnNotify;
    std::function<void()> OnButtonStateChange;

private:
    void RequireOpen() const;
    // State 0 playing, 1 paused, 2 stopped.
    void AdjustButtons(int State);
    void DeviceEnded(bool Successful);
    TMCITimeBase TimeBase() const;
    // The track (0-based) that holds Ms.
    int TrackAt(qint64 Ms) const;
    // TMSF: seeks to or, while playing, plays from the start of a track.
    void GoToTrack(int Track);
    // The marks consumed: wait unless set False, notify only when set True.
    bool TakeWait(bool Default);
    bool TakeNotify(bool Default);

    std::unique_ptr<TMediaDevice> FDevice;
    QString FAlias;
    quint8 FCapabilities = 0;
    quint8 FEnabledButtons = 0;
    int FError = 0;
    TMPNotifyValues FNotifyValue = nvSuccessful;
    TMPTimeFormats FTimeFormat = tfMilliseconds;
    bool FWait = true, FNotify = false, FUseWait = false, FUseNotify = false, FUseFrom = false, FUseTo = false;
    qint64 FFrom = 0, FTo = 0;
    // A play that reports its end.
    bool FNotifyPending = false;
    // A waiting play runs until this is set.
    bool FEnded = false;
    QPointer<QWidget> FDisplay;
    QSize FNaturalSize;
};
