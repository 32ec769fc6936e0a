/*
 * Turns files into encoded text with FileToMimeStream and checks the three variables it fills,
 * which are named after the file: content, creator and length. The data can come from a file
 * beside the publication's executable, from a path held in a variable, from an entry in the open
 * library, or in a test run from the file map. Each test supplies one such source, runs the
 * command, and decodes the content variable to compare it with the original bytes. The executable
 * name, library and run mode are global, so they are put back after use.
 */
#include "ScriptTestRun.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "script/FileHelpers.h"
#include "script/MimeStreams.h"
#include "library/PubRecords.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QFile>

using scripttest::ScriptTest;

namespace {

class MimeCommandsTest : public ScriptTest {
protected:
    testsupport::TempDir dir;

    void SetUp() override
    {
        ScriptTest::SetUp();
        // Bare names lie beside the publication's executable.
        PubExeNameHook = [this] { return dir.file(QStringLiteral("pub")); };
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture and its temporary folder, so it must be gone
        // before the fixture is destroyed.
        PubExeNameHook = nullptr;
        ScriptTest::TearDown();
    }
    QString RunIn(const QString& Script) { return Run(QString(Script).replace(QStringLiteral("{}"), dir.path())); }
};

TEST_F(MimeCommandsTest, FilesBecomeStreamsOfThreeVariables)
{
    // Length counts the encoded characters, not the bytes. Base64 makes four characters of each
    // started group of three bytes, so 3 bytes give 4 and 1000 bytes give 334 * 4 = 1336.
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Length;
    } cases[] = {
        { "three.bin", QByteArray("\x00\xFF\x10", 3), "4" },
        { "empty.bin", QByteArray(), "0" },
        { "pic.jpg", QByteArray(1000, '\x7F'), "1336" },
    };
    for (const auto& c : cases) {
        dir.write(QLatin1String(c.Name), c.Bytes);
        const QString name = QLatin1String(c.Name);
        // A leftover error must not show up in the result of a successful run.
        SetVariable(QStringLiteral("LastError"), QStringLiteral("stale"));
        // A plain data-file name is cut to its name and read beside the executable.
        EXPECT_EQ(Run(QStringLiteral(R"(FileToMimeStream "C:\somewhere\%1" "ok")").arg(name)), QString()) << c.Name;
        EXPECT_EQ(Var("ok"), QStringLiteral("1")) << c.Name;
        EXPECT_EQ(MimeStreamDecode(GetVariable(name + QStringLiteral(".MimeStreamContent"))), c.Bytes) << c.Name;
        EXPECT_EQ(GetVariable(name + QStringLiteral(".MimeStreamCreator")), QStringLiteral("KavorinWin")) << c.Name;
        EXPECT_EQ(GetVariable(name + QStringLiteral(".MimeStreamLength")), QLatin1String(c.Length)) << c.Name;
    }
    // A folder given through a variable is kept.
    dir.write(QStringLiteral("sub/deep.bin"), "abc");
    SetVariable(QStringLiteral("folder"), dir.file(QStringLiteral("sub/")));
    Run(QStringLiteral(R"(FileToMimeStream "[folder]deep.bin" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(Var("deep.bin.MimeStreamContent"), QStringLiteral("YWJj"));
}

TEST_F(MimeCommandsTest, MissingFilesLeaveTheStreamAlone)
{
    // Plants a stream from an earlier read. A failed read reports the error and sets the flag to
    // 0, but neither replaces this content nor creates a length.
    SetVariable(QStringLiteral("gone.bin.MimeStreamContent"), QStringLiteral("QUJD"));
    SetVariable(QStringLiteral("folder"), dir.path() + u'/');
    EXPECT_EQ(Run(QStringLiteral(R"(FileToMimeStream "[folder]gone.bin" "ok")")), LoadNumberedText(204));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_EQ(Var("gone.bin.MimeStreamContent"), QStringLiteral("QUJD"));
    EXPECT_EQ(Var("gone.bin.MimeStreamLength"), QString());

    // A folder is no file.
    QDir().mkpath(dir.file(QStringLiteral("adir")));
    EXPECT_EQ(Run(QStringLiteral(R"(FileToMimeStream "[folder]adir" "ok")")), LoadNumberedText(204));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
}

TEST_F(MimeCommandsTest, WrappedContentDecodesToTheSameBytes)
{
    // Since 7 and 256 have no common factor, the 300 steps run through every byte value at least
    // once.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    const QString plain = MimeStreamEncode(bytes);
    QString wrapped;
    for (qsizetype i = 0; i < plain.size(); i += 76)
        wrapped += plain.mid(i, 76) + QStringLiteral("\r\n");
    // The encoder writes one unbroken line, so the breaks after every 76 characters come from the
    // loop above, and the decoder has to skip them.
    EXPECT_FALSE(plain.contains(u'\n'));
    EXPECT_EQ(MimeStreamDecode(wrapped), bytes);
}

TEST_F(MimeCommandsTest, LibraryEntriesBecomeStreams)
{
    testsupport::UserFolders folders;
    testsupport::PublicationBuilder builder;
    // The entry name has three backslashes after the colon, doubled here by C++ escaping but
    // written plainly in the raw script strings. The variables use only the part after the last
    // one, logo.png.
    builder.add(QStringLiteral("embedded:\\\\\\logo.png"), QByteArray("\x89PNG data", 9), ftData, true);
    // Nothing below makes sense without an open library, so a failure here ends the test at once.
    ASSERT_EQ(OpenLibrary(builder.writeTo(dir.file(QStringLiteral("pub")))), 0) << LibraryErrorText().toStdString();
    Run(QStringLiteral(R"(SetVar "name" "embedded:\\\logo.png")" "\n" R"(FileToMimeStream "[name]" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("1"));
    EXPECT_EQ(MimeStreamDecode(Var("logo.png.MimeStreamContent")), QByteArray("\x89PNG data", 9));
    // A name that the library does not hold gives the same error as a missing file on disk.
    Run(QStringLiteral(R"(SetVar "name" "embedded:\\\none.png")" "\n" R"(FileToMimeStream "[name]" "ok")"));
    EXPECT_EQ(Var("ok"), QStringLiteral("0"));
    EXPECT_EQ(Var("LastError"), LoadNumberedText(204));
    // Closed again because the library stays open beyond a single run and would otherwise still be
    // there for other tests.
    CloseLibrary(false);
}

TEST_F(MimeCommandsTest, TestRunsReadEmbeddedNamesFromTheFileMap)
{
    dir.write(QStringLiteral("design/logo.png"), "from disk");
    // Both globals are saved here and restored straight after the run, ahead of the expectations.
    const quint8 savedMode = RunMode;
    const QStringList savedMap = TestRunFileMap;
    RunMode = 2;
    // An entry has the form name=path, and its name carries no "embedded:" prefix, although the
    // script asks for the file with it.
    TestRunFileMap = { QStringLiteral("logo.png=") + dir.file(QStringLiteral("design/logo.png")) };
    Run(QStringLiteral(R"(SetVar "name" "embedded:\\\logo.png")" "\n" R"(FileToMimeStream "[name]" "ok")"));
    RunMode = savedMode;
    TestRunFileMap = savedMap;
    EXPECT_EQ(Var("ok"), QStringLiteral("1")) << Var("LastError").toStdString();
    EXPECT_EQ(MimeStreamDecode(Var("logo.png.MimeStreamContent")), QByteArray("from disk"));
}

} // namespace
