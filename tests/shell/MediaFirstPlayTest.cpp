// The first video of a run: played and waited for as the first media action of the process
// (each test runs in a process of its own under the test runner), through each command that
// can wait for one, it plays whole and shows its frames.

#include "shell/RT_Main.h"

#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/MediaFixtures.h"
#include "windows/VelloraMedia.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

constexpr int ClipMs = 3000;

enum class TWaitPath { MCIPlayWait, PlayVideoFileWait, PlaySoundFileWait };

struct TFirstPlayCase {
    TWaitPath Path;
    const char* Extension;
};

std::string CaseName(const testing::TestParamInfo<TFirstPlayCase>& Info)
{
    static const char* const Names[] = { "MCIPlayWait", "PlayVideoFileWait", "PlaySoundFileWait" };
    return std::string(Names[int(Info.param.Path)]) + "_" + (Info.param.Extension + 1);
}

// The widget the video shows in: the panel on the page, or the device's own window.
QWidget* VideoWidget(QWidget* Form)
{
    if (auto* panel = Form->findChild<QWidget*>(QStringLiteral("VideoPanel")); panel && panel->isVisible())
        return panel;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != Form && w->isVisible() && w->windowTitle().startsWith(QLatin1String("clip"), Qt::CaseInsensitive))
            return w;
    return nullptr;
}

bool ShowsRed(QWidget* W)
{
    const QImage shot = W->grab().toImage();
    const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

class MediaFirstPlay : public testing::TestWithParam<TFirstPlayCase> { };

} // namespace

TEST_P(MediaFirstPlay, PlaysTheWholeClipAndShowsIt)
{
    const TFirstPlayCase c = GetParam();
    testsupport::TempDir files;
    const QString clip = files.file(QStringLiteral("clip") + QLatin1String(c.Extension));
    const bool made = QLatin1String(c.Extension) == QLatin1String(".mp4") ? testsupport::CopyMp4Clip(clip)
                                                                            : testsupport::MakeWebMClip(clip, ClipMs);
    if (!made)
        GTEST_SKIP() << "gst-launch-1.0 or its encoders are not installed (tools/setup.sh installs them)";
    // The test executable holds no publication: on X its start error waits for a press.
    testsupport::DialogAnswers startError;
    TWorkFormFixture f(QByteArray("TITLE=Media\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"));
    f.form->show();
    f.form->Page_Goto(1, true);

    // Sampled while the script waits: the frames shown and the furthest position played.
    bool shown = false;
    qint64 furthest = -1;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (QWidget* w = VideoWidget(f.form.get()); w && !shown)
            shown = ShowsRed(w);
        for (const auto& item : MediaList())
            if (item->Device)
                furthest = qMax(furthest, item->Device->Position());
    });
    sampler.start();

    QString script;
    switch (c.Path) {
    case TWaitPath::MCIPlayWait: script = QStringLiteral("MCICommand \"open %1 alias clip\"\nMCICommand \"play clip wait\""); break;
    case TWaitPath::PlayVideoFileWait: script = QStringLiteral("PlayVideoFile \"10\" \"10\" \"128\" \"96\" \"!%1\" \"Wait\""); break;
    case TWaitPath::PlaySoundFileWait: script = QStringLiteral("PlaySoundFile \"!%1\" \"Wait\""); break;
    }
    SetVariable(QStringLiteral("LastError"), QString());
    QElapsedTimer clock;
    clock.start();
    PlayActionScript(script.arg(clip), QStringLiteral("Test"), 0, 0);
    const qint64 waited = clock.elapsed();
    sampler.stop();
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    if (c.Path == TWaitPath::MCIPlayWait) {
        PlayActionScript(QStringLiteral("MCICommand \"status clip position\""), QStringLiteral("Test"), 0, 0);
        furthest = GetVariable(QStringLiteral("MCIResponse")).toLongLong();
        PlayActionScript(QStringLiteral("MCICommand \"close clip\""), QStringLiteral("Test"), 0, 0);
    }
    std::printf("first play: waited %lld ms, furthest position %lld ms of %d\n", waited, furthest, ClipMs);
    EXPECT_GE(waited, ClipMs - 200);
    EXPECT_GE(furthest, ClipMs - 600);
    EXPECT_TRUE(shown);
    EXPECT_EQ(MediaCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaFirstPlay,
    testing::Values(TFirstPlayCase { TWaitPath::MCIPlayWait, ".mp4" }, TFirstPlayCase { TWaitPath::MCIPlayWait, ".webm" },
        TFirstPlayCase { TWaitPath::PlayVideoFileWait, ".mp4" }, TFirstPlayCase { TWaitPath::PlayVideoFileWait, ".webm" },
        TFirstPlayCase { TWaitPath::PlaySoundFileWait, ".mp4" }, TFirstPlayCase { TWaitPath::PlaySoundFileWait, ".webm" }),
    CaseName);
