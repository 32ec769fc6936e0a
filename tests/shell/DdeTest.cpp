// The DDE conversation: the server and its client in the process, a conversation held by a
// live server, and the kvdde client against a running publication, also after a second
// instance has handed its command line over.

#include "platform/DdeServer.h"

#include "tests/shell/PlayerSession.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

struct TClientResult {
    bool ok = false;
    QString answer;
    QString error;
};

// Runs the client on its own thread while this thread serves.
TClientResult Execute(const QString& Service, const QString& Topic, const QString& Macro)
{
    TClientResult result;
    std::atomic<bool> done = false;
    std::thread client([&] {
        result.ok = DdeExecute(Service, Topic, Macro, result.answer, result.error, 5000);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    return result;
}

testsupport::ProcessResult RunKvdde(const testsupport::UserFolders& Folders, const QStringList& Arguments)
{
    return testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvdde"), Arguments, Folders.environment());
}

} // namespace

TEST(Dde, ServerRunsEachMacroAndAnswersTheItem)
{
    testsupport::UserFolders folders;
    TDdeServer server;
    QStringList macros;
    server.OnExecuteMacro = [&](const QString& Macro) {
        macros << Macro;
        server.ItemText = QStringLiteral("item %1 \u00e9").arg(macros.size());
    };
    QString error;
    ASSERT_TRUE(server.Listen(QStringLiteral("pub"), QStringLiteral("VELLORADDESERVER"), error)) << error.toStdString();
    const TClientResult first = Execute(QStringLiteral("pub"), QStringLiteral("VELLORADDESERVER"), QStringLiteral("[A]\nB"));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.answer, QStringLiteral("item 1 \u00e9"));
    const TClientResult second = Execute(QStringLiteral("pub"), QStringLiteral("VELLORADDESERVER"), QString());
    EXPECT_EQ(second.answer, QStringLiteral("item 2 \u00e9"));
    EXPECT_EQ(macros, (QStringList { "[A]\nB", "" }));

    // Names that would leave the private folder name no conversation.
    const TClientResult climbing = Execute(QStringLiteral("../pub"), QStringLiteral("VELLORADDESERVER"), QString());
    EXPECT_FALSE(climbing.ok);
    const TClientResult nobody = Execute(QStringLiteral("other"), QStringLiteral("VELLORADDESERVER"), QString());
    EXPECT_FALSE(nobody.ok);
    EXPECT_FALSE(nobody.error.isEmpty());
}

TEST(Dde, AMacroPastItsBudgetIsDroppedUnrun)
{
    testsupport::UserFolders folders;
    TDdeServer server;
    int runs = 0;
    server.OnExecuteMacro = [&](const QString&) { ++runs; };
    QString error;
    ASSERT_TRUE(server.Listen(QStringLiteral("pub"), QStringLiteral("T"), error)) << error.toStdString();
    // A mebibyte of macro and its zero fit; one byte more does not.
    const TClientResult fits = Execute(QStringLiteral("pub"), QStringLiteral("T"), QString(1 << 20, u'x'));
    EXPECT_TRUE(fits.ok) << fits.error.toStdString();
    const TClientResult over = Execute(QStringLiteral("pub"), QStringLiteral("T"), QString((1 << 20) + 1, u'x'));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(runs, 1);
}

TEST(Dde, LiveConversationIsNotTakenOverButAStaleOneIs)
{
    testsupport::UserFolders folders;
    TDdeServer first;
    TDdeServer second;
    QString error;
    ASSERT_TRUE(first.Listen(QStringLiteral("pub"), QStringLiteral("T"), error));
    EXPECT_FALSE(second.Listen(QStringLiteral("pub"), QStringLiteral("T"), error));
    EXPECT_FALSE(error.isEmpty());
    first.Close();
    // A socket file left behind by a process that ended.
    const QString path = TDdeServer::SocketPath(QStringLiteral("pub"), QStringLiteral("T"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    EXPECT_TRUE(second.Listen(QStringLiteral("pub"), QStringLiteral("T"), error)) << error.toStdString();
}

TEST(Dde, ClientAgainstARunningPublicationAndASecondInstance)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    const QString pub = shelltest::WritePublication(dir, QStringLiteral("ddepub"),
        "TITLE=Dde\nNEWPAGE=One\n"
        "SUBROUTINEACTION=:CommandLine_OnChange\xC2\xB6SetVar \"Seen\" \"[CommandLine]\"\xC2\xB6Return\n",
        true);
    shelltest::PlayerSession player(pub, {}, shelltest::TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));

    // A bracketed name answers the variable; other lines run as scripts of their own.
    auto result = RunKvdde(folders, { QStringLiteral("ddepub"), QStringLiteral("SetVar \"A\" \"5\"\n[A]") });
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_EQ(result.standardOutput, "5\n");
    result = RunKvdde(folders, { QStringLiteral("ddepub"), QStringLiteral("[PubTitle]") });
    EXPECT_EQ(result.standardOutput, "Dde\n");

    // A second instance hands its parameters over and ends without a window.
    const auto second = testsupport::runPlayer({ QStringLiteral("hello"), QStringLiteral("world") },
        shelltest::TraceEnvironment(folders), testsupport::HangBoundMs, pub);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.constData();
    EXPECT_FALSE(second.standardOutput.contains("shown"));
    ASSERT_TRUE(player.WaitForOutput("post CommandLine_OnChange: yes"));
    result = RunKvdde(folders, { QStringLiteral("ddepub"), QStringLiteral("[Seen]") });
    EXPECT_TRUE(result.standardOutput.endsWith("\rhello\rworld\n")) << result.standardOutput.constData();

    result = RunKvdde(folders, { QStringLiteral("nosuchpub"), QStringLiteral("[A]") });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.startsWith("kvdde: ")) << result.standardError.constData();
    player.Terminate();
}
