// Media in the player, on real devices and files made here: a sound played to its end runs
// the end script, a looping sound stops with StopMedia, a video's frame shows in its object
// (the frame of its position while it does not play), the tool bar takes the library's pictures,
// a counted GIF ends with its done script, a cartoon crosses the page and leaves it as it
// was; pages left while media plays leave no device behind.

#include "shell/RT_Main.h"

#include "objects/MCIDevice.h"
#include "objects/VelAnimator.h"
#include "objects/VelMediaPlayer.h"
#include "objects/VelTrackBar.h"
#include "platform/MediaDevice.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/PlayerSession.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/MediaFixtures.h"
#include "windows/CartoonThread.h"
#include "windows/VelloraMedia.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

void RunLine(const QString& Script)
{
    PlayActionScript(Script, QStringLiteral("Test"), 0, 0);
}

QByteArray Utf8(const QString& Text)
{
    return Text.toUtf8();
}

struct MediaPage {
    testsupport::TempDir files;
    // The test executable holds no publication: on X its start error waits for a press.
    testsupport::DialogAnswers startError;
    std::unique_ptr<TWorkFormFixture> f;
    void Open(const QString& Objects)
    {
        f = std::make_unique<TWorkFormFixture>(Utf8(QStringLiteral("TITLE=Media\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                                                                   "NEWPAGE=One\n%1NEWPAGE=Two\n")
                                                        .arg(Objects)));
        PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
            PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
        };
        f->form->show();
        f->form->Page_Goto(1, true);
    }
};

} // namespace

TEST(MediaEndToEnd, ASoundPlayedToItsEndRunsTheEndScriptAndLeavingThePageFreesTheDevice)
{
    MediaPage p;
    const QString wav = p.files.write(QStringLiteral("voice.wav"), testsupport::WavBytes(300));
    const int before = LiveMediaDevices();
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Narration\nX=10\nY=10\nW=200\nH=60\nFILENAME=!%1\nVARNAME=pos\n"
                          "OBJPLAYACTION=SetVar \"[log]\" \"[log] play\"\n"
                          "OBJDONEACTION=SetVar \"[log]\" \"[log] done\"\n")
               .arg(wav));
    auto* player = qobject_cast<TVelloraMediaPlayer*>(p.f->form->FindObj(QStringLiteral("Narration")));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsOpen()) << GetVariable(QStringLiteral("LastError")).toStdString();
    ASSERT_NE(player->TrackBar(), nullptr);
    EXPECT_EQ(LiveMediaDevices(), before + 1);
    EXPECT_TRUE(player->PlayBtn()->isEnabled());
    SetVariable(QStringLiteral("log"), QString());
    RunLine(QStringLiteral("MediaPlayerPlay \"Narration\""));
    EXPECT_TRUE(player->PauseBtn()->isEnabled());
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("log")).contains(QLatin1String("done")); }));
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" play done"));
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(player->TrackBar()->Value(), 0);

    // Playing again, then leaving the page: the device goes with the page.
    RunLine(QStringLiteral("MediaPlayerPlay \"Narration\""));
    EXPECT_TRUE(player->Playing());
    p.f->form->Page_Goto(2, true);
    EXPECT_EQ(LiveMediaDevices(), before);
    EXPECT_EQ(player->MediaPlayer(), nullptr);
    EXPECT_EQ(GetVariable(QStringLiteral("pos")), QStringLiteral("0"));
    shelltest::LetEventsIn(400);
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" play done play"));
    // Coming back opens the file again.
    p.f->form->Page_Goto(1, true);
    EXPECT_TRUE(player->IsOpen());
    EXPECT_EQ(LiveMediaDevices(), before + 1);
}

TEST(MediaEndToEnd, ALoopingSoundPlaysUntilStopMedia)
{
    MediaPage p;
    const QString wav = p.files.write(QStringLiteral("loop.wav"), testsupport::WavBytes(150));
    const int before = LiveMediaDevices();
    p.Open(QString());
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"Loop\"").arg(wav));
    ASSERT_EQ(MediaCount(), 1) << GetVariable(QStringLiteral("LastError")).toStdString();
    EXPECT_EQ(MediaList().front()->FileType, 3);
    // The same file again while it plays does nothing.
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"\"").arg(wav));
    EXPECT_EQ(MediaCount(), 1);
    ASSERT_TRUE(WaitUntil([] { return MediaCount() == 1 && MediaList().front()->LoopCount >= 2; }));
    RunLine(QStringLiteral("StopMedia \"video\""));
    EXPECT_EQ(MediaCount(), 1);
    RunLine(QStringLiteral("StopMedia \"sound\""));
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_EQ(LiveMediaDevices(), before);
    // Stopping what does not play is no error.
    SetVariable(QStringLiteral("LastError"), QString());
    RunLine(QStringLiteral("StopMedia \"nothing.wav\"\nStopMedia \"\""));
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).isEmpty());
}

TEST(MediaEndToEnd, FilesThatCannotPlayReportWhyAndLeaveNothingBehind)
{
    MediaPage p;
    const QString junk = p.files.write(QStringLiteral("junk.wav"), QByteArray("not a sound\n").repeated(30));
    const int before = LiveMediaDevices();
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Missing\nX=10\nY=10\nW=100\nH=60\nFILENAME=!%1\n")
               .arg(p.files.file(QStringLiteral("gone.wav"))));
    auto* player = qobject_cast<TVelloraMediaPlayer*>(p.f->form->FindObj(QStringLiteral("Missing")));
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), IoErrorText(2));
    RunLine(QStringLiteral("MediaPlayerPlay \"Missing\"\nMediaPlayerPause \"Missing\""));

    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"\"").arg(p.files.file(QStringLiteral("absent.wav"))));
    EXPECT_TRUE(GetVariable(QStringLiteral("LastError")).startsWith(QStringLiteral("absent.wav|")));
    SetVariable(QStringLiteral("LastError"), QString());
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"Wait\"").arg(junk));
    EXPECT_FALSE(GetVariable(QStringLiteral("LastError")).isEmpty());
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_EQ(LiveMediaDevices(), before);
}

// A WAV cut after its header, which the backend would open as a sound that never ends.
TEST(MediaEndToEnd, ATruncatedSoundReportsWhyAndLeavesNothingBehind)
{
    MediaPage p;
    const QString truncated = p.files.write(QStringLiteral("cut.wav"), testsupport::WavBytes(300).left(40));
    const int before = LiveMediaDevices();
    p.Open(QString());
    SetVariable(QStringLiteral("LastError"), QString());
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"Wait\"").arg(truncated));
    EXPECT_FALSE(GetVariable(QStringLiteral("LastError")).isEmpty());
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_EQ(LiveMediaDevices(), before);
}

TEST(MediaEndToEnd, AVideosFrameShowsInItsObject)
{
    MediaPage p;
    const QString video = p.files.file(QStringLiteral("clip.avi"));
    if (!testsupport::MakeVideo(video, 10))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (tools/setup.sh installs it)";
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Clip\nX=20\nY=20\nW=160\nH=140\nFILLCOLOR=16777215\nPICTSTYLE=0\n"
                          "FILENAME=!%1\n")
               .arg(video));
    auto* player = qobject_cast<TVelloraMediaPlayer*>(p.f->form->FindObj(QStringLiteral("Clip")));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsOpen()) << GetVariable(QStringLiteral("LastError")).toStdString();
    ASSERT_TRUE(player->MediaPlayer()->HasVideo());
    // The natural size, centred in the viewport's panel.
    EXPECT_EQ(player->ViewPort()->size(), QSize(64, 48));
    RunLine(QStringLiteral("MediaPlayerPlay \"Clip\""));
    ASSERT_TRUE(WaitUntil([&] { return !player->MediaPlayer()->Device()->CurrentFrame().isNull(); }));
    shelltest::LetEventsIn(50);
    const QImage shot = player->ViewPort()->grab().toImage();
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);
}

TEST(MediaEndToEnd, ACountedGifLoopEndsWithTheDoneScript)
{
    MediaPage p;
    const QString gif = p.files.write(QStringLiteral("spin.gif"), testsupport::GifBytes(3, 5));
    const QString huge = p.files.write(QStringLiteral("huge.gif"), testsupport::GifBytes(10000));
    SetVariable(QStringLiteral("log"), QString());
    p.Open(QStringLiteral("OBJECTTYPE=19\nNAME=Spin\nX=10\nY=10\nW=50\nH=50\nLINEWIDTH=1\nFILENAME=!%1\nLOOPTIMES=2\n"
                          "OBJDONEACTION=SetVar \"[log]\" \"[log] done\"\n"
                          "OBJECTTYPE=19\nNAME=Huge\nX=100\nY=10\nW=50\nH=50\nFILENAME=!%2\n")
               .arg(gif, huge));
    auto* spin = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Spin")));
    auto* big = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Huge")));
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(spin->HasGIF());
    // Sized to the picture and twice the line.
    EXPECT_EQ(spin->size(), QSize(4, 4));
    EXPECT_TRUE(spin->Playing());
    EXPECT_TRUE(WaitUntil([] { return !GetVariable(QStringLiteral("log")).isEmpty(); }));
    shelltest::LetEventsIn(300);
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" done"));
    EXPECT_FALSE(spin->Playing());
    EXPECT_EQ(spin->CurrentFrame(), 0);
    EXPECT_TRUE(big->Playing());
    // Leaving the page clears both; the big one never ended.
    p.f->form->Page_Goto(2, true);
    EXPECT_FALSE(big->HasGIF());
    EXPECT_EQ(GetVariable(QStringLiteral("log")), QStringLiteral(" done"));
}

TEST(MediaEndToEnd, HidingAPlayingAnimatorClearsItAndShowingItReloadsIt)
{
    MediaPage p;
    const QString gif = p.files.write(QStringLiteral("spin.gif"), testsupport::GifBytes(4, 5));
    p.Open(QStringLiteral("OBJECTTYPE=19\nNAME=Auto\nX=10\nY=10\nW=50\nH=50\nFILENAME=!%1\n"
                          "OBJECTTYPE=19\nNAME=Manual\nX=100\nY=10\nW=50\nH=50\nFILENAME=!%1\nAUTOSTART=0\n"
                          "OBJECTTYPE=19\nNAME=Still\nX=200\nY=10\nW=50\nH=50\nFILENAME=!%1\nAUTOSTART=0\n")
               .arg(gif));
    auto* autoStart = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Auto")));
    auto* manual = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Manual")));
    auto* still = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Still")));
    ASSERT_TRUE(autoStart && manual && still);
    RunLine(QStringLiteral("GIFPlay \"Manual\" \"0\""));
    ASSERT_TRUE(autoStart->Playing() && manual->Playing());
    EXPECT_FALSE(still->Playing());

    RunLine(QStringLiteral("HideObject \"Auto\" \"\" \"\"\nHideObject \"Manual\" \"\" \"\"\n"
                           "HideObject \"Still\" \"\" \"\""));
    for (auto* a : { autoStart, manual, still })
        EXPECT_FALSE(a->HasGIF());
    RunLine(QStringLiteral("ShowObject \"Auto\" \"\" \"\"\nShowObject \"Manual\" \"\" \"\"\n"
                           "ShowObject \"Still\" \"\" \"\""));
    for (auto* a : { autoStart, manual, still })
        EXPECT_TRUE(a->HasGIF());
    // Auto-start and a playback that was running start again; the one never played stays.
    EXPECT_TRUE(autoStart->Playing());
    EXPECT_TRUE(manual->Playing());
    EXPECT_FALSE(still->Playing());
    EXPECT_TRUE(WaitUntil([&] { return manual->CurrentFrame() > 0; }));
    EXPECT_EQ(still->CurrentFrame(), 0);
}

TEST(MediaEndToEnd, ACartoonEndsAtItsEndPointAndThePageShowsAgainBehindIt)
{
    MediaPage p;
    const QString strip = p.files.write(QStringLiteral("bee.car"), testsupport::CartoonBytes(2, 20, 20, Qt::blue));
    p.Open(QStringLiteral("OBJECTTYPE=5\nNAME=Box\nX=0\nY=0\nW=400\nH=300\nFILLCOLOR=65280\n"));
    shelltest::LetEventsIn(50);
    const QImage before = p.f->form->grab().toImage();
    RunLine(QStringLiteral("PlayCartoonFile \"10\" \"50\" \"200\" \"50\" \"!%1\" \"1\" \"80\" \"\"").arg(strip));
    ASSERT_EQ(MediaCount(), 1);
    QRect last;
    bool sawBlue = false;
    WaitUntil([&] {
        if (auto* presenter = p.f->form->findChild<QWidget*>(QStringLiteral("CartoonPresenter")); presenter && presenter->isVisible()) {
            last = presenter->geometry();
            const QImage frame = p.f->form->grab(last).toImage();
            sawBlue = sawBlue || frame.pixelColor(10, 10) == QColor(Qt::blue);
        }
        return MediaCount() == 0;
    });
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_TRUE(sawBlue);
    const QPoint origin = p.f->form->PageList->pos();
    EXPECT_NEAR(last.center().x(), origin.x() + 200, 2);
    EXPECT_NEAR(last.center().y(), origin.y() + 50, 2);
    EXPECT_EQ(p.f->form->findChild<QWidget*>(QStringLiteral("CartoonPresenter")), nullptr);
    shelltest::LetEventsIn(50);
    EXPECT_EQ(p.f->form->grab().toImage(), before);

    // A looping one is stopped by StopMedia, and the page shows again at once.
    RunLine(QStringLiteral("PlayCartoonFile \"10\" \"50\" \"200\" \"50\" \"!%1\" \"1\" \"20\" \"Loop\"").arg(strip));
    ASSERT_TRUE(WaitUntil([&] {
        auto* presenter = p.f->form->findChild<QWidget*>(QStringLiteral("CartoonPresenter"));
        return presenter && presenter->isVisible();
    }));
    RunLine(QStringLiteral("StopMedia \"\""));
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_EQ(p.f->form->grab().toImage(), before);
    // A file that is no cartoon ends at once.
    RunLine(QStringLiteral("PlayCartoonFile \"-1\" \"-1\" \"-1\" \"-1\" \"!%1\" \"0\" \"0\" \"\"").arg(p.files.file(QStringLiteral("none.car"))));
    EXPECT_TRUE(WaitUntil([] { return MediaCount() == 0; }));
}

// The object information and file commands reach media players and animators, and a
// player's failures stay in LastError whichever command opened the file.
TEST(MediaEndToEnd, FileNameAndLengthOfMediaObjectsAndTheirErrors)
{
    MediaPage p;
    const QString wav = p.files.write(QStringLiteral("voice.wav"), testsupport::WavBytes(300));
    const QString junk = p.files.write(QStringLiteral("junk.wav"), QByteArray("not a sound\n").repeated(30));
    const QString gif2 = p.files.write(QStringLiteral("two.gif"), testsupport::GifBytes(2));
    const QString gif5 = p.files.write(QStringLiteral("five.gif"), testsupport::GifBytes(5));
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Clip\nX=10\nY=10\nW=200\nH=60\nFILENAME=!%1\n"
                          "OBJECTTYPE=19\nNAME=Spin\nX=10\nY=100\nW=50\nH=50\nFILENAME=!%2\nAUTOSTART=0\n")
               .arg(wav, gif2));
    const auto info = [](const char* Obj, const char* Key) {
        RunLine(QStringLiteral("GetObjectInfo \"%1\", \"%2\", \"Answer\"").arg(QLatin1String(Obj), QLatin1String(Key)));
        return GetVariable(QStringLiteral("Answer"));
    };
    EXPECT_EQ(info("Clip", "FileName"), u'!' + wav);
    // Milliseconds, the player's time format.
    const int length = info("Clip", "MediaLength").toInt();
    EXPECT_GT(length, 250);
    EXPECT_LT(length, 350);
    EXPECT_EQ(info("Spin", "FileName"), u'!' + gif2);

    auto* spin = qobject_cast<TVelloraAnimator*>(p.f->form->FindObj(QStringLiteral("Spin")));
    ASSERT_NE(spin, nullptr);
    RunLine(QStringLiteral("SetObjectFileName \"Spin\", \"!%1\"").arg(gif5));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    // The script's literal mark has done its work by then.
    EXPECT_EQ(info("Spin", "FileName"), gif5);
    EXPECT_EQ(spin->FrameCount(), 5);

    // A file that is not there, one that does not open, and one that does.
    const QString gone = p.files.file(QStringLiteral("gone.wav"));
    RunLine(QStringLiteral("SetObjectFileName \"Clip\", \"!%1\"").arg(gone));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("File not found!"));
    EXPECT_EQ(info("Clip", "MediaLength"), QStringLiteral("0"));
    SetVariable(QStringLiteral("LastError"), QString());
    RunLine(QStringLiteral("RefreshObject \"Clip\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("File not found!"));
    RunLine(QStringLiteral("SetObjectFileName \"Clip\", \"!%1\"").arg(junk));
    EXPECT_FALSE(GetVariable(QStringLiteral("LastError")).isEmpty());
    RunLine(QStringLiteral("SetObjectFileName \"Clip\", \"!%1\"").arg(wav));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    EXPECT_GT(info("Clip", "MediaLength").toInt(), 250);
}

// A script's MCI play from one position to another ends at the second, on a real video,
// whether the script goes on at once or waits for the end.
TEST(MediaEndToEnd, AnMCIPlayFromOnePositionToAnotherStopsThere)
{
    MediaPage p;
    const QString video = p.files.file(QStringLiteral("clip.avi"));
    if (!testsupport::MakeVideo(video, 20))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (tools/setup.sh installs it)";
    p.Open(QString());
    const auto mci = [](const QString& Command) {
        RunLine(QStringLiteral("MCICommand \"%1\"").arg(Command));
        EXPECT_EQ(GetVariable(QStringLiteral("MCIResult")), QStringLiteral("0")) << Command.toStdString();
        return GetVariable(QStringLiteral("MCIResponse"));
    };
    mci(QStringLiteral("open %1 alias clip").arg(video));
    mci(QStringLiteral("set clip time format ms"));
    EXPECT_NEAR(mci(QStringLiteral("status clip length")).toDouble(), 2000.0, 150.0);
    mci(QStringLiteral("play clip from 300 to 900"));
    EXPECT_EQ(mci(QStringLiteral("status clip mode")), QStringLiteral("playing"));
    ASSERT_TRUE(WaitUntil([&] { return mci(QStringLiteral("status clip mode")) != QStringLiteral("playing"); }));
    shelltest::LetEventsIn(300);
    const int stopped = mci(QStringLiteral("status clip position")).toInt();
    EXPECT_GE(stopped, 880);
    EXPECT_LE(stopped, 1000);

    mci(QStringLiteral("play clip from 1200 to 1500 wait"));
    EXPECT_NE(mci(QStringLiteral("status clip mode")), QStringLiteral("playing"));
    const int waited = mci(QStringLiteral("status clip position")).toInt();
    EXPECT_GE(waited, 1480);
    EXPECT_LE(waited, 1600);

    // A busy machine holds the event loop past "to", here to the video's end: the play still
    // ends at "to".
    mci(QStringLiteral("play clip from 1200 to 1500"));
    QThread::msleep(1500);
    ASSERT_TRUE(WaitUntil([&] { return mci(QStringLiteral("status clip mode")) != QStringLiteral("playing"); }));
    shelltest::LetEventsIn(300);
    const int late = mci(QStringLiteral("status clip position")).toInt();
    EXPECT_GE(late, 1480);
    EXPECT_LE(late, 1600);
    mci(QStringLiteral("close clip"));
}

namespace {

// The colour at the middle of a widget as it shows now.
QColor CentreColour(QWidget* W)
{
    const QImage shot = W->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

bool IsRed(const QColor& C)
{
    return C.red() > 200 && C.green() < 60 && C.blue() < 60;
}

bool IsBlue(const QColor& C)
{
    return C.blue() > 200 && C.red() < 60 && C.green() < 60;
}

void Drag(QWidget* W, QPoint From, QPoint To)
{
    QMouseEvent press(QEvent::MouseButtonPress, From, W->mapToGlobal(From), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W, &press);
    QMouseEvent move(QEvent::MouseMove, To, W->mapToGlobal(To), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, To, W->mapToGlobal(To), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W, &release);
}

// A strip of three states side by side, each W x H in its own colour.
QByteArray StripPng(int W, int H)
{
    QImage image(3 * W, H, QImage::Format_RGB32);
    const QColor states[] = { Qt::green, Qt::yellow, Qt::magenta };
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                image.setPixelColor(i * W + x, y, states[i]);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A video that does not play shows the frame of its position wherever the position goes: in
// the media player object a variable set by a script, the rewind command and a drag of the
// track bar; on a device that played to its end, a seek. The video is red for its first
// second and blue for its second.
TEST(MediaEndToEnd, AVideoThatDoesNotPlayShowsTheFrameOfItsPosition)
{
    MediaPage p;
    const QString video = p.files.file(QStringLiteral("turn.avi"));
    if (!testsupport::MakeVideo(video, 10, QStringLiteral("red"), QStringLiteral("blue")))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (tools/setup.sh installs it)";
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Clip\nX=20\nY=20\nW=300\nH=140\nVARNAME=pos\nFILENAME=!%1\n").arg(video));
    auto* player = qobject_cast<TVelloraMediaPlayer*>(p.f->form->FindObj(QStringLiteral("Clip")));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsOpen()) << GetVariable(QStringLiteral("LastError")).toStdString();
    QWidget* view = player->ViewPort();
    ASSERT_TRUE(WaitUntil([&] { return IsRed(CentreColour(view)); }));
    RunLine(QStringLiteral("SetVar \"pos\" \"1500\""));
    EXPECT_TRUE(WaitUntil([&] { return IsBlue(CentreColour(view)); }));
    RunLine(QStringLiteral("MediaPlayerRewind \"Clip\""));
    EXPECT_TRUE(WaitUntil([&] { return IsRed(CentreColour(view)); }));
    TVelloraTrackBar* bar = player->TrackBar();
    ASSERT_NE(bar, nullptr);
    bar->repaint();
    const QRect thumb = bar->ThumbRect();
    // Into the blue second, short of the end (where no frame follows).
    Drag(bar, thumb.center(), QPoint(bar->width() * 4 / 5, thumb.center().y()));
    EXPECT_GT(bar->Value(), 1100);
    EXPECT_LT(bar->Value(), 1950);
    EXPECT_TRUE(WaitUntil([&] { return IsBlue(CentreColour(view)); }));
    EXPECT_EQ(player->MediaPlayer()->Position(), bar->Value());

    // Played to its end the device stops on the last frame; a seek shows the frame there.
    RunLine(QStringLiteral("MCICommand \"open %1 alias turn\"\nMCICommand \"play turn wait\"").arg(video));
    ASSERT_EQ(GetVariable(QStringLiteral("MCIResult")), QStringLiteral("0"));
    QWidget* own = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("turn"))
            own = w;
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsBlue(CentreColour(own)); }));
    RunLine(QStringLiteral("MCICommand \"seek turn to 500\""));
    EXPECT_TRUE(WaitUntil([&] { return IsRed(CentreColour(own)); }));
    RunLine(QStringLiteral("MCICommand \"close turn\""));
}

// The tool bar takes the library's pictures: a button is a third of its picture wide and
// shows the up state; the track bar takes its thumb's and track's pictures. Without them the
// style's glyphs show, light on a black bar.
TEST(MediaEndToEnd, TheToolBarTakesTheLibrarysPicturesOrShowsGlyphsThatStayVisible)
{
    const QString wav = QStringLiteral("voice.wav");
    auto builder = TWorkFormFixture::Builder(QByteArray("TITLE=Media\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                                        "OBJECTTYPE=18\nNAME=Clip\nX=10\nY=10\nW=300\nH=100\n"
                                                        "FILENAME=voice.wav\n"));
    builder.add(wav, testsupport::WavBytes(300));
    for (const char* name : { "MediaPlayerPlayBtn.png", "MediaPlayerPauseBtn.png", "MediaPlayerStopBtn.png" })
        builder.addImage(QLatin1String(name), StripPng(24, 30), 72, 30, false);
    builder.addImage(QStringLiteral("MediaPlayerThumb.png"), StripPng(10, 12), 30, 12, false);
    builder.addImage(QStringLiteral("MediaPlayerTrack.png"), StripPng(40, 8), 120, 8, false);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    auto* player = qobject_cast<TVelloraMediaPlayer*>(f.form->FindObj(QStringLiteral("Clip")));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsOpen()) << GetVariable(QStringLiteral("LastError")).toStdString();
    for (QToolButton* b : { player->PlayBtn(), player->PauseBtn(), player->StopBtn() }) {
        EXPECT_EQ(b->size(), QSize(24, 30));
        EXPECT_EQ(CentreColour(b), QColor(Qt::green));
    }
    // The bar: the tallest of the buttons plus 6, the thumb's picture plus 4 and the track's.
    EXPECT_EQ(player->ToolBar()->height(), 36);
    EXPECT_EQ(player->TrackBar()->height(), 12);
    EXPECT_EQ(player->TrackBar()->width(), 120);
    EXPECT_EQ(player->PlayBtn()->y(), 3);

    MediaPage plain;
    plain.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Dark\nX=10\nY=10\nW=300\nH=100\nFILLCOLOR=0\nFILENAME=!%1\n")
                   .arg(plain.files.write(wav, testsupport::WavBytes(300))));
    auto* dark = qobject_cast<TVelloraMediaPlayer*>(plain.f->form->FindObj(QStringLiteral("Dark")));
    ASSERT_NE(dark, nullptr);
    ASSERT_TRUE(dark->IsOpen());
    EXPECT_EQ(dark->PlayBtn()->size(), QSize(20, 20));
    EXPECT_EQ(dark->TrackBar()->size(), QSize(100, 16));
    // Enabled or not, each glyph has light pixels on the black bar.
    for (QToolButton* b : { dark->PlayBtn(), dark->StopBtn() }) {
        const QImage shot = b->grab().toImage();
        int light = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                light += qGray(shot.pixel(x, y)) > 128;
        EXPECT_GT(light, 10) << (b->isEnabled() ? "enabled" : "disabled");
    }
}

// A damaged MP4 fails at once with the MCI text through every command that opens one, instead
// of holding the page while the backend waits for the rest of the file.
TEST(MediaEndToEnd, ATruncatedMp4FailsAtOnceWithTheMCIText)
{
    MediaPage p;
    const QString whole = p.files.file(QStringLiteral("whole.mp4"));
    ASSERT_TRUE(testsupport::CopyMp4Clip(whole));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // MP4 files as written, the movie box last, and laid out for streaming, the movie box
    // first (whose data offsets are then wrong, which no cut file gets as far as).
    const qsizetype movie = bytes.indexOf("moov") - 4;
    const qsizetype head = qsizetype(quint8(bytes[3]));
    ASSERT_GT(movie, head);
    const QByteArray streaming = bytes.left(head) + bytes.mid(movie) + bytes.mid(head, movie - head);
    const QString text = MCIErrorText(MCIERR_INVALID_FILE);
    const int before = LiveMediaDevices();
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Clip\nX=10\nY=10\nW=200\nH=100\n"));
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        { "no-movie.mp4", bytes.left(bytes.size() * 3 / 5) },
        { "cut-movie.mp4", bytes.left(movie + 40) },
        { "cut-data.mp4", streaming.left(head + (bytes.size() - movie) + 200) },
    };
    for (const auto& c : cases) {
        const QString path = p.files.write(QLatin1String(c.Name), c.Bytes);
        const QString lines[] = { QStringLiteral("SetObjectFileName \"Clip\", \"!%1\"").arg(path),
            QStringLiteral("MCICommand \"open %1 alias cut\"").arg(path),
            QStringLiteral("PlayVideoFile \"0\" \"0\" \"64\" \"48\" \"!%1\" \"Wait\"").arg(path) };
        for (const QString& line : lines) {
            SetVariable(QStringLiteral("LastError"), QString());
            QElapsedTimer clock;
            clock.start();
            RunLine(line);
            // Far below the backend's own wait, far above the check on a busy machine.
            EXPECT_LT(clock.elapsed(), 5000) << c.Name << " " << line.toStdString();
            EXPECT_TRUE(text.endsWith(GetVariable(QStringLiteral("LastError")))) << c.Name << " " << line.toStdString();
            EXPECT_FALSE(GetVariable(QStringLiteral("LastError")).isEmpty()) << c.Name;
        }
        EXPECT_EQ(MediaCount(), 0);
        EXPECT_EQ(LiveMediaDevices(), before);
    }
    RunLine(QStringLiteral("SetObjectFileName \"Clip\", \"!%1\"").arg(whole));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

// MIDI music through the sound commands: it lasts its length, "Loop" replays it, a WAV plays
// beside it, a second MIDI file stops the first.
TEST(MediaEndToEnd, MidiMusicLastsItsLengthLoopsAndPlaysBesideAWav)
{
    MediaPage p;
    const QString music = p.files.write(QStringLiteral("music.mid"), testsupport::MidiBytes(1200));
    const QString other = p.files.write(QStringLiteral("other.rmi"), testsupport::MidiBytes(3000, true));
    const QString wav = p.files.write(QStringLiteral("voice.wav"), testsupport::WavBytes(3000));
    p.Open(QString());
    QElapsedTimer clock;
    clock.start();
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"\"").arg(music));
    ASSERT_EQ(MediaCount(), 1);
    ASSERT_TRUE(WaitUntil([] { return MediaCount() == 0; }));
    EXPECT_GE(clock.elapsed(), 1080);

    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"Loop\"").arg(music));
    ASSERT_EQ(MediaCount(), 1);
    ASSERT_TRUE(WaitUntil([] { return MediaCount() == 1 && MediaList().front()->LoopCount >= 1; }));
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"\"").arg(wav));
    EXPECT_EQ(MediaCount(), 2);
    // Only one MIDI file plays at a time.
    RunLine(QStringLiteral("PlaySoundFile \"!%1\" \"\"").arg(other));
    ASSERT_EQ(MediaCount(), 2);
    EXPECT_TRUE(FindMediaByFile(other));
    EXPECT_FALSE(FindMediaByFile(music));
    RunLine(QStringLiteral("StopMedia \"\""));
    EXPECT_EQ(MediaCount(), 0);
}

// MIDI in a media player object, which tells its length and follows its position, and through
// MCI command strings on the "Sequencer" device.
TEST(MediaEndToEnd, MidiMusicInAMediaPlayerAndOnTheSequencerDevice)
{
    MediaPage p;
    const QString music = p.files.write(QStringLiteral("music.mid"), testsupport::MidiBytes(1500));
    p.Open(QStringLiteral("OBJECTTYPE=18\nNAME=Music\nX=10\nY=10\nW=200\nH=60\nFILENAME=!%1\nVARNAME=pos\n"
                          "OBJDONEACTION=SetVar \"[done]\" \"yes\"\n")
               .arg(music));
    auto* player = qobject_cast<TVelloraMediaPlayer*>(p.f->form->FindObj(QStringLiteral("Music")));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->IsOpen()) << GetVariable(QStringLiteral("LastError")).toStdString();
    RunLine(QStringLiteral("GetObjectInfo \"Music\", \"MediaLength\", \"Answer\""));
    EXPECT_NEAR(GetVariable(QStringLiteral("Answer")).toDouble(), 1500.0, 150.0);
    SetVariable(QStringLiteral("done"), QString());
    RunLine(QStringLiteral("MediaPlayerPlay \"Music\""));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("pos")).toInt() >= 300; }));
    EXPECT_TRUE(WaitUntil([] { return GetVariable(QStringLiteral("done")) == QLatin1String("yes"); }));

    const auto mci = [](const QString& Command) {
        RunLine(QStringLiteral("MCICommand \"%1\"").arg(Command));
        EXPECT_EQ(GetVariable(QStringLiteral("MCIResult")), QStringLiteral("0")) << Command.toStdString();
        return GetVariable(QStringLiteral("MCIResponse"));
    };
    mci(QStringLiteral("open %1 type sequencer alias tune").arg(music));
    EXPECT_NEAR(mci(QStringLiteral("status tune length")).toDouble(), 1500.0, 150.0);
    QElapsedTimer clock;
    clock.start();
    mci(QStringLiteral("play tune wait"));
    EXPECT_GE(clock.elapsed(), 1350);
    EXPECT_EQ(mci(QStringLiteral("status tune mode")), QStringLiteral("stopped"));
    mci(QStringLiteral("close tune"));
}

// A player that plays on a machine without a sound output, or without the plug-in a file
// needs, goes on: each sound says in LastError that there is no audio output, without a box,
// and standard error says it once; a file without its decoder sets LastError as a damaged one
// does, and the diagnostic log names the missing decoder once.
TEST(MediaEndToEnd, APlayerWithoutAnOutputOrADecoderSaysSoOnceAndGoesOn)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    const QString wav = dir.write(QStringLiteral("voice.wav"), testsupport::WavBytes(200));
    const QString wav2 = dir.write(QStringLiteral("other.wav"), testsupport::WavBytes(200));
    const QString mid = dir.write(QStringLiteral("music.mid"), testsupport::MidiBytes(200));
    const QString mid2 = dir.write(QStringLiteral("again.mid"), testsupport::MidiBytes(200));
    const auto result = [&](int N) { return dir.file(QStringLiteral("r%1.txt").arg(N)); };
    const QString play = QStringLiteral("PlaySoundFile \"!%1\" \"Wait\"\xB6");
    const QString save = QStringLiteral("FileWrite \"%1\" \"ALL\" \"[LastError]\"\xB6");
    const QString script = play.arg(wav) + save.arg(result(1)) + play.arg(wav2) + save.arg(result(4)) + play.arg(mid) + save.arg(result(2)) + play.arg(mid2) + save.arg(result(3)) + QStringLiteral("Exit \"\" \"\"");
    const QString pub = shelltest::WritePublication(dir, QStringLiteral("sounds"),
        "TITLE=Sounds\nNEWPAGE=First\nSTARTUPACTION=" + script.toUtf8() + "\n");
    auto environment = shelltest::TraceEnvironment(folders);
    // The MIDI decoder is taken away as a missing package would.
    environment.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("fluiddec:NONE"));
    shelltest::PlayerSession player(pub, {}, environment);
    const auto ended = player.Finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.constData();
    const auto read = [](const QString& Path) {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QStringLiteral("(none)");
    };
    const QString cannotPlay = MCIErrorText(MCIERR_INVALID_FILE).section(u' ', 1);
    EXPECT_EQ(read(result(1)), AudioOutputPresent() ? QString() : NoAudioOutputText());
    EXPECT_EQ(read(result(4)), read(result(1)));
    EXPECT_EQ(read(result(2)), cannotPlay);
    EXPECT_EQ(read(result(3)), cannotPlay);
    if (!AudioOutputPresent()) {
        EXPECT_EQ(ended.standardError.count("there is no audio output"), 1) << ended.standardError.constData();
    }
    QFile logFile(folders.dataHome() + QStringLiteral("/KavorinWin/Logs/KavorinWin.log"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    EXPECT_EQ(log.count("Exception=MissingDecoder"), 1) << log.constData();
    // A notice, not a script error.
    EXPECT_FALSE(log.contains("There is no audio output")) << log.constData();
    EXPECT_TRUE(log.contains("\"audio/x-midi-event\" (first met in \"music.mid\")")) << log.constData();
}
