/*
 * Converts times between milliseconds and the packed MCI formats, and runs one media device behind
 * the commands of TMediaPlayer. Open creates the device and fills in the capabilities, on which
 * the buttons and the video calls then depend. Each setter of a mark (wait, notify, from, to)
 * affects a later command, which uses the mark up. The device works in milliseconds throughout;
 * values are converted to and from the chosen time format at the player's edge. An end reported by
 * the device comes back through DeviceEnded, which releases a waiting Play and raises OnNotify.
 */
#include "objects/MCIDevice.h"

#include "base/Diagnostics.h"
#include "base/Global.h"
#include "base/VelWin.h"
#include "objects/VelTimer.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include <cmath>
#include <set>

namespace {

// Indexed by TMPDeviceTypes, so the order here must follow that enumeration.
constexpr const char* DeviceNames[] = { "", "AVIVideo", "CDAudio", "DAT", "DigitalVideo", "MMMovie", "Other",
    "Overlay", "Scanner", "Sequencer", "VCR", "Videodisc", "WaveAudio" };

// MSF and TMSF count the frames of a compact disc.
constexpr qint64 CDFramesPerSecond = 75;
constexpr qint64 MaxTime = 0xFFFFFFFF;

// Puts B0 in the lowest byte. Only B0 can outgrow its byte (hours, minutes), so it stops at 255
// instead of spilling into the next field.
quint32 Pack(qint64 B0, qint64 B1, qint64 B2, qint64 B3 = 0)
{
    return quint32(qMin<qint64>(B0, 255)) | quint32(B1) << 8 | quint32(B2) << 16 | quint32(B3) << 24;
}

qint64 Byte(quint32 Value, int Index)
{
    return (Value >> (8 * Index)) & 0xFF;
}

// Going back to milliseconds rounds up, so that going forth again gives the same count.
qint64 CeilDiv(qint64 N, qint64 D)
{
    // Holds for N of 0 or more and D above 0: 1000 / 75 gives 14, not 13.
    return (N + D - 1) / D;
}

qint64 Clamp(qint64 Value)
{
    return qBound<qint64>(0, Value, MaxTime);
}

// Counts of PerSecond a second in Ms, rounded down.
qint64 Scale(qint64 Ms, double PerSecond)
{
    // The small addend keeps a product that falls a hair below a whole count, through
    // floating-point error, from losing that count.
    return qint64(std::min<double>(double(MaxTime), std::floor(double(Ms) * PerSecond / 1000.0 + 1e-9)));
}

// 61,500 ms are 4612 frames, which are 61 whole seconds and 37 frames: minute 1, second 1, frame
// 37.
quint32 MsfOf(qint64 Ms)
{
    const qint64 frames = Ms * CDFramesPerSecond / 1000, seconds = frames / CDFramesPerSecond;
    return Pack(seconds / 60, seconds % 60, frames % CDFramesPerSecond);
}

qint64 MsfToMs(qint64 M, qint64 S, qint64 F)
{
    if (S >= 60 || F >= CDFramesPerSecond)
        return -1;
    // Frame 1 becomes 14 ms, and 14 * 75 / 1000 is 1 again; rounded down to 13 ms it would come
    // back as frame 0.
    return CeilDiv(((M * 60 + S) * CDFramesPerSecond + F) * 1000, CDFramesPerSecond);
}

int SmpteRate(TMPTimeFormats Format)
{
    return Format == tfSMPTE24 ? 24 : Format == tfSMPTE25 ? 25 : 30;
}

// Drop-frame time code skips the labels 0 and 1 of every minute but each tenth.
constexpr qint64 DropFramesPer10Min = 17982, DropFramesPerMin = 1798;

// Turns a running frame number into a label by adding back the skipped ones: 18 for each full ten
// minutes, 2 for each further minute begun. Frame 1799 stays 1799 (second 59, frame 29); frame
// 1800 becomes label 1802, which reads minute 1, second 0, frame 2.
quint32 DropFrameLabel(qint64 N)
{
    const qint64 tens = N / DropFramesPer10Min, rest = N % DropFramesPer10Min;
    const qint64 label = N + 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / DropFramesPerMin) : 0);
    const qint64 seconds = label / 30;
    return Pack(seconds / 3600, seconds / 60 % 60, seconds % 60, label % 30);
}

// The inverse of DropFrameLabel. A label that is skipped, such as minute 1, second 0, frame 0,
// gives -1; minute 1, second 0, frame 2 gives 1802 - 2 = 1800.
qint64 DropFrameNumber(quint32 Value)
{
    const qint64 h = Byte(Value, 0), m = Byte(Value, 1), s = Byte(Value, 2), f = Byte(Value, 3);
    if (m >= 60 || s >= 60 || f >= 30 || (s == 0 && f < 2 && m % 10 != 0))
        return -1;
    const qint64 minutes = h * 60 + m;
    return (minutes * 60 + s) * 30 + f - 2 * (minutes - minutes / 10);
}

} // namespace

// Code is written only on failure, so the caller sets it to 0 beforehand.
std::unique_ptr<TMediaDevice> OpenMediaFile(const QString& Path, int& Code)
{
    auto device = CreateMediaDevice();
    if (!device) {
        Code = MCIERR_CANNOT_LOAD_DRIVER;
        return nullptr;
    }
    QString why;
    if (device->Open(Path, why))
        return device;
    Code = MCIERR_INVALID_FILE;
    static std::set<QString> logged;
    // The set lives as long as the program, and insert reports true only for a type not yet in it,
    // which limits the log to one entry for each type.
    if (const QString type = device->MissingDecoder(); !type.isEmpty() && logged.insert(type).second)
        WriteDiagnosticMessage(QStringLiteral("MissingDecoder"),
            QStringLiteral("No installed GStreamer plug-in decodes \"%1\" (first met in \"%2\"): "
                           "media of this type cannot be played until one is installed.")
                .arg(type, QFileInfo(Path).fileName()),
            QLatin1StringView(RuntimeVersionText));
    return nullptr;
}

QString NoAudioOutputText()
{
    return QStringLiteral("There is no audio output: the sound plays without being heard.");
}

void ReportSilentPlay()
{
    if (!AudioOutputPresent())
        SetLastErrorNotice(NoAudioOutputText());
}

quint32 MCITimeFromMs(qint64 Ms, TMPTimeFormats Format, const TMCITimeBase& Base)
{
    // A negative time counts as 0, and one beyond 32 bits as the largest value.
    Ms = Clamp(Ms);
    switch (Format) {
    case tfMilliseconds: return quint32(Ms);
    case tfHMS: {
        const qint64 seconds = Ms / 1000;
        // 3,725,000 ms are 3725 seconds: 1 hour, 2 minutes, 5 seconds, packed as 0x00050201.
        return Pack(seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    case tfMSF: return MsfOf(Ms);
    case tfTMSF: {
        qsizetype track = 0;
        // Stops at the last track that starts at or before Ms; this needs the starts in ascending
        // order.
        while (track + 1 < Base.TrackStarts.size() && Base.TrackStarts[track + 1] <= Ms)
            ++track;
        const qint64 start = Base.TrackStarts.isEmpty() ? 0 : Base.TrackStarts[track];
        // The track counts from 1 and the time within it moves up one byte. With starts at 0 and
        // 60,000 ms, 61,000 ms is track 2 and one second: 0x00010002.
        return Pack(track + 1, 0, 0) | (MsfOf(qMax<qint64>(0, Ms - start)) & 0xFFFFFF) << 8;
    }
    case tfFrames: return quint32(Scale(Ms, Base.FrameRate));
    case tfSMPTE24:
    case tfSMPTE25:
    case tfSMPTE30: {
        const int rate = SmpteRate(Format);
        const qint64 frames = Ms * rate / 1000, seconds = frames / rate;
        return Pack(seconds / 3600, seconds / 60 % 60, seconds % 60, frames % rate);
    }
    // This format runs at 30,000 / 1001 frames a second, hence Ms * 30 / 1001; the way back
    // multiplies by 1001 / 30. Frame 1800 lies at 60,060 ms.
    case tfSMPTE30Drop: return DropFrameLabel(Ms * 30 / 1001);
    // Whole samples are counted before multiplying, so the byte count falls on a block boundary
    // unless it is clamped: 10 ms at 44,100 samples of 4 bytes is 441 * 4 = 1764.
    case tfBytes: return quint32(Clamp(Scale(Ms, Base.Samples.SamplesPerSecond) * Base.Samples.BlockAlign));
    case tfSamples: return quint32(Scale(Ms, Base.Samples.SamplesPerSecond));
    }
    return 0;
}

// Failure is -1, since 0 is a valid time; callers must test for a negative result before seeking
// or playing.
qint64 MCITimeToMs(quint32 Value, TMPTimeFormats Format, const TMCITimeBase& Base)
{
    const qint64 v = Value;
    switch (Format) {
    case tfMilliseconds: return v;
    case tfHMS:
        if (Byte(Value, 1) >= 60 || Byte(Value, 2) >= 60 || Byte(Value, 3) != 0)
            return -1;
        return ((Byte(Value, 0) * 60 + Byte(Value, 1)) * 60 + Byte(Value, 2)) * 1000;
    case tfMSF:
        if (Byte(Value, 3) != 0)
            return -1;
        return MsfToMs(Byte(Value, 0), Byte(Value, 1), Byte(Value, 2));
    case tfTMSF: {
        const qint64 track = Byte(Value, 0);
        // Must come before the list is indexed with track - 1 below; the track byte may hold
        // anything from 0 to 255.
        if (track < 1 || track > Base.TrackStarts.size())
            return -1;
        const qint64 offset = MsfToMs(Byte(Value, 1), Byte(Value, 2), Byte(Value, 3));
        return offset < 0 ? -1 : Base.TrackStarts[track - 1] + offset;
    }
    case tfFrames:
        if (Base.FrameRate <= 0)
            return -1;
        // Rounds up to match the rounding down in Scale: frame 1 at 29.97 a second is 33.37 ms,
        // taken as 34, which gives frame 1 again. The subtracted amount stops a floating-point
        // excess from adding a millisecond.
        return qint64(std::ceil(double(v) * 1000.0 / Base.FrameRate - 1e-9));
    case tfSMPTE24:
    case tfSMPTE25:
    case tfSMPTE30: {
        const int rate = SmpteRate(Format);
        if (Byte(Value, 1) >= 60 || Byte(Value, 2) >= 60 || Byte(Value, 3) >= rate)
            return -1;
        const qint64 frames = ((Byte(Value, 0) * 60 + Byte(Value, 1)) * 60 + Byte(Value, 2)) * rate + Byte(Value, 3);
        return CeilDiv(frames * 1000, rate);
    }
    case tfSMPTE30Drop: {
        const qint64 frames = DropFrameNumber(Value);
        return frames < 0 ? -1 : CeilDiv(frames * 1001, 30);
    }
    case tfBytes:
    case tfSamples: {
        // Also keeps both divisions below from dividing by zero.
        if (!MCIFormatFits(Format, Base))
            return -1;
        // A byte position inside a block belongs to the sample of that block: 1766 / 4 is 441.
        const qint64 samples = Format == tfBytes ? v / Base.Samples.BlockAlign : v;
        return CeilDiv(samples * 1000, Base.Samples.SamplesPerSecond);
    }
    }
    return -1;
}

bool MCIFormatFits(TMPTimeFormats Format, const TMCITimeBase& Base)
{
    switch (Format) {
    case tfFrames: return Base.FrameRate > 0;
    case tfBytes:
    case tfSamples: return Base.Samples.SamplesPerSecond > 0 && Base.Samples.BlockAlign > 0;
    // Formats not named above need nothing from the device. The comparison relies on tfTMSF being
    // the last enumerator and rejects values beyond it.
    default: return Format <= tfTMSF;
    }
}

QString MCIErrorText(int Code)
{
    switch (Code) {
    case 0: return QStringLiteral("The specified command was carried out.");
    case MCIERR_INVALID_DEVICE_ID:
        return QStringLiteral("Invalid MCI device ID. Use the ID returned when opening the MCI device.");
    case MCIERR_UNRECOGNIZED_KEYWORD: return QStringLiteral("The driver cannot recognize the specified command parameter.");
    case MCIERR_UNRECOGNIZED_COMMAND: return QStringLiteral("The driver cannot recognize the specified command.");
    case MCIERR_CANNOT_LOAD_DRIVER:
        return QStringLiteral("There is an undetectable problem in loading the specified device driver.");
    case MCIERR_INVALID_DEVICE_NAME:
        return QStringLiteral("The specified device is not open or is not recognized by MCI.");
    case MCIERR_BAD_INTEGER: return QStringLiteral("The specified integer is invalid for this command.");
    case MCIERR_MISSING_PARAMETER: return QStringLiteral("The specified command requires a parameter. Please supply one.");
    case MCIERR_UNSUPPORTED_FUNCTION:
        return QStringLiteral("The MCI device you are using does not support the specified command.");
    case MCIERR_FILE_NOT_FOUND:
        return QStringLiteral("Cannot find the specified file. Make sure the path and filename are correct.");
    case MCIERR_OUTOFRANGE: return QStringLiteral("The specified parameter is out of range for the specified command.");
    case MCIERR_DUPLICATE_ALIAS:
        return QStringLiteral("The specified alias is already being used in this application. Use a unique alias.");
    case MCIERR_MISSING_DEVICE_NAME:
        return QStringLiteral("The specified command requires an alias, file, driver, or device name. Please supply one.");
    case MCIERR_BAD_TIME_FORMAT: return QStringLiteral("The specified time format is invalid for this device.");
    case MCIERR_INVALID_FILE:
        return QStringLiteral("The specified file cannot be played on the specified MCI device. The file may be "
                              "corrupt, not in the correct format, or no file handler available for this format.");
    case MCIERR_NO_WINDOW: return QStringLiteral("There is no display window.");
    default: return QStringLiteral("Unknown error code");
    }
}

QString DeviceTypeName(TMPDeviceTypes Type)
{
    return QString::fromLatin1(DeviceNames[Type <= dtWaveAudio ? Type : dtOther]);
}

TMPDeviceTypes DeviceTypeOfName(const QString& Name)
{
    // Starting at 1 leaves out the empty name, so an empty string gives dtOther and not
    // dtAutoSelect.
    for (int i = 1; i <= dtWaveAudio; ++i)
        if (Name.compare(QLatin1String(DeviceNames[i]), Qt::CaseInsensitive) == 0)
            return TMPDeviceTypes(i);
    return dtOther;
}

TMediaPlayer::TMediaPlayer(QObject* Owner) : QObject(Owner) { }

TMediaPlayer::~TMediaPlayer() = default;

// Throws without setting FError, unlike Next, Previous and SetTimeFormat, which set the error code
// and do not throw.
void TMediaPlayer::RequireOpen() const
{
    if (!FDevice)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

// Only the "use" flag is cleared; FWait keeps its value but no longer counts. Commands that ignore
// the result still call this and TakeNotify, so that a mark meant for them does not reach the next
// command.
bool TMediaPlayer::TakeWait(bool Default)
{
    const bool wait = FUseWait ? FWait : Default;
    FUseWait = false;
    return wait;
}

bool TMediaPlayer::TakeNotify(bool Default)
{
    const bool notify = FUseNotify ? FNotify : Default;
    FUseNotify = false;
    return notify;
}

void TMediaPlayer::Open(const QString& Alias)
{
    // Opening again replaces the device, so the old one is closed first; its play then ends
    // without a notification.
    if (FDevice)
        Close();
    TakeWait(true);
    TakeNotify(false);
    FError = 0;
    // Disc drives have no stand-in here: their driver cannot be loaded.
    if (DeviceType == dtCDAudio || DeviceType == dtVideodisc
        || (DeviceType == dtAutoSelect && FileName.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive))) {
        FError = MCIERR_CANNOT_LOAD_DRIVER;
        throw EMCIDeviceError(ErrorMessage());
    }
    // Tested ahead of the device so that a missing file, a folder or an empty name gets its own
    // error instead of MCIERR_INVALID_FILE.
    if (!QFileInfo(FileName).isFile()) {
        FError = MCIERR_FILE_NOT_FOUND;
        throw EMCIDeviceError(ErrorMessage());
    }
    FDevice = OpenMediaFile(FileName, FError);
    if (!FDevice)
        throw EMCIDeviceError(ErrorMessage());
    FDevice->OnEnd = [this](bool Successful) { DeviceEnded(Successful); };
    // Two opens of the same file get different aliases.
    FAlias = Alias.isEmpty() ? QFileInfo(FileName).fileName() + QString::number(TimerTickCount()) : Alias;
    // Has to precede Length(), which counts in this format. A file of 30,000 ms gives Frames =
    // 3000 on the next line; a caller who wants another step sets Frames after Open.
    FTimeFormat = tfMilliseconds;
    Frames = qint32(Length() / 10);
    // Set before the calls to HasVideo() and AdjustButtons() below, both of which read these bits.
    FCapabilities = mpCanPlay;
    if (FDevice->HasVideo())
        FCapabilities |= mpUsesWindow | mpCanStep;
    if (FDevice->CanEject())
        FCapabilities |= mpCanEject;
    FNaturalSize = FDevice->NaturalSize();
    // A display chosen before Open, or kept from an earlier file, is handed over here.
    if (HasVideo() && FDisplay)
        FDevice->SetDisplay(FDisplay);
    FEnabledButtons = btPlay;
    AdjustButtons(FDevice->Mode() == TMediaMode::Playing ? 0 : 2);
}

void TMediaPlayer::Close()
{
    // The marks are used up even when no device is open.
    TakeWait(true);
    TakeNotify(false);
    if (!FDevice)
        return;
    FDevice.reset();
    FError = 0;
    FNotifyPending = false;
    // Lets a Play that is waiting further up the call stack return, even if another file is opened
    // before its loop tests again.
    FEnded = true;
    FCapabilities = 0;
    FEnabledButtons = 0;
    FNaturalSize = QSize();
    if (OnButtonStateChange)
        OnButtonStateChange();
}

void TMediaPlayer::Play()
{
    RequireOpen();
    // The buttons switch before the device starts, so each failing path below sets them back with
    // state 2.
    AdjustButtons(0);
    // Copied and cleared at once, so a play that fails uses up its range too and the next one does
    // not inherit it.
    const bool useFrom = FUseFrom, useTo = FUseTo;
    FUseFrom = FUseTo = false;
    // Replays from the start only when no range was given. A length of 0 is left alone, as any
    // position would count as the end.
    if (AutoRewind && !useFrom && !useTo && LengthMs() > 0 && FDevice->Position() >= LengthMs())
        Rewind();
    // The defaults are the reverse of the other commands: Play notifies unless told not to, and
    // waits only after SetWait(true).
    const bool notify = TakeNotify(true);
    const bool wait = FUseWait && FWait;
    FUseWait = false;
    // Cleared before the device starts, so that an end reported straight away is not overwritten.
    FEnded = false;
    const qint64 from = useFrom ? TimeToMs(FFrom) : -1, to = useTo ? TimeToMs(FTo) : -1;
    // Since -1 stands both for "no mark" and for "no such time", the flags tell them apart. A
    // start with second 60 in tfHMS ends here.
    if ((useFrom && from < 0) || (useTo && to < 0)) {
        FError = MCIERR_OUTOFRANGE;
        AdjustButtons(2);
        return;
    }
    if (!FDevice->Play(from, to)) {
        FError = MCIERR_UNSUPPORTED_FUNCTION;
        AdjustButtons(2);
        return;
    }
    FError = 0;
    FNotifyPending = notify;
    if (!wait)
        return;
    // A waiting play returns at the end (or when the device goes, or the scripts halt).
    QPointer<TMediaPlayer> self(this);
    // Handlers run in this loop and may delete the player, so self is tested before any member is
    // read. User input stays queued until the wait is over, while timers and other events go on.
    while (self && FDevice && !FEnded && !ScriptHalted() && !QCoreApplication::closingDown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents, 50);
}

void TMediaPlayer::Stop()
{
    RequireOpen();
    TakeWait(true);
    TakeNotify(false);
    FDevice->Stop();
    FError = 0;
    // Also ends a Play that is still waiting.
    FEnded = true;
    if (FNotifyPending) {
        // The stopped play reports that it was aborted.
        FNotifyPending = false;
        // Queued, so OnNotify runs after Stop has returned, and not at all if the player is
        // destroyed first. Until then NotifyValue() still gives the previous result.
        QMetaObject::invokeMethod(this, [this] {
            FNotifyValue = nvAborted;
            if (OnNotify)
                OnNotify();
        }, Qt::QueuedConnection);
    }
    AdjustButtons(2);
}

void TMediaPlayer::Pause()
{
    if (!FDevice)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
    // Adds Play to the buttons already enabled; when the call turns out to resume, Resume sets
    // them to Pause and Stop again.
    AdjustButtons(1);
    if (Mode() == mpPlaying)
        PauseOnly();
    else if (Mode() == mpPaused)
        Resume();
}

// Leaves the buttons as they are; Pause is the one that changes them.
void TMediaPlayer::PauseOnly()
{
    RequireOpen();
    TakeWait(true);
    TakeNotify(false);
    FDevice->Pause();
    FError = 0;
}

void TMediaPlayer::Resume()
{
    RequireOpen();
    // The marks are not yet touched here, because the Play that stands in for a refused resume
    // takes them itself.
    if (!FDevice->Resume()) {
        Play();
        return;
    }
    // The mark is dropped unused: FNotifyPending from the paused play still decides whether its
    // end is reported.
    TakeNotify(true);
    FUseWait = false;
    FError = 0;
    AdjustButtons(0);
}

// Leaves the marks and FError alone, so Play can call it before it has read its own notify and
// wait marks.
void TMediaPlayer::Rewind()
{
    RequireOpen();
    FDevice->Seek(0);
}

void TMediaPlayer::Step()
{
    RequireOpen();
    if (!HasVideo())
        return;
    if (AutoRewind && LengthMs() > 0 && FDevice->Position() >= LengthMs())
        Rewind();
    // Frames of 0 or less still moves by one; Back does the same in the other direction, but
    // without rewinding at the end.
    FDevice->Step(qMax(1, Frames));
}

void TMediaPlayer::Back()
{
    RequireOpen();
    if (HasVideo())
        FDevice->Step(-qMax(1, Frames));
}

// Reads the device without a check, so callers must have made sure that one is open.
int TMediaPlayer::TrackAt(qint64 Ms) const
{
    const QList<qint64> starts = FDevice->TrackStarts();
    int track = 0;
    while (track + 1 < starts.size() && starts[track + 1] <= Ms)
        ++track;
    return track;
}

void TMediaPlayer::GoToTrack(int Track)
{
    // Converted to the time format because SetStartPos and SetPosition expect it; Play and
    // SetPosition convert it back. An index outside the list gives 0 ms.
    const qint64 start = MsToTime(FDevice->TrackStarts().value(Track));
    if (Mode() == mpPlaying) {
        SetStartPos(start);
        // The start mark just set also keeps Play from rewinding automatically.
        Play();
    } else {
        SetPosition(start);
    }
}

void TMediaPlayer::Next()
{
    if (!FDevice) {
        FError = MCIERR_INVALID_DEVICE_ID;
        return;
    }
    if (FTimeFormat == tfTMSF) {
        // On the last track the index stays there, so Next goes back to the start of that track.
        GoToTrack(qMin(TrackAt(FDevice->Position()) + 1, int(FDevice->TrackStarts().size()) - 1));
        return;
    }
    TakeWait(true);
    TakeNotify(false);
    FDevice->Seek(FDevice->Length());
    FError = 0;
}

void TMediaPlayer::Previous()
{
    if (!FDevice) {
        FError = MCIERR_INVALID_DEVICE_ID;
        return;
    }
    if (FTimeFormat == tfTMSF) {
        const qint64 position = FDevice->Position();
        // With starts at 0 and 60,000 ms, position 60,400 is 400 ms into the second track and goes
        // to the first; position 62,000 returns to 60,000.
        int track = TrackAt(position);
        // Within the first second of a track (minute and second still 0) goes one back.
        if (track > 0 && position - FDevice->TrackStarts().value(track) < 1000)
            --track;
        GoToTrack(track);
        return;
    }
    TakeWait(true);
    TakeNotify(false);
    FDevice->Seek(0);
    FError = 0;
}

void TMediaPlayer::Eject()
{
    // Without the capability nothing happens: the marks and FError stay as they were.
    if (!(FCapabilities & mpCanEject) || !FDevice)
        return;
    TakeWait(true);
    TakeNotify(false);
    FDevice->Eject();
    FError = 0;
}

// Asked of the device at each conversion and not stored. Without a device the defaults hold: no
// frame rate, no sample layout and one track at 0.
TMCITimeBase TMediaPlayer::TimeBase() const
{
    TMCITimeBase base;
    if (FDevice) {
        base.FrameRate = FDevice->FrameRate();
        base.Samples = FDevice->SampleLayout();
        base.TrackStarts = FDevice->TrackStarts();
    }
    return base;
}

qint64 TMediaPlayer::TimeToMs(qint64 Value) const
{
    // Tested before the value is narrowed to 32 bits; 0x100000005 would otherwise pass as 5.
    if (Value < 0 || Value > MaxTime)
        return -1;
    return MCITimeToMs(quint32(Value), FTimeFormat, TimeBase());
}

qint64 TMediaPlayer::MsToTime(qint64 Value) const
{
    return MCITimeFromMs(Value, FTimeFormat, TimeBase());
}

// Milliseconds whatever the time format, for comparison with the device's own position.
qint64 TMediaPlayer::LengthMs() const
{
    RequireOpen();
    return FDevice->Length();
}

qint64 TMediaPlayer::Start() const
{
    RequireOpen();
    return MsToTime(0);
}

qint64 TMediaPlayer::Length() const
{
    RequireOpen();
    // A disc's length counts in minutes, seconds and frames, without a track.
    return FTimeFormat == tfTMSF ? MCITimeFromMs(FDevice->Length(), tfMSF, TimeBase()) : MsToTime(FDevice->Length());
}

qint32 TMediaPlayer::Tracks() const
{
    RequireOpen();
    return qint32(FDevice->TrackStarts().size());
}

qint64 TMediaPlayer::GetTrackLength(qint32 TrackNum) const
{
    RequireOpen();
    const QList<qint64> starts = FDevice->TrackStarts();
    if (TrackNum < 1 || TrackNum > starts.size())
        return 0;
    // TrackNum counts from 1 and the list from 0, so starts[TrackNum] is the start of the
    // following track. With starts at 0 and 60,000 and a length of 90,000 ms, track 2 lasts 30,000
    // ms.
    const qint64 end = TrackNum < starts.size() ? starts[TrackNum] : FDevice->Length();
    const qint64 length = qMax<qint64>(0, end - starts[TrackNum - 1]);
    return FTimeFormat == tfTMSF ? MCITimeFromMs(length, tfMSF, TimeBase()) : MsToTime(length);
}

// Gives 0 without a device or for a track out of range, which is also the usual start of track 1;
// callers who must tell them apart check Tracks() first.
qint64 TMediaPlayer::GetTrackPosition(qint32 TrackNum) const
{
    if (!FDevice || TrackNum < 1 || TrackNum > FDevice->TrackStarts().size())
        return 0;
    return MsToTime(FDevice->TrackStarts()[TrackNum - 1]);
}

TMPTimeFormats TMediaPlayer::TimeFormat() const
{
    RequireOpen();
    return FTimeFormat;
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats Value)
{
    if (!FDevice) {
        FError = MCIERR_INVALID_DEVICE_ID;
        return;
    }
    if (!MCIFormatFits(Value, TimeBase())) {
        FError = MCIERR_BAD_TIME_FORMAT;
        return;
    }
    // Marks from SetStartPos and SetEndPos are stored unconverted and read in the format in force
    // at Play, so the format has to be set before them.
    FTimeFormat = Value;
    FError = 0;
}

qint64 TMediaPlayer::Position() const
{
    return FDevice ? MsToTime(FDevice->Position()) : 0;
}

void TMediaPlayer::SetPosition(qint64 Value)
{
    RequireOpen();
    TakeWait(true);
    TakeNotify(false);
    const qint64 ms = TimeToMs(Value);
    // A value that names no time leaves the device where it is, though the marks are already used
    // up.
    if (ms < 0) {
        FError = MCIERR_OUTOFRANGE;
        return;
    }
    FDevice->Seek(ms);
    FError = 0;
}

TMPModes TMediaPlayer::Mode() const
{
    if (!FDevice)
        return mpNotReady;
    switch (FDevice->Mode()) {
    case TMediaMode::Playing: return mpPlaying;
    case TMediaMode::Paused: return mpPaused;
    case TMediaMode::Stopped: return mpStopped;
    case TMediaMode::NotReady: break;
    }
    return mpNotReady;
}

void TMediaPlayer::SetDisplay(QWidget* Value)
{
    // Remembered even when nothing is open or the file has no video, so that a later Open can use
    // it.
    FDisplay = Value;
    if (FDevice && HasVideo())
        FDevice->SetDisplay(Value);
}

void TMediaPlayer::SetDisplayRect(const QRect& Value)
{
    if (!FDevice || !HasVideo())
        return;
    QRect r = Value;
    // QRect's right() is left + width - 1, so adding 1 gives the outer edge. QRect(10, 20, -10,
    // -20) has both edges at 0 and becomes the natural size at (10, 20).
    if (Value.right() + 1 == 0 && Value.bottom() + 1 == 0)
        r = QRect(Value.topLeft(), FNaturalSize);
    FDevice->SetDisplayRect(r);
}

QRect TMediaPlayer::DisplayRect() const
{
    if (!FDevice || !HasVideo())
        return QRect();
    const QRect r = FDevice->DisplayRect();
    // While the device has no rectangle of its own, the answer is the natural size at the origin.
    return r.isEmpty() ? QRect(QPoint(0, 0), FNaturalSize) : r;
}

void TMediaPlayer::AdjustButtons(int State)
{
    const quint8 play = (FCapabilities & mpCanPlay) ? btPlay : 0;
    switch (State) {
    case 0: FEnabledButtons = btPause | btStop; break;
    // After a play the set is Pause and Stop (6), which becomes 7 with Play added; without
    // mpCanPlay the Play bit stays off.
    case 1: FEnabledButtons = quint8((FEnabledButtons & ~btPlay) | play); break;
    default: FEnabledButtons = play; break;
    }
    if (OnButtonStateChange)
        OnButtonStateChange();
}

void TMediaPlayer::DeviceEnded(bool Successful)
{
    // Set first, so that a waiting Play ends whatever the handlers below do.
    FEnded = true;
    // If the device is in another mode by now, the buttons belong to that mode and are left alone.
    if (Mode() == mpStopped) {
        FEnabledButtons = (FCapabilities & mpCanPlay) ? btPlay : 0;
        if (OnButtonStateChange)
            OnButtonStateChange();
    }
    if (!FNotifyPending)
        return;
    // Cleared before OnNotify, because the handler may start the next play, whose own pending
    // notification must survive. The value and error are set beforehand so that the handler can
    // read them.
    FNotifyPending = false;
    FNotifyValue = Successful ? nvSuccessful : nvFailure;
    if (!Successful)
        FError = MCIERR_INVALID_FILE;
    if (OnNotify)
        OnNotify();
}
