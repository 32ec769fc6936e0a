// The first video of a run: opened and played with MCI's wait as the first media action of the
// process (each test runs in a process of its own under the test runner; on X, where the first
// frame a run converts takes longest, once more), it plays whole and shows its frames; and the
// sound and video commands' own waits, as the first media action of a fresh player.

#include "shell/RT_Main.h"

#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/PlayerSession.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PublicationBuilder.h"
#include "windows/VelloraMedia.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

constexpr int ClipMs = 3000;

// The device's own window, named after the alias.
QWidget* VideoWindow(QWidget* Form)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != Form && w->isVisible() && w->windowTitle() == QLatin1String("clip"))
            return w;
    return nullptr;
}

bool ShowsRed(QWidget* W)
{
    const QImage shot = W->grab().toImage();
    const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

void RunLine(const QString& Script)
{
    PlayActionScript(Script, QStringLiteral("Test"), 0, 0);
}

class MediaFirstPlay : public testing::TestWithParam<const char*> { };

// Milliseconds until Path exists; negative when it does not come within the hang bound.
qint64 MsUntil(const QString& Path, const QElapsedTimer& Clock)
{
    while (!QFileInfo::exists(Path) && Clock.elapsed() < testsupport::HangBoundMs)
        QThread::msleep(10);
    return QFileInfo::exists(Path) ? Clock.elapsed() : -1;
}

bool MakeClip(const QString& Path, const QString& Extension)
{
    return Extension == QLatin1String(".mp4") ? testsupport::CopyMp4Clip(Path) : testsupport::MakeWebMClip(Path, ClipMs);
}

} // namespace

TEST_P(MediaFirstPlay, PlaysTheWholeClipAndShowsIt)
{
    const QString extension = QLatin1String(GetParam());
    testsupport::TempDir files;
    const QString clip = files.file(QStringLiteral("clip") + extension);
    if (!MakeClip(clip, extension))
        GTEST_SKIP() << "gst-launch-1.0 or its encoders are not installed (tools/setup.sh installs them)";
    // The test executable holds no publication: on X its start error waits for a press.
    testsupport::DialogAnswers startError;
    TWorkFormFixture f(QByteArray("TITLE=Media\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"));
    f.form->show();
    f.form->Page_Goto(1, true);

    // Looked at while the script waits.
    bool shown = false;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (QWidget* w = VideoWindow(f.form.get()); w && !shown)
            shown = ShowsRed(w);
    });
    sampler.start();
    RunLine(QStringLiteral("MCICommand \"open %1 alias clip\"").arg(clip));
    ASSERT_EQ(GetVariable(QStringLiteral("MCIResult")), QStringLiteral("0"));
    QElapsedTimer clock;
    clock.start();
    RunLine(QStringLiteral("MCICommand \"play clip wait\""));
    const qint64 waited = clock.elapsed();
    sampler.stop();
    EXPECT_EQ(GetVariable(QStringLiteral("MCIResult")), QStringLiteral("0"));
    RunLine(QStringLiteral("MCICommand \"status clip position\""));
    const qint64 position = GetVariable(QStringLiteral("MCIResponse")).toLongLong();
    RunLine(QStringLiteral("MCICommand \"close clip\""));
    std::printf("first play: waited %lld ms, ended at %lld ms of %d\n", waited, position, ClipMs);
    EXPECT_GE(waited, ClipMs - 200);
    EXPECT_GE(position, ClipMs - 100);
    EXPECT_TRUE(shown);
}

// PlayVideoFile and PlaySoundFile with "Wait", each the first media action of a fresh player:
// the script goes on only when the clip has ended.
TEST_P(MediaFirstPlay, TheCommandsWaitForTheWholeClipInAFreshPlayer)
{
    const QString extension = QLatin1String(GetParam());
    testsupport::TempDir files;
    const QString clip = files.file(QStringLiteral("clip") + extension);
    if (!MakeClip(clip, extension))
        GTEST_SKIP() << "gst-launch-1.0 or its encoders are not installed (tools/setup.sh installs them)";
    for (const QByteArray& play : { QByteArray("PlayVideoFile \"10\" \"10\" \"64\" \"48\" \"!CLIP\" \"Wait\""),
             QByteArray("PlaySoundFile \"!CLIP\" \"Wait\"") }) {
        testsupport::UserFolders folders;
        const QString before = files.file(QStringLiteral("before")), after = files.file(QStringLiteral("after"));
        QFile::remove(before);
        QFile::remove(after);
        testsupport::PublicationBuilder builder;
        builder.realPlayer().publication("TITLE=Media\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                         "STARTUPACTION=FileWrite \"" + before.toUtf8() + "\" \"1\" \"x\"\xC2\xB6"
            + QByteArray(play).replace("CLIP", clip.toUtf8()) + "\xC2\xB6"
            "FileWrite \"" + after.toUtf8() + "\" \"1\" \"[LastError]\"\n");
        const QString pub = builder.writeTo(files.file(QStringLiteral("Media")));
        QElapsedTimer clock;
        clock.start();
        shelltest::PlayerSession player(pub, {}, shelltest::TraceEnvironment(folders));
        const qint64 started = MsUntil(before, clock);
        const qint64 ended = MsUntil(after, clock);
        const testsupport::ProcessResult result = player.Terminate();
        std::printf("%s: waited %lld ms of %d\n", play.left(13).constData(), ended - started, ClipMs);
        ASSERT_GE(started, 0) << result.standardError.constData();
        ASSERT_GE(ended, 0) << result.standardError.constData();
        EXPECT_GE(ended - started, ClipMs - 200) << play.constData() << result.standardError.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaFirstPlay, testing::Values(".mp4", ".webm"),
    [](const testing::TestParamInfo<const char*>& Info) { return std::string(Info.param + 1); });
