// Every command family finds a library entry under the same "embedded:\\\" name.

#include "ScriptTestRun.h"

#include "library/RT_Lib.h"
#include "script/MimeStreams.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QFile>

using scripttest::ScriptTest;

namespace {

class EmbeddedNamesTest : public ScriptTest {
protected:
    void TearDown() override
    {
        // The open publication lies in dir, which is removed only when the fixture is destroyed,
        // after this has run.
        CloseLibrary(false);
        ScriptTest::TearDown();
    }

    // Sets d before the run, with a closing slash, so that scripts can write [d]name for a file in
    // the temporary folder.
    QString RunIn(const QString& Script)
    {
        SetVariable(QStringLiteral("d"), dir.path() + u'/');
        return Run(Script);
    }

    static QByteArray ReadFile(const QString& Path)
    {
        QFile file(Path);
        // The marker keeps a file that cannot be opened apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    testsupport::UserFolders folders;
    testsupport::TempDir dir;
};

TEST_F(EmbeddedNamesTest, ArchivesAndStreamsAreFoundLikeEveryOtherFile)
{
    // The archive is made by a script command and then packed into the library, so nothing below
    // means much unless this step succeeded.
    RunIn(QStringLiteral(R"(ZipString "[d]lib.zip" "inside.txt" "from the library" "9" "" "" "ok")"));
    ASSERT_EQ(Var("ok"), QStringLiteral("1"));
    testsupport::PublicationBuilder builder;
    builder.add(QStringLiteral("embedded:\\\\\\lib.zip"), ReadFile(dir.file(QStringLiteral("lib.zip"))));
    // The length is 9: the byte 0x89 and the eight characters after it.
    builder.add(QStringLiteral("embedded:\\\\\\logo.png"), QByteArray("\x89PNG data", 9));
    ASSERT_EQ(OpenLibrary(builder.writeTo(dir.file(QStringLiteral("pub")))), 0) << LibraryErrorText().toStdString();

    // The lines form one script, and an empty result is expected from the run. LIB.zip is written
    // in capitals in one of them to show that letter case does not matter for an entry.
    EXPECT_EQ(RunIn(QStringLiteral(R"(FileExists "[Embedded]lib.zip" "exists")" "\n"
                                   R"(FileExists "[Embedded]logo.png" "logo")" "\n"
                                   R"(ExtractFile "[Embedded]lib.zip" "[d]copy.zip")" "\n"
                                   R"(UnZipToString "[Embedded]lib.zip" "inside.txt" "" "text")" "\n"
                                   R"(UnZipToFiles "[Embedded]LIB.zip" "[d]out" "" "" "" "files")" "\n"
                                   R"(ZipFileList "[Embedded]lib.zip" "" "" "" "list" "count")" "\n"
                                   R"(FileToMimeStream "[Embedded]logo.png" "stream")")),
        QString());
    EXPECT_EQ(Var("exists"), QStringLiteral("True"));
    EXPECT_EQ(Var("logo"), QStringLiteral("True"));
    // The copy on disk is the very file the entry was built from, so the extracted bytes must
    // equal it.
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("copy.zip"))), ReadFile(dir.file(QStringLiteral("lib.zip"))));
    EXPECT_EQ(Var("text"), QStringLiteral("from the library"));
    EXPECT_EQ(Var("files"), QStringLiteral("1"));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/inside.txt"))), QByteArray("from the library"));
    EXPECT_EQ(Var("count"), QStringLiteral("1"));
    EXPECT_EQ(Var("stream"), QStringLiteral("1"));
    // The variable's name begins with the file's name without the embedded prefix. Decoding its
    // content must give back the nine bytes, including the one outside ASCII.
    EXPECT_EQ(MimeStreamDecode(Var("logo.png.MimeStreamContent")), QByteArray("\x89PNG data", 9));
}

} // namespace
