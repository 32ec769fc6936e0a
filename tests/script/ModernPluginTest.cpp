/*
 * Runs the modern plug-in manager against real shared objects, from signing a package in a
 * temporary folder to unloading it. A test writes and signs a package, loads it through the
 * manager or a TModernPlugin of its own, and then compares states, status codes, results and log
 * lines. Refusals come back as an exception from Load or as the error text of TryLoadPackage. The
 * manager's log grows over a whole test, so checks look at its newest line or count matching
 * lines, and the number of loaded package modules shows whether a refusal or an unload left one
 * behind.
 */
#include "tests/support/PluginFixtures.h"

#include "script/ModernPluginManager.h"
#include "script/VelPackageSignature.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <dlfcn.h>

using plugintest::RunKey;
using testsupport::TempDir;

namespace {

// The directory macro is a string literal joined to the pattern at compile time, so "good" gives
// testplugin_good.so in that directory.
QString TestPlugin(const char* Kind)
{
    return QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testplugin_%1.so").arg(QLatin1String(Kind));
}

using plugintest::LoadedPackageModules;
using plugintest::ModuleLoaded;

class ModernPluginTest : public ::testing::Test {
protected:
    // A signed package "<Name>.krplugin" holding the test plug-in of that kind as bin/plugin.so.
    QString Package(const QString& Name, const char* Kind, const QString& Id, const QString& Module = QStringLiteral("bin/plugin.so"))
    {
        // The package lies directly in the test's folder, which is why a manifest entry
        // "../outside.so" would reach a file written at the top of that folder.
        const QString folder = dir.path() + u'/' + Name + QStringLiteral(".krplugin");
        QFile plugin(TestPlugin(Kind));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
        // return the folder.
        EXPECT_TRUE(plugin.open(QIODevice::ReadOnly)) << TestPlugin(Kind).toStdString();
        dir.write(Name + QStringLiteral(".krplugin/bin/plugin.so"), plugin.readAll());
        // Module goes into the manifest only; the plug-in's bytes are written to bin/plugin.so
        // whatever it says. A test can so name a module outside the package and still have a
        // correctly signed package.
        const QJsonObject manifest {
            { "schema", "kavorin.plugin/1" },
            { "id", Id },
            { "name", Name },
            { "version", "1.0.0" },
            { "api", QJsonObject { { "major", 1 }, { "minimumHostMinor", 3 } } },
            { "modules", QJsonObject { { "linux-x86_64", Module } } },
            { "localization", QJsonObject { { "Echo", QJsonObject { { "fr", "Écho" } } } } },
        };
        dir.write(Name + QStringLiteral(".krplugin/plugin.json"), QJsonDocument(manifest).toJson());
        // Signing has to come last: a file written afterwards no longer matches what was signed.
        plugintest::SignPackage(RunKey(), folder);
        return folder;
    }
    QString ModuleOf(const QString& Package) const { return Package + QStringLiteral("/bin/plugin.so"); }
    // Counts the lines that contain Part anywhere, so callers start it with "|" to match from the
    // beginning of a field.
    qsizetype LogCount(const QString& Part) const
    {
        return std::count_if(manager.Logs().begin(), manager.Logs().end(), [&](const QString& line) { return line.contains(Part); });
    }

    // Members are destroyed in reverse order: the manager goes first, while the trusted key is
    // still set and the package folder still exists.
    TempDir dir;
    plugintest::ScopedTrust trust { RunKey().TrustedKey };
    TModernPluginManager manager;
};

// One plug-in goes through its whole life here, and each stage builds on the state the one before
// it left behind.
TEST_F(ModernPluginTest, GoodPluginLifecycle)
{
    // Set before the load, as the action names are checked straight after it. The manifest has a
    // text for "fr" only, so "fr_FR" must find it by its language.
    manager.SetActiveLocale(QStringLiteral("fr_FR"));
    const QString package = Package(QStringLiteral("Good"), "good", QStringLiteral("com.example.good"));
    TModernPlugin* plugin = manager.LoadPackage(package);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->State(), mpsActive);
    EXPECT_EQ(LoadedPackageModules(), 1);
    EXPECT_FALSE(ModuleLoaded(ModuleOf(package))); // the file on disk itself never is
    // Lookup by id ignores case, and lookup by folder ignores a trailing slash.
    EXPECT_EQ(manager.FindPlugin(QStringLiteral("COM.example.good")), plugin);
    EXPECT_EQ(manager.FindPluginByPackageDirectory(package + u'/'), plugin);
    EXPECT_EQ(plugin->HostApi().Size, 144u);
    EXPECT_EQ(plugin->HostApi().HostContext, plugin);

    // Registered during Initialize, translated for the active locale; the duplicate refused.
    ASSERT_EQ(plugin->Actions().size(), 2u);
    // The command name stays untranslated; only the display name takes the French text from the
    // manifest.
    EXPECT_EQ(plugin->Actions()[0]->FCommandName, QStringLiteral("EchoText"));
    EXPECT_EQ(plugin->Actions()[0]->FDisplayName, QStringLiteral("Écho"));
    EXPECT_EQ(plugin->Actions()[0]->FFlags, 1u);
    // The fields are a time with milliseconds, a number, the plug-in id and the message. The
    // number is 1 here and 3 in the lines for refusals and exceptions below.
    const QRegularExpression line(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\|1\|com\.example\.good\|initialize$)"));
    EXPECT_TRUE(manager.Logs().value(0).contains(line)) << manager.Logs().value(0).toStdString();
    EXPECT_TRUE(manager.Logs().last().endsWith(QStringLiteral("|1|com.example.good|Modern plug-in loaded.")));

    QString result;
    // The action name is matched without regard to case but handed over as written: the reply
    // repeats "TEXT.echo", while later calls use "text.echo".
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("TEXT.echo"), QStringLiteral("[\"é\"]"), QStringLiteral("{\"mode\":\"runtime\"}"), result), 0);
    EXPECT_EQ(result, QStringLiteral("{\"action\":\"TEXT.echo\",\"parameters\":[\"é\"]}"));
    // 4 is the answer for an action that does not exist, and further down for one that exists but
    // has no editing.
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("text.none"), QStringLiteral("[]"), QString(), result), 4);
    EXPECT_EQ(plugin->EditAction(QStringLiteral("text.echo"), QStringLiteral("[]"), QStringLiteral("{}"), result), 0);
    EXPECT_EQ(result, QStringLiteral("[\"edited\"]"));
    EXPECT_EQ(plugin->EditAction(QStringLiteral("text.count"), QStringLiteral("[]"), QStringLiteral("{}"), result), 4);
    EXPECT_EQ(plugin->NotifyHostEvent(7, QStringLiteral("{}")), 0);
    EXPECT_EQ(LogCount(QStringLiteral("|host event 7")), 1);

    // Suspended, nothing is called; resumed, it answers again.
    plugin->Suspend();
    EXPECT_EQ(plugin->State(), mpsDisabled);
    // 6 is the answer whenever the plug-in is not active: suspended here, and after an unload or a
    // failed load further on.
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("text.echo"), QStringLiteral("[]"), QString(), result), 6);
    EXPECT_EQ(plugin->NotifyHostEvent(7, QStringLiteral("{}")), 6);
    EXPECT_TRUE(plugin->Resume());
    // Resume returns true only when it ends a suspension, so the second call, on an active
    // plug-in, returns false.
    EXPECT_FALSE(plugin->Resume());
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("text.echo"), QStringLiteral("[]"), QString(), result), 0);
    EXPECT_EQ(LogCount(QStringLiteral("|Modern plug-in suspended until activation or application shutdown.")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("|Modern plug-in resumed from suspended state.")), 1);

    // Load works only from the discovered state. The failed second call leaves the running plug-in
    // as it was: the twin below is still refused as a duplicate of it.
    try {
        plugin->Load();
        ADD_FAILURE();
    } catch (const EModernPluginError& e) {
        EXPECT_STREQ(e.what(), "Plug-in is not in the discovered state.");
    }

    // A second package with the same id is refused and unloaded again.
    const QString twin = Package(QStringLiteral("Twin"), "good", QStringLiteral("com.example.good"));
    TModernPlugin* second = nullptr;
    QString error;
    EXPECT_FALSE(manager.TryLoadPackage(twin, second, error));
    EXPECT_EQ(error, QStringLiteral("Duplicate modern plug-in ID: com.example.good."));
    // The refusal is logged under the folder name, not the id, which here belongs to the plug-in
    // already loaded.
    EXPECT_TRUE(manager.Logs().last().endsWith(QStringLiteral("|3|Twin.krplugin|Duplicate modern plug-in ID: com.example.good.")));
    EXPECT_EQ(LoadedPackageModules(), 1);
    EXPECT_EQ(manager.Plugins().size(), 1u);

    plugin->Unload();
    EXPECT_EQ(plugin->State(), mpsUnloaded);
    // A second Unload does nothing; the single shutdown line below shows that the plug-in was not
    // called again.
    plugin->Unload();
    EXPECT_EQ(LogCount(QStringLiteral("|shutdown")), 1);
    EXPECT_EQ(LoadedPackageModules(), 0);
    // Unloading clears the host's table, so its size drops from 144 to 0.
    EXPECT_EQ(plugin->HostApi().Size, 0u);
    EXPECT_EQ(plugin->Actions().size(), 2u); // registrations stay until the object goes
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("text.echo"), QStringLiteral("[]"), QString(), result), 6);
    // Unload ends the module but keeps the object, which is why plugin could still be asked above.
    // UnloadPlugin takes it off the manager's list, so this is the last use of the pointer.
    manager.UnloadPlugin(plugin);
    EXPECT_TRUE(manager.Plugins().empty());
}

// Plug-ins that fail while loading end unloaded with their message; those that got as far as
// Initialize still get Shutdown once.
TEST_F(ModernPluginTest, PluginsThatFailToLoad)
{
    // Initialized is the number of initialize lines a load adds to the log and also the number of
    // shutdown lines: 0 for a plug-in refused before Initialize, 1 for init_fails, which was
    // called and has to be shut down.
    const struct {
        const char* Kind;
        const char* Error;
        int Initialized;
    } cases[] = {
        { "unknown_version", "Plug-in returned incompatible API 2.0.", 0 },
        { "short_table", "Plug-in API table is too small (40).", 0 },
        { "bad_id", "Invalid UTF-8 string view.", 0 },
        { "init_fails", "Initialization failed with code 5.", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        const QString name = QString::fromLatin1(c.Kind);
        const QString package = Package(name, c.Kind, QStringLiteral("com.example.odd"));
        // The log is shared by all cases, and every package is loaded twice, so the counts are
        // taken as differences from here.
        const qsizetype initialized = LogCount(QStringLiteral("|initialize")), shutdowns = LogCount(QStringLiteral("|shutdown"));
        // Built directly rather than through the manager, so that the state and the last error can
        // still be read after the failure; TryLoadPackage hands back no object when it fails.
        TModernPlugin plugin(&manager, package);
        EXPECT_EQ(plugin.State(), mpsDiscovered);
        try {
            plugin.Load();
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.Error);
        }
        EXPECT_EQ(plugin.State(), mpsUnloaded);
        EXPECT_EQ(plugin.LastError(), QString::fromLatin1(c.Error));
        EXPECT_EQ(LoadedPackageModules(), 0);
        EXPECT_EQ(LogCount(QStringLiteral("|initialize")) - initialized, c.Initialized);
        EXPECT_EQ(LogCount(QStringLiteral("|shutdown")) - shutdowns, c.Initialized);
        QString result;
        EXPECT_EQ(plugin.ExecuteAction(QStringLiteral("status"), QStringLiteral("0"), QString(), result), 6);

        // The same package once more through the manager: the pointer stays null and nothing is
        // left in the list, so the next case can use the same id.
        TModernPlugin* loaded = nullptr;
        QString error;
        EXPECT_FALSE(manager.TryLoadPackage(package, loaded, error));
        EXPECT_EQ(error, QString::fromLatin1(c.Error));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_TRUE(manager.Plugins().empty());
    }
}

// Status codes pass through, while a result that breaks the rules for the buffer turns into status
// 7 with an empty text. Neither disables the plug-in; only an exception does.
TEST_F(ModernPluginTest, BadResultsAndStatuses)
{
    TModernPlugin* plugin = manager.LoadPackage(Package(QStringLiteral("Odd"), "bad_results", QStringLiteral("com.example.odd")));
    ASSERT_EQ(plugin->State(), mpsActive);
    const struct {
        const char* Action;
        const char* Parameters;
        int32_t Status;
        qsizetype ResultSize;
    } cases[] = {
        { "status", "42", 42, 0 },     // unknown codes pass unchanged
        { "status", "5", 5, 0 },
        { "status", "0", 0, 0 },
        { "badutf8", "", 7, 0 },       // the result is not UTF-8
        { "grow", "", 0, 5000 },       // a second call with the size asked for
        { "liar", "100", 7, 0 },       // asks for no more than it had
        { "liar", "4096", 7, 0 },
        { "huge", "", 7, 0 },          // above 64 MiB
        { "moved", "", 7, 0 },         // says it wrote more than the buffer holds
        { "none", "", 4, 0 },
    };
    for (const auto& c : cases) {
        // Starts filled, so an expected size of 0 shows that ExecuteAction empties the result on
        // failure too and leaves no old text behind.
        QString result = QStringLiteral("stale");
        EXPECT_EQ(plugin->ExecuteAction(QString::fromLatin1(c.Action), QString::fromLatin1(c.Parameters), QString(), result), c.Status)
            << c.Action << " " << c.Parameters;
        EXPECT_EQ(result.size(), c.ResultSize) << c.Action;
        EXPECT_EQ(plugin->State(), mpsActive) << c.Action;
    }
    // The table ends before the editor: it is never called.
    QString result;
    EXPECT_EQ(plugin->EditAction(QStringLiteral("status"), QStringLiteral("[]"), QStringLiteral("{}"), result), 2);
    EXPECT_EQ(plugin->NotifyHostEvent(1, QStringLiteral("{}")), 4);

    // An exception out of the plug-in disables it for the session.
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("throws"), QString(), QString(), result), 100);
    EXPECT_EQ(plugin->State(), mpsDisabled);
    EXPECT_EQ(plugin->LastError(), QStringLiteral("Action callback raised std::runtime_error: boom"));
    EXPECT_TRUE(manager.Logs().last().endsWith(
        QStringLiteral("|3|com.example.odd|Action callback raised std::runtime_error: boom The plug-in is disabled for this session.")));
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("status"), QStringLiteral("0"), QString(), result), 6);
    // Resume also lifts the disabling that follows an exception, and it clears the last error.
    EXPECT_TRUE(plugin->Resume());
    EXPECT_EQ(plugin->LastError(), QString());
    EXPECT_EQ(plugin->ExecuteAction(QStringLiteral("status"), QStringLiteral("0"), QString(), result), 0);

    // The size is twice the text plus 4096, kept between 1 MiB and 64 MiB. 600000 gives 1204096;
    // 10 would give 4116 and is raised to 1048576; 40000000 would give 80004096 and is cut to
    // 67108864.
    EXPECT_EQ(TModernPlugin::EditorBufferSize(600000), 1204096u);
    EXPECT_EQ(TModernPlugin::EditorBufferSize(10), 1048576u);
    EXPECT_EQ(TModernPlugin::EditorBufferSize(40000000), 67108864u);
}

// Nothing of a package that fails its checks is loaded.
TEST_F(ModernPluginTest, RefusedPackagesAreNeverLoaded)
{
    // A real, loadable plug-in at the place "../outside.so" points to, so the escaping package is
    // refused for its path and not for a missing file.
    ASSERT_TRUE(QFile::copy(TestPlugin("good"), dir.file(QStringLiteral("outside.so"))));
    const QString changed = Package(QStringLiteral("Changed"), "good", QStringLiteral("com.example.good"));
    // Written after Package() has signed the folder, so the manifest no longer matches its signed
    // entry.
    dir.write(QStringLiteral("Changed.krplugin/plugin.json"), "{}");
    // The bad path is in the manifest before signing. The signature therefore holds, and the
    // package gets as far as the check of the module path.
    const QString escaping = Package(QStringLiteral("Escaping"), "good", QStringLiteral("com.example.good"), QStringLiteral("../outside.so"));
    const QString unsigned_ = Package(QStringLiteral("Unsigned"), "good", QStringLiteral("com.example.good"));
    QFile::remove(unsigned_ + QStringLiteral("/package.signature.json"));
    const struct {
        QString Package;
        QString Module;
        QString Error;
    } cases[] = {
        { changed, ModuleOf(changed), QStringLiteral("Modern plug-in package signature verification failed: Package integrity check failed: plugin.json") },
        { unsigned_, ModuleOf(unsigned_), QStringLiteral("Modern plug-in package signature verification failed: The modern plug-in package is not signed.") },
        { escaping, dir.file(QStringLiteral("outside.so")), QStringLiteral("The module path escapes the package directory.") },
    };
    for (const auto& c : cases) {
        TModernPlugin* plugin = nullptr;
        QString error;
        EXPECT_FALSE(manager.TryLoadPackage(c.Package, plugin, error));
        EXPECT_EQ(error, c.Error);
        // Both checks are needed: a loaded package shows up in the count but not under its own
        // path, as GoodPluginLifecycle shows, while the second would catch the file itself being
        // loaded.
        EXPECT_EQ(LoadedPackageModules(), 0) << c.Module.toStdString();
        EXPECT_FALSE(ModuleLoaded(c.Module)) << c.Module.toStdString();
    }
    // Without a trusted key even a good package stays out.
    const QString good = Package(QStringLiteral("Good"), "good", QStringLiteral("com.example.good"));
    // Takes the place of the fixture's trusted key until the end of the test. The package is still
    // signed with the run's key, so only the missing trust can refuse it.
    plugintest::ScopedTrust none { QString() };
    TModernPlugin* plugin = nullptr;
    QString error;
    EXPECT_FALSE(manager.TryLoadPackage(good, plugin, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Modern plug-in package signature verification failed: No trusted package-signing key")));
    EXPECT_EQ(LoadedPackageModules(), 0);
    EXPECT_TRUE(manager.Plugins().empty());
}

// A module renamed over the checked one, between the check and the load, never runs: the
// swapper renames it in as soon as the check has closed the module.
TEST_F(ModernPluginTest, AModuleSwappedAfterTheCheckNeverRuns)
{
    // Both outcomes of the load are accepted below, so this file is the one sign that the
    // swapped-in module ran. Its name goes through the environment, which a module loaded into
    // this process can read.
    const QString marker = dir.file(QStringLiteral("evil-ran"));
    qputenv("KAVORIN_TEST_EVIL_MARKER", QFile::encodeName(marker));
    // The swap races with the load and one pass may go either way, hence the repeats. The rename
    // uses up the evil copy, so every attempt makes a new one along with a new package.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString package = Package(QStringLiteral("Swap%1").arg(attempt), "good", QStringLiteral("com.example.good"));
        const QString evil = dir.file(QStringLiteral("evil%1.so").arg(attempt));
        ASSERT_TRUE(QFile::copy(TestPlugin("evil"), evil));
        QProcess swapper;
        swapper.start(QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/test_swaphelper"), { ModuleOf(package), evil });
        // The helper must have reported itself ready before the load starts, or the check could be
        // over before it watches the module.
        ASSERT_TRUE(swapper.waitForReadyRead(30000));
        ASSERT_EQ(swapper.readLine(), QByteArray("ready\n"));
        // All attempts use the same id, so a plug-in that does load is unloaded at once; otherwise
        // the next attempt would be refused as a duplicate.
        TModernPlugin* plugin = nullptr;
        QString error;
        // Either the copy was made before the swap (the checked module runs) or it is refused.
        if (manager.TryLoadPackage(package, plugin, error))
            manager.UnloadPlugin(plugin);
        else
            EXPECT_EQ(error, QStringLiteral("Package integrity check failed: bin/plugin.so"));
        // Waits for the helper to end before looking for the marker, so the swap is over by then.
        EXPECT_TRUE(swapper.waitForFinished(30000));
        EXPECT_EQ(swapper.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    qunsetenv("KAVORIN_TEST_EVIL_MARKER");
}

} // namespace
