// The real media device, Qt Multimedia's player: the media module of the player
// (platform/EmbeddedModule.h), loaded with the first device made.

#include "platform/MediaDevice.h"

#include "platform/ImaAdpcm.h"
#include "platform/RegularFile.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QWidget>

#include <memory>
#include <utility>

namespace {

constexpr int OpenTimeoutMs = 10000;
constexpr double DefaultFrameRate = 25;
// An IMA ADPCM sound is decoded whole, four bytes for each one it holds.
constexpr qint64 MaxAdpcmFileBytes = 64 * 1024 * 1024;

// The backend names the type that found no decoder only in a warning of its own; the last one
// is kept here for the device whose open then fails. Other messages go on as they came.
QMutex MissingDecoderLock;
QString LastMissingDecoder;
QtMessageHandler PreviousHandler = nullptr;

void WatchForMissingDecoders(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    static const QRegularExpression missing(QStringLiteral("No decoder available for type '([^']+)'"));
    if (const auto match = missing.match(Message); match.hasMatch()) {
        const QMutexLocker lock(&MissingDecoderLock);
        LastMissingDecoder = match.captured(1);
    }
    if (PreviousHandler)
        PreviousHandler(Type, Context, Message);
}

void InstallDecoderWatch()
{
    static const bool installed = [] {
        PreviousHandler = qInstallMessageHandler(WatchForMissingDecoders);
        return true;
    }();
    (void)installed;
}

QString TakeMissingDecoder()
{
    const QMutexLocker lock(&MissingDecoderLock);
    return std::exchange(LastMissingDecoder, QString());
}

// The PCM that an IMA ADPCM WAVE file at Path decodes to, in a temporary file that goes with
// the returned object; nullptr with Error when it cannot be decoded.
std::unique_ptr<QTemporaryFile> DecodeAdpcmFile(const QString& Path, QString& Error)
{
    QFile file;
    if (!RegularFile::OpenForReading(file, Path, &Error))
        return nullptr;
    if (file.size() > MaxAdpcmFileBytes) {
        Error = QStringLiteral("The IMA ADPCM sound is too large to be played.");
        return nullptr;
    }
    const QByteArray pcm = DecodeImaAdpcmWave(file.readAll(), Error);
    if (pcm.isEmpty())
        return nullptr;
    auto decoded = std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1String("/KavorinWin-XXXXXX.wav"));
    if (!decoded->open() || decoded->write(pcm) != pcm.size() || !decoded->flush()) {
        Error = QStringLiteral("The decoded sound cannot be written: %1").arg(decoded->errorString());
        return nullptr;
    }
    return decoded;
}

quint32 ReadLE(const QByteArray& Bytes, int At, int Size)
{
    quint32 v = 0;
    for (int i = Size - 1; i >= 0; --i)
        v = (v << 8) | quint8(Bytes[At + i]);
    return v;
}

quint32 ReadBE(const QByteArray& Bytes, int At, int Size)
{
    quint32 v = 0;
    for (int i = 0; i < Size; ++i)
        v = (v << 8) | quint8(Bytes[At + i]);
    return v;
}

// The video of a device inside the widget it was given: the last frame, scaled into the
// view, which the device places at its display rectangle.
class TVideoView : public QWidget {
public:
    explicit TVideoView(QWidget* Parent) : QWidget(Parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QImage Frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (Frame.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), Frame);
    }
};

class TQtMediaDevice : public TMediaDevice {
public:
    TQtMediaDevice()
    {
        FPlayer.setAudioOutput(&FAudio);
        FPlayer.setVideoSink(&FSink);
        // The backend's streaming thread waits for this handler a short while only and fails
        // the stream when it overruns: the frame is converted later, from the event loop.
        QObject::connect(&FSink, &QVideoSink::videoFrameChanged, &FPlayer, [this](const QVideoFrame& Frame) {
            if (!Frame.isValid())
                return;
            if (Frame.endTime() > Frame.startTime() && Frame.startTime() >= 0)
                FFrameUs = Frame.endTime() - Frame.startTime();
            const bool queued = FPendingFrame.isValid();
            FPendingFrame = Frame;
            if (!queued)
                QMetaObject::invokeMethod(&FPlayer, [this] { TakePendingFrame(); }, Qt::QueuedConnection);
        });
        QObject::connect(&FPlayer, &QMediaPlayer::mediaStatusChanged, &FPlayer, [this](QMediaPlayer::MediaStatus S) {
            if (S == QMediaPlayer::EndOfMedia && FPlaying)
                FTo >= 0 ? StopAtTo() : Ended(true);
        });
        QObject::connect(&FPlayer, &QMediaPlayer::positionChanged, &FPlayer, [this](qint64 Position) {
            if (FPlaying && FTo >= 0 && Position - FStart >= FTo)
                StopAtTo();
        });
        QObject::connect(&FPlayer, &QMediaPlayer::errorOccurred, &FPlayer, [this](QMediaPlayer::Error, const QString&) {
            if (FPlaying)
                Ended(false);
        });
        FToTimer.setInterval(20);
        QObject::connect(&FToTimer, &QTimer::timeout, &FPlayer, [this] {
            if (FPlaying && FTo >= 0 && Position() >= FTo)
                StopAtTo();
        });
    }
    ~TQtMediaDevice() override { delete FView; }

    // The first conversion of a frame in a run sets the converter up, which takes a second
    // and more on some displays: done before any stream runs, it holds up no stream.
    static void PrepareFrameConversion()
    {
        static const bool prepared = [] {
            QVideoFrame frame(QVideoFrameFormat(QSize(16, 16), QVideoFrameFormat::Format_YUV420P));
            if (frame.map(QVideoFrame::WriteOnly))
                frame.unmap();
            return !frame.toImage().isNull();
        }();
        Q_UNUSED(prepared);
    }

    bool Open(const QString& Path, QString& Error) override
    {
        FPlaying = false;
        FStopped = true;
        FFrame = QImage();
        FPendingFrame = QVideoFrame();
        FFrameUs = 0;
        FStart = 0;
        FLayout = TSampleLayout();
        FMissingDecoder.clear();
        FDecoded.reset();
        if (!CheckWaveFile(Path, FLayout, Error) || !CheckIsoMediaFile(Path, Error))
            return false;
        QString source = Path;
        if (QFile head(Path); head.open(QIODevice::ReadOnly) && IsImaAdpcmWave(head.read(22))) {
            FDecoded = DecodeAdpcmFile(Path, Error);
            if (!FDecoded)
                return false;
            source = FDecoded->fileName();
        }
        InstallDecoderWatch();
        PrepareFrameConversion();
        TakeMissingDecoder();
        FPlayer.setSource(QUrl::fromLocalFile(source));
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        auto settled = [this] {
            const auto s = FPlayer.mediaStatus();
            return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia
                || s == QMediaPlayer::InvalidMedia || FPlayer.error() != QMediaPlayer::NoError;
        };
        QObject::connect(&FPlayer, &QMediaPlayer::mediaStatusChanged, &loop, [&] {
            if (settled())
                loop.quit();
        });
        QObject::connect(&FPlayer, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        if (!settled()) {
            timeout.start(OpenTimeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (FPlayer.error() != QMediaPlayer::NoError || FPlayer.mediaStatus() == QMediaPlayer::InvalidMedia
            || !settled()) {
            Error = FPlayer.errorString().isEmpty() ? QStringLiteral("The file cannot be played.") : FPlayer.errorString();
            FMissingDecoder = TakeMissingDecoder();
            FPlayer.setSource(QUrl());
            FDecoded.reset();
            return false;
        }
        FStart = qMax<qint64>(0, FPlayer.position());
        if (FPlayer.hasVideo())
            DecodeFirstFrame();
        return true;
    }

    bool Play(qint64 From, qint64 To) override
    {
        if (FPlayer.source().isEmpty())
            return false;
        if (From >= 0)
            FPlayer.setPosition(From + FStart);
        FTo = To;
        FPlaying = true;
        FStopped = false;
        FPlayer.play();
        if (FTo >= 0)
            FToTimer.start();
        return true;
    }

    void Pause() override
    {
        if (!FPlaying)
            return;
        FPlaying = false;
        FToTimer.stop();
        FPlayer.pause();
    }

    bool Resume() override
    {
        if (FPlaying || FStopped || FPlayer.source().isEmpty())
            return false;
        return Play(-1, FTo);
    }

    void Stop() override
    {
        FPlaying = false;
        FStopped = true;
        FToTimer.stop();
        if (FPlayer.playbackState() == QMediaPlayer::PlayingState)
            FPlayer.pause();
    }

    void Seek(qint64 Position) override
    {
        FPlayer.setPosition(FStart + qBound<qint64>(0, Position, Length()));
        // At its end the backend stops and shows no more frames; paused at the new position
        // it shows that position's frame (pausing at the end itself would rewind it).
        if (!FPlaying && FPlayer.hasVideo() && FPlayer.playbackState() == QMediaPlayer::StoppedState
            && FPlayer.mediaStatus() != QMediaPlayer::EndOfMedia)
            FPlayer.pause();
    }

    void Step(int Frames) override
    {
        if (const double rate = FrameRate(); rate > 0)
            Seek(Position() + qint64(Frames * 1000.0 / rate));
    }

    qint64 Length() const override { return qMax<qint64>(0, FPlayer.duration()); }
    qint64 Position() const override { return qMax<qint64>(0, FPlayer.position() - FStart); }

    TMediaMode Mode() const override
    {
        switch (FPlayer.mediaStatus()) {
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::InvalidMedia: return TMediaMode::NotReady;
        default: break;
        }
        if (FPlaying)
            return TMediaMode::Playing;
        return FStopped ? TMediaMode::Stopped : TMediaMode::Paused;
    }

    bool HasVideo() const override { return FPlayer.hasVideo(); }

    QSize NaturalSize() const override
    {
        if (!HasVideo())
            return QSize();
        const QSize size = FPlayer.metaData().value(QMediaMetaData::Resolution).toSize();
        if (size.isValid() && !size.isEmpty())
            return size;
        const QImage frame = CurrentFrame();
        return frame.isNull() ? QSize() : frame.size();
    }

    double FrameRate() const override
    {
        if (!HasVideo())
            return 0;
        double rate = FPlayer.metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
        const auto tracks = FPlayer.videoTracks();
        if (rate <= 0.5 && FPlayer.activeVideoTrack() >= 0 && FPlayer.activeVideoTrack() < tracks.size())
            rate = tracks[FPlayer.activeVideoTrack()].value(QMediaMetaData::VideoFrameRate).toDouble();
        // Some containers tell it only through the length of their frames.
        if (rate <= 0.5 && FFrameUs > 0)
            rate = 1e6 / double(FFrameUs);
        return rate > 0.5 ? rate : DefaultFrameRate;
    }

    TSampleLayout SampleLayout() const override { return FLayout; }

    void SetDisplay(QWidget* Display) override
    {
        if (FView && FView->parentWidget() == Display)
            return;
        delete FView;
        FView = nullptr;
        if (!Display)
            return;
        FView = new TVideoView(Display);
        FView->Frame = CurrentFrame();
        FView->setGeometry(FRect.isEmpty() ? Display->rect() : FRect);
        FView->show();
    }

    void SetDisplayRect(const QRect& Rect) override
    {
        FRect = Rect;
        if (FView)
            FView->setGeometry(FRect.isEmpty() ? FView->parentWidget()->rect() : FRect);
    }

    QRect DisplayRect() const override
    {
        if (FView)
            return FView->geometry();
        return FRect;
    }

    QImage CurrentFrame() const override
    {
        TakePendingFrame();
        return FFrame;
    }

    QString MissingDecoder() const override { return FMissingDecoder; }

private:
    void TakePendingFrame() const
    {
        if (!FPendingFrame.isValid())
            return;
        FFrame = FPendingFrame.toImage();
        FPendingFrame = QVideoFrame();
        if (FView) {
            FView->Frame = FFrame;
            FView->update();
        }
    }

    // The backend tells a video's size only with its frames: the first one is decoded
    // silently, and the video stays at its start.
    void DecodeFirstFrame()
    {
        FAudio.setMuted(true);
        FPlayer.play();
        QElapsedTimer clock;
        clock.start();
        while (CurrentFrame().isNull() && clock.elapsed() < OpenTimeoutMs && FPlayer.error() == QMediaPlayer::NoError
            && FPlayer.mediaStatus() != QMediaPlayer::EndOfMedia)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
        FPlayer.pause();
        FPlayer.setPosition(FStart);
        FAudio.setMuted(false);
    }

    // A play "to" a position ends there. The checks run on the event loop, which a busy machine
    // can hold past the position or even to the end of a short media: it is put back at "to".
    void StopAtTo()
    {
        FPlayer.pause();
        if (FTo < Length() && (Position() > FTo || FPlayer.mediaStatus() == QMediaPlayer::EndOfMedia))
            FPlayer.setPosition(FStart + FTo);
        Ended(true);
    }

    void Ended(bool Successful)
    {
        FPlaying = false;
        FStopped = true;
        FToTimer.stop();
        QMetaObject::invokeMethod(&FPlayer, [this, Successful] {
            if (OnEnd)
                OnEnd(Successful);
        }, Qt::QueuedConnection);
    }

    QMediaPlayer FPlayer;
    QAudioOutput FAudio;
    QVideoSink FSink;
    QTimer FToTimer;
    // The PCM of an IMA ADPCM sound, which the backend plays in its place.
    std::unique_ptr<QTemporaryFile> FDecoded;
    QString FMissingDecoder;
    QPointer<TVideoView> FView;
    QRect FRect;
    // The last frame shown, and the one the backend gave since, not yet converted.
    mutable QImage FFrame;
    mutable QVideoFrame FPendingFrame;
    TSampleLayout FLayout;
    // The length of a decoded frame in microseconds; 0 when the backend did not say.
    qint64 FFrameUs = 0;
    qint64 FTo = -1;
    // Where the backend's clock stands at the media's start: an MPEG program stream counts from
    // its first clock reference (often half a second), other media from 0. Positions given and
    // told here count from the start.
    qint64 FStart = 0;
    bool FPlaying = false;
    bool FStopped = true;
};

} // namespace

// A RIFF WAVE file needs a format and at least one block of sound; the backend would open a
// file cut after its header as a sound that never ends. Other files are the backend's to judge.
bool CheckWaveFile(const QString& Path, TSampleLayout& Layout, QString& Error)
{
    QFile file;
    QString reason;
    if (!RegularFile::OpenForReading(file, Path, &reason)) {
        // A pipe or a device would hold the backend for ever; a missing file is its to report.
        if (!QFileInfo::exists(Path))
            return true;
        Error = reason;
        return false;
    }
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return true;
    const qint64 size = file.size();
    qint64 at = 12;
    bool haveFormat = false;
    while (at + 8 <= size && file.seek(at)) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const qint64 length = ReadLE(chunk, 4, 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(16);
            if (length < 16 || format.size() < 16)
                break;
            Layout.SamplesPerSecond = int(qMin<quint32>(ReadLE(format, 4, 4), 0x7FFFFFFF));
            Layout.BlockAlign = int(ReadLE(format, 12, 2));
            haveFormat = Layout.SamplesPerSecond > 0 && Layout.BlockAlign > 0;
        } else if (chunk.startsWith("data")) {
            if (haveFormat && qMin(length, size - at - 8) >= Layout.BlockAlign)
                return true;
            break;
        }
        at += 8 + length + (length & 1);
    }
    Layout = TSampleLayout();
    Error = QStringLiteral("The file holds no sound.");
    return false;
}

// An ISO media file (MP4, MOV, M4A, 3GP) is a row of boxes, each with its size (32 bits big-
// endian; 1: 64 bits follow the type; 0: to the end of the file) and type. The backend waits
// long for the rest of a file cut inside a box, or for the movie box a file lacks: both fail
// here at once. Other files are the backend's to judge.
bool CheckIsoMediaFile(const QString& Path, QString& Error)
{
    QFile file;
    if (!RegularFile::OpenForReading(file, Path, nullptr))
        return true;
    const QByteArray head = file.read(8);
    if (head.size() < 8 || head.mid(4, 4) != "ftyp")
        return true;
    // Fragmented files hold a pair of boxes per fragment; a row longer than this is left to the backend.
    constexpr int MaxBoxes = 100000;
    const qint64 size = file.size();
    qint64 at = 0;
    bool movie = false;
    for (int boxes = 0; at < size && boxes < MaxBoxes; ++boxes) {
        if (!file.seek(at))
            break;
        const QByteArray box = file.read(16);
        qint64 length = box.size() >= 8 ? qint64(ReadBE(box, 0, 4)) : -1;
        if (length == 1)
            length = box.size() >= 16 ? qint64(quint64(ReadBE(box, 8, 4)) << 32 | ReadBE(box, 12, 4)) : -1;
        else if (length == 0)
            length = size - at;
        if (length < 8 || length > size - at) {
            Error = QStringLiteral("The file is cut short.");
            return false;
        }
        movie = movie || box.mid(4, 4) == "moov";
        at += length;
    }
    if (!movie && at >= size) {
        Error = QStringLiteral("The file holds no movie.");
        return false;
    }
    return true;
}

extern "C" TMediaDevice* KavorinMediaModule()
{
    return new TQtMediaDevice;
}
