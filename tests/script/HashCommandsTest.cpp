/*
 * Runs the hashing and GUID actions as one-line scripts and compares the variable they fill with
 * known digests or with the expected form. Text, files and named memory streams are hashed, and
 * the same three bytes must give the same digest from each source. The failure cases first put a
 * value into the result variable, which shows whether an action overwrites it or leaves it alone.
 */
#include "ScriptTestRun.h"

#include "script/HashCommands.h"
#include "script/MimeStreams.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

using scripttest::ScriptTest;

namespace {

class HashCommandsTest : public ScriptTest {};

// The digest of the bytes "abc", shared by the string, file and stream cases.
const QString Md5Abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");

TEST_F(HashCommandsTest, HashStringKnownAnswers)
{
    const struct {
        const char* Script;
        QString Expected;
    } cases[] = {
        { R"~(HashString "MD5" "abc" "h")~", Md5Abc },
        { R"~(HashString "MD5" "" "h")~", QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") },
        { R"~(HashString "SHA256" "abc" "h")~",
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") },
        { R"~(HashString "SHA256" "" "h")~",
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") },
        { R"~(HashString "SHA512" "abc" "h")~",
            QStringLiteral("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                           "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f") },
        // ANSI bytes: "é" is the one byte E9 there; "Ω" has no form and hashes as "?".
        { R"~(HashString "MD5" "é" "h")~", QStringLiteral("3406877694691ddd1dfb0aca54681407") },
        { R"~(HashString "MD5" "Ω" "h")~", QStringLiteral("d1457b72c3fb323a2671125aef3eab5d") },
        // Names are compared exactly; others give the empty digest.
        { R"~(HashString "sha256" "abc" "h")~", QString() },
        { R"~(HashString "SHA1" "abc" "h")~", QString() },
    };
    for (const auto& c : cases) {
        ResetVariables();
        // The old value tells an empty digest that was written from a variable that was not
        // touched: "SHA1" must turn "stale" into an empty text.
        SetVariable(QStringLiteral("h"), QStringLiteral("stale"));
        EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Var("h"), c.Expected) << c.Script;
    }
}

// The ANSI page is the reader's: Russian text hashes as its 1251 bytes under a Russian locale.
TEST_F(HashCommandsTest, HashStringTakesTheAnsiPageOfTheLocale)
{
    // Must stay in scope while the script runs, since the page is taken from the locale in force
    // when the text is hashed.
    testsupport::ScopedLocale russian("ru_RU.UTF-8");
    EXPECT_EQ(Run(QStringLiteral(u"HashString \"MD5\" \"\u041F\u0440\u0438\u0432\u0435\u0442\" \"h\"")), QString());
    EXPECT_EQ(Var("h"), QStringLiteral("43a3f987a7af93811b7682e43ed0752a"));
}

TEST_F(HashCommandsTest, HashFileOfAFile)
{
    testsupport::TempDir dir;
    SetVariable(QStringLiteral("file"), dir.write(QStringLiteral("abc.bin"), "abc"));
    // The variable "big" is both the source and the target of the second action: it holds the path
    // first and the digest afterwards, so the path has to be read before the result is stored.
    SetVariable(QStringLiteral("big"), dir.write(QStringLiteral("big.bin"), QByteArray(65536, 'a')));
    SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
    EXPECT_EQ(Run(R"~(HashFile "MD5" "[file]" "h"
HashFile "SHA256" "[big]" "big")~"), QStringLiteral("old")); // success leaves LastError alone
    EXPECT_EQ(Var("h"), Md5Abc);
    EXPECT_EQ(Var("big"), QStringLiteral("bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a"));

    SetVariable(QStringLiteral("missing"), dir.file(QStringLiteral("none.bin")));
    const QString error = Run(R"~(HashFile "MD5" "[missing]" "h")~");
    EXPECT_EQ(error, QStringLiteral("Cannot open file \"%1\". File not found!").arg(dir.file(QStringLiteral("none.bin"))));
    // Still the digest of the earlier run: a file that cannot be opened leaves the result variable
    // alone, unlike an unknown hash name, which empties it.
    EXPECT_EQ(Var("h"), Md5Abc);
}

TEST_F(HashCommandsTest, HashFileOfAMimeStream)
{
    WriteMimeStream(QStringLiteral("data"), "abc");
    // In a raw string the three backslashes reach the script as three.
    Run(R"~(HashFile "MD5" "MimeStream:\\\data" "h")~");
    EXPECT_EQ(Var("h"), Md5Abc);

    SetVariable(QStringLiteral("h"), QStringLiteral("kept"));
    // The prefix is found in lower case as well, so the error is about the stream and not about a
    // file of that name.
    EXPECT_EQ(Run(R"~(HashFile "MD5" "mimestream:\\\nothing" "h")~"),
        QStringLiteral("MimeStreamContent of nothing does not exits!"));
    EXPECT_EQ(Var("h"), QStringLiteral("kept"));
}

TEST_F(HashCommandsTest, GuidsAreNewAndInRegistryForm)
{
    Run(QStringLiteral("GUID \"a\"\nGUID \"b\""));
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(form.match(Var("a")).hasMatch()) << Var("a").toStdString();
    EXPECT_TRUE(form.match(Var("b")).hasMatch()) << Var("b").toStdString();
    // 32 digits, 4 hyphens and 2 braces. The pattern's "$" would also accept a line feed at the
    // end, which this length rules out.
    EXPECT_EQ(Var("a").size(), 38);
    EXPECT_NE(Var("a"), Var("b"));
}

} // namespace
