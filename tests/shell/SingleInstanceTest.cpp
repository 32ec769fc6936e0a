// One instance per publication: the lock, the hand-over channel, and a second start of a
// single-instance publication handing its parameters to the first.

#include "platform/SingleInstance.h"

#include "platform/LocalSocket.h"
#include "platform/UserFolders.h"

#include "tests/shell/PlayerSession.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace shelltest;
using testsupport::TempDir;

namespace {

// Holds what the handler saw last: each delivery overwrites tag and data, and only count tells one
// message from several.
struct Received {
    quint32 tag = 0;
    QByteArray data;
    int count = 0;
};

// Sends Text from another thread (a second process would block the same way) while the
// first channel serves on this thread; whether the send was answered.
bool HandOver(TInstanceChannel& first, TInstanceChannel& second, const QString& Text, Received& received)
{
    // The connection stays after this call returns, so a second call on the same channel also
    // writes into the first call's Received. Each Received must therefore outlive the messages the
    // channel may still deliver.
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
        // Queued, because the loop belongs to the other thread and may not have started yet: a
        // quit posted early waits in the queue and still ends exec(), while a direct call before
        // exec() would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Twice the 5000 given to the send, so it ends the loop only when the sender has not reported
    // back.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The join comes before answered is read and before the locals the thread refers to go away.
    sender.join();
    return answered;
}

// Builds the eight-byte header, tag then size, both little-endian, and appends the data. Size is
// not taken from Data, so a case can claim a wrong length: Message(7, 2, "ab") is 07 00 00 00 02
// 00 00 00 61 62.
QByteArray Message(quint32 Tag, quint32 Size, const QByteArray& Data)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(Tag, bytes.data());
    qToLittleEndian<quint32>(Size, bytes.data() + 4);
    return bytes + Data;
}

} // namespace

TEST(SingleInstance, PeersThatSendNoMessageAreDropped)
{
    testsupport::UserFolders folders;
    TInstanceChannel first(QStringLiteral("Pub"));
    ASSERT_FALSE(first.OtherInstanceRunning());
    int received = 0;
    QObject::connect(&first, &TInstanceChannel::CopyDataReceived, &first, [&](quint32 Tag, const QByteArray& Data) {
        // Adds one only for the exact well-formed message; what became of the other peers is
        // judged by their answers and times.
        received += Tag == 7 && Data == "ab";
    });
    // The peers connect to the socket directly, since SendCommandLine could not send malformed
    // bytes.
    const QString path = UserFolders::PrivateRuntimeFolder() + QStringLiteral("Pub.socket");
    // The oversized case claims 8,388,609 bytes, one more than 8 MiB, but sends two; a quick end
    // shows that the claimed size alone gets it refused.
    const struct {
        const char* Name;
        QByteArray Bytes;
        // A handled message is answered with the single byte 1, a dropped one with nothing.
        bool Handled;
        // A peer cut off at the time, not at once.
        bool Waits;
    } cases[] = {
        { "a message", Message(7, 2, "ab"), true, false },
        { "more than a command line", Message(CD_NEWCOMMANDLINE, (8u << 20) + 1, "ab"), false, false },
        { "bytes past its end", Message(CD_NEWCOMMANDLINE, 2, "abc"), false, false },
        { "nothing", QByteArray(), false, true },
        { "half a header", QByteArray(4, '\0'), false, true },
        { "less data than it claims", Message(CD_NEWCOMMANDLINE, 4, "ab"), false, true },
    };
    // All at once: the silent peers hold no one up.
    constexpr int count = std::size(cases);
    // Each thread writes only its own slot of answers and ms, so these need no lock; they are read
    // after the joins.
    QByteArray answers[count];
    qint64 ms[count] = {};
    std::atomic<int> done = 0;
    std::vector<std::thread> peers;
    for (int i = 0; i < count; ++i)
        peers.emplace_back([&, i] {
            QElapsedTimer clock;
            clock.start();
            TLocalClient socket;
            QString error;
            const QDeadlineTimer deadline(testsupport::HangBoundMs);
            if (socket.Connect(path, error) && socket.Send(cases[i].Bytes, deadline, error))
                socket.Receive(answers[i], 1, [](const QByteArray& B) { return !B.isEmpty(); }, deadline, error);
            ms[i] = clock.elapsed();
            // Counted last, when this peer's answer and time are already stored.
            ++done;
        });
    // The channel is served by this thread's events, so joining the peers straight away would
    // leave them all unanswered.
    while (done < count)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (std::thread& peer : peers)
        peer.join();
    EXPECT_EQ(received, 1);
    for (int i = 0; i < count; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(answers[i], c.Handled ? QByteArray("\1") : QByteArray()) << c.Name;
        if (c.Waits)
            EXPECT_GE(ms[i], 4500) << c.Name;
        else
            EXPECT_LT(ms[i], 2000) << c.Name;
    }
}

TEST(SingleInstance, LockIsPerNameAndEndsWithItsHolder)
{
    testsupport::UserFolders folders;
    auto first = std::make_unique<TInstanceChannel>(QStringLiteral("Pub"));
    EXPECT_FALSE(first->OtherInstanceRunning());
    EXPECT_TRUE(first->ListenError().isEmpty()) << first->ListenError().toStdString();
    TInstanceChannel second(QStringLiteral("Pub"));
    EXPECT_TRUE(second.OtherInstanceRunning());
    TInstanceChannel other(QStringLiteral("Other Pub"));
    EXPECT_FALSE(other.OtherInstanceRunning());

    // second is still alive here, yet next gets the name: a channel that found another instance
    // does not take over the lock later.
    first.reset();
    TInstanceChannel next(QStringLiteral("Pub"));
    EXPECT_FALSE(next.OtherInstanceRunning());
    EXPECT_TRUE(next.ListenError().isEmpty()) << next.ListenError().toStdString();
}

TEST(SingleInstance, HandOverCarriesUtf16WithItsZero)
{
    testsupport::UserFolders folders;
    TInstanceChannel first(QStringLiteral("Pub"));
    ASSERT_FALSE(first.OtherInstanceRunning());
    TInstanceChannel second(QStringLiteral("Pub"));
    ASSERT_TRUE(second.OtherInstanceRunning());

    // Eight UTF-16 units, the last character being a surrogate pair, so with the closing zero 18
    // bytes are expected.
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
    testsupport::UserFolders folders;
    TInstanceChannel lone(QStringLiteral("Pub"));
    EXPECT_FALSE(lone.SendCommandLine(QStringLiteral("x"), 300));
}

TEST(SingleInstance, SecondStartHandsItsParametersToTheFirst)
{
    testsupport::UserFolders folders;
    TempDir dir;
    // The last argument, true, is what sets this publication apart from the ordinary one in the
    // next test.
    const QString pub = WritePublication(dir, QStringLiteral("Single.bin"), "TITLE=Single\nNEWPAGE=One\n", true);
    PlayerSession first(pub, { QStringLiteral("start") }, TraceEnvironment(folders));
    // The first player must be up before the second starts, or the second could become the one
    // that receives.
    ASSERT_TRUE(first.WaitForOutput("shown"));

    const auto second = testsupport::runPlayer({ QStringLiteral("a b"), QStringLiteral("\u00fc") },
        TraceEnvironment(folders), testsupport::HangBoundMs, pub);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.constData();
    EXPECT_TRUE(second.standardOutput.contains("handed over")) << second.standardOutput.constData();
    EXPECT_FALSE(second.standardOutput.contains("shown")) << second.standardOutput.constData();

    // Waits until the hand-over has been processed; ending the first player sooner could lose the
    // trace line checked below.
    ASSERT_TRUE(first.WaitForOutput("post CommandLine_OnChange"));
    const auto result = first.Terminate();
    // The trace shows a carriage return as a backslash and an r. It separates the path and the
    // parameters, so "a b" stays one parameter despite its space.
    EXPECT_TRUE(result.standardOutput.contains(("copydata CommandLine=" + pub + "\\ra b\\r\u00fc").toUtf8()))
        << result.standardOutput.constData();
    EXPECT_EQ(result.exitCode, 0);
}

TEST(SingleInstance, OrdinaryPublicationStartsTwice)
{
    testsupport::UserFolders folders;
    TempDir dir;
    const QString pub = WritePublication(dir, QStringLiteral("Many.bin"), "TITLE=Many\n");
    PlayerSession first(pub, {}, TraceEnvironment(folders));
    ASSERT_TRUE(first.WaitForOutput("shown"));
    // Both sessions use the same folders, so the second window is not owed to separate lock
    // locations.
    PlayerSession second(pub, {}, TraceEnvironment(folders));
    EXPECT_TRUE(second.WaitForOutput("shown"));
    EXPECT_EQ(second.Terminate().exitCode, 0);
    EXPECT_EQ(first.Terminate().exitCode, 0);
}
