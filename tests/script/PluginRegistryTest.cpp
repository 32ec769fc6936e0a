// Modern plug-ins as script commands: packages of a folder loaded into AGF_Modern groups,
// their actions run from scripts with results in variables, failures as script errors, the
// web-page restriction, and the host bridge answering a real plug-in's calls.

#include "ScriptTestRun.h"
#include "tests/support/PluginFixtures.h"

#include "script/ModernPluginManager.h"
#include "script/ModernPluginRegistry.h"

#include <QDir>

using plugintest::RunKey;
using testsupport::TempDir;

namespace {

// KAVORIN_TEST_PLUGIN_DIR has to be a string literal, because it joins the file name at compile
// time. Only the kind is filled in at run time: "good" gives testplugin_good.so in that folder.
QString TestPlugin(const char* Kind)
{
    return QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testplugin_%1.so").arg(QLatin1String(Kind));
}

// gtest calls TearDown before it destroys the fixture's members, so the plug-ins are shut down
// while their packages are still on disk and the run's key is still trusted.
class PluginRegistry : public scripttest::ScriptTest {
protected:
    void TearDown() override
    {
        // Frees the plug-in groups and the manager, then puts the built-in table back.
        ShutdownPlugIns();
        RegisterBuiltinCommands();
        ScriptTest::TearDown();
    }
    // Creates the parent folder first, so a test can name a new one freely. The tests ignore the
    // returned value and address a package as Parent/Name.krplugin, so they depend on that naming.
    QString Package(const QString& Parent, const QString& Name, const char* Kind, const char* Id)
    {
        QDir().mkpath(dir.path() + u'/' + Parent);
        return plugintest::MakeSignedPackage(
            dir.path() + u'/' + Parent, Name, TestPlugin(Kind), QLatin1String(Id));
    }
    // Gives null for an unknown command, which lets a test assert on the pointer before it reads
    // any fields. The group that FindCommand also reports is dropped.
    static ActionPtr Command(const char* Name)
    {
        ActionGroupPtr group = nullptr;
        ActionPtr action = nullptr;
        return FindCommand(QLatin1String(Name), group, action) ? action : nullptr;
    }

    TempDir dir;
    // Members are destroyed in reverse order, so the trust in the run's key ends before the
    // temporary folder goes.
    plugintest::ScopedTrust trust { RunKey().TrustedKey };
};

TEST_F(PluginRegistry, FolderLoadsInNameOrderIntoCommandGroups)
{
    // "b" is made before "A", so finding A's plug-in first below shows that names decide the order
    // and not the time of creation.
    Package(QStringLiteral("mods"), QStringLiteral("b"), "good", "com.example.good");
    Package(QStringLiteral("mods"), QStringLiteral("A"), "host", "com.example.host");
    Package(QStringLiteral("mods"), QStringLiteral("Clash"), "clash", "com.example.clash");
    Package(QStringLiteral("mods"), QStringLiteral("Flood"), "flood", "com.example.flood");
    QDir().mkpath(dir.path() + QStringLiteral("/mods/not-a-package"));
    QStringList failures;
    // Of the five folders two load and two are listed as failures, each as its path, "=" and a
    // status code. The one without the .krplugin ending is passed over and does not count as a
    // failure.
    EXPECT_EQ(LoadModernPlugInFolder(dir.path() + QStringLiteral("/mods"), &failures), 2);
    EXPECT_EQ(failures, (QStringList { dir.path() + QStringLiteral("/mods/Clash.krplugin=4"),
                            dir.path() + QStringLiteral("/mods/Flood.krplugin=20") }));
    EXPECT_EQ(LoadModernPlugInFolder(dir.path() + QStringLiteral("/none")), 0);

    TModernPluginManager* manager = ModernPluginManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Plugins().size(), 2u);
    EXPECT_EQ(manager->Plugins()[0]->Manifest().Id(), QStringLiteral("com.example.host"));
    EXPECT_EQ(manager->FindPlugin(QStringLiteral("com.example.clash")), nullptr); // unloaded again

    // Rows by category (a.cat before m.cat), ids from 10001, counts from the schema.
    const ActionPtr host = Command("PlugHost"), echo = Command("PlugEcho");
    ASSERT_TRUE(host && echo);
    EXPECT_EQ(host->IDNum, 10001);
    EXPECT_EQ(echo->IDNum, 10002);
    EXPECT_EQ(echo->ProviderActionId, QStringLiteral("ask.echo"));
    EXPECT_EQ(echo->MinParams, 1);
    EXPECT_EQ(echo->MaxParams, 2);
    EXPECT_EQ(echo->Params[1], 6);
    // EchoText comes from the package "b". The group of "A" has just the two rows checked above,
    // as its Count shows further down.
    ASSERT_NE(Command("EchoText"), nullptr);

    // The same package again: 0 and the group it has.
    ActionGroupPtr group = nullptr;
    // Here 0 is a status that means success, while the folder call above returns the number of
    // packages loaded. The group is handed back even though nothing new is loaded.
    EXPECT_EQ(LoadModernPlugInPackage(dir.path() + QStringLiteral("/mods/A.krplugin"), group), 0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Format, AGF_Modern);
    EXPECT_EQ(group->Count, 2);
    int modernGroups = 0;
    // NextGroup starts from null and moves g on until it returns false. Built-in groups are on the
    // same walk, so only those of the modern format are counted. Two groups for two plug-ins also
    // shows that Clash and Flood left none behind.
    for (ActionGroupPtr g = nullptr; NextGroup(g);)
        modernGroups += g->Format == AGF_Modern;
    EXPECT_EQ(modernGroups, 2);

    // Another package of a plug-in that is loaded already.
    Package(QStringLiteral("other"), QStringLiteral("b"), "host", "com.example.host");
    // The path is new but the plug-in id is taken, so the load is refused with a status, unlike
    // the repeated path above. The count after it shows that nothing was added.
    EXPECT_EQ(LoadModernPlugInPackage(dir.path() + QStringLiteral("/other/b.krplugin"), group), 20);
    EXPECT_EQ(manager->Plugins().size(), 2u);
}

TEST_F(PluginRegistry, ScriptsCallActionsAndReadTheirResults)
{
    Package(QStringLiteral("mods"), QStringLiteral("Host"), "host", "com.example.host");
    ASSERT_EQ(LoadModernPlugInFolder(dir.path() + QStringLiteral("/mods")), 1);

    // Who is not set in this test, so [Who] expands to nothing and the text keeps its trailing
    // space: "hello ".
    EXPECT_EQ(Run(QStringLiteral("PlugEcho \"hello [Who]\", \"[Result]\"")), QString());
    EXPECT_EQ(Var("Echo"), QStringLiteral("hello "));
    EXPECT_EQ(Var("Count"), QStringLiteral("2"));
    EXPECT_EQ(Var("Ok"), QStringLiteral("true"));
    EXPECT_EQ(Var("Nothing"), QStringLiteral("null"));
    EXPECT_EQ(Var("List"), QString());
    EXPECT_EQ(Var("Target"), QStringLiteral("Result")); // a variable parameter gives its name

    // A failing action stops the script with its text; the next line does not run.
    const QString error = Run(QStringLiteral("PlugEcho \"fail\"\nSetVar \"[After]\", \"1\""));
    EXPECT_TRUE(error.contains(
        QStringLiteral("The modern plug-in action \"PlugEcho\" failed: Access was denied (code 5).")))
        << error.toStdString();
    EXPECT_EQ(Var("After"), QString());
    EXPECT_TRUE(Run(QStringLiteral("PlugEcho")).contains(QStringLiteral("PlugEcho"))); // too few parameters

    // A script from a web page may not call plug-in commands.
    const QString barred = Run(QStringLiteral("PlugEcho \"web\""), 2);
    EXPECT_TRUE(barred.contains(QStringLiteral("The PlugEcho action cannot originate from a Web Browser link.")))
        << barred.toStdString();
    EXPECT_EQ(Var("Echo"), QStringLiteral("hello "));
}

TEST_F(PluginRegistry, TheBridgeAnswersThePlugIn)
{
    Package(QStringLiteral("mods"), QStringLiteral("Host"), "host", "com.example.host");
    ASSERT_EQ(LoadModernPlugInFolder(dir.path() + QStringLiteral("/mods")), 1);
    SetVariable(QStringLiteral("PubIn"), QStringLiteral("Ann"));

    // The text Run returns is not looked at in this test. An action that fails as a whole would
    // show up through the variables it did not set.
    Run(QStringLiteral("PlugHost \"vars\""));
    EXPECT_EQ(Var("PubOut"), QStringLiteral("got:Ann"));
    EXPECT_EQ(Var("SizeStatus"), QStringLiteral("3"));
    EXPECT_EQ(Var("SizeNeeded"), QStringLiteral("3"));

    // The inner script uses ' and { } because a double quote would end the parameter, and a name
    // in square brackets could be replaced by its value before the plug-in saw it. Inner being set
    // shows that the line still ran as a normal SetVar.
    Run(QStringLiteral("PlugHost \"script\", \"SetVar '{Inner}', 'ran'\""));
    EXPECT_EQ(Var("Inner"), QStringLiteral("ran"));
    EXPECT_EQ(Var("ScriptFirst"), QStringLiteral("3"));
    EXPECT_EQ(Var("ScriptSecond"), QStringLiteral("0"));
    EXPECT_EQ(Var("ScriptResult"), QStringLiteral("{\"ok\":true}"));
    EXPECT_EQ(Var("ScriptNull"), QStringLiteral("1"));

    // Topics and plug-in ids match without regard to case. A blank request will do for a list, but
    // "[]" is refused even there, and a get needs an object whose name is a string. A refused
    // query gives status 4 and an empty response. The answers are compared as whole text, so the
    // order of their members matters too. variables.list stays empty although PubIn is set, and
    // publisher appears in plugins.get but not in plugins.list.
    const struct {
        const char* Topic;
        const char* Request;
        const char* Status;
        const char* Response;
    } queries[] = {
        { "variables.get", "{\"name\":\"PubIn\"}", "0",
            "{\"schema\":\"kavorin.query-response/1\",\"name\":\"PubIn\",\"value\":\"Ann\"}" },
        { "VARIABLES.LIST", " ", "0", "{\"schema\":\"kavorin.query-response/1\",\"variables\":[]}" },
        { "variables.get", "", "4", "" },
        { "variables.get", "{\"name\":5}", "4", "" },
        { "variables.list", "[]", "4", "" },
        { "plugins.list", "", "0",
            "{\"schema\":\"kavorin.query-response/1\",\"plugins\":[{\"id\":\"com.example.host\",\"name\":\"Host\","
            "\"version\":\"1.0.0\",\"state\":3}]}" },
        { "plugins.get", "{\"id\":\"COM.EXAMPLE.HOST\"}", "0",
            "{\"schema\":\"kavorin.query-response/1\",\"plugin\":{\"id\":\"com.example.host\",\"name\":\"Host\","
            "\"version\":\"1.0.0\",\"publisher\":\"Example\",\"state\":3}}" },
        { "plugins.get", "{\"id\":\"com.example.none\"}", "4", "" },
        { "customControls.list", "", "0",
            "{\"schema\":\"kavorin.query-response/1\",\"customControls\":[{\"pluginId\":\"com.example.host\","
            "\"typeId\":\"gauge\",\"displayName\":\"Gauge\",\"description\":\"A gauge the plug-in draws.\","
            "\"defaultWidth\":120,\"defaultHeight\":40}]}" },
        { "objects.list", "", "0", "{\"schema\":\"kavorin.query-response/1\",\"objects\":[]}" },
        { "objects.get", "{\"name\":\"Box\"}", "4", "" },
        { "no.such.topic", "", "4", "" },
    };
    for (const auto& q : queries) {
        // The JSON goes through a variable because its double quotes would end the parameter if
        // they stood in the script line itself.
        SetVariable(QStringLiteral("QueryRequest"), QLatin1String(q.Request));
        Run(QStringLiteral("PlugHost \"query\", \"%1\", \"[QueryRequest]\"").arg(QLatin1String(q.Topic)));
        EXPECT_EQ(Var("QueryStatus"), QLatin1String(q.Status)) << q.Topic << " " << q.Request;
        EXPECT_EQ(Var("QueryResult"), QLatin1String(q.Response)) << q.Topic << " " << q.Request;
    }

    Run(QStringLiteral("PlugHost \"data\""));
    EXPECT_EQ(Var("GetDataStatus"), QStringLiteral("6")); // no publication window here
    EXPECT_EQ(Var("SetDataStatus"), QStringLiteral("5"));
    EXPECT_EQ(Var("DeleteDataStatus"), QStringLiteral("5"));
    EXPECT_EQ(Var("NullDataStatus"), QStringLiteral("1"));
    Run(QStringLiteral("PlugHost \"late\""));
    EXPECT_EQ(Var("LateStatus"), QStringLiteral("6"));
    Run(QStringLiteral("PlugHost \"locale\""));
    EXPECT_EQ(Var("Locale"), QStringLiteral("en"));
    Run(QStringLiteral("PlugHost \"raise\", \"Gauge1\""));
    EXPECT_EQ(Var("RaiseStatus"), QStringLiteral("4")); // no such object
}

TEST(PluginSchemas, ParameterCodes)
{
    // A missing minItems or maxItems defaults to the number of items, and codes beyond the maximum
    // stay 0. This explains the two rows with a 3 as second item: with minItems 0 and maxItems 1
    // that item is cut off and does no harm, but with maxItems 1 alone the minimum defaults to 2,
    // exceeds the maximum and the schema is refused. kavorinKind matches in any case, an empty one
    // falls back to type, and an unknown type gets the same code as an empty item.
    const struct {
        const char* Schema;
        bool Good;
        int Min, Max;
        std::array<int, 4> Codes;
    } cases[] = {
        { "{\"prefixItems\":[]}", true, 0, 0, { 0, 0, 0, 0 } },
        { "{\"prefixItems\":[{},{},{}],\"minItems\":1}", true, 1, 3, { 1, 1, 1, 0 } },
        { "{\"prefixItems\":[{},{},{}],\"minItems\":1,\"maxItems\":2}", true, 1, 2, { 1, 1, 0, 0 } },
        { "{\"prefixItems\":[{\"kavorinKind\":\"FILE\"},{\"type\":\"integer\"},{\"kavorinKind\":\"\",\"type\":\"menu\"},"
          "{\"type\":\"whatever\"}]}",
            true, 4, 4, { 5, 3, 9, 1 } },
        { "{\"prefixItems\":[{},{},{},{},{},{},{},{},{},{},{}]}", false, 0, 0, {} },
        { "{\"prefixItems\":[{},{}],\"minItems\":3}", false, 0, 0, {} },
        { "{\"prefixItems\":[{},{}],\"minItems\":2,\"maxItems\":1}", false, 0, 0, {} },
        { "{\"prefixItems\":[{},{}],\"minItems\":1.5}", false, 0, 0, {} },
        { "{\"prefixItems\":[{},3]}", false, 0, 0, {} },
        { "{\"prefixItems\":[{},3],\"minItems\":0,\"maxItems\":1}", true, 0, 1, { 1, 0, 0, 0 } },
        { "{\"prefixItems\":[{},3],\"maxItems\":1}", false, 0, 0, {} },
        { "{}", false, 0, 0, {} },
        { "[]", false, 0, 0, {} },
        { "not json", false, 0, 0, {} },
    };
    for (const auto& c : cases) {
        TActionParamTypeArray codes {};
        // No row expects 9, so a call that reports success without writing the counts is noticed.
        quint8 minParams = 9, maxParams = 9;
        EXPECT_EQ(SchemaToParamCodes(QLatin1String(c.Schema), codes, minParams, maxParams), c.Good) << c.Schema;
        // Nothing is promised about the outputs of a refused schema, so the zeros in those rows
        // are not compared.
        if (!c.Good)
            continue;
        EXPECT_EQ(minParams, c.Min) << c.Schema;
        EXPECT_EQ(maxParams, c.Max) << c.Schema;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(codes[i], c.Codes[i]) << c.Schema << " item " << i;
    }
}

TEST(PluginStatusTexts, EveryCodeHasItsText)
{
    EXPECT_EQ(ModernPlugInErrorText(5), QStringLiteral("Access was denied"));
    EXPECT_EQ(ModernPlugInErrorText(100), QStringLiteral("The plug-in could not complete the action"));
    EXPECT_EQ(ModernPlugInErrorText(3), QStringLiteral("The plug-in returned an invalid result buffer"));
    // Code 0 gets the same fallback text as the unlisted code 42, since this function has no text
    // for success.
    EXPECT_EQ(ModernPlugInErrorText(0), QStringLiteral("Unknown plug-in error"));
    EXPECT_EQ(ModernPlugInErrorText(42), QStringLiteral("Unknown plug-in error"));
}

} // namespace
