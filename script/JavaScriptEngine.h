#pragma once
// Runs the body of a JavaScript function file. The engine (Qt Qml's) lives in a module of its
// own that the player carries inside its file and loads on the first such body
// (platform/EmbeddedModule.h), so a publication that calls none never starts it.

#include <QString>

#include <utility>
#include <vector>

class QObject;

struct TJavaScriptRun {
    QString Body;
    QString FileName;
    // Seen by the body as "Publication"; the caller keeps it.
    QObject* Publication = nullptr;
    // Global variables (name, value) the body starts with.
    std::vector<std::pair<QString, QString>> Globals;
    // The engine is interrupted after this long; 0 or below sets no limit.
    int TimeoutMs = 0;
};

struct TJavaScriptOutcome {
    // The body threw, or was interrupted (TimedOut).
    bool Failed = false;
    bool TimedOut = false;
    QString Description;
    int Line = 0;
};

// The module's entry, KavorinJavaScriptModule.
using TRunJavaScript = TJavaScriptOutcome (*)(const TJavaScriptRun& Run);
