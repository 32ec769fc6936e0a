// The fifteen host functions as a plug-in calls them: the registrations of a real plug-in with
// their statuses, each service function's input checks and statuses against a fake service,
// the script result cache, and the table checks that refuse a whole plug-in.

#include "tests/support/PluginFixtures.h"

#include "script/KavorinPluginApiHost.h"
#include "script/ModernPluginManager.h"

#include <gtest/gtest.h>

using plugintest::RunKey;
using testsupport::TempDir;

namespace {

QString TestPlugin(const char* Kind)
{
    return QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testplugin_%1.so").arg(QLatin1String(Kind));
}

// The view borrows Text and leaves out its terminating zero, so Text has to outlive the view; the
// callers here pass literals.
TKRStringView View(const char* Text)
{
    return TKRStringView { Text, uint32_t(strlen(Text)), 0 };
}

// Each test starts with the host test plug-in loaded from a signed package, so its registrations
// have already run. The tests then call through api as the plug-in would, handing back
// api->HostContext. The callbacks for queries, for writing or deleting project data and for
// control events stay unset here, because tests check the unset state before installing their own.
class PluginHostApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is filled in even for the missing name, so the status a test sees comes from
        // the return value and not from an empty text.
        manager.FOnGetVariable = [this](TModernPlugin*, const QString& Name, QString& Value) {
            Value = QStringLiteral("value of ") + Name;
            return Name != QStringLiteral("missing");
        };
        // Records the call before refusing it, so a refused write to readonly still shows up in
        // stored.
        manager.FOnSetVariable = [this](TModernPlugin*, const QString& Name, const QString& Value) {
            stored << Name + u'=' + Value;
            return Name != QStringLiteral("readonly");
        };
        manager.FOnExecuteScript = [this](TModernPlugin*, const QString& Script, QString& Result) {
            ran << Script;
            Result = QStringLiteral("{\"ok\":true}");
            return Script != QStringLiteral("broken");
        };
        manager.FOnGetProjectData = [](TModernPlugin*, uint32_t& Version, QString& Document) {
            Version = 3;
            Document = QStringLiteral("{\"a\":1}");
            return KR_OK;
        };
        // The package is accepted because trust, a member, has already installed the matching key
        // by the time SetUp runs.
        plugin = manager.LoadPackage(plugintest::MakeSignedPackage(
            dir.path(), QStringLiteral("Host"), TestPlugin("host"), QStringLiteral("com.example.host")));
        api = &plugin->HostApi();
    }
    // The status the plug-in logged for one of its registrations.
    QString Registered(const QString& Case) const
    {
        for (const QString& line : manager.Logs()) {
            // The leading mark and the = pin down the whole case name, so a case cannot match a
            // longer one that begins the same way. The 6 skipped besides the name are the five
            // characters of "|reg " and the =; for action-echo that is 17 in all, which leaves
            // just the status.
            const qsizetype at = line.indexOf(QStringLiteral("|reg ") + Case + u'=');
            if (at >= 0)
                return line.mid(at + Case.size() + 6);
        }
        return QStringLiteral("(not logged)");
    }

    // Members are destroyed in reverse order: the manager goes first, while the trusted key and
    // the package folder are still in place. The plugin and api pointers are not freed here and
    // are of use only while the manager keeps the plug-in loaded.
    TempDir dir;
    plugintest::ScopedTrust trust { RunKey().TrustedKey };
    TModernPluginManager manager;
    TModernPlugin* plugin = nullptr;
    const TKRHostApiV1* api = nullptr;
    QStringList stored, ran;
    char memory[256] {};
};

TEST_F(PluginHostApi, RegistrationsAndWhatTheyRefuse)
{
    // These calls were made by the plug-in itself during loading; the test only reads back the
    // statuses it logged. Order matters within them, since the repeated IDs are refused as
    // KR_ALREADY_EXISTS only because an earlier registration succeeded.
    const struct {
        const char* Case;
        int Status;
    } cases[] = {
        { "action-size-88", KR_INVALID_ARGUMENT },
        { "action-null", KR_INVALID_ARGUMENT },
        { "action-digit-command", KR_INVALID_DATA },
        { "action-array-schema", KR_INVALID_DATA },
        { "action-upper-id", KR_INVALID_DATA },
        { "action-bad-utf8", KR_INVALID_DATA },
        { "action-reserved", KR_INVALID_DATA },
        { "action-echo", KR_OK },
        { "action-same-id", KR_ALREADY_EXISTS },
        { "control-gauge", KR_OK },
        { "control-again", KR_ALREADY_EXISTS },
        { "control-size-96", KR_INVALID_ARGUMENT },
        { "control-height-0", KR_INVALID_DATA },
        { "control-icon-outside", KR_INVALID_DATA },
        { "control-designer-array", KR_INVALID_DATA },
        { "event-unknown-type", KR_NOT_FOUND },
        { "event-clicked", KR_OK },
        { "event-same", KR_ALREADY_EXISTS },
        { "event-upper", KR_INVALID_DATA },
        { "event-eleventh", KR_INVALID_DATA },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Registered(QLatin1String(c.Case)), QString::number(c.Status)) << c.Case;
    EXPECT_EQ(Registered(QStringLiteral("event-nine-more")), QStringLiteral("(not logged)"));
    ASSERT_EQ(plugin->Actions().size(), 2u);
    // Refused attempts leave nothing behind: of the control rows above only control-gauge
    // succeeded, and one control is held. The events stop at ten, and the attempt logged as
    // event-eleventh got KR_INVALID_DATA.
    ASSERT_EQ(plugin->CustomControls().size(), 1u);
    EXPECT_EQ(plugin->CustomControls()[0]->FDefaultWidth, 120);
    EXPECT_EQ(plugin->CustomControlEvents().size(), 10u);

    // Registering outside Initialize is refused; so is a plug-in that is not there.
    TKRActionDescriptorV1 late {};
    // A correct size rules out the size check as the reason, so the status comes from the call
    // being too late.
    late.Size = sizeof late;
    EXPECT_EQ(api->RegisterAction(api->HostContext, &late), KR_INVALID_STATE);
    // The descriptor is null as well, yet the answer is KR_INVALID_STATE and not
    // KR_INVALID_ARGUMENT: the context is checked before the descriptor.
    EXPECT_EQ(api->RegisterCustomControl(nullptr, nullptr), KR_INVALID_STATE);
    EXPECT_EQ(api->RegisterCustomControlEvent(nullptr, nullptr), KR_INVALID_STATE);
}

TEST_F(PluginHostApi, MemoryLocaleAndLog)
{
    EXPECT_EQ(api->Alloc(api->HostContext, 0), nullptr);
    void* block = api->Alloc(api->HostContext, 100);
    ASSERT_NE(block, nullptr);
    // Memory from Alloc goes back through Free of the same table, and Free has to accept null just
    // as Alloc may return it for size 0.
    api->Free(api->HostContext, block);
    api->Free(api->HostContext, nullptr);

    TKRBuffer out { memory, sizeof memory, 0 };
    EXPECT_EQ(api->GetActiveLocale(api->HostContext, &out), KR_OK);
    EXPECT_EQ(QByteArray(memory, out.Length), "en");
    EXPECT_EQ(api->GetActiveLocale(nullptr, &out), KR_INVALID_STATE);
    EXPECT_EQ(api->GetActiveLocale(api->HostContext, nullptr), KR_INVALID_ARGUMENT);

    // A lead byte with nothing after it. The message is replaced by a fixed text, while the level
    // 3 and the plug-in ID are kept. The call with a null context comes later, yet the last line
    // still names this plug-in, so that call appended no line of a different kind.
    const TKRStringView bad { "\xC3", 1, 0 };
    api->Log(api->HostContext, 3, &bad);
    api->Log(nullptr, 3, &bad);
    EXPECT_TRUE(manager.Logs().last().endsWith(QStringLiteral("|3|com.example.host|[invalid UTF-8 log message]")))
        << manager.Logs().last().toStdString();
}

TEST_F(PluginHostApi, VariablesQueriesAndProjectData)
{
    const TKRStringView name = View("Score"), missing = View("missing"), bad { "\xFF", 1, 0 };
    TKRBuffer out { memory, sizeof memory, 0 };
    EXPECT_EQ(api->GetVariable(api->HostContext, &name, &out), KR_OK);
    EXPECT_EQ(QByteArray(memory, out.Length), "value of Score");
    // Asking with no memory gives the size to allocate: "value of " is 9 bytes and Score 5, hence
    // 14.
    TKRBuffer ask { nullptr, 0, 0 };
    EXPECT_EQ(api->GetVariable(api->HostContext, &name, &ask), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask.Length, 14u);
    EXPECT_EQ(api->GetVariable(api->HostContext, &missing, &out), KR_NOT_FOUND);
    EXPECT_EQ(api->GetVariable(api->HostContext, &bad, &out), KR_INVALID_DATA);
    // A null name counts as unreadable text, so it gives KR_INVALID_DATA, while a null context
    // gives KR_NOT_FOUND as an unknown variable does.
    EXPECT_EQ(api->GetVariable(api->HostContext, nullptr, &out), KR_INVALID_DATA);
    EXPECT_EQ(api->GetVariable(nullptr, &name, &out), KR_NOT_FOUND);

    // A refusal by the service becomes KR_FAILED here, not KR_NOT_FOUND as when reading. Only the
    // two calls with readable text and a context reach the service, which is why stored ends with
    // two entries.
    const TKRStringView value = View("7"), readonly = View("readonly");
    EXPECT_EQ(api->SetVariable(api->HostContext, &name, &value), KR_OK);
    EXPECT_EQ(api->SetVariable(api->HostContext, &readonly, &value), KR_FAILED);
    EXPECT_EQ(api->SetVariable(api->HostContext, &name, &bad), KR_INVALID_DATA);
    EXPECT_EQ(api->SetVariable(nullptr, &name, &value), KR_NOT_FOUND);
    EXPECT_EQ(stored, (QStringList { QStringLiteral("Score=7"), QStringLiteral("readonly=7") }));

    // No query service: an unreadable topic is still invalid data, a readable one not found.
    const TKRStringView topic = View("variables.list"), empty = View("");
    EXPECT_EQ(api->QueryJson(api->HostContext, &bad, &empty, &out), KR_INVALID_DATA);
    EXPECT_EQ(api->QueryJson(api->HostContext, &topic, &empty, &out), KR_NOT_FOUND);
    // Returning false for a topic other than variables.list shows that an unknown topic gives the
    // same KR_NOT_FOUND as having no service at all.
    manager.FOnQueryJson = [](TModernPlugin*, const QString& Topic, const QString&, QString& Response) {
        Response = QStringLiteral("{\"topic\":\"%1\"}").arg(Topic);
        return Topic == QStringLiteral("variables.list");
    };
    EXPECT_EQ(api->QueryJson(api->HostContext, &topic, &empty, &out), KR_OK);
    EXPECT_EQ(QByteArray(memory, out.Length), "{\"topic\":\"variables.list\"}");
    EXPECT_EQ(api->QueryJson(api->HostContext, &name, &empty, &out), KR_NOT_FOUND);
    EXPECT_EQ(api->QueryJson(nullptr, &topic, &empty, &out), KR_NOT_FOUND);

    uint32_t version = 0;
    // The document {"a":1} takes 7 bytes and only 3 are offered. A caller may therefore see a new
    // version number together with a failed status and must not take it as proof that the document
    // arrived.
    TKRBuffer small { memory, 3, 0 };
    EXPECT_EQ(api->GetProjectData(api->HostContext, &version, &small), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(version, 3u); // stored before the document did not fit
    EXPECT_EQ(small.Length, 7u);
    EXPECT_EQ(api->GetProjectData(api->HostContext, nullptr, &out), KR_INVALID_ARGUMENT);
    EXPECT_EQ(api->GetProjectData(api->HostContext, &version, nullptr), KR_INVALID_ARGUMENT);
    EXPECT_EQ(api->GetProjectData(nullptr, &version, &out), KR_INVALID_STATE);
    // Unset services, or an unreadable document, before the service.
    const TKRStringView document = View("{}");
    EXPECT_EQ(api->SetProjectData(api->HostContext, 1, &document), KR_INVALID_STATE);
    EXPECT_EQ(api->DeleteProjectData(api->HostContext), KR_INVALID_STATE);
    // KR_ACCESS_DENIED is an answer the host did not give before, so seeing it proves that the
    // service's own status is passed through. The unreadable document still gets KR_INVALID_DATA,
    // so it is refused before the service is asked.
    manager.FOnSetProjectData = [](TModernPlugin*, uint32_t, const QString&) { return KR_ACCESS_DENIED; };
    manager.FOnDeleteProjectData = [](TModernPlugin*) { return KR_ACCESS_DENIED; };
    EXPECT_EQ(api->SetProjectData(api->HostContext, 1, &bad), KR_INVALID_DATA);
    EXPECT_EQ(api->SetProjectData(api->HostContext, 1, &document), KR_ACCESS_DENIED);
    EXPECT_EQ(api->DeleteProjectData(api->HostContext), KR_ACCESS_DENIED);

    // Control events: unreadable texts, then the plug-in object's own checks.
    const TKRStringView object = View("Gauge1"), event = View("clicked"), json = View("{}");
    // No event service is set yet, but the unreadable text is reported first; with readable text
    // the missing service shows as KR_INVALID_STATE.
    EXPECT_EQ(api->RaiseCustomControlEvent(api->HostContext, &object, &event, &bad), KR_INVALID_DATA);
    EXPECT_EQ(api->RaiseCustomControlEvent(api->HostContext, &object, &event, &json), KR_INVALID_STATE);
    // This service answers with a bool, and false becomes KR_NOT_FOUND: Score, passed as the
    // object, is not Gauge1.
    manager.FOnRaiseCustomControlEvent = [](TModernPlugin*, const QString&, const QString& Object, const QString&,
                                             const QString&) { return Object == QStringLiteral("Gauge1"); };
    EXPECT_EQ(api->RaiseCustomControlEvent(api->HostContext, &object, &event, &json), KR_OK);
    EXPECT_EQ(api->RaiseCustomControlEvent(api->HostContext, &name, &event, &json), KR_NOT_FOUND);
    EXPECT_EQ(api->RaiseCustomControlEvent(nullptr, &object, &event, &json), KR_INVALID_STATE);
}

// Asking for the size already runs the script, so fetching the result must not run it again, or
// its effects would happen twice. The counter ran follows this: the size question makes 1, the
// fetch adds nothing, a further call makes 2, and the next question and the other script make 4.
TEST_F(PluginHostApi, ScriptResultsAreCachedUntilTheyFit)
{
    const TKRStringView script = View("SetVar \"[A]\", \"1\""), other = View("SetVar \"[B]\", \"1\"");
    TKRBuffer ask { nullptr, 0, 0 };
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &script, &ask), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask.Length, 11u);
    TKRBuffer exact { memory, ask.Length, 0 };
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &script, &exact), KR_OK);
    EXPECT_EQ(QByteArray(memory, exact.Length), "{\"ok\":true}");
    EXPECT_EQ(ran.size(), 1); // the second call took the cached result
    TKRBuffer large { memory, sizeof memory, 0 };
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &script, &large), KR_OK);
    EXPECT_EQ(ran.size(), 2); // the successful write had cleared the cache
    // Another text, or a size question, always runs.
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &script, &ask), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &other, &large), KR_OK);
    EXPECT_EQ(ran.size(), 4);

    const TKRStringView broken = View("broken"), bad { "\xFF", 1, 0 };
    // A missing buffer, unreadable text and a null context are all refused before the script
    // service is called. Only the broken script reaches it, which takes ran from 4 to 5.
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &script, nullptr), KR_INVALID_ARGUMENT);
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &bad, &large), KR_INVALID_DATA);
    EXPECT_EQ(api->ExecuteScript(api->HostContext, &broken, &large), KR_FAILED);
    EXPECT_EQ(api->ExecuteScript(nullptr, &script, &large), KR_NOT_FOUND);
    EXPECT_EQ(ran.size(), 5);
}

TEST_F(PluginHostApi, PluginsThatRegisterTooMuchOrBadNamesAreRefused)
{
    const struct {
        const char* Kind;
        const char* Message;
    } cases[] = {
        { "flood", "The plug-in registered more than 1000 actions or 100 control types." },
        { "badnames", "Initialization failed with code 7." },
    };
    // Each kind has its own ID, such as com.example.flood, so it cannot clash with the host
    // plug-in already loaded. The refusal comes back as false with a message, and looking up the
    // ID afterwards finds nothing, so a failed plug-in does not stay registered.
    for (const auto& c : cases) {
        const QString id = QStringLiteral("com.example.") + QLatin1String(c.Kind);
        TModernPlugin* refused = nullptr;
        QString error;
        EXPECT_FALSE(manager.TryLoadPackage(
            plugintest::MakeSignedPackage(dir.path(), QLatin1String(c.Kind), TestPlugin(c.Kind), id), refused, error));
        EXPECT_EQ(error, QLatin1String(c.Message));
        EXPECT_EQ(manager.FindPlugin(id), nullptr);
    }
    // The one left is the host plug-in from SetUp; the two failures did not disturb it.
    EXPECT_EQ(manager.Plugins().size(), 1u);
}

} // namespace
