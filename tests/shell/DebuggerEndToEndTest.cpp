// A test run in the player with the test debugger library: the calls it records in order from
// the start to the stop, its answers stopping the script or the whole publication, and a
// test run whose library is missing or declines ending before the publication runs.

#include "tests/shell/PlayerSession.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/plugins/TestDebugger.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using shelltest::PlayerSession;
using shelltest::TraceEnvironment;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

// A test run of Text whose debugger library lies in Folder.
QString WriteTestRun(const TempDir& Dir, const QString& Name, const QByteArray& Text, const QString& Folder)
{
    testsupport::PublicationBuilder builder;
    builder.realPlayer().publication(Text);
    builder.header().RunMode = 2;
    builder.header().DebugLinkParam = Folder;
    return builder.writeTo(Dir.file(Name));
}

QStringList Lines(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool WaitForLine(const QString& Path, const QString& Part, int TimeoutMs = testsupport::HangBoundMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TimeoutMs) {
        for (const QString& line : Lines(Path))
            if (line.contains(Part))
                return true;
        QThread::msleep(50);
    }
    return false;
}

// Each pattern matches a line after the line the previous one matched.
void ExpectInOrder(const QStringList& Calls, const QStringList& Patterns)
{
    qsizetype at = 0;
    for (const QString& pattern : Patterns) {
        const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
        while (at < Calls.size() && !re.match(Calls[at]).hasMatch())
            ++at;
        ASSERT_LT(at, Calls.size()) << "no " << pattern.toStdString() << " in order in:\n"
                                    << Calls.join(u'\n').toStdString();
        ++at;
    }
}

class DebuggerEndToEnd : public ::testing::Test {
protected:
    QMap<QString, QString> Environment(const char* Answers)
    {
        QMap<QString, QString> env = TraceEnvironment(folders);
        env.insert(QStringLiteral("KRDEBUG_RECORD"), record);
        env.insert(QStringLiteral("KRDEBUG_ANSWERS"), QLatin1String(Answers));
        env.insert(QStringLiteral("KRDEBUG_GETVAR"), QStringLiteral("MailUserPassword"));
        return env;
    }

    UserFolders folders;
    TempDir dir;
    QString record = dir.file(QStringLiteral("calls.txt"));
};

TEST_F(DebuggerEndToEnd, DebugRunReportsInOrderAndStopEndsTheScript)
{
    const QByteArray text = "TITLE=Debugged\nNEWPAGE=One\nNEWPAGE=Two\n"
                            "STARTUPACTION=SetVar \"[WindowOrder]\" \"ONTOP\"\xC2\xB6"
                            "SetVar \"[MailUserPassword]\" \"s3cret\"\xC2\xB6"
                            ". check\xC2\xB6"
                            "Bogus \"x\"\xC2\xB6"
                            "SetVar \"[After]\" \"yes\"\xC2\xB6"
                            "Bogus2\xC2\xB6"
                            "SetVar \"[Never]\" \"x\"\n";
    const QString pub = WriteTestRun(dir, QStringLiteral("debugged"), text, TestDebuggerFolder("v2"));
    PlayerSession player(pub, {}, Environment("0,1"));
    ASSERT_TRUE(WaitForLine(record, QStringLiteral("answer=1"))) << Lines(record).join(u'\n').toStdString();
    const auto result = player.Terminate();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();

    const QStringList calls = Lines(record);
    const QString script = QStringLiteral(
        "SetVar \"\\[WindowOrder\\]\" \"ONTOP\"\\\\r\\\\nSetVar \"\\[MailUserPassword\\]\" \"s3cret\"\\\\r\\\\n"
        ". check\\\\r\\\\nBogus \"x\"\\\\r\\\\nSetVar \"\\[After\\]\" \"yes\"\\\\r\\\\nBogus2\\\\r\\\\n"
        "SetVar \"\\[Never\\]\" \"x\"");
    ExpectInOrder(calls, {
        "startV2 run=2 windows=1 callbacks=7 keywords=ELSE",
        // The first page shown; then the start-up script, the first of its chain.
        "message 0 1",
        "add (\\d+) 4 -",
        "script \\d+ .* 34 52",
        "add \\d+ 1 SetVar \"\\[WindowOrder\\]\" \"ONTOP\"",
        "message 3 0",
        "complete 1",
        "add \\d+ 1 SetVar \"\\[MailUserPassword\\]\" \"s3cret\"",
        "var 0 MailUserPassword \\*{8} U 0",
        "add \\d+ 3 \\. check",
        "add \\d+ 1 Bogus \"x\"",
        "add \\d+ 2 I don't understand this command!",
        // Answered 0: the script goes on.
        "error 0 line=4 source=.* 52 text=I don't understand this command! script=" + script
            + " MailUserPassword=\\*{8} answer=0",
        "add \\d+ 1 SetVar \"\\[After\\]\" \"yes\"",
        "var 0 After yes U 0",
        "add \\d+ 1 Bogus2",
        "error 0 line=6 .* answer=1",
        "stop",
    });
    // Answered 1: the script ended there. The secret went out only as the script's own text.
    EXPECT_FALSE(calls.join(u'\n').contains(QStringLiteral("var 0 Never")));
    EXPECT_TRUE(calls.filter(QRegularExpression(QStringLiteral("^var .*s3cret|MailUserPassword=s3cret"))).isEmpty());
    EXPECT_EQ(calls.last(), QStringLiteral("stop"));
}

TEST_F(DebuggerEndToEnd, StopPublicationAnswerClosesIt)
{
    const QByteArray text = "TITLE=Halted\nNEWPAGE=One\n"
                            "STARTUPACTION=Bogus\xC2\xB6SetVar \"[After]\" \"yes\"\n"
                            "SHUTDOWNACTION=SetVar \"[Shut]\" \"1\"\n";
    const QString pub = WriteTestRun(dir, QStringLiteral("halted"), text, TestDebuggerFolder("v2"));
    const auto result = testsupport::runPlayer({}, Environment("3"), testsupport::HangBoundMs, pub);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    const QStringList calls = Lines(record);
    ExpectInOrder(calls, { "error 0 line=1 .* answer=3", "stop" });
    // Every run halted: neither the rest of the script nor the shut-down script ran.
    EXPECT_TRUE(calls.filter(QRegularExpression(QStringLiteral("^var 0 (After|Shut) "))).isEmpty())
        << calls.join(u'\n').toStdString();
}

TEST_F(DebuggerEndToEnd, MissingOrDecliningLibraryEndsTheTestRun)
{
    TempDir empty;
    const struct {
        const char* name;
        QString folder;
    } cases[] = { { "missing", empty.path() }, { "declining", TestDebuggerFolder("declines") } };
    for (const auto& c : cases) {
        const QString pub = WriteTestRun(dir, QLatin1String(c.name),
            "TITLE=Never\nNEWPAGE=One\nSTARTUPACTION=SetVar \"[Ran]\" \"1\"\n", c.folder);
        const auto result = testsupport::runPlayer({}, Environment("0"), testsupport::HangBoundMs, pub);
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // Titled with the publication's title.
        EXPECT_TRUE(result.standardError.contains("Never: Unable to initialize debugger."))
            << result.standardError.constData();
        // The publication never ran: no window, no script, nothing sent to the library.
        EXPECT_FALSE(result.standardOutput.contains("shown")) << c.name;
        EXPECT_TRUE(Lines(record).filter(QStringLiteral("Ran")).isEmpty()) << c.name;
        EXPECT_FALSE(Lines(record).contains(QStringLiteral("stop"))) << c.name;
    }
}

} // namespace
