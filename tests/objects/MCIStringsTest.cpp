// The MCI string interface over fake devices: the commands publications send, the error
// codes for what it does not know, and the device model's buttons and notifications.

#include "objects/MCIDevice.h"
#include "objects/MCIStrings.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using testsupport::TFakeMediaDevice;

namespace {

class MCIStrings : public ::testing::Test {
protected:
    void TearDown() override { MCICloseAll(); }
    int Send(const QString& Command)
    {
        return MCISendString(Command, response);
    }
    testsupport::TFakeMediaDevices fakes;
    testsupport::TempDir dir;
    QString response;
};

} // namespace

TEST_F(MCIStrings, OpenPlayStatusAndClose)
{
    const QString wav = dir.write(QStringLiteral("narration.wav"), testsupport::WavBytes(50));
    ASSERT_EQ(Send(QStringLiteral("open \"%1\" type waveaudio alias voice wait").arg(wav)), 0);
    EXPECT_FALSE(response.isEmpty());
    EXPECT_EQ(MCIOpenDeviceCount(), 1);
    EXPECT_EQ(Send(QStringLiteral("status voice length")), 0);
    EXPECT_EQ(response, QStringLiteral("1000"));
    EXPECT_EQ(Send(QStringLiteral("STATUS Voice mode")), 0);
    EXPECT_EQ(response, QStringLiteral("stopped"));
    EXPECT_EQ(Send(QStringLiteral("status voice ready")), 0);
    EXPECT_EQ(response, QStringLiteral("true"));
    EXPECT_EQ(Send(QStringLiteral("play voice from 200 to 800")), 0);
    ASSERT_EQ(TFakeMediaDevice::Live().size(), 1u);
    EXPECT_EQ(TFakeMediaDevice::Live()[0]->Position(), 200);
    EXPECT_EQ(Send(QStringLiteral("status voice mode")), 0);
    EXPECT_EQ(response, QStringLiteral("playing"));
    EXPECT_EQ(Send(QStringLiteral("pause voice")), 0);
    EXPECT_EQ(Send(QStringLiteral("status voice mode")), 0);
    EXPECT_EQ(response, QStringLiteral("paused"));
    EXPECT_EQ(Send(QStringLiteral("resume voice")), 0);
    EXPECT_EQ(Send(QStringLiteral("seek voice to 500")), 0);
    EXPECT_EQ(Send(QStringLiteral("status voice position")), 0);
    EXPECT_EQ(response, QStringLiteral("500"));
    EXPECT_EQ(Send(QStringLiteral("stop voice")), 0);
    EXPECT_EQ(Send(QStringLiteral("set voice time format ms")), 0);
    EXPECT_EQ(Send(QStringLiteral("status voice time format")), 0);
    EXPECT_EQ(response, QStringLiteral("milliseconds"));
    EXPECT_EQ(Send(QStringLiteral("close voice")), 0);
    EXPECT_EQ(MCIOpenDeviceCount(), 0);
    EXPECT_TRUE(TFakeMediaDevice::Live().empty());
}

TEST_F(MCIStrings, AnswersWhatItDoesNotKnowWithItsErrorCode)
{
    const QString wav = dir.write(QStringLiteral("a.wav"), testsupport::WavBytes(50));
    ASSERT_EQ(Send(QStringLiteral("open %1 alias a").arg(wav)), 0);
    const struct {
        const char* command;
        int code;
    } cases[] = {
        { "record a", MCIERR_UNSUPPORTED_FUNCTION },
        { "frobnicate a now", MCIERR_UNSUPPORTED_FUNCTION },
        { "", MCIERR_UNSUPPORTED_FUNCTION },
        { "set a audio all off", MCIERR_UNSUPPORTED_FUNCTION },
        { "status a volume", MCIERR_UNSUPPORTED_FUNCTION },
        { "window a handle 5", MCIERR_UNSUPPORTED_FUNCTION }, // no video
        { "play nosuch", MCIERR_INVALID_DEVICE_NAME },
        { "play", MCIERR_MISSING_DEVICE_NAME },
        { "play a from 99999999999999999999", MCIERR_BAD_INTEGER },
        { "play a from 4294967296", MCIERR_BAD_INTEGER },
        { "play a from -5", MCIERR_BAD_INTEGER },
        { "play a from 4000000000", MCIERR_OUTOFRANGE },
        { "play a to", MCIERR_MISSING_PARAMETER },
        { "play a sideways", MCIERR_UNRECOGNIZED_KEYWORD },
        { "seek a to 1e3", MCIERR_BAD_INTEGER },
        { "set a time format frames", MCIERR_BAD_TIME_FORMAT },
        { "open nothing-here.wav alias b", MCIERR_FILE_NOT_FOUND },
        { "open cdaudio", MCIERR_UNSUPPORTED_FUNCTION },
        { "open new type waveaudio alias rec", MCIERR_UNSUPPORTED_FUNCTION },
        { "open a.wav alias a", MCIERR_DUPLICATE_ALIAS },
        { "open a.wav alias", MCIERR_MISSING_PARAMETER },
        { "open a.wav colour blue", MCIERR_UNRECOGNIZED_KEYWORD },
    };
    for (const auto& c : cases) {
        const int code = Send(QString::fromLatin1(c.command));
        EXPECT_EQ(code, c.code) << c.command;
        EXPECT_NE(MCIErrorText(code), QStringLiteral("Unknown error code")) << c.command;
        EXPECT_TRUE(response.isEmpty()) << c.command;
    }
    EXPECT_EQ(MCIOpenDeviceCount(), 1);
    EXPECT_EQ(MCIErrorText(9999), QStringLiteral("Unknown error code"));
}

TEST_F(MCIStrings, AnEmptyFileCannotBePlayed)
{
    const QString empty = dir.write(QStringLiteral("empty.wav"), QByteArray());
    EXPECT_EQ(Send(QStringLiteral("open \"%1\" alias e").arg(empty)), MCIERR_INVALID_FILE);
    EXPECT_EQ(MCIOpenDeviceCount(), 0);
    EXPECT_TRUE(TFakeMediaDevice::Live().empty());
}

TEST(MediaPlayerControl, ButtonsNotificationsAndOneCommandMarks)
{
    testsupport::TFakeMediaDevices fakes;
    testsupport::TempDir dir;
    TMediaPlayer player;
    EXPECT_THROW(player.Pause(), EMCIDeviceError);
    player.FileName = dir.write(QStringLiteral("a.wav"), testsupport::WavBytes(50));
    player.Open();
    const QString first = player.Alias();
    EXPECT_TRUE(first.startsWith(QStringLiteral("a.wav")));
    EXPECT_EQ(player.EnabledButtons(), btPlay);
    int notifies = 0;
    player.OnNotify = [&] { ++notifies; };
    player.Play();
    EXPECT_EQ(player.EnabledButtons(), btPause | btStop);
    player.Pause();
    EXPECT_EQ(player.Mode(), mpPaused);
    player.Pause();
    EXPECT_EQ(player.Mode(), mpPlaying);
    TFakeMediaDevice::Live()[0]->Finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(player.NotifyValue(), nvSuccessful);
    EXPECT_EQ(player.EnabledButtons(), btPlay);
    // A waiting play without a notification mark: the next play notifies again.
    player.SetNotify(false);
    player.Play();
    TFakeMediaDevice::Live()[0]->Finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifies, 1);
    player.Play();
    TFakeMediaDevice::Live()[0]->Finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifies, 2);
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.EnabledButtons(), 0);
    EXPECT_THROW(player.Play(), EMCIDeviceError);
}
