#include "objects/WebModule.h"

#include "platform/EmbeddedModule.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside the web engine frees some objects through a base class of another size;
// those reports are not ours. The setting is read at the process's start, so it stays with
// every program that can load the web module.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

// The web module inside the player's file, and its entry when the module is linked in.
extern "C" const char kavorin_web_module_begin[] __attribute__((weak));
extern "C" const char kavorin_web_module_end[] __attribute__((weak));
extern "C" const TWebModule* KavorinWebModule() __attribute__((weak));
// Qt's own, left out of its public headers: the context that every GL context shares with.
void qt_gl_set_global_share_context(QOpenGLContext* Context);

namespace {

const TWebModule* Loaded = nullptr;
bool Tried = false;

using TEntry = const TWebModule* (*)();

// The web engine draws through GL contexts shared with one global context, which Qt makes at
// its start only when asked before the application object exists: the engine would then
// start with every player. It is made here, just before the engine's library comes in.
void ShareGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // It lives as long as the process, as the engine's own would.
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

// The engine's notices stay off standard error unless asked for: its start-up summary is the Qt
// category "qt.webenginecontext", off here unless QT_LOGGING_RULES turns it on; its own log (GPU,
// WebGL and media notices) keeps fatal errors only unless QTWEBENGINE_CHROMIUM_FLAGS gives a
// "--log-level"; the graphics driver's loader keeps its warnings unless EGL_LOG_LEVEL is set.
// Both variables are read when the engine starts, which is after this.
QLoggingCategory::CategoryFilter EarlierFilter = nullptr;

// Turns the summary's category off and leaves every other to the rules in force.
void QuietSummary(QLoggingCategory* Category)
{
    if (EarlierFilter)
        EarlierFilter(Category);
    if (qstrcmp(Category->categoryName(), "qt.webenginecontext") == 0)
        Category->setEnabled(QtInfoMsg, false);
}

void QuietEngine()
{
    // A filter, not filter rules: rules set here would replace the player's own.
    if (!qgetenv("QT_LOGGING_RULES").contains("qt.webenginecontext"))
        EarlierFilter = QLoggingCategory::installFilter(QuietSummary);
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
    if (!qEnvironmentVariableIsSet("EGL_LOG_LEVEL"))
        qputenv("EGL_LOG_LEVEL", "fatal");
}

} // namespace

const TWebModule* WebModule()
{
    if (Tried)
        return Loaded;
    Tried = true;
    QuietEngine();
    ShareGLContexts();
    QString error;
    const TEntry entry = EmbeddedModuleEntry<TEntry>(KavorinWebModule, "kavorin_web", kavorin_web_module_begin,
        kavorin_web_module_end, "KavorinWebModule", error);
    if (entry)
        Loaded = entry();
    else
        std::fprintf(stderr, "KavorinWin: web pages and Flash movies cannot be shown: %s\n", qPrintable(error));
    return Loaded;
}

const TWebModule* LoadedWebModule()
{
    return Loaded;
}
