/*
 * Runs HTTP requests on worker threads and brings their results back to the GUI thread.
 * StartHTTPAsync registers a job and starts its thread; the worker queues the job's serial, not a
 * pointer, and the delivery functions look it up again, so a notification for a removed job comes
 * to nothing. A cancelled job stays registered and still reports through DeliverCompletion,
 * whereas ShutdownJobs takes its jobs out first and they end silently. Where both locks are
 * needed, the registry lock comes before the job's own.
 */
#include "script/VelHTTPAsync.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class TVelHTTPAsyncJob {
public:
    quint64 Serial = 0; // names the job in notifications queued to the GUI thread
    QString FID;
    // Turns null by itself when the owner is destroyed; the delivery functions test it before they
    // notify.
    QPointer<QObject> FOwnerHandle;
    QString FMethod, FURL, FHeaders, FBody, FContentType;
    QString FBaseVariable;
    QString FProgressAction, FCompletedAction, FErrorAction;
    TVelHTTPAsyncNotify FNotify;
    TVelHTTPResponse FResponse;
    // Guards FRequest, FTotalBytes and FCurrentBytes; taken after the registry lock.
    std::mutex FRequestLock;
    THTTPClient* FRequest = nullptr;
    std::atomic<int> FProgressQueued { 0 };
    qint64 FTotalBytes = -1;
    qint64 FCurrentBytes = 0;
    std::atomic<bool> FTerminated { false };
    std::thread FThread;

    // Destroying a std::thread that is still joinable ends the program, so the job waits for its
    // worker here unless DeliverCompletion has already joined it.
    ~TVelHTTPAsyncJob()
    {
        if (FThread.joinable())
            FThread.join();
    }

    void Cancel()
    {
        // Set before the lock is taken: either the client is already attached and is cancelled
        // below, or attach finds the flag when it stores the client. In the other order a client
        // attached in between would be missed.
        FTerminated = true;
        std::lock_guard lock(FRequestLock);
        if (FRequest)
            FRequest->Cancel();
    }

    void Execute();
};

std::mutex HTTPAsyncRegistryLock;
std::vector<std::unique_ptr<TVelHTTPAsyncJob>> HTTPAsyncJobRegistry;
quint64 LastSerial = 0;
// Receives the queued notifications on the GUI thread; made with the first job.
QObject* Notifier = nullptr;

void DeliverProgress(quint64 Serial);
void DeliverCompletion(quint64 Serial);

void Queue(quint64 Serial, void (*Deliver)(quint64))
{
    QMetaObject::invokeMethod(Notifier, [Serial, Deliver] { Deliver(Serial); }, Qt::QueuedConnection);
}

void TVelHTTPAsyncJob::Execute()
{
    const auto attach = [this](THTTPClient* Request) {
        std::lock_guard lock(FRequestLock);
        FRequest = Request;
        if (Request && FTerminated)
            Request->Cancel();
    };
    const auto progress = [this](qint64 Length, qint64 Read) {
        {
            std::lock_guard lock(FRequestLock);
            FTotalBytes = Length;
            FCurrentBytes = Read;
        }
        // Only the change from 0 to 1 queues a notification: of 50 reports made before the GUI
        // thread gets to run, the first queues one and the others just update the byte counts it
        // will read.
        int idle = 0;
        if (FProgressQueued.compare_exchange_strong(idle, 1))
            Queue(Serial, DeliverProgress);
    };
    VelHTTPExecuteAdvanced(FMethod, FURL, FHeaders, FBody, FContentType, HTTPAsyncTimeoutMs, true,
        HTTPAsyncMaxResponseBytes, FResponse, progress, [this] { return FTerminated.load(); }, attach);
    Queue(Serial, DeliverCompletion);
}

// The registered job of that serial; nullptr once it is gone.
TVelHTTPAsyncJob* FindJob(quint64 Serial)
{
    // The pointer is used after this lock is released, so the caller must be on the thread that
    // removes jobs.
    std::lock_guard lock(HTTPAsyncRegistryLock);
    for (const auto& job : HTTPAsyncJobRegistry)
        if (job->Serial == Serial)
            return job.get();
    return nullptr;
}

std::unique_ptr<TVelHTTPAsyncJob> TakeJob(quint64 Serial)
{
    std::lock_guard lock(HTTPAsyncRegistryLock);
    for (auto it = HTTPAsyncJobRegistry.begin(); it != HTTPAsyncJobRegistry.end(); ++it) {
        if ((*it)->Serial == Serial) {
            std::unique_ptr<TVelHTTPAsyncJob> job = std::move(*it);
            HTTPAsyncJobRegistry.erase(it);
            return job;
        }
    }
    return nullptr;
}

void DeliverProgress(quint64 Serial)
{
    TVelHTTPAsyncJob* job = FindJob(Serial);
    if (!job)
        return;
    // Cleared before the counts are read, so that a report coming in later queues a new
    // notification. Cleared afterwards, that report could be swallowed and its counts not shown.
    job->FProgressQueued.exchange(0);
    QObject* owner = job->FOwnerHandle;
    if (job->FTerminated || !owner)
        return;
    qint64 total, current;
    {
        std::lock_guard lock(job->FRequestLock);
        total = job->FTotalBytes;
        current = job->FCurrentBytes;
    }
    // Copies: the notification may start anything, even the end of the job's owner.
    const TVelHTTPAsyncNotify notify = job->FNotify;
    const QString id = job->FID, base = job->FBaseVariable, action = job->FProgressAction;
    const TVelHTTPResponse response = job->FResponse;
    notify(HAK_Progress, owner, id, base, action, total, current, response, false);
}

void DeliverCompletion(quint64 Serial)
{
    // Out of the registry first: nothing the notification does can free the job twice.
    std::unique_ptr<TVelHTTPAsyncJob> job = TakeJob(Serial);
    if (!job)
        return;
    // After the join the worker no longer writes the response or the counts, so they are read
    // below without FRequestLock.
    job->FThread.join();
    QObject* owner = job->FOwnerHandle;
    if (!owner)
        return;
    const bool terminated = job->FTerminated;
    TVelHTTPResponse& r = job->FResponse;
    // A cancel can come after the request has ended well but before this runs; a 200 answer then
    // still goes out as HAK_Error with this text. A 404 without a cancel has no error text and
    // goes out as HAK_Completed.
    if (terminated && r.ErrorText.isEmpty())
        r.ErrorText = QStringLiteral("HTTP request cancelled");
    const bool failed = !r.ErrorText.isEmpty() || terminated;
    job->FNotify(failed ? HAK_Error : HAK_Completed, owner, job->FID, job->FBaseVariable,
        failed ? job->FErrorAction : job->FCompletedAction, job->FTotalBytes, job->FCurrentBytes, r, terminated);
}

// Cancels the jobs that Match picks, waits for their threads and frees them undelivered.
template <typename Pred>
void ShutdownJobs(Pred Match)
{
    std::vector<std::unique_ptr<TVelHTTPAsyncJob>> taken;
    {
        std::lock_guard lock(HTTPAsyncRegistryLock);
        for (auto it = HTTPAsyncJobRegistry.begin(); it != HTTPAsyncJobRegistry.end();) {
            // Every matching job is cancelled before the first join, so the threads wind down side
            // by side, not one after another.
            if (Match(**it)) {
                (*it)->Cancel();
                taken.push_back(std::move(*it));
                it = HTTPAsyncJobRegistry.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a worker's callbacks may need it. Their queued notifications find
    // no job any more and do nothing.
    taken.clear();
}

// The jobs of an owner end with it: its destruction cancels and joins them.
void WatchOwner(QObject* Owner)
{
    // The property marks an owner that is already connected, so its second job adds no second
    // handler.
    if (!Owner || Owner->property("_kv_http_async_watched").toBool())
        return;
    Owner->setProperty("_kv_http_async_watched", true);
    QObject::connect(Owner, &QObject::destroyed, Notifier, [Owner] {
        // Qt clears a QPointer before it emits destroyed, so the jobs of the ending owner show up
        // here with a null handle.
        ShutdownJobs([Owner](const TVelHTTPAsyncJob& Job) { return Job.FOwnerHandle.isNull() || Job.FOwnerHandle == Owner; });
    });
}

} // namespace

QString StartHTTPAsync(QObject* Owner, const QString& Method, const QString& URL, const QString& Headers,
    const QString& Body, const QString& ContentType, const QString& BaseVariable, const QString& ProgressAction,
    const QString& CompletedAction, const QString& ErrorAction, const TVelHTTPAsyncNotify& Notify)
{
    // Made once and without a lock, so the first call has to come from the GUI thread. The post
    // routine ends the remaining jobs when the application object is destroyed.
    if (!Notifier) {
        InitHTTPClientLibrary();
        Notifier = new QObject();
        qAddPostRoutine(ShutdownHTTPAsync);
    }
    WatchOwner(Owner);
    auto job = std::make_unique<TVelHTTPAsyncJob>();
    job->FID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    job->FOwnerHandle = Owner;
    job->FMethod = Method;
    job->FURL = URL;
    job->FHeaders = Headers;
    job->FBody = Body;
    job->FContentType = ContentType;
    job->FBaseVariable = BaseVariable;
    job->FProgressAction = ProgressAction;
    job->FCompletedAction = CompletedAction;
    job->FErrorAction = ErrorAction;
    job->FNotify = Notify;
    TVelHTTPAsyncJob* started = job.get();
    {
        std::lock_guard lock(HTTPAsyncRegistryLock);
        job->Serial = ++LastSerial;
        HTTPAsyncJobRegistry.push_back(std::move(job));
        // Started under the lock, so no shutdown can free it before its thread exists.
        started->FThread = std::thread([started] { started->Execute(); });
    }
    // The completion needs this thread's event loop, so the job has not been removed yet.
    return started->FID;
}

// Only asks the job to stop; the job leaves the registry when its completion is delivered. The
// answer is also true for a request that has ended but is not yet delivered.
bool CancelHTTPAsync(const QString& ID)
{
    std::lock_guard lock(HTTPAsyncRegistryLock);
    for (const auto& job : HTTPAsyncJobRegistry) {
        if (job->FID.compare(ID, Qt::CaseInsensitive) == 0) {
            job->Cancel();
            return true;
        }
    }
    return false;
}

void CancelHTTPAsyncForOwner(QObject* Owner)
{
    std::lock_guard lock(HTTPAsyncRegistryLock);
    for (const auto& job : HTTPAsyncJobRegistry)
        if (job->FOwnerHandle == Owner)
            job->Cancel();
}

int HTTPAsyncJobCount()
{
    std::lock_guard lock(HTTPAsyncRegistryLock);
    return int(HTTPAsyncJobRegistry.size());
}

void ShutdownHTTPAsync()
{
    ShutdownJobs([](const TVelHTTPAsyncJob&) { return true; });
}
