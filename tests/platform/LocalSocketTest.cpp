// The local socket server's limits: a peer's bytes stay within the budget, a peer that says
// nothing or too little is cut off after the time, and meanwhile the others are served.

#include "platform/LocalSocket.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr qsizetype Budget = 16;
constexpr int TimeoutMs = 300;

struct TOutcome {
    bool Answered = false;
    QByteArray Answer;
    qint64 Ms = 0;
};

// Sends Bytes from another thread while this one serves; what came back before the end.
TOutcome Talk(const QString& Path, const QByteArray& Bytes)
{
    TOutcome outcome;
    std::atomic<bool> done = false;
    std::thread client([&] {
        QElapsedTimer clock;
        clock.start();
        TLocalClient socket;
        QString error;
        const QDeadlineTimer deadline(testsupport::HangBoundMs);
        outcome.Answered = socket.Connect(Path, error) && socket.Send(Bytes, deadline, error)
            && socket.Receive(outcome.Answer, 64, [](const QByteArray& B) { return B.contains('\0'); }, deadline, error);
        outcome.Ms = clock.elapsed();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    return outcome;
}

} // namespace

TEST(LocalSocket, PeersAreBoundedInSizeAndTime)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.socket"));
    qsizetype largest = 0;
    TLocalServer server(Budget, TimeoutMs, [&](TLocalPeer& Peer, QByteArray& Buffer) {
        largest = std::max(largest, Buffer.size());
        if (Buffer.contains('\0'))
            Peer.Reply(QByteArray("ok", 3));
    });
    QString error;
    ASSERT_TRUE(server.Listen(path, error)) << error.toStdString();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A peer that never sends holds no one else up.
    TLocalClient silent;
    ASSERT_TRUE(silent.Connect(path, error));

    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Answered;
    } cases[] = {
        { "a message", QByteArray("hi", 3), true },
        { "a message filling the budget", QByteArray(15, 'x') + '\0', true },
        { "more than the budget", QByteArray(Budget + 1, 'x') + '\0', false },
        { "far more than the budget", QByteArray(1 << 20, 'x'), false },
        { "nothing", QByteArray(), false },
        { "too little", QByteArray("abc"), false },
    };
    for (const auto& c : cases) {
        largest = 0;
        const TOutcome outcome = Talk(path, c.Bytes);
        EXPECT_EQ(outcome.Answered, c.Answered) << c.Name;
        EXPECT_EQ(outcome.Answer, c.Answered ? QByteArray("ok", 3) : QByteArray()) << c.Name;
        EXPECT_LE(largest, Budget) << c.Name;
        // Silent peers are cut off at the time, not before and not much later.
        if (!c.Answered && c.Bytes.size() <= Budget) {
            EXPECT_GE(outcome.Ms, TimeoutMs - 50) << c.Name;
            EXPECT_LT(outcome.Ms, 3000) << c.Name;
        }
    }
    // The first silent peer has been cut off too.
    QByteArray nothing;
    EXPECT_FALSE(silent.Receive(nothing, 64, [](const QByteArray&) { return false; }, QDeadlineTimer(0), error));
    EXPECT_EQ(error, QStringLiteral("The server ended the connection."));
}

TEST(LocalSocket, ServingReplacesAFileAndTooLongAPathIsRefused)
{
    testsupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("left.socket"), QByteArray("old"));
    QString error;
    {
        TLocalServer server(Budget, TimeoutMs, [](TLocalPeer&, QByteArray&) { });
        EXPECT_TRUE(server.Listen(path, error)) << error.toStdString();
        TLocalClient client;
        EXPECT_TRUE(client.Connect(path, error));
    }
    // The server's end takes its socket file with it.
    EXPECT_FALSE(QFile::exists(path));
    TLocalClient client;
    EXPECT_FALSE(client.Connect(path, error));
    EXPECT_FALSE(error.isEmpty());

    TLocalServer server(Budget, TimeoutMs, [](TLocalPeer&, QByteArray&) { });
    EXPECT_FALSE(server.Listen(dir.file(QString(200, u'n')), error));
    EXPECT_TRUE(error.contains(QLatin1String("too long"))) << error.toStdString();
}
