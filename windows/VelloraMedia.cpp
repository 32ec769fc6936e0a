#include "windows/VelloraMedia.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/MCIDevice.h"
#include "objects/VelTimer.h"
#include "platform/MediaDevice.h"
#include "platform/MixerVolume.h"
#include "platform/NativePath.h"
#include "script/ActionEvaluator.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "windows/CartoonThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

std::list<std::unique_ptr<MediaRec>> Items;
quint16 NextDeviceId = 2;

quint16 NewDeviceId()
{
    // 0 means no device and 1 a looping WAV.
    const quint16 id = NextDeviceId;
    NextDeviceId = NextDeviceId >= 0xFFFF ? 2 : quint16(NextDeviceId + 1);
    return id;
}

QString UpperExt(const QString& FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

// Ext "occurs in" a list of extensions as a text search does it.
bool ExtIn(const QString& Ext, const char* List)
{
    return !Ext.isEmpty() && QString::fromLatin1(List).contains(Ext);
}

QString FilePart(const QString& FileName)
{
    QString name = FileName;
    name.replace(u'\\', u'/');
    return name.mid(name.lastIndexOf(u'/') + 1);
}

void Drop(MediaRec* Item)
{
    Items.remove_if([Item](const std::unique_ptr<MediaRec>& R) { return R.get() == Item; });
}

// The MCI text of the code without its first word.
QString ErrorWithoutFirstWord(int Code)
{
    const QString text = MCIErrorText(Code);
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? QString() : text.mid(blank + 1);
}

TMixerLine MixerSourceType(const QString& Name)
{
    struct Row {
        const char* Name;
        TMixerLine Line;
    };
    // "Midi" is the wave output on the systems where the synthesizer has no line of its own.
    static const Row rows[] = { { "Aux", mlCompactDisc }, { "Wave", mlWaveOut }, { "Midi", mlWaveOut },
        { "CD", mlCompactDisc }, { "LineIn", mlLine }, { "Microphone", mlMicrophone }, { "DAT", mlDigital },
        { "Auxiliary", mlAuxiliary } };
    for (const Row& r : rows)
        if (Name.compare(QLatin1String(r.Name), Qt::CaseInsensitive) == 0)
            return r.Line;
    return mlSpeakers;
}

} // namespace

const std::list<std::unique_ptr<MediaRec>>& MediaList()
{
    return Items;
}

int MediaCount()
{
    return int(Items.size());
}

TPlayBackModes MediaPlayMode(const QString& Options)
{
    if (Options.contains(QLatin1String("Loop"), Qt::CaseInsensitive))
        return PB_Loop;
    if (Options.contains(QLatin1String("Wait"), Qt::CaseInsensitive))
        return PB_Wait;
    return PB_Normal;
}

MediaRec* FindMediaByFile(const QString& FileName)
{
    const QString part = FilePart(FileName);
    for (const auto& item : Items)
        if (FilePart(item->FileName).compare(part, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

MediaRec* FindMediaByDevice(quint16 DeviceID)
{
    for (const auto& item : Items)
        if (item->DeviceID == DeviceID && item->Device)
            return item.get();
    return nullptr;
}

quint16 PlayAudioFile(const QString& FileName, TPlayBackModes Mode, bool CheckFile)
{
    return PlayMedia(FileName, Mode, nullptr, 0, 0, 0, 0, QRect(), CheckFile);
}

quint16 PlayMedia(const QString& FileName, TPlayBackModes Mode, QWidget* HostForm, int X, int Y, int W, int H,
    const QRect& Rect, bool CheckFile)
{
    QString path;
    if (CheckFile && FileExistsPlain(FileName)) {
        path = NativePath::ToNative(FileName);
    } else {
        const LibraryFileUse use = GetLibraryFileForUse(FileName, false);
        if (use.Result == 1 || use.Result == 2)
            path = use.Path;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        SetLastErrorVar(FilePart(FileName) + u'|' + ScriptHost().LanguageText(18));
        return 0;
    }
    if (FindMediaByFile(path))
        return 0;
    const QString ext = UpperExt(path);
    if (ExtIn(ext, ".WAV"))
        StopMediaOfKind(2);
    else if (ExtIn(ext, ".MID.RMI"))
        StopMediaOfKind(3);

    auto owned = std::make_unique<MediaRec>();
    MediaRec* item = owned.get();
    item->FileName = path.toUpper();
    item->Mode = Mode;
    Items.push_front(std::move(owned));

    int code = 0;
    auto device = OpenMediaFile(path, code);
    if (!device) {
        SetLastErrorVar(ErrorWithoutFirstWord(code));
        Drop(item);
        return 0;
    }
    item->DeviceID = NewDeviceId();
    // A looping WAV stands for the system's looping sound; it loops the same way.
    if (Mode == PB_Loop && ExtIn(ext, ".WAV"))
        item->FileType = 3;
    if (ext != QLatin1String(".MP3"))
        item->HasVideo = device->HasVideo();
    if (item->HasVideo && HostForm) {
        auto* panel = new QWidget(HostForm);
        panel->setObjectName(QStringLiteral("VideoPanel"));
        panel->setAttribute(Qt::WA_OpaquePaintEvent);
        panel->setAutoFillBackground(true);
        panel->setPalette(QPalette(Qt::black));
        const QSize natural = device->NaturalSize();
        if (W == -1)
            W = natural.width();
        if (H == -1)
            H = natural.height();
        if (X == -1)
            X = Rect.width() / 2 - W / 2;
        if (Y == -1)
            Y = Rect.height() / 2 - H / 2;
        panel->setGeometry(Rect.left() + X, Rect.top() + Y, qMax(0, W), qMax(0, H));
        device->SetDisplay(panel);
        device->SetDisplayRect(panel->rect());
        panel->show();
        panel->raise();
        item->VideoPanel = panel;
    } else if (item->HasVideo) {
        item->VideoPanel = OpenOwnVideoWindow(*device, NativePath::ExtractFileName(FileName));
        // The reader closing the window stops the video.
        QObject::connect(item->VideoPanel, &QObject::destroyed, [id = item->DeviceID] {
            QTimer::singleShot(0, [id] { StopMediaItem(FindMediaByDevice(id)); });
        });
    }
    const quint16 id = item->DeviceID;
    device->OnEnd = [id](bool Successful) { MediaNotify(Successful ? 1 : 8, id); };
    item->Device = std::move(device);
    if (!item->Device->Play(0, -1)) {
        SetLastErrorVar(ErrorWithoutFirstWord(MCIERR_UNSUPPORTED_FUNCTION));
        StopMediaItem(item);
        return 0;
    }
    ReportSilentPlay();
    // The item is gone once a waited-for play has ended.
    const quint16 result = item->FileType == 3 ? 1 : id;
    if (Mode == PB_Wait)
        WaitForMedia(path);
    return result;
}

void MediaNotify(int NotifyCode, quint16 DeviceID)
{
    MediaRec* item = FindMediaByDevice(DeviceID);
    if (!item)
        return;
    if (NotifyCode == 4)
        return;
    if (NotifyCode == 1 && item->Mode == PB_Loop && item->Device->Play(0, -1)) {
        ++item->LoopCount;
        return;
    }
    StopMediaItem(item);
}

bool StopMediaItem(MediaRec* Item)
{
    if (!Item)
        return false;
    std::unique_ptr<MediaRec> owned;
    for (auto it = Items.begin(); it != Items.end(); ++it) {
        if (it->get() == Item) {
            owned = std::move(*it);
            Items.erase(it);
            break;
        }
    }
    if (!owned)
        return false;
    if (owned->Device) {
        if (owned->VideoPanel)
            owned->VideoPanel->hide();
        owned->Device->OnEnd = nullptr;
        owned->Device->Stop();
        owned->Device->SetDisplay(nullptr);
        owned->Device.reset();
        delete owned->VideoPanel;
    }
    if (owned->CartoonThrd) {
        TCartoonPlayer* thread = owned->CartoonThrd;
        thread->Shutdown();
        thread->requestInterruption();
        thread->WakeUp();
        thread->wait();
        delete thread;
    }
    return true;
}

void StopAllMedia()
{
    while (!Items.empty())
        StopMediaItem(Items.front().get());
}

void StopMediaOfKind(int Kind)
{
    std::vector<MediaRec*> matches;
    for (const auto& item : Items) {
        const QString ext = UpperExt(item->FileName);
        if ((Kind == 2 && ExtIn(ext, ".WAV")) || (Kind == 3 && ExtIn(ext, ".MID.RMI")) || (Kind == 0 && !item->HasVideo)
            || (Kind == 1 && item->HasVideo))
            matches.push_back(item.get());
    }
    for (MediaRec* item : matches)
        StopMediaItem(item);
}

bool StopMediaFile(const QString& FileName)
{
    return StopMediaItem(FindMediaByFile(FileName));
}

void WaitForMedia(const QString& FileName)
{
    int count = MediaCount();
    const bool lock = SuspendCounter() > 0;
    if (lock)
        ScriptHost().EnableInteraction(false);
    while (!ScriptHalted() && !ScriptHost().ApplicationTerminated() && !QCoreApplication::closingDown()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QThread::yieldCurrentThread();
        if (MediaCount() != count) {
            if (!FindMediaByFile(FileName))
                break;
            count = MediaCount();
        }
    }
    if (lock)
        ScriptHost().EnableInteraction(true);
}

void SetMixerVolume(const QString& SourceName, qint32 Volume)
{
    WriteMixerVolume(MixerSourceType(SourceName), quint16(qBound(0, Volume, 255) * 257));
}

qint32 GetMixerVolume(const QString& SourceName)
{
    quint16 value = 0;
    if (!ReadMixerVolume(MixerSourceType(SourceName), value))
        return 0;
    return value / 257;
}

bool PlayCartoon(const QString& FileName, QWidget* Form, const QRect& Rect, int X1, int Y1, int X2, int Y2,
    int Loops, int Delay, TPlayBackModes Mode)
{
    StopMediaFile(FileName);
    auto owned = std::make_unique<MediaRec>();
    MediaRec* item = owned.get();
    item->FileName = FileName.toUpper();
    item->HasVideo = true;
    item->FileType = 2;
    Items.push_front(std::move(owned));
    PauseCartoons();
    bool success = false;
    try {
        auto* thread = new TCartoonPlayer(FileName, Form, QRect(0, 0, Rect.width(), Rect.height()), X1, Y1, X2, Y2,
            std::abs(Loops), std::abs(Delay), Mode == PB_Loop);
        item->CartoonThrd = thread;
        QObject::connect(thread, &QThread::finished, thread->Context(), [thread] { CartoonFinished(thread); },
            Qt::QueuedConnection);
        success = true;
        if (Mode == PB_Wait) {
            ResumeCartoons(false);
            WaitForMedia(FileName);
        }
    } catch (const std::exception&) {
        success = false;
    }
    if (!success)
        Drop(item);
    ResumeCartoons(false);
    return success;
}

void PauseCartoons()
{
    for (const auto& item : Items)
        if (item->CartoonThrd && !item->CartoonThrd->Paused())
            item->CartoonThrd->Pause();
}

void ResumeCartoons(bool RefreshBackground)
{
    for (const auto& item : Items) {
        TCartoonPlayer* thread = item->CartoonThrd;
        if (!thread || !thread->Paused() || (thread->isFinished() && thread->Started()))
            continue;
        if (RefreshBackground)
            thread->RefreshBknd = true;
        thread->Resume();
    }
}

void CartoonFinished(TCartoonPlayer* Thread)
{
    for (const auto& item : Items) {
        if (item->CartoonThrd == Thread) {
            // It ended by itself: nothing to restore any more.
            StopMediaItem(item.get());
            return;
        }
    }
}
