#pragma once
// The classic transfer services the internet commands call: a download to a file or a
// variable, a size query and a form post. One internet action runs at a time; the GUI
// thread keeps handling events while it waits, and input is locked unless the call is
// asynchronous outside a suspending script. Failures go into LastError.

#include <QString>

class TVelHTTP;

void HTTPDownload(const QString& URL, const QString& DestName, bool HideProgress, bool Async, bool ToFile);
// -1 when the server could not be reached or failed, 0 without a usable length, else the length.
qint64 HTTPGetContentLength(const QString& URL, bool ShowErrors, bool Async);
QString HTTPPost(const QString& URL, const QString& PostData, bool Async);
// The variable HTTPAgent, or the publication's title when it is empty.
QString GetHTTPAgent();
