// One instance per publication: the lock, the hand-over channel, and a second start of a
// single-instance publication handing its parameters to the first.

#include "platform/SingleInstance.h"

#include "tests/shell/PlayerSession.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace shelltest;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

struct Received {
    quint32 tag = 0;
    QByteArray data;
    int count = 0;
};

// Sends Text from another thread (a second process would block the same way) while the
// first channel serves on this thread; whether the send was answered.
bool HandOver(TInstanceChannel& first, TInstanceChannel& second, const QString& Text, Received& received)
{
    QObject::connect(&first, &TInstanceChannel::CopyDataReceived, &first,
        [&received](quint32 Tag, const QByteArray& Data) {
            received.tag = Tag;
            received.data = Data;
            ++received.count;
        });
    QEventLoop loop;
    bool answered = false;
    std::thread sender([&] {
        answered = second.SendCommandLine(Text, 5000);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    sender.join();
    return answered;
}

} // namespace

TEST(SingleInstance, LockIsPerNameAndEndsWithItsHolder)
{
    UserFolders folders;
    auto first = std::make_unique<TInstanceChannel>(QStringLiteral("Pub"));
    EXPECT_FALSE(first->OtherInstanceRunning());
    EXPECT_TRUE(first->ListenError().isEmpty()) << first->ListenError().toStdString();
    TInstanceChannel second(QStringLiteral("Pub"));
    EXPECT_TRUE(second.OtherInstanceRunning());
    TInstanceChannel other(QStringLiteral("Other Pub"));
    EXPECT_FALSE(other.OtherInstanceRunning());

    first.reset();
    TInstanceChannel next(QStringLiteral("Pub"));
    EXPECT_FALSE(next.OtherInstanceRunning());
    EXPECT_TRUE(next.ListenError().isEmpty()) << next.ListenError().toStdString();
}

TEST(SingleInstance, HandOverCarriesUtf16WithItsZero)
{
    UserFolders folders;
    TInstanceChannel first(QStringLiteral("Pub"));
    ASSERT_FALSE(first.OtherInstanceRunning());
    TInstanceChannel second(QStringLiteral("Pub"));
    ASSERT_TRUE(second.OtherInstanceRunning());

    const QString text = QStringLiteral("a b\r\u00fc\r\U0001F600");
    Received received;
    EXPECT_TRUE(HandOver(first, second, text, received));
    EXPECT_EQ(received.count, 1);
    EXPECT_EQ(received.tag, CD_NEWCOMMANDLINE);
    EXPECT_EQ(received.data, QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2));

    Received empty;
    EXPECT_TRUE(HandOver(first, second, QString(), empty));
    EXPECT_EQ(empty.data, QByteArray(2, '\0'));
}

TEST(SingleInstance, SendWithoutRunningInstanceGivesUp)
{
    UserFolders folders;
    TInstanceChannel lone(QStringLiteral("Pub"));
    EXPECT_FALSE(lone.SendCommandLine(QStringLiteral("x"), 300));
}

TEST(SingleInstance, SecondStartHandsItsParametersToTheFirst)
{
    UserFolders folders;
    TempDir dir;
    const QString pub = WritePublication(dir, QStringLiteral("Single.bin"), "TITLE=Single\nNEWPAGE=One\n", true);
    PlayerSession first(pub, { QStringLiteral("start") }, TraceEnvironment(folders));
    ASSERT_TRUE(first.WaitForOutput("shown"));

    const auto second = testsupport::runPlayer({ QStringLiteral("a b"), QStringLiteral("\u00fc") },
        TraceEnvironment(folders), 15000, pub);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.constData();
    EXPECT_TRUE(second.standardOutput.contains("handed over")) << second.standardOutput.constData();
    EXPECT_FALSE(second.standardOutput.contains("shown")) << second.standardOutput.constData();

    ASSERT_TRUE(first.WaitForOutput("post CommandLine_OnChange"));
    const auto result = first.Terminate();
    EXPECT_TRUE(result.standardOutput.contains(("copydata CommandLine=" + pub + "\\ra b\\r\u00fc").toUtf8()))
        << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}

TEST(SingleInstance, OrdinaryPublicationStartsTwice)
{
    UserFolders folders;
    TempDir dir;
    const QString pub = WritePublication(dir, QStringLiteral("Many.bin"), "TITLE=Many\n");
    PlayerSession first(pub, {}, TraceEnvironment(folders));
    ASSERT_TRUE(first.WaitForOutput("shown"));
    PlayerSession second(pub, {}, TraceEnvironment(folders));
    EXPECT_TRUE(second.WaitForOutput("shown"));
    EXPECT_EQ(second.Terminate().exitCode, 0);
    EXPECT_EQ(first.Terminate().exitCode, 0);
}
