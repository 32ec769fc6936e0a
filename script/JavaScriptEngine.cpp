#include "script/JavaScriptEngine.h"

#include <QJSEngine>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Interrupts the engine once the time limit has passed; the script runs on the GUI thread,
// so the clock has to live on a thread of its own.
class TScriptWatchdog {
public:
    TScriptWatchdog(QJSEngine& Engine, int TimeoutMs)
    {
        if (TimeoutMs <= 0)
            return;
        FThread = std::thread([this, &Engine, TimeoutMs] {
            std::unique_lock lock(FMutex);
            if (!FStopped.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FDone; })) {
                FFired = true;
                Engine.setInterrupted(true);
            }
        });
    }
    ~TScriptWatchdog() { Stop(); }
    TScriptWatchdog(const TScriptWatchdog&) = delete;
    TScriptWatchdog& operator=(const TScriptWatchdog&) = delete;

    // Ends the watch; true when the limit was reached.
    bool Stop()
    {
        {
            std::lock_guard lock(FMutex);
            FDone = true;
        }
        FStopped.notify_one();
        if (FThread.joinable())
            FThread.join();
        return FFired;
    }

private:
    std::mutex FMutex;
    std::condition_variable FStopped;
    bool FDone = false;
    bool FFired = false;
    std::thread FThread;
};

} // namespace

extern "C" TJavaScriptOutcome KavorinJavaScriptModule(const TJavaScriptRun& Run)
{
    QJSEngine engine;
    QJSEngine::setObjectOwnership(Run.Publication, QJSEngine::CppOwnership);
    QJSValue global = engine.globalObject();
    global.setProperty(QStringLiteral("Publication"), engine.newQObject(Run.Publication));
    for (const auto& [name, value] : Run.Globals)
        global.setProperty(name, value);

    QStringList stack;
    TScriptWatchdog watchdog(engine, Run.TimeoutMs);
    const QJSValue result = engine.evaluate(Run.Body, Run.FileName, 1, &stack);
    TJavaScriptOutcome outcome;
    outcome.TimedOut = watchdog.Stop();
    // A thrown value that is no Error object shows only in the stack trace.
    outcome.Failed = result.isError() || !stack.isEmpty();
    if (outcome.Failed) {
        outcome.Description = result.toString();
        outcome.Line = result.property(QStringLiteral("lineNumber")).toInt();
    }
    return outcome;
}
