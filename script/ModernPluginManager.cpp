/*
 * Carries a signed plug-in package from verification to a running module and out again, and passes
 * calls between host and plug-in. The constructor checks the signature and reads the manifest.
 * Load then maps a checked copy of the module, exchanges the two function tables and runs
 * Initialize. FState gates what follows: actions, editors and events go through only while it is
 * mpsActive. An exception from a callback becomes a status and disables the plug-in. The manager
 * owns the plug-ins, finds them by id or folder, and collects their log lines.
 */
#include "script/ModernPluginManager.h"

#include "base/CurrentException.h"
#include "script/KavorinPluginApiHost.h"
#include "script/VelPackageSignature.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>


namespace {

// Bytes offered on the first try of ExecuteAction; a plug-in that needs more says so and is called
// once more.
constexpr uint32_t FirstResultBuffer = 4096;
// 64 MiB, the ceiling both for the size a plug-in may ask for and for the buffer given to an
// editor.
constexpr uint32_t MaxResultBuffer = 67108864;

// Ids are compared without regard to ASCII case, and to nothing else.
bool AsciiEqualsNoCase(const QString& A, const QString& B)
{
    // Folding maps one code unit to one code unit, so texts of different length cannot be equal,
    // and the loop may index both with the same i.
    if (A.size() != B.size())
        return false;
    // Only A to Z move: 'K' (75) becomes 'k' (107), while a letter such as 'É' stays as it is. The
    // result therefore does not depend on the system locale.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < A.size(); ++i)
        if (fold(A.at(i).unicode()) != fold(B.at(i).unicode()))
            return false;
    return true;
}

// Must give the same form as the TModernPluginManifest constructor, because
// FindPluginByPackageDirectory compares the two texts exactly. For example "/opt/x/../p.krplugin"
// becomes "/opt/p.krplugin/".
QString FullFolder(const QString& PackageDirectory)
{
    QString path = QDir::cleanPath(QFileInfo(PackageDirectory).absoluteFilePath());
    // The root folder "/" already ends in a slash, so one is added only where it is lacking.
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace

void ValidatePluginApi(const TKRPluginApiV1& Api, const QString& ManifestId)
{
    // The size comes first: the fields read below can be relied on only if the table is at least
    // this large.
    if (Api.Size < KR_PLUGIN_API_MIN_SIZE)
        throw EModernPluginError(QStringLiteral("Plug-in API table is too small (%1).").arg(Api.Size));
    if (Api.ApiMajor != KR_API_MAJOR)
        throw EModernPluginError(QStringLiteral("Plug-in returned incompatible API %1.%2.").arg(Api.ApiMajor).arg(Api.ApiMinor));
    // An older minor is accepted, a newer one is refused. With a host minor of 3, a table of minor
    // 2 passes and one of minor 4 raises.
    if (Api.ApiMinor > KR_API_MINOR)
        throw EModernPluginError(QStringLiteral("Plug-in returned unsupported API minor %1.").arg(Api.ApiMinor));
    const QString id = StringViewToString(Api.PluginId);
    if (!AsciiEqualsNoCase(id, ManifestId))
        throw EModernPluginError(QStringLiteral("Plug-in table ID \"%1\" does not match manifest ID \"%2\".").arg(id, ManifestId));
    if (!Api.Initialize)
        throw EModernPluginError(QStringLiteral("Plug-in initialize callback is missing."));
    if (!Api.Shutdown)
        throw EModernPluginError(QStringLiteral("Plug-in shutdown callback is missing."));
    // These three callbacks are required, so Load, Unload and ExecuteAction need no fallback for
    // them. OnHostEvent and EditAction are not tested here; their callers check them before use.
    if (!Api.ExecuteAction)
        throw EModernPluginError(QStringLiteral("Plug-in action callback is missing."));
}

TModernPlugin::TModernPlugin(TModernPluginManager* Manager, const QString& PackageDirectory)
    : FManager(Manager)
{
    QString error;
    // The signature is checked before the manifest is parsed, so an unverified package gets no
    // further. The file records gathered here are kept for Load, which checks the module against
    // them.
    if (!VerifyTrustedPackage(PackageDirectory, error, &FSignedFiles))
        throw EModernPluginError(QStringLiteral("Modern plug-in package signature verification failed: %1").arg(error));
    FManifest = std::make_unique<TModernPluginManifest>(PackageDirectory);
}

TModernPlugin::~TModernPlugin()
{
    Unload();
}

void TModernPlugin::Fail(const QString& Text)
{
    // Unload leaves FLastError alone, so the text can still be read from the object after the
    // exception. Callers build Text before this runs, so reasons from dlerror are already copied
    // when Unload makes its own loader calls.
    FLastError = Text;
    Unload();
    throw EModernPluginError(Text);
}

void TModernPlugin::Load()
{
    // One object loads at most once: a failed or finished plug-in ends in mpsUnloaded, and a new
    // try needs a new TModernPlugin.
    if (FState != mpsDiscovered)
        throw EModernPluginError(QStringLiteral("Plug-in is not in the discovered state."));
    // The module runs from a copy hashed as it was made, never from the file on disk again:
    // a module replaced after the check is refused here, before any of its code runs.
    QString copyError;
    FModuleCopy = OpenVerifiedCopy(FManifest->PackageDirectory(), FSignedFiles, FManifest->ModuleFileName(), copyError);
    if (FModuleCopy < 0)
        Fail(copyError);
    // RTLD_NOW resolves function references at once, so a missing symbol fails here and not in the
    // middle of a later call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
    // after it.
    FModule = dlopen(ModuleCopyPath().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FModule) {
        const char* reason = dlerror();
        Fail(reason ? QString::fromLocal8Bit(reason) : QStringLiteral("The module could not be loaded."));
    }
    // From here to mpsInitializing a failure closes the module without calling Shutdown, since
    // Initialize has not been run.
    FState = mpsLibraryLoaded;
    const auto getApi = reinterpret_cast<TKRGetApiV1Fn>(dlsym(FModule, KR_GET_API_EXPORT_NAME));
    if (!getApi)
        Fail(QStringLiteral("Required export %1 was not found.").arg(QLatin1String(KR_GET_API_EXPORT_NAME)));
    // The table is emptied before the plug-in fills it, so a callback left out stays null and
    // ValidatePluginApi can notice it.
    FApi = TKRPluginApiV1 {};
    FApi.Size = sizeof(TKRPluginApiV1);
    int32_t status = KR_FAILED;
    try {
        status = getApi(KR_API_MAJOR, KR_API_MINOR, &FApi);
    } catch (...) {
        Fail(QStringLiteral("API negotiation raised %1").arg(CurrentExceptionText()));
    }
    if (status != KR_OK)
        Fail(QStringLiteral("API negotiation failed with code %1.").arg(status));
    // The check raises on its own; going through Fail also stores the text and closes the module
    // before the exception leaves Load.
    try {
        ValidatePluginApi(FApi, FManifest->Id());
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    // FHostApi is a member, so the pointer given to Initialize stays valid after that call
    // returns, until Unload empties the table.
    InitHostApi();
    // Set before the call, so that a failed or raising Initialize is still followed by Shutdown in
    // Unload. While Initialize runs, ExecuteAction, EditAction and NotifyHostEvent answer
    // KR_INVALID_STATE.
    FState = mpsInitializing;
    try {
        status = FApi.Initialize(FApi.PluginContext, &FHostApi);
    } catch (...) {
        Fail(QStringLiteral("Initialization raised %1").arg(CurrentExceptionText()));
    }
    if (status != KR_OK)
        Fail(QStringLiteral("Initialization failed with code %1.").arg(status));
    // Tested even though Initialize reported success, so a plug-in that ignored a refused
    // registration does not become active with part of its actions or controls.
    if (FRegistrationOverflow)
        Fail(QStringLiteral("The plug-in registered more than %1 actions or %2 control types.")
                 .arg(MaxPluginActions)
                 .arg(MaxPluginControlTypes));
    FState = mpsActive;
    Log(1, QStringLiteral("Modern plug-in loaded."));
}

QByteArray TModernPlugin::ModuleCopyPath()
{
    // The loader knows a module by its path: a descriptor number that names a module still
    // loaded (one its unloading left in place) would give that module again, so the copy moves
    // to another number.
    for (;;) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(FModuleCopy);
        // RTLD_NOLOAD loads nothing; it gives a handle only when a module with this path is
        // already loaded. That handle counts as a reference and has to be closed again below.
        void* loaded = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!loaded)
            return path;
        dlclose(loaded);
        // The duplicate gets the lowest free number at or above the one asked for, so the numbers
        // rise with each turn: if 9 is taken by a loaded module, the next try is 10 or higher.
        const int moved = ::fcntl(FModuleCopy, F_DUPFD_CLOEXEC, FModuleCopy + 1);
        ::close(FModuleCopy);
        // Stored before the test: on failure the member holds -1, so the Unload inside Fail does
        // not close the old number a second time.
        FModuleCopy = moved;
        if (FModuleCopy < 0)
            Fail(QStringLiteral("The module copy could not be given a descriptor of its own."));
    }
}

void TModernPlugin::InitHostApi()
{
    FHostApi = TKRHostApiV1 {};
    FHostApi.Size = sizeof(TKRHostApiV1);
    FHostApi.ApiMajor = KR_API_MAJOR;
    FHostApi.ApiMinor = KR_API_MINOR;
    // The context is this object's address. It stays right because the class can be neither copied
    // nor moved.
    FHostApi.HostContext = this;
    FillHostApiFunctions(FHostApi);
}

void TModernPlugin::Unload()
{
    // Makes a repeated call harmless, such as the destructor's after Fail or an explicit Unload.
    if (FState == mpsUnloaded)
        return;
    // Shutdown answers every Initialize that was started, including one that failed. A disabled
    // plug-in gets it too, because suspending or disabling leaves it initialised.
    if (FModule && FApi.Shutdown && (FState == mpsInitializing || FState == mpsActive || FState == mpsDisabled)) {
        try {
            FApi.Shutdown(FApi.PluginContext);
        } catch (...) {
            Log(3, QStringLiteral("Shutdown raised ") + CurrentExceptionText());
        }
    }
    // Both tables are emptied after Shutdown, which may still use the host functions, and before
    // dlclose, so no pointer into the module stays in FApi.
    FHostApi = TKRHostApiV1 {};
    FApi = TKRPluginApiV1 {};
    if (FModule) {
        if (dlclose(FModule) != 0) {
            const char* reason = dlerror();
            Log(3, QStringLiteral("Module finalization raised dlclose: ") + QString::fromLocal8Bit(reason ? reason : ""));
        }
        // The handle is dropped even when dlclose reports an error; the failure is only logged and
        // the plug-in still ends as unloaded.
        FModule = nullptr;
    }
    // Kept open while the module is loaded, so that no other copy gets its descriptor number.
    if (FModuleCopy >= 0) {
        ::close(FModuleCopy);
        FModuleCopy = -1;
    }
    FState = mpsUnloaded;
}

// Changes only the state: the module stays mapped and Shutdown is not called, so Resume can go on
// without a new Initialize. Until then calls are answered with KR_INVALID_STATE.
void TModernPlugin::Suspend()
{
    if (FState != mpsActive)
        return;
    FState = mpsDisabled;
    Log(1, QStringLiteral("Modern plug-in suspended until activation or application shutdown."));
}

// Gives false and changes nothing unless the plug-in is disabled with its module still loaded. On
// success the stored error is cleared, since it belonged to the stopped state.
bool TModernPlugin::Resume()
{
    if (FState != mpsDisabled || !FModule)
        return false;
    FState = mpsActive;
    FLastError.clear();
    Log(1, QStringLiteral("Modern plug-in resumed from suspended state."));
    return true;
}

// Leaves the module loaded on purpose of safety in nesting: callers reach this from inside a call,
// and outer calls into the same plug-in may still be on the stack, so its code has to remain until
// they return.
void TModernPlugin::DisableForSession(const QString& Text)
{
    FLastError = Text;
    FState = mpsDisabled;
    Log(3, Text + QStringLiteral(" The plug-in is disabled for this session."));
}

void TModernPlugin::Log(uint32_t Level, const QString& Message)
{
    // Before the constructor has read the manifest there is no id to give, and the entry carries
    // an empty one.
    if (FManager)
        FManager->AddLog(Level, FManifest ? FManifest->Id() : QString(), Message);
}

// The pointer belongs to FActions. Each registration is allocated on its own, so adding more does
// not move it.
const TModernActionRegistration* TModernPlugin::FindAction(const QString& ActionId) const
{
    for (const auto& action : FActions)
        if (AsciiEqualsNoCase(action->FId, ActionId))
            return action.get();
    return nullptr;
}

int32_t TModernPlugin::CheckResult(const TKRBuffer& Buffer, const QByteArray& Storage, QString& Result) const
{
    // The plug-in may write the bytes and Length, nothing else: a changed pointer or capacity is
    // refused. Length is held to Capacity so that reading stays inside Storage; 5000 in a buffer
    // of 4096 gives KR_INVALID_DATA.
    if (Buffer.Data != Storage.constData() || Buffer.Capacity != uint32_t(Storage.size()) || Buffer.Length > Buffer.Capacity)
        return KR_INVALID_DATA;
    // Tested separately because QString::fromUtf8 would replace malformed bytes without reporting
    // them.
    if (!ValidateUtf8(Buffer.Data, Buffer.Length))
        return KR_INVALID_DATA;
    Result = QString::fromUtf8(Buffer.Data, qsizetype(Buffer.Length));
    return KR_OK;
}

bool TModernPlugin::EnterCall()
{
    // With the limit of 32, the call that finds 32 already running is refused. Each successful
    // return has to be matched by one TCallLeave; a refused call must not create one.
    if (FCallDepth >= MaxPluginCallDepth) {
        Log(3, QStringLiteral("Calls into the plug-in nested deeper than %1; the innermost was refused.").arg(MaxPluginCallDepth));
        return false;
    }
    ++FCallDepth;
    return true;
}

namespace {

// Ends the count of one call into a plug-in.
struct TCallLeave {
    // Refers to the plug-in's FCallDepth itself, so the count falls on whichever path the call
    // returns.
    int& Depth;
    ~TCallLeave() { --Depth; }
};

} // namespace

// Offers 4096 bytes first and, if the plug-in asks for more, calls it again with exactly that
// size. A result of 10000 bytes thus takes two calls, the second with a buffer of 10000. One
// request can therefore run the callback twice. ResultJson stays empty unless CheckResult accepts
// the answer.
int32_t TModernPlugin::ExecuteAction(const QString& ActionId, const QString& ParametersJson,
    const QString& ExecutionContextJson, QString& ResultJson)
{
    ResultJson.clear();
    if (FState != mpsActive)
        return KR_INVALID_STATE;
    if (!FindAction(ActionId))
        return KR_NOT_FOUND;
    if (!EnterCall())
        return KR_INVALID_STATE;
    const TCallLeave leave { FCallDepth };
    // The encoded texts are held in locals across both tries, so the views made from them stay
    // usable. The id goes out as the caller spelled it, which may differ in case from the
    // registered one.
    const QByteArray id = ActionId.toUtf8(), parameters = ParametersJson.toUtf8(), context = ExecutionContextJson.toUtf8();
    const TKRStringView idView = MakeStringView(id), parametersView = MakeStringView(parameters),
                        contextView = MakeStringView(context);
    QByteArray storage(FirstResultBuffer, '\0');
    for (int call = 0; call < 2; ++call) {
        TKRBuffer buffer { storage.data(), uint32_t(storage.size()), 0 };
        int32_t status = KR_FAILED;
        try {
            status = FApi.ExecuteAction(FApi.PluginContext, &idView, &parametersView, &contextView, &buffer);
        } catch (...) {
            DisableForSession(QStringLiteral("Action callback raised ") + CurrentExceptionText());
            return KR_FAILED;
        }
        if (status == KR_BUFFER_TOO_SMALL) {
            // A retry makes sense only for a size larger than the one just offered, and the
            // ceiling bounds what a plug-in can make the host allocate. Asking for 4096 after
            // being given 4096 is invalid.
            if (buffer.Length <= uint32_t(storage.size()) || buffer.Length > MaxResultBuffer)
                return KR_INVALID_DATA;
            if (call == 1)
                return KR_BUFFER_TOO_SMALL;
            // The new array has another address, so the buffer is built afresh at the top of the
            // loop.
            storage = QByteArray(qsizetype(buffer.Length), '\0');
            continue;
        }
        if (status != KR_OK)
            return status;
        return CheckResult(buffer, storage, ResultJson);
    }
    return KR_BUFFER_TOO_SMALL;
}

uint32_t TModernPlugin::EditorBufferSize(qint64 ParameterBytes)
{
    // Twice the input plus 4096, kept between 1 MiB and 64 MiB: 1000 bytes give 1048576, 1000000
    // give 2004096, and 40000000 give 67108864. The sum is done in 64 bits, and the clamped value
    // fits the 32-bit result.
    return uint32_t(std::clamp<qint64>(2 * ParameterBytes + 4096, 1048576, MaxResultBuffer));
}

// Unlike ExecuteAction this calls the plug-in once, since a retry would run its editor again. The
// buffer is sized beforehand from the parameters, and a plug-in that still finds it too small gets
// KR_INVALID_DATA.
int32_t TModernPlugin::EditAction(const QString& ActionId, const QString& ParametersJson,
    const QString& EditorContextJson, QString& ResultParametersJson)
{
    ResultParametersJson.clear();
    if (FState != mpsActive)
        return KR_INVALID_STATE;
    const TModernActionRegistration* action = FindAction(ActionId);
    if (!action || !(action->FFlags & KR_ACTION_HAS_EDITOR))
        return KR_NOT_FOUND;
    // ValidatePluginApi does not require this callback, so the table is asked before
    // FApi.EditAction is used.
    if (!SupportsEditAction(&FApi))
        return KR_UNSUPPORTED_VERSION;
    if (!EnterCall())
        return KR_INVALID_STATE;
    const TCallLeave leave { FCallDepth };
    const QByteArray id = ActionId.toUtf8(), parameters = ParametersJson.toUtf8(), context = EditorContextJson.toUtf8();
    const TKRStringView idView = MakeStringView(id), parametersView = MakeStringView(parameters),
                        contextView = MakeStringView(context);
    QByteArray storage(qsizetype(EditorBufferSize(parameters.size())), '\0');
    TKRBuffer buffer { storage.data(), uint32_t(storage.size()), 0 };
    int32_t status = KR_FAILED;
    try {
        status = FApi.EditAction(FApi.PluginContext, &idView, &parametersView, &contextView, &buffer);
    } catch (...) {
        DisableForSession(QStringLiteral("Custom action editor callback raised ") + CurrentExceptionText());
        return KR_FAILED;
    }
    if (status == KR_BUFFER_TOO_SMALL)
        return KR_INVALID_DATA;
    if (status != KR_OK)
        return status;
    return CheckResult(buffer, storage, ResultParametersJson);
}

int32_t TModernPlugin::NotifyHostEvent(uint32_t EventId, const QString& EventJson)
{
    if (FState != mpsActive)
        return KR_INVALID_STATE;
    // The callback is optional; a plug-in without it answers KR_NOT_FOUND and stays active.
    if (!FApi.OnHostEvent)
        return KR_NOT_FOUND;
    if (!EnterCall())
        return KR_INVALID_STATE;
    const TCallLeave leave { FCallDepth };
    const QByteArray event = EventJson.toUtf8();
    const TKRStringView view = MakeStringView(event);
    try {
        return FApi.OnHostEvent(FApi.PluginContext, EventId, &view);
    } catch (...) {
        DisableForSession(QStringLiteral("Host event callback raised ") + CurrentExceptionText());
        return KR_FAILED;
    }
}

// Runs towards the host, not into the module: the event is handed to the manager's service under
// this plug-in's own id. It therefore takes no part in the call depth, and an exception from the
// service gives KR_FAILED without disabling the plug-in.
int32_t TModernPlugin::RaiseCustomControlEvent(const QString& ObjectName, const QString& EventId, const QString& EventJson)
{
    if (FState != mpsActive)
        return KR_INVALID_STATE;
    // An event without data still needs an object such as "{}"; an empty text is refused.
    if (ObjectName.isEmpty() || !IsStableId(EventId) || !IsJsonObjectText(EventJson, false))
        return KR_INVALID_DATA;
    if (!FManager || !FManager->FOnRaiseCustomControlEvent)
        return KR_INVALID_STATE;
    try {
        return FManager->FOnRaiseCustomControlEvent(this, FManifest->Id(), ObjectName, EventId, EventJson) ? KR_OK
                                                                                                          : KR_NOT_FOUND;
    } catch (...) {
        return KR_FAILED;
    }
}

TModernPluginManager::TModernPluginManager() = default;

TModernPluginManager::~TModernPluginManager()
{
    // Done here and not left to the members: FLogs is declared after FPlugins and would be
    // destroyed first, while unloading plug-ins can still write to the log.
    UnloadAll();
}

void TModernPluginManager::AddLog(uint32_t Level, const QString& PluginId, const QString& Message)
{
    // The id and message are filled in by one arg call, so a "%4" inside the id is not taken for
    // the message's place.
    FLogs.append(QStringLiteral("%1|%2|%3|%4")
                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
                     .arg(Level)
                     .arg(PluginId, Message));
}

TModernPlugin* TModernPluginManager::LoadPackage(const QString& PackageDirectory)
{
    auto plugin = std::make_unique<TModernPlugin>(this, PackageDirectory);
    // Tested before Load, so no code of a duplicate's module runs.
    if (FindPlugin(plugin->Manifest().Id()))
        throw EModernPluginError(QStringLiteral("Duplicate modern plug-in ID: %1.").arg(plugin->Manifest().Id()));
    plugin->Load();
    // Added only once active, so FindPlugin does not see a plug-in during its own Initialize. If
    // Load raises, the local owner destroys it. The returned pointer stays good until the plug-in
    // is unloaded, even when the list grows.
    FPlugins.push_back(std::move(plugin));
    return FPlugins.back().get();
}

bool TModernPluginManager::TryLoadPackage(const QString& PackageDirectory, TModernPlugin*& Plugin, QString& ErrorText)
{
    Plugin = nullptr;
    ErrorText.clear();
    try {
        Plugin = LoadPackage(PackageDirectory);
        return true;
    } catch (const std::exception& e) {
        ErrorText = QString::fromUtf8(e.what());
    }
    // The folder name stands in for the id, which may be unknown when the signature or the
    // manifest failed.
    AddLog(3, QDir(QDir::cleanPath(PackageDirectory)).dirName(), ErrorText);
    return false;
}

void TModernPluginManager::UnloadPlugin(TModernPlugin* Plugin)
{
    const auto it = std::find_if(FPlugins.begin(), FPlugins.end(), [&](const auto& p) { return p.get() == Plugin; });
    if (it == FPlugins.end())
        return;
    // Taken off the list first and destroyed when the function ends, so lookups made during its
    // Shutdown no longer find it. A pointer that is not in the list is ignored.
    std::unique_ptr<TModernPlugin> owned = std::move(*it);
    FPlugins.erase(it);
}

void TModernPluginManager::UnloadAll()
{
    // Unloads the last loaded first. Each plug-in leaves the list before it is destroyed, and the
    // loop asks the list anew each turn.
    while (!FPlugins.empty()) {
        std::unique_ptr<TModernPlugin> owned = std::move(FPlugins.back());
        FPlugins.pop_back();
    }
}

TModernPlugin* TModernPluginManager::FindPlugin(const QString& PluginId) const
{
    for (const auto& plugin : FPlugins)
        if (AsciiEqualsNoCase(plugin->Manifest().Id(), PluginId))
            return plugin.get();
    return nullptr;
}

TModernPlugin* TModernPluginManager::FindPluginByPackageDirectory(const QString& PackageDirectory) const
{
    const QString folder = FullFolder(PackageDirectory);
    for (const auto& plugin : FPlugins)
        if (plugin->Manifest().PackageDirectory() == folder)
            return plugin.get();
    return nullptr;
}

// On false, Plugin may still be set, namely when the plug-in exists but is not active or lacks the
// type; Control is then null. The control found belongs to the plug-in.
bool TModernPluginManager::FindCustomControl(const QString& PluginId, const QString& TypeId, TModernPlugin*& Plugin,
    const TModernCustomControlRegistration*& Control) const
{
    Control = nullptr;
    Plugin = FindPlugin(PluginId);
    if (!Plugin || Plugin->State() != mpsActive)
        return false;
    for (const auto& control : Plugin->CustomControls())
        if (AsciiEqualsNoCase(control->FTypeId, TypeId)) {
            Control = control.get();
            return true;
        }
    return false;
}

bool TModernPluginManager::FindCustomControlEvent(const QString& PluginId, const QString& TypeId, const QString& EventId,
    TModernPlugin*& Plugin, const TModernCustomControlEventRegistration*& Event) const
{
    Event = nullptr;
    Plugin = FindPlugin(PluginId);
    if (!Plugin || Plugin->State() != mpsActive)
        return false;
    // An event is identified by its control type and event id together, so two types may use the
    // same event id.
    for (const auto& event : Plugin->CustomControlEvents())
        if (AsciiEqualsNoCase(event->FControlTypeId, TypeId) && AsciiEqualsNoCase(event->FEventId, EventId)) {
            Event = event.get();
            return true;
        }
    return false;
}

void TModernPluginManager::GetCustomControlEvents(const QString& PluginId, const QString& TypeId,
    QList<const TModernCustomControlEventRegistration*>* Destination) const
{
    if (!Destination)
        return;
    // Emptied before the lookup, so an unknown or inactive plug-in leaves an empty list and not
    // the previous answer. The pointers put in belong to the plug-in and end with it.
    Destination->clear();
    const TModernPlugin* plugin = FindPlugin(PluginId);
    if (!plugin || plugin->State() != mpsActive)
        return;
    for (const auto& event : plugin->CustomControlEvents())
        if (AsciiEqualsNoCase(event->FControlTypeId, TypeId))
            Destination->append(event.get());
}
