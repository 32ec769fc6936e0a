#pragma once
// HTTP requests in the background: each job is a worker thread running one request, whose
// progress and completion reach the GUI thread as notifications while the owner exists.
// Every job is registered until its completion has been delivered, so scripts can cancel
// and count them; a job whose owner is destroyed is cancelled and joined there and then.

#include "script/VelHTTPModern.h"

#include <QString>

#include <functional>

class QObject;

enum TVelHTTPAsyncKind : quint8 { HAK_Progress = 0, HAK_Completed = 1, HAK_Error = 2 };

// Called on the GUI thread only.
using TVelHTTPAsyncNotify = std::function<void(quint8 Kind, QObject* Owner, const QString& ID,
    const QString& BaseVariable, const QString& Action, qint64 TotalBytes, qint64 CurrentBytes,
    const TVelHTTPResponse& Response, bool Cancelled)>;

// Request parameters of every job.
inline constexpr qint32 HTTPAsyncTimeoutMs = 60000;
inline constexpr qint64 HTTPAsyncMaxResponseBytes = 16777216;

// Starts a job (on the GUI thread) and answers its 36-character id.
QString StartHTTPAsync(QObject* Owner, const QString& Method, const QString& URL, const QString& Headers,
    const QString& Body, const QString& ContentType, const QString& BaseVariable, const QString& ProgressAction,
    const QString& CompletedAction, const QString& ErrorAction, const TVelHTTPAsyncNotify& Notify);
// True when a registered job with that id (case ignored) was found and cancelled.
bool CancelHTTPAsync(const QString& ID);
void CancelHTTPAsyncForOwner(QObject* Owner);
// Registered jobs: running, or finished with the completion not yet delivered.
int HTTPAsyncJobCount();
// Cancels every job, waits for their threads and frees them; no notification is delivered.
void ShutdownHTTPAsync();
