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

// Members are destroyed in reverse order, so the fakes go last. TearDown runs before that, even
// after a failed ASSERT, and closes the devices while the fakes and the directory with their files
// still exist.
class MCIStrings : public ::testing::Test {
protected:
    void TearDown() override { MCICloseAll(); }
    // Hands back the error code and leaves the answer in response, which all calls share, so a
    // test has to check response before its next Send.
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
    // The rows share the open device a, so none may close it. The integers test two limits:
    // 4294967296 is 2^32 and does not fit 32 bits, so it is a bad integer, while 4000000000 fits
    // but lies past the file's 1000 ms and is out of range. A name that is not open and a command
    // with no name get different codes.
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
        // No disc drive here.
        { "open cdaudio", MCIERR_CANNOT_LOAD_DRIVER },
        { "open track01.cda type cdaudio alias cd", MCIERR_CANNOT_LOAD_DRIVER },
        { "open new type waveaudio alias rec", MCIERR_UNSUPPORTED_FUNCTION },
        { "open a.wav alias a", MCIERR_DUPLICATE_ALIAS },
        { "open a.wav alias", MCIERR_MISSING_PARAMETER },
        { "open a.wav colour blue", MCIERR_UNRECOGNIZED_KEYWORD },
    };
    for (const auto& c : cases) {
        const int code = Send(QString::fromLatin1(c.command));
        EXPECT_EQ(code, c.code) << c.command;
        EXPECT_NE(MCIErrorText(code), QStringLiteral("Unknown error code")) << c.command;
        // Send reuses one string, so text left over from the open or an earlier row would show
        // here.
        EXPECT_TRUE(response.isEmpty()) << c.command;
    }
    EXPECT_EQ(MCIOpenDeviceCount(), 1);
    EXPECT_EQ(MCIErrorText(9999), QStringLiteral("Unknown error code"));
}

TEST_F(MCIStrings, TimeFormatsReadAndAnswerTimesAsMCIPacksThem)
{
    const QString wav = dir.write(QStringLiteral("v.wav"), testsupport::WavBytes(50));
    ASSERT_EQ(Send(QStringLiteral("open \"%1\" alias v").arg(wav)), 0);
    auto* device = TFakeMediaDevice::Live()[0];
    // Steps run in order and build on the format and position left by the earlier ones. MSF counts
    // 75 frames a second: 0:0:45 is 45 / 75 s = 600 ms, and 1:0:1:1 in TMSF is one frame past the
    // 1000 ms file. Frame 75 is out of range, while 256 does not fit a packed byte and is refused
    // as a number.
    const struct {
        const char* command;
        int code;
        const char* response;
    } steps[] = {
        { "set v time format msf", 0, "" },
        { "status v length", 0, "00:01:00" },
        { "seek v to 0:0:45", 0, "" },
        { "status v position", 0, "00:00:45" },
        { "set v time format tmsf wait", 0, "" },
        { "status v time format", 0, "tmsf" },
        { "status v position", 0, "01:00:00:45" },
        // A disc's length has no track.
        { "status v length", 0, "00:01:00" },
        { "seek v to 2:0:0:0", MCIERR_OUTOFRANGE, "" },
        { "seek v to 1:0:1:1", MCIERR_OUTOFRANGE, "" },
        { "seek v to 1:0:0:75", MCIERR_OUTOFRANGE, "" },
        { "seek v to 1:2:3:4:5", MCIERR_BAD_INTEGER, "" },
        { "seek v to 1:256", MCIERR_BAD_INTEGER, "" },
        { "play v from 1:0:0:30 to 1:0:0:60", 0, "" },
        { "set v time format smpte 30 drop", 0, "" },
        { "status v time format", 0, "smpte 30 drop" },
        { "set v time format smpte 25", 0, "" },
        { "status v length", 0, "00:00:01:00" },
        { "set v time format bytes", 0, "" },
        { "status v length", 0, "16000" },
        { "set v time format samples", 0, "" },
        { "status v length", 0, "8000" },
        { "set v time format hms", 0, "" },
        { "status v length", 0, "00:00:01" },
        // Frames need a video; the format stays as it was.
        { "set v time format frames", MCIERR_BAD_TIME_FORMAT, "" },
        { "set v time format fortnights", MCIERR_BAD_TIME_FORMAT, "" },
        { "set v time format smpte", MCIERR_BAD_TIME_FORMAT, "" },
        { "set v time format ms sideways", MCIERR_UNRECOGNIZED_KEYWORD, "" },
        { "status v time format", 0, "hms" },
    };
    for (const auto& step : steps) {
        EXPECT_EQ(Send(QString::fromLatin1(step.command)), step.code) << step.command;
        EXPECT_EQ(response, QString::fromLatin1(step.response)) << step.command;
        // Play answers nothing, so its start is read from the fake: frame 30 is 30 * 1000 / 75 =
        // 400 ms.
        if (QByteArray(step.command).startsWith("play")) {
            EXPECT_EQ(device->Position(), 400) << "30 of 75 frames a second";
        }
    }
}

TEST_F(MCIStrings, AnEmptyFileCannotBePlayed)
{
    const QString empty = dir.write(QStringLiteral("empty.wav"), QByteArray());
    // The file exists but holds no bytes, so the code is the one for an invalid file, not a
    // missing one. The failed open must leave neither an alias nor a device.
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
    // Pause is a switch: the first call pauses, the second plays on.
    player.Pause();
    EXPECT_EQ(player.Mode(), mpPaused);
    player.Pause();
    EXPECT_EQ(player.Mode(), mpPlaying);
    // Finish plays the part of the sound's end. Events are processed before the count is read, so
    // that a notification still in the queue is counted.
    TFakeMediaDevice::Live()[0]->Finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifies, 1);
    EXPECT_EQ(player.NotifyValue(), nvSuccessful);
    EXPECT_EQ(player.EnabledButtons(), btPlay);
    // A waiting play without a notification mark: the next play notifies again.
    player.SetNotify(false);
    // SetNotify(false) holds for one command: this play's end leaves notifies at 1, and the next
    // one's, with no new SetNotify, brings it to 2.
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

TEST(MCITimeFormats, TimesPackAsMCIPacksThemAndComeBackUnchanged)
{
    TMCITimeBase base;
    base.FrameRate = 10;
    base.Samples = { 8000, 2 };
    base.TrackStarts = { 0, 65000, 200000 };
    // Puts the first field in the lowest byte: pack(1, 2, 3) is 1 + 2 * 256 + 3 * 65536 = 197121.
    // The parameters are unsigned, so shifting the fourth field by 24 cannot overflow a signed
    // int.
    auto pack = [](quint32 b0, quint32 b1, quint32 b2, quint32 b3 = 0) { return b0 | b1 << 8 | b2 << 16 | b3 << 24; };
    // 62200 ms is 1 min 2 s and 0.2 * 75 = 15 frames. 126400 ms lies 61400 ms after the second
    // track's start at 65000, hence 2, 1, 1 and 0.4 * 75 = 30. 1250 ms at 10 frames a second is
    // 12.5 and keeps 12. In drop-frame, 60060 ms is 1800 frames at 30000 / 1001 a second, labelled
    // 1 min frame 2.
    const struct {
        qint64 ms;
        TMPTimeFormats format;
        quint32 packed;
    } cases[] = {
        { 1234, tfMilliseconds, 1234 },
        { 3723000, tfHMS, pack(1, 2, 3) },
        { 62200, tfMSF, pack(1, 2, 15) },
        { 0, tfTMSF, pack(1, 0, 0, 0) },
        // 61.4 seconds into the second track.
        { 126400, tfTMSF, pack(2, 1, 1, 30) },
        { 200000, tfTMSF, pack(3, 0, 0, 0) },
        { 1250, tfFrames, 12 },
        { 3723480, tfSMPTE25, pack(1, 2, 3, 12) },
        { 1000, tfSMPTE24, pack(0, 0, 1, 0) },
        { 3723500, tfSMPTE30, pack(1, 2, 3, 15) },
        // Drop-frame labels skip frames 0 and 1 of each minute but every tenth.
        { 60060, tfSMPTE30Drop, pack(0, 1, 0, 2) },
        { 600600, tfSMPTE30Drop, pack(0, 10, 0, 18) },
        { 1000, tfBytes, 16000 },
        { 250, tfSamples, 2000 },
    };
    for (const auto& c : cases) {
        const quint32 packed = MCITimeFromMs(c.ms, c.format, base);
        EXPECT_EQ(packed, c.packed) << c.ms << " in " << int(c.format);
        // Packing drops what is below one unit, so the way back may give an earlier time but not a
        // later one: 1250 ms becomes 12 frames, which start at 1200 ms.
        const qint64 back = MCITimeToMs(packed, c.format, base);
        EXPECT_GE(back, 0) << int(c.format);
        EXPECT_LE(back, c.ms) << int(c.format);
        EXPECT_EQ(MCITimeFromMs(back, c.format, base), packed) << int(c.format);
    }
    // Every count of a format comes back as itself.
    for (const TMPTimeFormats format : { tfFrames, tfSamples, tfSMPTE30Drop, tfMSF })
        for (qint64 ms = 0; ms < 130000; ms += 997) {
            // The time given for a count must not fall short of it. MSF frame 1 starts at 13.33
            // ms; returned as 13 ms and packed in whole frames, it would be 13 * 75 / 1000 =
            // 0.975, thus frame 0. Steps of 997 ms land at changing places within a unit, and the
            // range crosses minutes where drop-frame labels jump.
            const quint32 packed = MCITimeFromMs(ms, format, base);
            EXPECT_EQ(MCITimeFromMs(MCITimeToMs(packed, format, base), format, base), packed) << ms;
        }
    // Fields just outside their range: second 60, MSF frame 75, track 0, track 4 of three, frame
    // 25 of 25. The drop-frame row names 1 min frame 0, a label that is skipped.
    const struct {
        quint32 packed;
        TMPTimeFormats format;
    } invalid[] = {
        { pack(0, 0, 60), tfHMS },
        { pack(0, 0, 75), tfMSF },
        { pack(0, 0, 0, 0), tfTMSF },
        { pack(4, 0, 0, 0), tfTMSF },
        { pack(0, 1, 0, 0), tfSMPTE30Drop },
        { pack(0, 0, 0, 25), tfSMPTE25 },
    };
    for (const auto& c : invalid)
        EXPECT_EQ(MCITimeToMs(c.packed, c.format, base), -1) << c.packed;
    // A default base gives no frame rate and no sample format, so frames, samples and bytes have
    // nothing to convert by.
    const TMCITimeBase plain;
    EXPECT_EQ(MCITimeToMs(5, tfFrames, plain), -1);
    EXPECT_EQ(MCITimeToMs(5, tfBytes, plain), -1);
    EXPECT_FALSE(MCIFormatFits(tfFrames, plain));
    EXPECT_FALSE(MCIFormatFits(tfSamples, plain));
    EXPECT_TRUE(MCIFormatFits(tfTMSF, plain));
    // Huge times are held at what 32 bits count.
    EXPECT_EQ(MCITimeFromMs(qint64(1) << 40, tfBytes, base), 0xFFFFFFFFu);
}

TEST(MediaPlayerControl, NextAndPreviousGoByTracksInTMSFAndToTheEndsOtherwise)
{
    testsupport::TFakeMediaDevices fakes;
    testsupport::TempDir dir;
    TMediaPlayer player;
    player.FileName = dir.write(QStringLiteral("disc.wav"), testsupport::WavBytes(50));
    player.Open();
    auto* device = TFakeMediaDevice::Live()[0];
    // Length and tracks change after Open, so the checks below hold only if the player asks the
    // device for them and does not keep the values from opening.
    device->FLength = 300000;
    device->FTracks = { 0, 120000, 240000 };
    player.SetTimeFormat(tfTMSF);
    ASSERT_EQ(player.Error(), 0);
    EXPECT_EQ(player.Tracks(), 3);
    // These are packed times with the first field in the low byte. Track 2 runs from 120000 to
    // 240000 ms, two minutes in MSF, hence 2. The position of track 3 is in TMSF and gives 3,
    // where MSF would give 4.
    EXPECT_EQ(player.Start(), 1) << "track 1 at 0:00:00";
    EXPECT_EQ(player.Length(), 5) << "five minutes in MSF";
    EXPECT_EQ(player.GetTrackLength(2), 2);
    EXPECT_EQ(player.GetTrackPosition(3), 3);
    player.Next();
    EXPECT_EQ(device->Position(), 120000);
    EXPECT_EQ(player.Position(), 2);
    player.Next();
    player.Next();
    EXPECT_EQ(device->Position(), 240000) << "the last track stays the last";
    // Puts the device 10 seconds into track 3 without a command, so the first Previous returns to
    // that track's start and the second reaches track 2.
    device->FPosition = 250000;
    player.Previous();
    EXPECT_EQ(device->Position(), 240000);
    player.Previous();
    EXPECT_EQ(device->Position(), 120000) << "at a track's start it goes one back";
    EXPECT_EQ(device->Plays, 0);
    // While playing it plays on from the track.
    player.Play();
    player.Next();
    // One play comes from Play and one from Next, which starts the device again at the new track.
    EXPECT_EQ(device->Plays, 2);
    EXPECT_EQ(device->Position(), 240000);
    EXPECT_EQ(player.Mode(), mpPlaying);

    player.SetTimeFormat(tfMilliseconds);
    player.Next();
    EXPECT_EQ(device->Position(), 300000);
    player.Previous();
    EXPECT_EQ(device->Position(), 0);
    // A device without a door does not eject, and frames need a video.
    player.Eject();
    EXPECT_EQ(device->Ejects, 0);
    EXPECT_FALSE(player.Capabilities() & mpCanEject);
    player.SetTimeFormat(tfFrames);
    EXPECT_EQ(player.Error(), MCIERR_BAD_TIME_FORMAT);
    EXPECT_EQ(player.TimeFormat(), tfMilliseconds);
    player.Close();
    // On a closed player Next reports through Error and does not throw, while TimeFormat throws.
    player.Next();
    EXPECT_EQ(player.Error(), MCIERR_INVALID_DEVICE_ID);
    EXPECT_THROW(player.TimeFormat(), EMCIDeviceError);
}

TEST(MediaPlayerControl, EjectsThroughADoorAndADiscDriveCannotBeLoadedHere)
{
    testsupport::TFakeMediaDevices fakes;
    // Set after the fakes, so that Open gets a device that has its door from the start. The
    // unique_ptr passes ownership to the factory's caller.
    MediaDeviceFactory = [] {
        auto device = std::make_unique<TFakeMediaDevice>();
        device->FDoor = true;
        return device;
    };
    testsupport::TempDir dir;
    TMediaPlayer player;
    player.FileName = dir.write(QStringLiteral("a.wav"), testsupport::WavBytes(50));
    player.Open();
    EXPECT_TRUE(player.Capabilities() & mpCanEject);
    player.Eject();
    EXPECT_EQ(TFakeMediaDevice::Live()[0]->Ejects, 1);

    // The first player's device is still open, so the final check compares with this count and not
    // with zero.
    const int before = LiveMediaDevices();
    for (const TMPDeviceTypes type : { dtCDAudio, dtVideodisc }) {
        TMediaPlayer disc;
        disc.DeviceType = type;
        // Caught by hand, not with EXPECT_THROW, because the exception's text is compared too.
        try {
            disc.Open();
            ADD_FAILURE() << "opened a disc drive";
        } catch (const EMCIDeviceError& e) {
            EXPECT_EQ(e.Text(), MCIErrorText(MCIERR_CANNOT_LOAD_DRIVER));
        }
        EXPECT_EQ(disc.Error(), MCIERR_CANNOT_LOAD_DRIVER);
        EXPECT_FALSE(disc.IsOpen());
    }
    EXPECT_EQ(LiveMediaDevices(), before);
}
