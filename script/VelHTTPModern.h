#pragma once
// One HTTP or HTTPS request of the request commands, with its size limit, time-out and
// redirect rules, answered as a TVelHTTPResponse. Keeps no shared state: the asynchronous
// jobs run it on several threads at once, with the callbacks on the calling thread.

#include "script/HTTPClient.h"

#include <QString>

#include <functional>

struct TVelHTTPResponse {
    bool Success = false;
    qint32 StatusCode = 0;
    QString StatusText;
    QString Body;
    QString Headers; // "Name: value" lines joined by CR LF
    QString ErrorText;
};

using TVelHTTPProgressCallback = std::function<void(qint64 ContentLength, qint64 ReadCount)>;
using TVelHTTPCancelCheck = std::function<bool()>;
// Told of the request's client before it starts (Request) and once it has ended (nullptr),
// while the client still lives: a holder that cancels from another thread drops it then.
using TVelHTTPRequestCreated = std::function<void(THTTPClient* Request)>;

inline constexpr qint32 DefaultHTTPTimeoutMs = 60000;
inline constexpr qint64 DefaultHTTPMaxResponseBytes = 16777216;
inline constexpr int MaxHTTPRedirects = 10;

// True when a response was received, whatever its status; Response is filled in both cases.
bool VelHTTPExecuteAdvanced(const QString& Method, const QString& URL, const QString& Headers, const QString& Body,
    const QString& ContentType, qint32 TimeoutMs, bool FollowRedirects, qint64 MaxResponseBytes,
    TVelHTTPResponse& Response, const TVelHTTPProgressCallback& Progress, const TVelHTTPCancelCheck& CancelCheck,
    const TVelHTTPRequestCreated& RequestCreated);
bool VelHTTPExecute(const QString& Method, const QString& URL, const QString& Headers, const QString& Body,
    const QString& ContentType, qint32 TimeoutMs, bool FollowRedirects, qint64 MaxResponseBytes,
    TVelHTTPResponse& Response);

// The header lines as pairs (ContentType appended last when given); false with Error set for
// a line without a name or one whose name or value would break the header.
bool ParseHeaderLines(const QString& HeaderText, const QString& ContentType, THTTPHeaderList& Pairs, QString& Error);
bool HasCredentialHeaders(const THTTPHeaderList& Pairs);
QString FormatResponseHeaders(const THTTPHeaderList& Headers);
QString DecodeResponseBody(const QByteArray& Bytes, const QString& CharSet);
// The charset parameter of a Content-Type value; empty when there is none.
QString CharSetOf(const QByteArray& ContentType);
