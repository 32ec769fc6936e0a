/*
 * Makes small media files for tests and a fake media device that plays nothing. WAV, MIDI, GIF and
 * cartoon data are put together in memory; the video and ffmpeg makers run an outside tool,
 * blocking until it ends, and answer false if it is missing, fails or exceeds the time limit. The
 * fake devices only change their own fields, and a test drives them through the list that Live()
 * keeps.
 */
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

namespace testsupport {

namespace {

// Appends the low byte first: 8000 (0x1F40) in two bytes becomes 40 1F. Bytes may be at most 4,
// the width of V.
void PutLE(QByteArray& B, quint32 V, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        B.append(char((V >> (8 * i)) & 0xFF));
}

} // namespace

// Silent sound of Ms milliseconds: 500 gives 4000 samples and 8000 data bytes. Ms may be at most
// 268435, as 8000 * Ms is worked out as an int.
QByteArray WavBytes(int Ms)
{
    const quint32 samples = quint32(8000 * Ms / 1000);
    const quint32 dataBytes = samples * 2;
    QByteArray b("RIFF");
    // The size counts what follows this field: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header, then the samples.
    PutLE(b, 36 + dataBytes, 4);
    b.append("WAVEfmt ");
    PutLE(b, 16, 4);
    PutLE(b, 1, 2); // PCM
    PutLE(b, 1, 2); // mono
    PutLE(b, 8000, 4);
    // Bytes a second: 8000 samples of 2 bytes each.
    PutLE(b, 16000, 4);
    PutLE(b, 2, 2);
    PutLE(b, 16, 2);
    b.append("data");
    PutLE(b, dataBytes, 4);
    b.append(QByteArray(int(dataBytes), '\0'));
    return b;
}

// Frames counts for each pattern at 10 a second: 10 gives one second, or two seconds when Then
// adds a second pattern.
bool MakeVideo(const QString& Path, int Frames, const QString& Pattern, const QString& Then)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty())
        return false;
    // arg() fills the lowest marker first, so Frames takes %1 here and %2 is left for the pattern.
    const QString source = QStringLiteral("videotestsrc num-buffers=%1 pattern=%2 ! video/x-raw,width=64,height=48,"
                                          "framerate=10/1 ! ")
                               .arg(Frames);
    QStringList args { QStringLiteral("-q") };
    args << QStringLiteral("concat name=c ! jpegenc ! avimux ! filesink").split(u' ');
    // Added after the split, so a path with spaces stays one argument.
    args << QStringLiteral("location=") + Path;
    for (const QString& pattern : Then.isEmpty() ? QStringList { Pattern } : QStringList { Pattern, Then })
        args << (source.arg(pattern) + QStringLiteral("c.")).split(u' ');
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(HangBoundMs) && p.exitCode() == 0;
}

bool MakeWebMClip(const QString& Path, int Ms)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty())
        return false;
    // Buffers of a tenth of a second on both streams.
    const QString buffers = QString::number(qMax(1, Ms / 100));
    QStringList args = QStringLiteral("-q videotestsrc num-buffers=%1 pattern=red ! video/x-raw,width=64,height=48,"
                                      "framerate=10/1 ! vp8enc ! webmmux name=m ! filesink")
                           .arg(buffers)
                           .split(u' ');
    args << QStringLiteral("location=") + Path;
    // 4410 samples at 44100 a second last as long as one frame, so both streams match: 3000 ms
    // gives 30 buffers of each. Below 100 ms there is still one.
    args << QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=4410 ! audio/x-raw,rate=44100 ! vorbisenc ! m.")
                .arg(buffers)
                .split(u' ');
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(HangBoundMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool CopyMp4Clip(const QString& Path)
{
    // QFile::copy does not overwrite, so an old file has to go first.
    QFile::remove(Path);
    return QFile::copy(QStringLiteral(KAVORIN_SOURCE_DIR "/tests/data/media/red-3s.mp4"), Path);
}

// One note lasting Ms. Its length must fit 14 bits, 16383 ticks, so Ms may be at most 17066. For
// 1000 ms it is 960 ticks, written as 87 40: 7 in the upper seven bits with the continuation bit
// set, 64 in the lower.
QByteArray MidiBytes(int Ms, bool Riff)
{
    // 480 ticks a beat at 500000 microseconds a beat: a tick is 1/960 of a second.
    const quint32 ticks = quint32(Ms) * 960 / 1000;
    QByteArray track = QByteArray::fromHex("00FF5103") + QByteArray::fromHex("07A120") + QByteArray::fromHex("00C000")
        + QByteArray::fromHex("00903C64");
    // The note's length as a variable-length number of two bytes.
    track.append(char(0x80 | ((ticks >> 7) & 0x7F))).append(char(ticks & 0x7F));
    track.append(QByteArray::fromHex("803C40")).append(QByteArray::fromHex("00FF2F00"));
    QByteArray b("MThd");
    b.append(QByteArray::fromHex("00000006000000010" "1E0"));
    b.append("MTrk");
    // MIDI sizes are big-endian, unlike those PutLE writes. The track is always 23 bytes, so the
    // two upper bytes can stay zero.
    b.append(char(0)).append(char(0)).append(char(track.size() >> 8)).append(char(track.size() & 0xFF));
    b += track;
    if (!Riff)
        return b;
    QByteArray riff("RIFF");
    // The 12 covers RMID, data and the data size; with the 45 bytes of the MIDI file that makes
    // 57.
    PutLE(riff, quint32(12 + b.size()), 4);
    riff.append("RMIDdata");
    PutLE(riff, quint32(b.size()), 4);
    return riff + b;
}

bool MakeWithFfmpeg(const QString& Path, int Ms, bool Video, const QStringList& Args)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (tool.isEmpty())
        return false;
    const QString seconds = QString::number(Ms / 1000.0);
    // With -y an existing file is overwritten.
    QStringList args { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y") };
    if (Video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("color=c=red:s=64x48:r=25:d=%1").arg(seconds);
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=f=440:sample_rate=22050:d=%1").arg(seconds);
    // Args stand after the inputs and before Path, so ffmpeg applies them to the output.
    args << Args << Path;
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(HangBoundMs) && p.exitCode() == 0;
}

// Frames of 2 by 2 pixels, each in one colour, alternating between the two table entries. DelayCs
// is in hundredths of a second and must fit two bytes.
QByteArray GifBytes(int Frames, int DelayCs)
{
    QByteArray b("GIF89a");
    PutLE(b, 2, 2);
    PutLE(b, 2, 2);
    b.append(char(0x80)).append(char(0)).append(char(0));
    b.append(QByteArray::fromHex("FF000000FF00"));
    b.append(QByteArray::fromHex("21FF0B"));
    b.append("NETSCAPE2.0");
    b.append(QByteArray::fromHex("0301000000")); // loop for ever, then the block terminator
    for (int f = 0; f < Frames; ++f) {
        b.append(QByteArray::fromHex("21F904"));
        b.append(char(0x04));
        PutLE(b, quint32(DelayCs), 2);
        b.append(char(0)).append(char(0));
        b.append(char(0x2C));
        PutLE(b, 0, 2);
        PutLE(b, 0, 2);
        PutLE(b, 2, 2);
        PutLE(b, 2, 2);
        b.append(char(0));
        b.append(char(2)); // LZW minimum code size
        // Clear before every pixel keeps every code 3 bits wide.
        const int colour = f % 2;
        std::vector<int> codes;
        // Code 4 is clear and 5 is end, as follows from the minimum code size of 2. Four pairs and
        // the end make 9 codes, 27 bits.
        for (int i = 0; i < 4; ++i) {
            codes.push_back(4);
            codes.push_back(colour);
        }
        codes.push_back(5);
        QByteArray data;
        quint32 acc = 0;
        int bits = 0;
        for (int c : codes) {
            // Codes are packed from the low bit up: 4, 1, 4 add up to 4 + 8 + 256 = 268, which
            // gives byte 0C and carries one bit over.
            acc |= quint32(c) << bits;
            bits += 3;
            while (bits >= 8) {
                data.append(char(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        }
        // The 3 bits left after three whole bytes need a fourth.
        if (bits > 0)
            data.append(char(acc & 0xFF));
        // Four bytes fit one sub-block, whose length is a single byte; the zero after it ends the
        // frame's data.
        b.append(char(data.size()));
        b.append(data);
        b.append(char(0));
    }
    b.append(char(0x3B));
    return b;
}

// One PNG holds the frames side by side behind a 12-byte header: 3 frames of 32 by 32 make a strip
// of 96 by 32. The frame count is stored in two bytes.
QByteArray CartoonBytes(int Frames, int W, int H, QColor Color)
{
    QImage strip(W * Frames, H, QImage::Format_RGB32);
    strip.fill(Color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    QByteArray b("SN");
    PutLE(b, 12, 4);
    PutLE(b, 0, 4);
    PutLE(b, quint32(Frames), 2);
    return b + png;
}

// Devices in the order they were made, newest last. The pointers are not owned: each device adds
// itself and takes itself out.
std::vector<TFakeMediaDevice*>& TFakeMediaDevice::Live()
{
    static std::vector<TFakeMediaDevice*> live;
    return live;
}

TFakeMediaDevice::TFakeMediaDevice()
{
    Live().push_back(this);
}

TFakeMediaDevice::~TFakeMediaDevice()
{
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// A missing or empty file fails and leaves the device as it was. Video needs both the RIFF start
// and a lower-case .avi ending, so a WAV file counts as sound.
bool TFakeMediaDevice::Open(const QString& APath, QString& Error)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        Error = QStringLiteral("empty");
        return false;
    }
    Path = APath;
    FVideo = file.read(4) == "RIFF" && APath.endsWith(QLatin1String(".avi"));
    FMode = TMediaMode::Stopped;
    return true;
}

bool TFakeMediaDevice::Play(qint64 From, qint64)
{
    // A negative From plays on from the present position, which does not advance by itself.
    if (From >= 0)
        FPosition = From;
    FMode = TMediaMode::Playing;
    // Resume() does not count as a play.
    ++Plays;
    return true;
}

void TFakeMediaDevice::Pause()
{
    if (FMode == TMediaMode::Playing)
        FMode = TMediaMode::Paused;
}

bool TFakeMediaDevice::Resume()
{
    if (FMode != TMediaMode::Paused)
        return false;
    FMode = TMediaMode::Playing;
    return true;
}

void TFakeMediaDevice::Stop()
{
    // Unlike Finish(), this neither moves the position nor calls OnEnd.
    FMode = TMediaMode::Stopped;
}

void TFakeMediaDevice::Finish()
{
    FMode = TMediaMode::Stopped;
    FPosition = FLength;
    // OnEnd runs from the event loop, after Finish() has returned, so a test must let events in
    // and keep the device alive until then.
    QTimer::singleShot(0, [this] {
        if (OnEnd)
            OnEnd(true);
    });
}

TFakeMediaDevices::TFakeMediaDevices()
{
    // Only devices made from now on are fakes.
    MediaDeviceFactory = [] { return std::make_unique<TFakeMediaDevice>(); };
}

TFakeMediaDevices::~TFakeMediaDevices()
{
    // Clears the factory instead of putting an earlier one back, so keep one instance at a time.
    MediaDeviceFactory = nullptr;
}

} // namespace testsupport
