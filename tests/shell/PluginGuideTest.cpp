// The plug-in author's guide, followed as an author would: its example plug-in built with the
// guide's compiler line, packaged with its manifest, signed with a key made here, packed into
// a publication with kvpack and run in the player; its action and its control answer.

#include "shell/RT_Main.h"

#include "objects/VelShapes.h"
#include "script/ActionEvaluator.h"
#include "script/ModernPluginManager.h"
#include "script/ModernPluginRegistry.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/PluginFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

const QString Example = QStringLiteral(KAVORIN_SOURCE_DIR "/docs/plugin-example");

QString Var(const char* Name)
{
    return GetVariable(QLatin1String(Name));
}

TEST(PluginGuide, TheExamplePlugInBuildsSignsPacksAndRuns)
{
    testsupport::TempDir work;
    const QString package = work.file(QStringLiteral("Hello.krplugin"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/bin")));
    // The guide's lines, as an author types them.
    const auto built = testsupport::runProcess(QStringLiteral("cc"),
        { QStringLiteral("-std=c11"), QStringLiteral("-Wall"), QStringLiteral("-Werror"), QStringLiteral("-shared"),
            QStringLiteral("-fPIC"), QStringLiteral("-I" KAVORIN_SOURCE_DIR "/script"), QStringLiteral("-o"),
            package + QStringLiteral("/bin/hello.so"), Example + QStringLiteral("/hello.c") });
    ASSERT_EQ(built.exitCode, 0) << built.standardError.constData();
    ASSERT_TRUE(QFile::copy(Example + QStringLiteral("/plugin.json"), package + QStringLiteral("/plugin.json")));
    const plugintest::TestKey key = plugintest::MakeKey(work.path());
    plugintest::SignPackage(key, package);
    plugintest::ScopedTrust trust { key.TrustedKey };

    const QString player = work.write(QStringLiteral("player"), QByteArray(500, 'P'));
    TWorkFormFixture f([&](const QString& Path) {
        const auto packed = testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
            { QStringLiteral("--player"), player, QStringLiteral("--out"), Path, QStringLiteral("--pub"),
                Example + QStringLiteral("/publication.txt"), QStringLiteral("--plugin"), package });
        EXPECT_EQ(packed.exitCode, 0) << packed.standardError.constData();
        return Path;
    });
    ASSERT_NE(ModernPluginManager(), nullptr);
    ASSERT_EQ(ModernPluginManager()->Plugins().size(), 1u) << ModernPluginManager()->Logs().join(u'\n').toStdString();

    // The publication's start script, then a click on the badge through the plug-in.
    (new TActionEval(QStringLiteral("HelloGreet \"Ann\", \"[Greeting]\"\nHelloClick \"Badge1\""), QStringLiteral("Test"),
         OT_PublicationScript, 0, 0))
        ->Execute();
    EXPECT_EQ(Var("Greeting"), QStringLiteral("Hello, Ann, from Hello plug-in!"));
    EXPECT_EQ(Var("LastError"), QString());
    // The badge was accepted by the plug-in, and its event ran the author's script.
    auto* badge = qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Badge1")));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->ModernControl().Created());
    EXPECT_TRUE(shelltest::WaitUntil([] { return !Var("Clicked").isEmpty(); }));
    EXPECT_EQ(Var("Clicked"), QStringLiteral("Badge1 {\"count\":1}"));
}

} // namespace
