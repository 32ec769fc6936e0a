// Start modes: the screen-saver switches, the command-line switches, the first page, the
// generic player, and how the player binary starts under each name.

#include "platform/XDesktop.h"
#include "shell/RT_SS.h"

#include "tests/shell/PlayerSession.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace shelltest;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

// Turns plain literals into a QStringList so that the case tables stay readable. An empty literal
// is kept as an entry, which the page lists below rely on to fill index 0.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// The start state lives in globals that outlast a test, so each test that changes them puts them
// back to zero for the next one.
void ResetStartState()
{
    ScreenSaverMode = 0;
    ScreenSaverParentWindow = 0;
    SavedForegroundWindow = 0;
}

// Main is page 1 and Config page 2, so the page number in the player's output tells a
// configuration start from an ordinary one.
const QByteArray ConfigPublication = "TITLE=Saver\nNEWPAGE=Main\nNEWPAGE=Config\n";

} // namespace

TEST(RT_SS, ScreenSaverSwitches)
{
    struct Case {
        QStringList params;
        quint8 mode;
        quint64 parent;
    };
    // The character after the first one picks the mode in either case, whatever the first one is:
    // "xP" counts as p. Nothing after the slash gives 1, and an unlisted letter such as x gives 3,
    // like s. The parent comes only from a separate second parameter, so "/p:99" leaves 0. "0x1F"
    // is read as hexadecimal, 16 + 15 = 31. Text, a negative number and 4294967296 (2 to the power
    // 32, one more than 32 bits hold) give 0 while the mode stays 4.
    const Case cases[] = {
        { {}, 1, 0 },
        { L({ "/" }), 1, 0 },
        { L({ "/s" }), 3, 0 },
        { L({ "-S" }), 3, 0 },
        { L({ "/x" }), 3, 0 },
        { L({ "/c" }), 2, 0 },
        { L({ "/c:1234" }), 2, 0 },
        { L({ "/a", "123" }), 5, 123 },
        { L({ "/p", "456" }), 4, 456 },
        { L({ "xP", "0x1F" }), 4, 31 },
        { L({ "/p:99" }), 4, 0 },
        { L({ "/p", "abc" }), 4, 0 },
        { L({ "/p", "-5" }), 4, 0 },
        { L({ "/p", "4294967296" }), 4, 0 },
    };
    for (const Case& c : cases) {
        // Without this, the 31 from the "0x1F" case could still be standing when "/p:99" expects
        // 0.
        ResetStartState();
        ParseScreenSaverSwitches(c.params);
        EXPECT_EQ(ScreenSaverMode, c.mode) << c.params.join(u' ').toStdString();
        EXPECT_EQ(ScreenSaverParentWindow, c.parent) << c.params.join(u' ').toStdString();
        // The configuration and the run keep the window that had the focus (none without X).
        EXPECT_EQ(SavedForegroundWindow, c.mode == 2 || c.mode == 3 ? XDesktop::ActiveWindow() : 0u);
    }
    ResetStartState();
}

TEST(RT_SS, OnlyScrNamesAreScreenSavers)
{
    // Each case is given "/s", so mode 3 shows that the switches were parsed and 0 that the name
    // kept them from being looked at. Only the last extension counts, in any case: "scr" without a
    // dot and "pub.scr.bak" both fail.
    const struct {
        const char* exe;
        quint8 mode;
    } cases[] = { { "/p/pub.SCR", 3 }, { "/p/pub.Scr", 3 }, { "/p/pub.exe", 0 }, { "/p/scr", 0 }, { "/p/pub.scr.bak", 0 } };
    for (const auto& c : cases) {
        ResetStartState();
        DetectScreenSaverRun(QString::fromUtf8(c.exe), L({ "/s" }));
        EXPECT_EQ(ScreenSaverMode, c.mode) << c.exe;
    }
    ResetStartState();
}

TEST(RT_SS, FindCommandLineSwitch)
{
    // The switch lands at index 255, as the 256th parameter, where the search is expected not to
    // reach it.
    QStringList many;
    for (int i = 0; i < 255; ++i)
        many << QStringLiteral("x");
    many << QStringLiteral("/b");
    // Values come back in upper case. A later switch replaces an earlier value ("-kA", "/Kb" gives
    // B), but a later one without a value does not erase it ("-kA", "-k" gives A). Exactly one
    // leading dash or slash is needed, so "k", "xk" and "--k" are not switches.
    const struct {
        QStringList params;
        char letter;
        bool found;
        const char* value;
    } cases[] = {
        { L({ "-kIntro", "/b" }), 'K', true, "INTRO" },
        { L({ "-kIntro", "/b" }), 'B', true, "" },
        { L({ "-k" }), 'K', true, "" },
        { L({ "-kA", "/Kb" }), 'K', true, "B" },
        { L({ "-kA", "-k" }), 'K', true, "A" },
        { L({ "k", "xk", "--k" }), 'K', false, "" },
        { many, 'B', false, "" },
    };
    for (const auto& c : cases) {
        // A leftover value proves that the search empties the result itself when it finds nothing.
        QString value = QStringLiteral("stale");
        EXPECT_EQ(FindCommandLineSwitch(c.params, QChar(c.letter), value), c.found) << c.params.join(u' ').toStdString();
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.params.join(u' ').toStdString();
    }
}

TEST(RT_SS, FirstPage)
{
    // Pages count from 1, so index 0 holds an empty name: Intro is 1, Config 2 and End 3.
    const QStringList pages = L({ "", "Intro", "Config", "End" });
    const QStringList noConfig = L({ "", "Intro", "End" });
    // In modes 0 and 3 a page named by -k wins over the start page, in any case. An unknown name
    // leads to page 1, not to the start page 2, while a bare -k keeps the start page 3. Modes 1
    // and 2 go to Config even against -kend, and to page 1 when there is no Config.
    const struct {
        quint8 mode;
        QStringList pages;
        QStringList params;
        int startPage;
        int expected;
    } cases[] = {
        { 0, pages, {}, 1, 1 },
        { 0, pages, {}, 3, 3 },
        { 0, pages, L({ "-kend" }), 1, 3 },
        { 0, pages, L({ "-kNoSuch" }), 2, 1 },
        { 0, pages, L({ "-k" }), 3, 3 },
        { 3, pages, L({ "-kend" }), 1, 3 },
        { 1, pages, L({ "-kend" }), 1, 2 },
        { 2, pages, {}, 3, 2 },
        { 2, noConfig, {}, 2, 1 },
    };
    for (const auto& c : cases) {
        ScreenSaverMode = c.mode;
        EXPECT_EQ(ChooseFirstPage(c.pages, c.params, c.startPage), c.expected)
            << int(c.mode) << " " << c.params.join(u' ').toStdString();
    }
    ResetStartState();
}

TEST(RT_SS, GenericPlayer)
{
    for (const char* name : { "ZORave", "/x/zorave.EXE", "ZORave.exe" })
        EXPECT_TRUE(IsGenericPlayerName(QString::fromUtf8(name))) << name;
    // A longer name, another extension, a prefix or a mere folder of that name must not match.
    for (const char* name : { "ZORave2", "/x/ZORave.scr", "xZORave", "/ZORave/KavorinWin" })
        EXPECT_FALSE(IsGenericPlayerName(QString::fromUtf8(name))) << name;

    TempDir dir;
    const QString pub = dir.write(QStringLiteral("pub"), "x");
    const QString missing = dir.file(QStringLiteral("missing"));
    // "/R" counts only as the first parameter and only with a slash, in either case. The path
    // after it must be an existing file, not a folder; further parameters are ignored.
    const struct {
        QStringList params;
        QString expected;
    } cases[] = {
        { { QStringLiteral("/R"), pub }, pub },
        { { QStringLiteral("/r"), pub, QStringLiteral("more") }, pub },
        { { QStringLiteral("/R") }, QString() },
        { { QStringLiteral("/R"), missing }, QString() },
        { { QStringLiteral("/R"), dir.path() }, QString() },
        { { QStringLiteral("-R"), pub }, QString() },
        { { pub, QStringLiteral("/R") }, QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GenericPlayerPublication(c.params), c.expected) << c.params.join(u' ').toStdString();
}

TEST(Entry, ScrCopyWithoutParametersStartsOnConfig)
{
    UserFolders folders;
    TempDir dir;
    const QString saver = WritePublication(dir, QStringLiteral("Saver.SCR"), ConfigPublication);
    PlayerSession player(saver, {}, TraceEnvironment(folders));
    // Waiting for this output first makes sure the window was reached before the player is ended.
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto result = player.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("page=2:Config mode=1")) << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}

TEST(Entry, ScreenSaverServicesEndWithoutMainWindow)
{
    UserFolders folders;
    TempDir dir;
    const QString saver = WritePublication(dir, QStringLiteral("saver.scr"), ConfigPublication);
    for (const QStringList& params : { L({ "/p", "12345" }), L({ "/a", "12345" }) }) {
        // These runs must end by themselves, so nothing terminates them here; the bound keeps a
        // hanging player from blocking the test.
        const auto result = testsupport::runPlayer(params, TraceEnvironment(folders), testsupport::HangBoundMs, saver);
        EXPECT_EQ(result.exitCode, 0) << params.join(u' ').toStdString();
        EXPECT_TRUE(result.standardOutput.contains("parent=12345")) << result.standardOutput.constData();
        EXPECT_FALSE(result.standardOutput.contains("shown")) << result.standardOutput.constData();
    }
}

TEST(Entry, PreviewWithoutHandleOpensNormally)
{
    UserFolders folders;
    TempDir dir;
    const QString saver = WritePublication(dir, QStringLiteral("saver.scr"), ConfigPublication);
    // "window" is not a number, so the parent stays 0 while the mode is still 4, and the player
    // opens on page 1 instead of ending early.
    PlayerSession player(saver, L({ "/p", "window" }), TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto result = player.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("title=Saver")) << result.standardOutput.constData();
    EXPECT_TRUE(result.standardOutput.contains("page=1:Main mode=4")) << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}

TEST(Entry, GenericPlayerWithoutPublication)
{
    UserFolders folders;
    TempDir dir;
    const QString zorave = QFileInfo(testsupport::playerPath()).absolutePath() + QStringLiteral("/ZORave");
    // No parameters and a path that does not exist must end the same way: with the message and a
    // failing exit code, but without a crash.
    for (const QStringList& params : { QStringList(), L({ "/R", "/no/such/file" }) }) {
        const auto result = testsupport::runPlayer(params, TraceEnvironment(folders), testsupport::HangBoundMs, zorave);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.crashed);
        EXPECT_TRUE(result.standardError.contains(
            "KavorinWin Runtime Player: This is not an application! Try another exe file."))
            << result.standardError.constData();
        EXPECT_FALSE(result.standardOutput.contains("shown"));
    }
}

TEST(Entry, GenericPlayerOpensThePublicationAfterR)
{
    UserFolders folders;
    TempDir dir;
    // The odd extension shows that the publication is opened because of the switch, not because of
    // its file name.
    const QString pub = WritePublication(dir, QStringLiteral("other.bin"), "TITLE=Played\nNEWPAGE=One\n");
    // Any spelling of the generic player's name will do.
    const QString zorave = dir.file(QStringLiteral("zorave.EXE"));
    // The player goes by the name it is started under, so a copy of the binary is needed to try
    // another spelling.
    ASSERT_TRUE(QFile::copy(testsupport::playerPath(), zorave));
    // The copy has to be executable by its owner, or the session could not start it.
    QFile::setPermissions(zorave, QFile::permissions(zorave) | QFileDevice::ExeOwner);

    PlayerSession player(zorave, { QStringLiteral("/r"), pub }, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto result = player.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("title=Played")) << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}
