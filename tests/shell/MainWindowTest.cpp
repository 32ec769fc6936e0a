// The main window's life in the real player: reading the publication, the first paint, a
// close by SIGTERM, the exit code, and the start errors.

#include "shell/RT_Main.h"

#include "tests/shell/PlayerSession.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestServers.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace shelltest;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

const QByteArray StartError = "Unable to access resource data.\n\n";

} // namespace

TEST(MainWindow, AppExitCodeValue)
{
    const struct {
        const char* text;
        int code;
    } cases[] = { { "7", 7 }, { "", 0 }, { "abc", 0 }, { "-3", -3 }, { "7.5", 0 }, { "7x", 0 }, { "99999999999", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(AppExitCodeValue(QString::fromUtf8(c.text)), c.code) << c.text;
}

TEST(MainWindow, ShowsThePublicationAndClosesOnSigterm)
{
    UserFolders folders;
    TempDir dir;
    // CR LF lines, a last line without line feed, keys in any case with a blank before "=",
    // and an empty title that changes nothing.
    const QString pub = WritePublication(dir, QStringLiteral("pub"),
        "title=Left\r\nTITLE =Kept title\r\nScreenWidth=320\r\nSCREENHEIGHT=200\r\nTITLE=\r\n"
        "NEWPAGE=First\r\nNEWPAGE=Second");
    PlayerSession player(pub, {}, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto result = player.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("shown title=Kept title size=320x200 page=1:First mode=0 bypassprinter=0"))
        << result.standardOutput.constData();
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
}

// A plug-in command that never returns holds the GUI thread, so the window cannot close: the
// termination request still ends the player, a few seconds later and without its close.
TEST(MainWindow, SigtermEndsAPlayerHeldByAPlugInThatNeverReturns)
{
    UserFolders folders;
    TempDir dir;
    QFile module(QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testlegacy_throws.so"));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    const QByteArray plugIn = module.readAll();
    testsupport::PublicationBuilder builder;
    builder.realPlayer().publication("TITLE=Held\nNEWPAGE=First\nSTARTUPACTION=LtHang\n"
                                     "SHUTDOWNACTION=SetVar \"AppExitCode\" \"5\"\n");
    builder.addPlugIn(QStringLiteral("held.so"), plugIn,
        QString::fromLatin1(QCryptographicHash::hash(plugIn, QCryptographicHash::Sha256).toHex()));
    PlayerSession player(builder.writeTo(dir.file(QStringLiteral("held"))), {}, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("hanging"));
    QElapsedTimer clock;
    clock.start();
    const auto result = player.Terminate(60000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 143);
    EXPECT_TRUE(result.standardError.contains("did not answer the termination request")) << result.standardError.constData();
    EXPECT_GE(clock.elapsed(), 4500);
}

TEST(MainWindow, SwitchesChooseThePageAndBypassThePrinterDialog)
{
    UserFolders folders;
    TempDir dir;
    const QString pub = WritePublication(dir, QStringLiteral("pub"), "TITLE=Pages\nNEWPAGE=First\nNEWPAGE=Second\n");
    const struct {
        QStringList params;
        const char* expected;
    } cases[] = {
        { { QStringLiteral("-ksecond"), QStringLiteral("/b") }, "page=2:Second mode=0 bypassprinter=1" },
        { { QStringLiteral("-kNoSuchPage") }, "page=1:First mode=0 bypassprinter=0" },
    };
    for (const auto& c : cases) {
        PlayerSession player(pub, c.params, TraceEnvironment(folders));
        ASSERT_TRUE(player.WaitForOutput("shown"));
        const auto result = player.Terminate();
        EXPECT_TRUE(result.standardOutput.contains(c.expected)) << result.standardOutput.constData();
    }
}

// The start error says what is wrong with the file, not that a disk failed.
TEST(MainWindow, UnreadablePublicationShowsText236AndFails)
{
    UserFolders folders;
    TempDir dir;
    const QString noPub = testsupport::PublicationBuilder().realPlayer().add(QStringLiteral("other.txt"), "x").writeTo(
        dir.file(QStringLiteral("nopub")));
    const QString container = WritePublication(dir, QStringLiteral("container"), "KRPUB2\r\n rest of a container");
    const struct {
        QString program;
        const char* title;
        const char* detail;
    } cases[] = {
        // The player without a library behind it.
        { testsupport::playerPath(), "KavorinWin: ", "This file holds no publication: no library follows its program" },
        { noPub, "nopub: ", "This file's library holds no publication (it has no RUNTIME.PUB)." },
        { container, "container: ", "" },
    };
    for (const auto& c : cases) {
        const auto result = testsupport::runPlayer({}, TraceEnvironment(folders), testsupport::HangBoundMs, c.program);
        EXPECT_EQ(result.exitCode, 1) << c.title;
        EXPECT_TRUE(result.standardError.contains(QByteArray(c.title) + StartError + c.detail))
            << result.standardError.constData();
        EXPECT_FALSE(result.standardError.contains("Disk read error")) << result.standardError.constData();
        EXPECT_FALSE(result.standardOutput.contains("shown"));
    }
}

// On X the start error waits for a press; SIGTERM ends the player there as anywhere else.
TEST(MainWindow, SigtermEndsThePlayerWhileItsStartErrorIsOpen)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    UserFolders folders;
    auto env = TraceEnvironment(folders);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    PlayerSession player(testsupport::playerPath(), {}, env);
    ASSERT_TRUE(player.WaitForOutput("start error"));
    const auto result = player.Terminate();
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.crashed);
}

// The road from the publication text to the exit code: the start-up script sets AppExitCode
// and ends the publication; the shut-down script runs on the way out.
TEST(MainWindow, StartupScriptSetsTheExitCodeAndExits)
{
    UserFolders folders;
    TempDir dir;
    const struct {
        const char* value;
        int code;
    } cases[] = { { "7", 7 }, { "abc", 0 }, { "", 0 } };
    for (const auto& c : cases) {
        const QByteArray text = "TITLE=Scripted\nNEWPAGE=First\n"
                                "STARTUPACTION=SetVar \"AppExitCode\" \"" + QByteArray(c.value) + "\"\xC2\xB6" "Exit \"\" \"\"\n"
                                "SHUTDOWNACTION=SetVar \"ShutdownSeen\" \"[ShutdownSource]\"\n";
        const QString pub = WritePublication(dir, QStringLiteral("pub%1").arg(c.code) + QString::fromLatin1(c.value), text);
        const auto result = testsupport::runPlayer({}, TraceEnvironment(folders), testsupport::HangBoundMs, pub);
        EXPECT_FALSE(result.timedOut) << c.value;
        EXPECT_EQ(result.exitCode, c.code) << c.value << result.standardError.constData();
    }
}

// Qt's own options are the publication's parameters like any other: they reach CommandLine, the
// switches and a second instance whole, and none of them reaches Qt.
TEST(MainWindow, QtOptionsAreLeftToThePublication)
{
    UserFolders folders;
    TempDir dir;
    const QString out = dir.file(QStringLiteral("commandline.txt"));
    const QString pub = WritePublication(dir, QStringLiteral("Qtopts"),
        "TITLE=Opts\nNEWPAGE=First\nNEWPAGE=Second\nSTARTUPACTION=FileWrite \"" + out.toUtf8()
            + "\" \"1\" \"[CommandLine]\"\n",
        true);
    const QStringList params = { QStringLiteral("-platform"), QStringLiteral("foo"), QStringLiteral("-style"),
        QStringLiteral("bar"), QStringLiteral("-reverse"), QStringLiteral("-session"), QStringLiteral("s1"),
        QStringLiteral("-plugin"), QStringLiteral("p"), QStringLiteral("-qwindowtitle"), QStringLiteral("T"),
        QStringLiteral("-display"), QStringLiteral(":99"), QStringLiteral("-kSecond") };
    PlayerSession first(pub, params, TraceEnvironment(folders));
    ASSERT_TRUE(first.WaitForOutput("shown"));
    // The start-up script runs right after the first paint.
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(out) && clock.elapsed() < testsupport::HangBoundMs)
        QThread::msleep(20);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList written =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    EXPECT_EQ(written, QStringList { pub } + params);

    const auto second = testsupport::runPlayer(params, TraceEnvironment(folders), testsupport::HangBoundMs, pub);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.constData();
    EXPECT_TRUE(second.standardOutput.contains("handed over")) << second.standardOutput.constData();
    ASSERT_TRUE(first.WaitForOutput("post CommandLine_OnChange"));
    const auto result = first.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("page=2:Second")) << result.standardOutput.constData();
    EXPECT_TRUE(result.standardOutput.contains(("copydata CommandLine=" + pub + "\\r" + params.join(QStringLiteral("\\r"))).toUtf8()))
        << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}

// Under a file-size limit a write past it fails like a full disk: the script reads the
// failure in LastError and goes on, where the signal's default would end the player.
TEST(MainWindow, AWriteTheSystemRefusesIsReportedAndTheScriptGoesOn)
{
    UserFolders folders;
    TempDir dir;
    const QString big = dir.file(QStringLiteral("big.txt"));
    const QString result = dir.file(QStringLiteral("result.txt"));
    const QString pub = WritePublication(dir, QStringLiteral("limited"),
        "TITLE=Limited\nNEWPAGE=First\nSTARTUPACTION=FileWrite \"" + big.toUtf8() + "\" \"ALL\" \"" + QByteArray(40000, 'x')
            + "\"\xC2\xB6" "FileWrite \"" + result.toUtf8() + "\" \"ALL\" \"[LastError]\"\xC2\xB6" "Exit \"\" \"\"\n");
    // 64 blocks of 512 bytes: the publication's other writes fit, the big text does not.
    const auto run = testsupport::runProcess(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("ulimit -f 64 && exec \"$0\""), pub }, TraceEnvironment(folders));
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Cannot write file \"" + big.toUtf8() + "\".");
    EXPECT_FALSE(QFileInfo::exists(big));
}

// A publication loaded into the window by another ends the player as a first one does: an
// Exit of its start-up script at once, with its exit code, and SIGTERM while it runs.
TEST(MainWindow, APublicationLoadedByAnotherEndsThePlayer)
{
    UserFolders folders;
    TempDir dir;
    const QString exits = WritePublication(dir, QStringLiteral("exits"),
        "TITLE=Exits\nNEWPAGE=One\nSTARTUPACTION=SetVar \"AppExitCode\" \"5\"\xC2\xB6" "Exit \"\" \"\"\n");
    const QString stays =
        WritePublication(dir, QStringLiteral("stays"), "TITLE=Stays\nNEWPAGE=One\nSTARTUPACTION=SetVar \"AppExitCode\" \"6\"\n");
    const auto loader = [&](const QString& Name, const QString& Next) {
        return WritePublication(dir, Name,
            "TITLE=First\nNEWPAGE=One\nSTARTUPACTION=RunVellora \"" + Next.toUtf8() + "\" \"\"\n");
    };
    const auto ended = testsupport::runPlayer({}, TraceEnvironment(folders), 15000, loader(QStringLiteral("first1"), exits));
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.exitCode, 5) << ended.standardError.constData();

    PlayerSession player(loader(QStringLiteral("first2"), stays), {}, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown title=Stays"));
    const auto terminated = player.Terminate();
    EXPECT_FALSE(terminated.timedOut);
    EXPECT_EQ(terminated.exitCode, 6) << terminated.standardError.constData();
}

// SIGTERM during a transfer that shows its progress window, or during a request that waits
// for its time-out, cancels it and ends the player long before the transfer would end.
TEST(MainWindow, SigtermCancelsARunningTransfer)
{
    UserFolders folders;
    TempDir dir;
    testsupport::TestHTTPServer http;
    testsupport::TestSMTPServer smtp({ false, {}, {}, 60000 });
    const QByteArray slow = http.url(QStringLiteral("/bytes?n=1000000&chunk=1000&delay=100")).toUtf8();
    const QByteArray never = http.url(QStringLiteral("/never")).toUtf8();
    const struct {
        const char* name;
        QByteArray script;
        const char* ready;
    } cases[] = {
        { "download", "DownloadFile \"" + slow + "\" \"" + dir.file(QStringLiteral("d.bin")).toUtf8() + "\" \"\"",
            "progress window shown" },
        { "mail", "SetVar \"MailServer\" \"127.0.0.1\"\xC2\xB6SetVar \"MailPort\" \"" + QByteArray::number(smtp.port())
                + "\"\xC2\xB6SendMail \"bob@example.com\" \"ann@example.com\" \"Hi\" \"Text\" \"\" \"\"",
            "progress window shown" },
        { "request", "HTTPRequest \"GET\" \"" + never + "\" \"\" \"\" \"\" \"120000\" \"\" \"\" \"[R]\"", "shown" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pub = WritePublication(dir, QString::fromLatin1(c.name),
            "TITLE=Transfer\nNEWPAGE=One\nSTARTUPACTION=SetVar \"AppExitCode\" \"3\"\xC2\xB6" + c.script + "\n");
        PlayerSession player(pub, {}, TraceEnvironment(folders));
        ASSERT_TRUE(player.WaitForOutput(c.ready));
        if (c.script.startsWith("HTTPRequest")) {
            // The request has reached the server, which never answers it.
            const auto asked = [&http] {
                const QList<QJsonObject> requests = http.requests();
                return !requests.isEmpty() && requests.last().value(QStringLiteral("path")).toString().startsWith(u"/never");
            };
            QElapsedTimer wait;
            wait.start();
            while (!asked() && wait.elapsed() < 15000)
                QThread::msleep(20);
            ASSERT_TRUE(asked());
        }
        QElapsedTimer clock;
        clock.start();
        const auto result = player.Terminate();
        EXPECT_FALSE(result.timedOut);
        // The transfer itself would take a minute or more.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(result.exitCode, 3) << result.standardError.constData();
    }
}

// What went wrong where the reader could not see why reaches the diagnostic log: the lines the
// reader skipped, a picture the library lacks, and a script error with its page and object.
TEST(MainWindow, LoadProblemsAndScriptErrorsReachTheDiagnosticLog)
{
    UserFolders folders;
    TempDir dir;
    const QString pub = WritePublication(dir, QStringLiteral("logged"),
        "TITLE=Logged\nNEWPAGE=First\nCOLOUR=5\nOBJECTTYPE=4\nNAME=Pic\nW=20\nH=20\nFILENAME=pics\\nosuch.png\n"
        "OBJECTTYPE=15\nNAME=Ticker\nINTERVAL=10\nAUTOSTART=Yes\nRUNONCE=Yes\n"
        "OBJACTION=FileErase \"" + dir.file(QStringLiteral("nosuch.txt")).toUtf8() + "\"\n");
    PlayerSession player(pub, {}, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const QString logPath = folders.dataHome() + QStringLiteral("/KavorinWin/Logs/KavorinWin.log");
    QByteArray log;
    QElapsedTimer clock;
    clock.start();
    while (!(log.contains("ScriptError") && log.contains("MissingPicture")) && clock.elapsed() < testsupport::HangBoundMs) {
        QThread::msleep(20);
        QFile file(logPath);
        if (file.open(QIODevice::ReadOnly))
            log = file.readAll();
    }
    player.Terminate();
    EXPECT_TRUE(log.contains("Exception=SkippedRecord | Message=The publication text has 1 line(s) with keys the "
                             "player does not know, skipped: line 3 (COLOUR=)"))
        << log.constData();
    EXPECT_TRUE(log.contains("Exception=MissingPicture | Message=The picture ")) << log.constData();
    EXPECT_TRUE(log.contains("nosuch.png")) << log.constData();
    EXPECT_TRUE(log.contains("Exception=ScriptError | Message=File not found! (page \"First\", object \"Ticker\")"))
        << log.constData();
}

// The guide's example packs without a warning and plays; the guide shows it as it stands.
TEST(MainWindow, TheGuidesExamplePacksWithoutWarningsAndPlays)
{
    UserFolders folders;
    TempDir dir;
    const QString example = QStringLiteral(KAVORIN_SOURCE_DIR "/docs/example/hello.txt");
    QFile text(example);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QFile guide(QStringLiteral(KAVORIN_SOURCE_DIR "/docs/publication-text.md"));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    EXPECT_TRUE(guide.readAll().contains("```text\n" + text.readAll() + "```"));

    const QString out = dir.file(QStringLiteral("hello"));
    const auto pack = testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
        { QStringLiteral("--player"), testsupport::playerPath(), QStringLiteral("--out"), out, QStringLiteral("--pub"),
            example, QStringLiteral("--file"),
            QStringLiteral("pics\\logo.png=" KAVORIN_SOURCE_DIR "/demo/pics/logo.png:image"), QStringLiteral("--strict") });
    ASSERT_EQ(pack.exitCode, 0) << pack.standardError.constData();
    EXPECT_TRUE(pack.standardError.isEmpty()) << pack.standardError.constData();
    PlayerSession player(out, {}, TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto result = player.Terminate();
    EXPECT_TRUE(result.standardOutput.contains("shown title=Hello size=400x300 page=1:Welcome"))
        << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
}
