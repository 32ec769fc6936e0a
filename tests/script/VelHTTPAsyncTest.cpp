/*
 * Tests HTTP requests that run on worker threads and report to a callback on the thread that
 * started them. Jobs are started for an owner object and their notices collected in a list.
 * Notices are delivered only when Qt events are processed, so a test decides when they arrive by
 * either sleeping or running the event loop. The server's own record of requests tells when a job
 * is really under way, without delivering anything.
 */
#include "script/VelHTTPAsync.h"

#include "tests/support/TestServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using testsupport::TestHTTPServer;

namespace {

struct TNotice {
    quint8 Kind;
    QString ID, Action;
    qint64 Total, Current;
    TVelHTTPResponse Response;
    bool Cancelled;
};

// Starts jobs for an owner of its own and records what they report.
struct TJobs {
    // Held by pointer so that a test can destroy the owner while the list the callback writes to
    // lives on.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    QList<TNotice> notices;

    QString start(const QString& Url)
    {
        // The callback captures this, so the TJobs object must stay in place for as long as a job
        // can still report. The returned ID is the handle for cancelling.
        return StartHTTPAsync(owner.get(), QStringLiteral("GET"), Url, {}, {}, {}, QStringLiteral("R"),
            QStringLiteral("progress"), QStringLiteral("done"), QStringLiteral("failed"),
            [this](quint8 Kind, QObject*, const QString& ID, const QString&, const QString& Action, qint64 Total,
                qint64 Current, const TVelHTTPResponse& R, bool Cancelled) {
                notices << TNotice { Kind, ID, Action, Total, Current, R, Cancelled };
            });
    }
    // Waits, events held back, until the server has received Count requests for Path.
    static bool serverSaw(const TestHTTPServer& Server, const QString& Path, int Count)
    {
        const auto seen = [&] {
            const QList<QJsonObject> requests = Server.requests();
            return std::count_if(requests.begin(), requests.end(),
                [&](const QJsonObject& R) { return R.value(QStringLiteral("path")).toString() == Path; });
        };
        const QDeadlineTimer deadline(testsupport::HangBoundMs);
        // Sleeping instead of processing events keeps notices queued while the worker and the
        // server go on.
        while (seen() < Count && !deadline.hasExpired())
            QThread::msleep(20);
        // Asks once more, so a request that arrived just as the time ran out still counts.
        return seen() >= Count;
    }
    int finished() const
    {
        // Every kind but progress ends a job, so errors and cancellations count as finished too.
        return int(std::count_if(notices.begin(), notices.end(), [](const TNotice& n) { return n.Kind != HAK_Progress; }));
    }
    bool waitFor(int Finished, int TimeoutMs = testsupport::HangBoundMs)
    {
        QElapsedTimer clock;
        clock.start();
        // Running the loop in short slices is what delivers the notices; the condition is tested
        // again after each slice.
        while (finished() < Finished && clock.elapsed() < TimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return finished() >= Finished;
    }
};

} // namespace

TEST(VelHTTPAsync, JobsCountUntilTheirCompletionIsDelivered)
{
    TestHTTPServer server;
    TJobs jobs;
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << jobs.start(server.url(QStringLiteral("/bytes?n=10")));
    // Certain even if a job has already ended, because no events have been processed since the
    // first start.
    EXPECT_EQ(HTTPAsyncJobCount(), 3);
    for (const QString& id : ids)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(id).hasMatch());
    // Finished threads still count while nothing has delivered their completion.
    QThread::msleep(500);
    EXPECT_EQ(HTTPAsyncJobCount(), 3);
    ASSERT_TRUE(jobs.waitFor(3));
    EXPECT_EQ(HTTPAsyncJobCount(), 0);
    for (const TNotice& n : jobs.notices) {
        if (n.Kind == HAK_Progress)
            continue;
        EXPECT_EQ(n.Kind, HAK_Completed);
        EXPECT_EQ(n.Action, QStringLiteral("done"));
        EXPECT_EQ(n.Response.Body, QStringLiteral("0123456789"));
        EXPECT_FALSE(n.Cancelled);
    }
}

TEST(VelHTTPAsync, ACancelledJobCompletesAsAnError)
{
    TestHTTPServer server;
    TJobs jobs;
    const QString early = jobs.start(server.url(QStringLiteral("/never?early")));
    const QString later = jobs.start(server.url(QStringLiteral("/never?later")));
    // This job may not have reached the server yet, so cancelling must work at that stage too. IDs
    // match without regard to case, and an unknown one, below, gives false.
    EXPECT_TRUE(CancelHTTPAsync(early.toLower()));
    EXPECT_FALSE(CancelHTTPAsync(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    ASSERT_TRUE(TJobs::serverSaw(server, QStringLiteral("/never?later"), 1)); // the second request is under way
    EXPECT_TRUE(CancelHTTPAsync(later));
    ASSERT_TRUE(jobs.waitFor(2));
    for (const TNotice& n : jobs.notices) {
        // A cancellation arrives as an error notice with its own flag and text, and not as a
        // silent end.
        EXPECT_EQ(n.Kind, HAK_Error);
        EXPECT_EQ(n.Action, QStringLiteral("failed"));
        EXPECT_EQ(n.Response.ErrorText, QStringLiteral("HTTP request cancelled"));
        EXPECT_TRUE(n.Cancelled);
    }
}

TEST(VelHTTPAsync, ProgressNeverPilesUp)
{
    TestHTTPServer server;
    TJobs jobs;
    // 4000000 bytes in blocks of 20000 make 200 blocks, enough for notices to pile up if each
    // block queued one.
    jobs.start(server.url(QStringLiteral("/bytes?n=4000000&chunk=20000&delay=5")));
    // The GUI thread is busy: the worker may queue one notification, not one per block.
    ASSERT_TRUE(TJobs::serverSaw(server, QStringLiteral("/bytes?n=4000000&chunk=20000&delay=5"), 1));
    const QDeadlineTimer deadline(testsupport::HangBoundMs);
    do {
        QThread::msleep(400);
        // Delivers what is already queued and nothing more. The pause before it lets many blocks
        // come in, so a queue that grew with them would show as several notices at once.
        QCoreApplication::sendPostedEvents();
    } while (jobs.notices.isEmpty() && !deadline.hasExpired());
    ASSERT_EQ(jobs.notices.size(), 1);
    EXPECT_EQ(jobs.notices[0].Kind, HAK_Progress);
    EXPECT_EQ(jobs.notices[0].Total, 4000000);
    ASSERT_TRUE(jobs.waitFor(1));
    qint64 last = 0;
    for (const TNotice& n : jobs.notices) {
        if (n.Kind == HAK_Progress) {
            // Later notices may repeat a count but must not go back.
            EXPECT_GE(n.Current, last);
            last = n.Current;
        }
    }
    // Notifications show the latest counter, so the first already saw many blocks.
    EXPECT_GT(jobs.notices[0].Current, 20000);
    EXPECT_EQ(jobs.notices.last().Kind, HAK_Completed);
}

TEST(VelHTTPAsync, JobsEndWithTheirOwner)
{
    TestHTTPServer server;
    TJobs jobs;
    for (int i = 0; i < 3; ++i)
        jobs.start(server.url(QStringLiteral("/never")));
    ASSERT_TRUE(TJobs::serverSaw(server, QStringLiteral("/never"), 3));
    QElapsedTimer clock;
    clock.start();
    // Destroying the owner has to break off its requests and wait for their threads.
    jobs.owner.reset();
    // The server holds each request for two minutes.
    EXPECT_LT(clock.elapsed(), 30000);
    // Here the count falls to zero without any completion being delivered.
    EXPECT_EQ(HTTPAsyncJobCount(), 0);
    // Gives a notice left in the queue its chance to show up; none may reach the callback once the
    // owner is gone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(jobs.notices.isEmpty());
}
