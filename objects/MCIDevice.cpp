#include "objects/MCIDevice.h"

#include "base/VelWin.h"
#include "objects/VelTimer.h"
#include "script/ActionEvaluator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

namespace {

constexpr const char* DeviceNames[] = { "", "AVIVideo", "CDAudio", "DAT", "DigitalVideo", "MMMovie", "Other",
    "Overlay", "Scanner", "Sequencer", "VCR", "Videodisc", "WaveAudio" };

// Milliseconds per frame when a time format counts frames.
constexpr qint64 FrameMs = 40;

} // namespace

QString MCIErrorText(int Code)
{
    switch (Code) {
    case 0: return QStringLiteral("The specified command was carried out.");
    case MCIERR_INVALID_DEVICE_ID:
        return QStringLiteral("Invalid MCI device ID. Use the ID returned when opening the MCI device.");
    case MCIERR_UNRECOGNIZED_KEYWORD: return QStringLiteral("The driver cannot recognize the specified command parameter.");
    case MCIERR_UNRECOGNIZED_COMMAND: return QStringLiteral("The driver cannot recognize the specified command.");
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
    for (int i = 1; i <= dtWaveAudio; ++i)
        if (Name.compare(QLatin1String(DeviceNames[i]), Qt::CaseInsensitive) == 0)
            return TMPDeviceTypes(i);
    return dtOther;
}

TMediaPlayer::TMediaPlayer(QObject* Owner) : QObject(Owner) { }

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::RequireOpen() const
{
    if (!FDevice)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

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
    if (FDevice)
        Close();
    TakeWait(true);
    TakeNotify(false);
    FError = 0;
    if (!QFileInfo(FileName).isFile()) {
        FError = MCIERR_FILE_NOT_FOUND;
        throw EMCIDeviceError(ErrorMessage());
    }
    auto device = CreateMediaDevice();
    QString why;
    if (!device->Open(FileName, why)) {
        FError = MCIERR_INVALID_FILE;
        throw EMCIDeviceError(ErrorMessage());
    }
    FDevice = std::move(device);
    FDevice->OnEnd = [this](bool Successful) { DeviceEnded(Successful); };
    // Two opens of the same file get different aliases.
    FAlias = Alias.isEmpty() ? QFileInfo(FileName).fileName() + QString::number(TimerTickCount()) : Alias;
    FTimeFormat = tfMilliseconds;
    Frames = qint32(Length() / 10);
    FCapabilities = mpCanPlay;
    if (FDevice->HasVideo())
        FCapabilities |= mpUsesWindow | mpCanStep;
    FNaturalSize = FDevice->NaturalSize();
    if (HasVideo() && FDisplay)
        FDevice->SetDisplay(FDisplay);
    FEnabledButtons = btPlay;
    AdjustButtons(FDevice->Mode() == TMediaMode::Playing ? 0 : 2);
}

void TMediaPlayer::Close()
{
    TakeWait(true);
    TakeNotify(false);
    if (!FDevice)
        return;
    FDevice.reset();
    FError = 0;
    FNotifyPending = false;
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
    AdjustButtons(0);
    const bool useFrom = FUseFrom, useTo = FUseTo;
    FUseFrom = FUseTo = false;
    if (AutoRewind && !useFrom && !useTo && Length() > 0 && Position() >= Length())
        Rewind();
    const bool notify = TakeNotify(true);
    const bool wait = FUseWait && FWait;
    FUseWait = false;
    FEnded = false;
    if (!FDevice->Play(useFrom ? ToMs(FFrom) : -1, useTo ? ToMs(FTo) : -1)) {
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
    FEnded = true;
    if (FNotifyPending) {
        // The stopped play reports that it was aborted.
        FNotifyPending = false;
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
    AdjustButtons(1);
    if (Mode() == mpPlaying)
        PauseOnly();
    else if (Mode() == mpPaused)
        Resume();
}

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
    if (!FDevice->Resume()) {
        Play();
        return;
    }
    TakeNotify(true);
    FUseWait = false;
    FError = 0;
    AdjustButtons(0);
}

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
    if (AutoRewind && Length() > 0 && Position() >= Length())
        Rewind();
    FDevice->Step(qMax(1, Frames));
}

void TMediaPlayer::Back()
{
    RequireOpen();
    if (HasVideo())
        FDevice->Step(-qMax(1, Frames));
}

qint64 TMediaPlayer::ToMs(qint64 Value) const
{
    return FTimeFormat == tfFrames ? Value * FrameMs : Value;
}

qint64 TMediaPlayer::FromMs(qint64 Value) const
{
    return FTimeFormat == tfFrames ? Value / FrameMs : Value;
}

qint64 TMediaPlayer::Length() const
{
    RequireOpen();
    return FromMs(FDevice->Length());
}

qint64 TMediaPlayer::Position() const
{
    return FDevice ? FromMs(FDevice->Position()) : 0;
}

void TMediaPlayer::SetPosition(qint64 Value)
{
    RequireOpen();
    TakeWait(true);
    TakeNotify(false);
    FDevice->Seek(ToMs(Value));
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
    FDisplay = Value;
    if (FDevice && HasVideo())
        FDevice->SetDisplay(Value);
}

void TMediaPlayer::SetDisplayRect(const QRect& Value)
{
    if (!FDevice || !HasVideo())
        return;
    QRect r = Value;
    if (Value.right() + 1 == 0 && Value.bottom() + 1 == 0)
        r = QRect(Value.topLeft(), FNaturalSize);
    FDevice->SetDisplayRect(r);
}

QRect TMediaPlayer::DisplayRect() const
{
    if (!FDevice || !HasVideo())
        return QRect();
    const QRect r = FDevice->DisplayRect();
    return r.isEmpty() ? QRect(QPoint(0, 0), FNaturalSize) : r;
}

void TMediaPlayer::AdjustButtons(int State)
{
    const quint8 play = (FCapabilities & mpCanPlay) ? btPlay : 0;
    switch (State) {
    case 0: FEnabledButtons = btPause | btStop; break;
    case 1: FEnabledButtons = quint8((FEnabledButtons & ~btPlay) | play); break;
    default: FEnabledButtons = play; break;
    }
    if (OnButtonStateChange)
        OnButtonStateChange();
}

void TMediaPlayer::DeviceEnded(bool Successful)
{
    FEnded = true;
    if (Mode() == mpStopped) {
        FEnabledButtons = (FCapabilities & mpCanPlay) ? btPlay : 0;
        if (OnButtonStateChange)
            OnButtonStateChange();
    }
    if (!FNotifyPending)
        return;
    FNotifyPending = false;
    FNotifyValue = Successful ? nvSuccessful : nvFailure;
    if (!Successful)
        FError = MCIERR_INVALID_FILE;
    if (OnNotify)
        OnNotify();
}
