// IMA ADPCM sound decoded to PCM: the same samples as ffmpeg's decoder gives for a file its
// encoder wrote, mono and stereo; files it cannot decode are refused, whatever their header says.

#include "platform/ImaAdpcm.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The data chunk of a PCM WAVE file that has only "fmt " and "data" chunks before its samples.
QByteArray PcmData(const QByteArray& Wave)
{
    const qsizetype at = Wave.indexOf("data");
    return at < 0 ? QByteArray() : Wave.mid(at + 8);
}

} // namespace

TEST(ImaAdpcm, DecodesTheSamplesFfmpegDecodes)
{
    testsupport::TempDir dir;
    for (const char* layout : { "mono", "stereo" }) {
        SCOPED_TRACE(layout);
        const QString adpcm = dir.file(QStringLiteral("%1.wav").arg(QLatin1String(layout)));
        if (!testsupport::MakeWithFfmpeg(adpcm, 700, false,
                { QStringLiteral("-ac"), QString::number(QLatin1String(layout) == QLatin1String("mono") ? 1 : 2),
                    QStringLiteral("-c:a"), QStringLiteral("adpcm_ima_wav") }))
            GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh installs it)";
        const QString reference = dir.file(QStringLiteral("%1-pcm.wav").arg(QLatin1String(layout)));
        QProcess ffmpeg;
        ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
            { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
                adpcm, QStringLiteral("-map_metadata"), QStringLiteral("-1"), QStringLiteral("-fflags"),
                QStringLiteral("+bitexact"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), reference });
        ASSERT_TRUE(ffmpeg.waitForFinished(testsupport::HangBoundMs) && ffmpeg.exitCode() == 0);
        const QByteArray file = ReadAll(adpcm);
        ASSERT_TRUE(IsImaAdpcmWave(file));
        QString error;
        const QByteArray pcm = DecodeImaAdpcmWave(file, error);
        ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
        EXPECT_FALSE(IsImaAdpcmWave(pcm));
        const QByteArray expected = PcmData(ReadAll(reference));
        // ffmpeg stops at the length its "fact" chunk gives; the rest of the last block is silence.
        ASSERT_GE(PcmData(pcm).size(), expected.size());
        EXPECT_EQ(PcmData(pcm).left(expected.size()), expected);
        EXPECT_EQ(pcm.mid(24, 4), file.mid(24, 4)); // the rate
    }
}

TEST(ImaAdpcm, RefusesWhatItCannotDecode)
{
    // Mono at 8000 Hz, 256-byte blocks, then one block of data.
    const auto wave = [](quint16 Channels, quint16 BlockAlign, int DataBytes) {
        QByteArray b("RIFF\0\0\0\0WAVEfmt \x14\0\0\0\x11\0", 22);
        b.append(char(Channels)).append(char(Channels >> 8));
        b.append(QByteArray("\x40\x1f\0\0\0\0\0\0", 8));
        b.append(char(BlockAlign & 0xFF)).append(char(BlockAlign >> 8));
        b.append(QByteArray("\4\0\2\0\xf9\1data", 10));
        b.append(char(DataBytes & 0xFF)).append(char((DataBytes >> 8) & 0xFF)).append(QByteArray(2, '\0'));
        return b + QByteArray(qMax(0, DataBytes), '\x77');
    };
    QString error;
    EXPECT_EQ(DecodeImaAdpcmWave(wave(1, 256, 256), error).size(), 44 + 505 * 2);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "no channels", wave(0, 256, 256) },
        { "three channels", wave(3, 256, 256) },
        { "a block no bigger than its header", wave(1, 4, 256) },
        { "a block of no whole runs", wave(2, 260, 520) },
        { "less data than a block", wave(1, 256, 255) },
        { "no data chunk", wave(1, 256, 0).left(44) },
        { "a PCM file", testsupport::WavBytes(100) },
        { "nothing", QByteArray() },
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_TRUE(DecodeImaAdpcmWave(c.bytes, error).isEmpty()) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}
