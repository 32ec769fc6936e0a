#pragma once
// Modern plug-ins at run time: one TModernPlugin per package (verified, manifest read, module
// loaded by its absolute path, tables negotiated, initialised, called, suspended, resumed and
// unloaded) and the TModernPluginManager that owns them, finds them, carries the host services
// that the host functions forward to, and keeps an in-memory log. A plug-in that fails a step
// is unloaded or disabled with its message and is not called again.

#include "script/KavorinPluginApiV1.h"
#include "script/ModernPluginManifest.h"
#include "script/VelPackageSignature.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TModernPluginManager;

enum TModernPluginState : uint8_t {
    mpsDiscovered = 0,
    mpsLibraryLoaded = 1,
    mpsInitializing = 2,
    mpsActive = 3,
    mpsDisabled = 4,
    mpsUnloaded = 5,
};

// What a plug-in registered (texts held translated).
struct TModernActionRegistration {
    QString FId, FCommandName, FCategoryId, FCategoryDisplayName, FDisplayName, FDescription, FParameterSchemaJson;
    uint32_t FFlags = 0; // bit 0: has an editor
};
struct TModernCustomControlRegistration {
    QString FTypeId, FDisplayName, FDescription, FIconPath, FPropertySchemaJson, FDesignerSchemaJson,
        FRuntimeInitTemplate;
    int32_t FDefaultWidth = 0, FDefaultHeight = 0;
    uint32_t FFlags = 0;
};
struct TModernCustomControlEventRegistration {
    QString FControlTypeId, FEventId, FDisplayName, FDescription, FPayloadSchemaJson;
    uint32_t FFlags = 0;
};

// What one plug-in may register; more refuses the plug-in (a table that size is a fault).
inline constexpr size_t MaxPluginActions = 1000;
inline constexpr size_t MaxPluginControlTypes = 100;
inline constexpr int MaxControlTypeEvents = 10;
// Calls into one plug-in may nest (its host calls run scripts and announce controls that call
// it again); deeper than this, a call answers "invalid state" instead of growing the stack.
inline constexpr int MaxPluginCallDepth = 32;

class TModernPlugin {
public:
    // Verifies the package and reads its manifest; raises on failure.
    TModernPlugin(TModernPluginManager* Manager, const QString& PackageDirectory);
    ~TModernPlugin();
    TModernPlugin(const TModernPlugin&) = delete;
    TModernPlugin& operator=(const TModernPlugin&) = delete;

    void Load();   // raises; a failed load leaves the plug-in unloaded
    void Unload(); // does nothing once unloaded
    void Suspend();
    bool Resume();

    // Calls into the plug-in; they never raise, they give a status.
    int32_t ExecuteAction(const QString& ActionId, const QString& ParametersJson, const QString& ExecutionContextJson,
        QString& ResultJson);
    int32_t EditAction(const QString& ActionId, const QString& ParametersJson, const QString& EditorContextJson,
        QString& ResultParametersJson);
    int32_t NotifyHostEvent(uint32_t EventId, const QString& EventJson);
    int32_t RaiseCustomControlEvent(const QString& ObjectName, const QString& EventId, const QString& EventJson);

    const TModernActionRegistration* FindAction(const QString& ActionId) const;
    void DisableForSession(const QString& Text);

    TModernPluginManager* Manager() const { return FManager; }
    const TModernPluginManifest& Manifest() const { return *FManifest; }
    TModernPluginState State() const { return FState; }
    const QString& LastError() const { return FLastError; }
    bool ModuleLoaded() const { return FModule != nullptr; }
    const TKRPluginApiV1& Api() const { return FApi; }
    const TKRHostApiV1& HostApi() const { return FHostApi; }
    const std::vector<std::unique_ptr<TModernActionRegistration>>& Actions() const { return FActions; }
    const std::vector<std::unique_ptr<TModernCustomControlRegistration>>& CustomControls() const { return FCustomControls; }
    const std::vector<std::unique_ptr<TModernCustomControlEventRegistration>>& CustomControlEvents() const
    {
        return FCustomControlEvents;
    }

    // The host functions' side (ModernPluginHostApi.cpp).
    int32_t RegisterAction(const TKRActionDescriptorV1* Descriptor);
    int32_t RegisterCustomControl(const TKRCustomControlDescriptorV1* Descriptor);
    int32_t RegisterCustomControlEvent(const TKRCustomControlEventDescriptorV1* Descriptor);
    // Runs Script through the manager's script service, or hands back the result of the last
    // run of the same text that did not fit; ResultJson is the plug-in's buffer.
    int32_t ExecuteScript(const QString& Script, TKRBuffer& ResultJson);
    void Log(uint32_t Level, const QString& Message);

    // The editor's result buffer for a parameter text of that many UTF-8 bytes.
    static uint32_t EditorBufferSize(qint64 ParameterBytes);

private:
    void InitHostApi();
    // The path through which the loader opens the module's copy; raises.
    QByteArray ModuleCopyPath();
    void Fail(const QString& Text); // stores, unloads, raises
    int32_t CheckResult(const TKRBuffer& Buffer, const QByteArray& Storage, QString& Result) const;
    // Counts one call into the plug-in while it lasts; false (and nothing counted) past the bound.
    bool EnterCall();

    int FCallDepth = 0;

    TModernPluginManager* FManager;
    std::unique_ptr<TModernPluginManifest> FManifest;
    TVelPackageFileRecords FSignedFiles; // as the signature check found them
    void* FModule = nullptr;
    int FModuleCopy = -1; // the sealed copy the module was loaded from
    TKRPluginApiV1 FApi {};
    TKRHostApiV1 FHostApi {};
    TModernPluginState FState = mpsDiscovered;
    std::vector<std::unique_ptr<TModernActionRegistration>> FActions;
    std::vector<std::unique_ptr<TModernCustomControlRegistration>> FCustomControls;
    std::vector<std::unique_ptr<TModernCustomControlEventRegistration>> FCustomControlEvents;
    QString FLastError;
    // The cached result of the host's ExecuteScript.
    QString FPendingScriptText, FPendingScriptResponse;
    bool FPendingScriptReady = false;
    // It tried to register more than the limits allow.
    bool FRegistrationOverflow = false;
};

// Checks a plug-in table as negotiation returned it; raises EModernPluginError (or
// EConvertError for a PluginId that does not decode).
void ValidatePluginApi(const TKRPluginApiV1& Api, const QString& ManifestId);

class TModernPluginManager {
public:
    TModernPluginManager();
    ~TModernPluginManager();
    TModernPluginManager(const TModernPluginManager&) = delete;
    TModernPluginManager& operator=(const TModernPluginManager&) = delete;

    TModernPlugin* LoadPackage(const QString& PackageDirectory); // raises
    bool TryLoadPackage(const QString& PackageDirectory, TModernPlugin*& Plugin, QString& ErrorText);
    void UnloadPlugin(TModernPlugin* Plugin);
    void UnloadAll();

    TModernPlugin* FindPlugin(const QString& PluginId) const;
    TModernPlugin* FindPluginByPackageDirectory(const QString& PackageDirectory) const;
    bool FindCustomControl(const QString& PluginId, const QString& TypeId, TModernPlugin*& Plugin,
        const TModernCustomControlRegistration*& Control) const;
    bool FindCustomControlEvent(const QString& PluginId, const QString& TypeId, const QString& EventId,
        TModernPlugin*& Plugin, const TModernCustomControlEventRegistration*& Event) const;
    void GetCustomControlEvents(const QString& PluginId, const QString& TypeId,
        QList<const TModernCustomControlEventRegistration*>* Destination) const;

    // Level 1 information, 3 error; PluginId is the id or the package folder's name.
    void AddLog(uint32_t Level, const QString& PluginId, const QString& Message);
    const QStringList& Logs() const { return FLogs; }
    const QString& ActiveLocale() const { return FActiveLocale; }
    void SetActiveLocale(const QString& Locale) { FActiveLocale = Locale; }
    const std::vector<std::unique_ptr<TModernPlugin>>& Plugins() const { return FPlugins; }

    // The host services; the plug-in host bridge sets them. Sender is the plug-in that asks.
    std::function<bool(TModernPlugin* Sender, const QString& VariableName, QString& Value)> FOnGetVariable;
    std::function<bool(TModernPlugin* Sender, const QString& VariableName, const QString& Value)> FOnSetVariable;
    std::function<bool(TModernPlugin* Sender, const QString& Script, QString& ResultJson)> FOnExecuteScript;
    std::function<bool(TModernPlugin* Sender, const QString& Topic, const QString& RequestJson, QString& ResponseJson)>
        FOnQueryJson;
    std::function<bool(TModernPlugin* Sender, const QString& PluginId, const QString& ObjectName, const QString& EventId,
        const QString& EventJson)>
        FOnRaiseCustomControlEvent;
    std::function<int32_t(TModernPlugin* Sender, uint32_t& SchemaVersion, QString& DocumentJson)> FOnGetProjectData;
    std::function<int32_t(TModernPlugin* Sender, uint32_t SchemaVersion, const QString& DocumentJson)> FOnSetProjectData;
    std::function<int32_t(TModernPlugin* Sender)> FOnDeleteProjectData;

private:
    std::vector<std::unique_ptr<TModernPlugin>> FPlugins;
    QStringList FLogs;
    QString FActiveLocale = QStringLiteral("en");
};

// Fills the host table's functions (ModernPluginHostApi.cpp).
void FillHostApiFunctions(TKRHostApiV1& Table);
