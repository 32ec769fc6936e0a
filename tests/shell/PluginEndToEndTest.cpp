// Modern plug-ins carried in a publication's library, in the player: the package deployed
// into the per-user cache and loaded, its action called from a script with the result read
// back, the plug-in using the host table, a custom control announced with the rectangle's
// geometry and its raised event running the author's script; the cache kept current; bad
// embedded files refused while the publication runs without them.

#include "shell/RT_Main.h"

#include "base/Diagnostics.h"
#include "objects/VelShapes.h"
#include "script/ActionEvaluator.h"
#include "script/ModernPluginManager.h"
#include "script/ModernPluginRegistry.h"
#include "script/Vars.h"
#include "shell/ModernPluginDeployment.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/PluginFixtures.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFontInfo>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using plugintest::RunKey;
using shelltest::TWorkFormFixture;
using testsupport::PublicationBuilder;

namespace {

// The UTF-8 bytes as lower-case hex, so "a" becomes "61". A colon or slash in an id or path thus
// cannot be mistaken for a separator of the entry name.
QString Hex(const QString& Text)
{
    return QString::fromLatin1(Text.toUtf8().toHex());
}

// Joins prefix, id, version, SHA-256 of the contents and path with colons. An empty version leaves
// an empty field, seen as "::". Data is used for the digest alone, so a test can pass other bytes
// than it stores and get a name that does not match.
QString EntryName(const QString& Id, const QString& Version, const QByteArray& Data, const QString& Path)
{
    return QStringLiteral("krmodern2:%1:%2:%3:%4")
        .arg(Hex(Id), Hex(Version),
            QString::fromLatin1(QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex()), Hex(Path));
}

// Every file of the package folder as an embedded modern plug-in file.
void AddPackage(PublicationBuilder& Builder, const QString& Package, const QString& Id, const QString& Version,
    bool Compressed = false)
{
    QDirIterator files(Package, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray data = in.readAll();
        // The path is stored relative to the package folder, for example "bin/plugin.so". The
        // digest is taken from the plain bytes, also when the entry itself is stored compressed.
        Builder.add(EntryName(Id, Version, data, QDir(Package).relativeFilePath(file)), data, ftModernPlugInFile,
            Compressed);
    }
}

// Gauge1 has a plug-in id, a type, properties and an event, while Plain has the id alone and must
// not become a control. The blanks around Gauge1's id are intended: a test expects the trimmed id.
// "[Who]" stands both directly in a property and inside an array, so substitution can be checked
// at both depths.
const QByteArray PublicationText
    = "TITLE=Plug\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
      "NEWPAGE=One\n"
      "OBJECTTYPE=5\nNAME=Gauge1\nX=20\nY=30\nW=150\nH=60\n"
      "MODERNPLUGINID= com.example.host \nMODERNCONTROLTYPE=gauge\n"
      "MODERNCONTROLPROPS={\"caption\":\"[Who]\",\"list\":[1,\"x[Who]\"],\"plain\":\"no\"}\n"
      "MODERNCONTROLEVENTS={\"Clicked\":\"SetVar \\\"[Clicked]\\\", \\\"[ModernEventObject] [ModernEventName] "
      "[ModernEventPlugin]\\\"\"}\n"
      "OBJECTTYPE=5\nNAME=Plain\nX=200\nY=30\nW=50\nH=50\nMODERNPLUGINID=com.example.host\n";

// Text that is no JSON object gives an empty object, so the checks on its members fail with a
// readable difference.
QJsonObject Json(const QString& Text)
{
    return QJsonDocument::fromJson(Text.toUtf8()).object();
}

// Gives each test a freshly signed package of the test plug-in and a trusted key. A test builds a
// publication from it, and creating the TWorkFormFixture then deploys and loads the package, so
// whatever must influence loading has to be set up before that.
class PluginEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = plugintest::MakeSignedPackage(packages.path(), QStringLiteral("Host"),
            QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testplugin_host.so"), QStringLiteral("com.example.host"));
        // The hook is a global shared by the tests of this process. It is cleared for the test and
        // put back in TearDown, otherwise the change would reach later tests.
        savedHook = PlayActionScriptHook;
        PlayActionScriptHook = nullptr;
    }
    void TearDown() override { PlayActionScriptHook = savedHook; }

    // The package is added with an empty version, which the deployment turns into "0". That is why
    // the cache folder is called com.example.host-0.krplugin.
    PublicationBuilder Publication(const QByteArray& Text = PublicationText)
    {
        PublicationBuilder builder = TWorkFormFixture::Builder(Text);
        AddPackage(builder, package, QStringLiteral("com.example.host"), QString());
        return builder;
    }
    // Runs the text as a publication script. Options is 0 for the author's own scripts; the first
    // test passes 2 to run an action as if it came from a web page.
    static void Run(const QString& Script, quint8 Options = 0)
    {
        (new TActionEval(Script, QStringLiteral("Test"), OT_PublicationScript, 0, Options))->Execute();
    }
    static QString Var(const char* Name) { return GetVariable(QLatin1String(Name)); }

    testsupport::TempDir packages;
    // A member, so the key is already trusted when SetUp runs and stays so until the fixture is
    // destroyed.
    plugintest::ScopedTrust trust { RunKey().TrustedKey };
    QString package;
    decltype(PlayActionScriptHook) savedHook;
};

// Follows one plug-in through its whole life: deployment, actions, host calls, the control's
// announcement and updates, its raised event and its removal. The steps build on each other, since
// the variables and event texts left by one are read by the next.
TEST_F(PluginEndToEnd, ActionsHostTableAndCustomControl)
{
    TWorkFormFixture f(Publication());
    TModernPluginManager* manager = ModernPluginManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->Plugins().size(), 1u) << manager->Logs().join(u'\n').toStdString();
    // Deployed into the private cache of this publication's executable, version "0".
    const QString cache = RuntimePluginCacheFolder(f.form->EXEName);
    EXPECT_TRUE(manager->Plugins()[0]->Manifest().PackageDirectory().startsWith(cache));
    EXPECT_TRUE(QFileInfo(cache + QStringLiteral("com.example.host-0.krplugin/bin/plugin.so")).isFile());
    // The folder holds code that the player loads, so it must be open to its owner alone: 0700
    // after masking out the file type bits.
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(cache).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The action from a script, its result read back from variables.
    Run(QStringLiteral("SetVar \"[PubIn]\", \"Bob\"\nPlugEcho \"hi\", \"[R]\"\nPlugHost \"vars\"\n"
                       "PlugHost \"script\", \"SetVar '{Inner}', 'ran {PubIn}'\""));
    // Inner is set by a script that the plug-in hands back to the host. There {PubIn} came out as
    // Bob, so that script sees the same variables as the author's.
    EXPECT_EQ(Var("LastError"), QString());
    EXPECT_EQ(Var("Echo"), QStringLiteral("hi"));
    EXPECT_EQ(Var("Ok"), QStringLiteral("true"));
    EXPECT_EQ(Var("PubOut"), QStringLiteral("got:Bob"));
    EXPECT_EQ(Var("Inner"), QStringLiteral("ran Bob"));
    EXPECT_EQ(Var("ScriptSecond"), QStringLiteral("0"));
    // Passing the request in a variable keeps its double quotes out of the quoted script argument.
    // The name is written "gauge1" here although the object is Gauge1, so the lookup has to ignore
    // case.
    SetVariable(QStringLiteral("QueryRequest"), QStringLiteral("{\"name\":\"gauge1\"}"));
    Run(QStringLiteral("PlugHost \"query\", \"objects.get\", \"[QueryRequest]\""));
    const QJsonObject object = Json(Var("QueryResult"))[QStringLiteral("object")].toObject();
    EXPECT_EQ(object[QStringLiteral("className")].toString(), QStringLiteral("TVelloraRect"));
    EXPECT_EQ(object[QStringLiteral("plugin")].toObject()[QStringLiteral("typeId")].toString(), QStringLiteral("gauge"));
    Run(QStringLiteral("PlugHost \"data\""));
    EXPECT_EQ(Var("GetDataStatus"), QStringLiteral("4"));

    // A web page's script may not call it.
    Run(QStringLiteral("PlugEcho \"web\""), 2);
    EXPECT_TRUE(Var("LastError").contains(QStringLiteral("The PlugEcho action cannot originate from a Web Browser link.")))
        << Var("LastError").toStdString();

    // The control was announced once the plug-in had registered, with the rectangle's state.
    auto* gauge = qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Gauge1")));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->ModernControl().PluginId(), QStringLiteral("com.example.host"));
    EXPECT_TRUE(gauge->ModernControl().Created());
    // The plug-in leaves the JSON of its host events in variables called HostEvent plus the
    // event's number. The checks in this test show 100 for a created control, 102 for an update
    // and 101 for one that goes away.
    const QJsonObject created = Json(Var("HostEvent100"));
    EXPECT_EQ(created[QStringLiteral("schema")].toString(), QStringLiteral("kavorin.custom-control-event/1"));
    EXPECT_EQ(created[QStringLiteral("objectName")].toString(), QStringLiteral("Gauge1"));
    // JSON numbers are doubles, so the window id is converted before it is compared.
    EXPECT_EQ(created[QStringLiteral("parentHwnd")].toDouble(), double(gauge->winId()));
    EXPECT_NE(gauge->winId(), 0u);
    const QJsonObject bounds = created[QStringLiteral("bounds")].toObject();
    EXPECT_EQ(bounds[QStringLiteral("left")].toInt(), 20);
    EXPECT_EQ(bounds[QStringLiteral("top")].toInt(), 30);
    EXPECT_EQ(bounds[QStringLiteral("width")].toInt(), 150);
    EXPECT_EQ(bounds[QStringLiteral("height")].toInt(), 60);
    EXPECT_EQ(created[QStringLiteral("hostStyle")].toObject()[QStringLiteral("schema")].toString(),
        QStringLiteral("kavorin.host-style/1"));
    // The source properties keep the author's text with the variable's name in it; the substituted
    // values are found under "properties", checked further down.
    EXPECT_EQ(created[QStringLiteral("sourceProperties")].toObject()[QStringLiteral("caption")].toString(),
        QStringLiteral("[Who]"));
    // The font's size in points, whether it was given in points or in pixels.
    const auto fontOf = [](const QString& Event) {
        return Json(Event)[QStringLiteral("hostStyle")].toObject()[QStringLiteral("font")].toObject();
    };
    const QFont given = gauge->font();
    // pointSize() is -1 for a font set in pixels, and the size must then be worked out from the
    // resolution: 16 pixels at 96 dots per inch are 16 * 72 / 96 = 12 points.
    EXPECT_EQ(fontOf(Var("HostEvent100"))[QStringLiteral("size")].toInt(),
        given.pointSize() > 0 ? given.pointSize() : qRound(QFontInfo(given).pixelSize() * 72.0 / gauge->logicalDpiY()));
    QFont pixels = gauge->font();
    pixels.setPixelSize(24);
    gauge->setFont(pixels);
    // Changing the font is followed by an explicit Update, whose event is the one read next.
    gauge->ModernControl().Update();
    const QJsonObject font = fontOf(Var("HostEvent102"));
    EXPECT_EQ(font[QStringLiteral("height")].toInt(), -24);
    // The height is the negative pixel size. At 96 pixels per inch the size would be 24 * 72 / 96
    // = 18 points; the expected value uses the resolution from the event itself, so the check
    // holds on other screens.
    EXPECT_EQ(font[QStringLiteral("size")].toInt(), qRound(24 * 72.0 / font[QStringLiteral("pixelsPerInch")].toInt()));
    // The plain rectangle with a plug-in id alone is no control.
    EXPECT_FALSE(qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Plain")))->ModernControl().Created());

    // A variable named in the properties re-announces it, substituted through arrays too.
    SetVariable(QStringLiteral("Who"), QStringLiteral("Ann"));
    const QJsonObject updated = Json(Var("HostEvent102"));
    EXPECT_EQ(updated[QStringLiteral("properties")].toObject()[QStringLiteral("caption")].toString(), QStringLiteral("Ann"));
    // The second item of the author's list is "x[Who]", which becomes "xAnn".
    EXPECT_EQ(updated[QStringLiteral("properties")].toObject()[QStringLiteral("list")].toArray()[1].toString(),
        QStringLiteral("xAnn"));
    // The control's properties do not name Other, so setting it must leave the number of events as
    // it was.
    const QString before = Var("HostEventCount");
    SetVariable(QStringLiteral("Other"), QStringLiteral("1"));
    EXPECT_EQ(Var("HostEventCount"), before);

    // The plug-in raises the control's event; the author's script is posted and runs after its call.
    Run(QStringLiteral("PlugHost \"raise\", \"Gauge1\", \"clicked\""));
    EXPECT_EQ(Var("RaiseStatus"), QStringLiteral("0"));
    // The event's data can be read as soon as the raise returns, before the author's script has
    // run.
    EXPECT_EQ(Var("ModernEventJSON"), QStringLiteral("{\"x\":1}"));
    // A posted script needs the event loop, so the test waits here instead of reading the variable
    // straight away.
    EXPECT_TRUE(shelltest::WaitUntil([] { return !Var("Clicked").isEmpty(); }));
    // The author wrote the event as "Clicked" and the plug-in raised "clicked", so the two are
    // matched without regard to case.
    EXPECT_EQ(Var("Clicked"), QStringLiteral("Gauge1 clicked com.example.host"));
    // An event it did not register, or a rectangle that is no control of it, is refused.
    Run(QStringLiteral("PlugHost \"raise\", \"Gauge1\", \"e12\""));
    EXPECT_EQ(Var("RaiseStatus"), QStringLiteral("4"));
    Run(QStringLiteral("PlugHost \"raise\", \"Plain\""));
    EXPECT_EQ(Var("RaiseStatus"), QStringLiteral("4"));

    // A rectangle that goes tells the plug-in.
    delete gauge;
    // Read right after the delete, without running the event loop: the plug-in is told while the
    // rectangle is being destroyed, and the event still carries its name.
    EXPECT_EQ(Json(Var("HostEvent101"))[QStringLiteral("objectName")].toString(), QStringLiteral("Gauge1"));
}

// Created() must stay false after a refusal, because it decides whether the next change is sent as
// a creation or as an update.
TEST_F(PluginEndToEnd, APlugInThatRefusesAControlIsAskedAgain)
{
    TWorkFormFixture f(Publication());
    auto* gauge = qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Gauge1")));
    ASSERT_NE(gauge, nullptr);
    ASSERT_TRUE(gauge->ModernControl().Created());
    // Announced anew, and refused this once: the next update asks with "created" again.
    SetVariable(QStringLiteral("RefuseCreate"), QStringLiteral("1"));
    // The id is given in capitals, so the announcement must find its controls without regard to
    // case.
    NotifyPluginControls(QStringLiteral("COM.EXAMPLE.HOST"), true);
    EXPECT_FALSE(gauge->ModernControl().Created());
    // Emptied first, so that finding it still empty below proves that no update event was sent in
    // place of the creation.
    SetVariable(QStringLiteral("HostEvent102"), QString());
    // Gauge1's properties name Who, so setting it makes the control ask again.
    SetVariable(QStringLiteral("Who"), QStringLiteral("Zed"));
    EXPECT_TRUE(gauge->ModernControl().Created());
    EXPECT_EQ(Var("HostEvent102"), QString());
    EXPECT_EQ(Json(Var("HostEvent100"))[QStringLiteral("properties")].toObject()[QStringLiteral("caption")].toString(),
        QStringLiteral("Zed"));
}

// What the host can tell apart it survives: host calls from a plug-in's own thread answer
// "invalid state" and change nothing; a control whose plug-in changes the control's own
// variable in every event is announced again only so deep, then the call is refused.
TEST_F(PluginEndToEnd, TheHostSurvivesThreadsAndEndlessAnnouncements)
{
    TWorkFormFixture f(Publication());
    ASSERT_NE(ModernPluginManager(), nullptr);
    Run(QStringLiteral("PlugHost \"thread\""));
    // One status for each of five host calls made on the thread, and all five are refused.
    EXPECT_EQ(Var("ThreadStatuses"), QStringLiteral("6,6,6,6,6"));
    EXPECT_EQ(Var("FromThread"), QString());

    SetVariable(QStringLiteral("LoopHostEvents"), QStringLiteral("1"));
    SetVariable(QStringLiteral("Who"), QStringLiteral("start"));
    // Switched off before anything else is checked, as later events would start the loop again.
    SetVariable(QStringLiteral("LoopHostEvents"), QString());
    // The depth reached equals the limit exactly, so calls up to it went through and the next one
    // was refused, which the log confirms.
    EXPECT_EQ(Var("MaxHostEventDepth"), QString::number(MaxPluginCallDepth));
    EXPECT_TRUE(ModernPluginManager()->Logs().join(u'\n').contains(QStringLiteral("nested deeper than 32")));
    // The plug-in still answers.
    Run(QStringLiteral("PlugEcho \"after\""));
    EXPECT_EQ(Var("Echo"), QStringLiteral("after"));
}

// Checks both halves of the cache's rule: a file that differs from the library is replaced, and
// one that matches is not touched.
TEST_F(PluginEndToEnd, TheCacheIsRewrittenWhenAFileDiffers)
{
    TWorkFormFixture f(Publication());
    const QString exe = f.form->EXEName;
    const QString module = RuntimePluginCacheFolder(exe) + QStringLiteral("com.example.host-0.krplugin/bin/plugin.so");
    const QString manifest = RuntimePluginCacheFolder(exe) + QStringLiteral("com.example.host-0.krplugin/plugin.json");
    // Kept to show later that the module, which stays unchanged, was not written a second time.
    const QDateTime written = QFileInfo(module).lastModified();
    {
        QFile changed(manifest);
        ASSERT_TRUE(changed.open(QIODevice::Append));
        // A trailing blank leaves the manifest valid JSON, so the difference has to be noticed by
        // comparing the file with the library's entry, not by a parse error.
        changed.write(" ");
    }
    // Lets the clock move on, so a needless rewrite of the module would show as a later time.
    QTest::qWait(20);
    // Loads the same publication again from its own file, which runs the deployment against the
    // cache that is already there.
    f.form->LoadExternalPub(exe, true, true);
    ASSERT_NE(ModernPluginManager(), nullptr);
    EXPECT_EQ(ModernPluginManager()->Plugins().size(), 1u) << ModernPluginManager()->Logs().join(u'\n').toStdString();
    // The changed file was rewritten from the library, the current one left alone.
    QFile manifestFile(manifest);
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(manifestFile.readAll().endsWith(' '));
    EXPECT_EQ(QFileInfo(module).lastModified(), written);
    Run(QStringLiteral("PlugEcho \"again\""));
    EXPECT_EQ(Var("Echo"), QStringLiteral("again"));
}

// A copy into the cache cut short leaves its temporary file in the package folder; the next
// start removes it and the package loads. Another instance's copy in progress is left alone.
TEST_F(PluginEndToEnd, AnInterruptedCopyIntoTheCacheHealsAtTheNextStart)
{
    TWorkFormFixture f(Publication());
    const QString exe = f.form->EXEName;
    const QString folder = RuntimePluginCacheFolder(exe) + QStringLiteral("com.example.host-0.krplugin/");
    // The id of a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(30000));
    // Must be read between the two waits, since QProcess gives 0 as the id once it has seen the
    // process end.
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(30000));
    // A temporary file carries the id of the process writing it after ".tmp-". This is how a
    // leftover is told from a copy in progress.
    const QString stale = folder + QStringLiteral("bin/plugin.so.tmp-%1").arg(pid);
    const QString live = folder + QStringLiteral("plugin.json.tmp-1"); // init's: a process that runs
    for (const QString& leftover : { stale, live }) {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a cop");
    }
    // With the module gone the package looks as it does after a cut copy: a partial temporary file
    // and no finished one.
    QFile::remove(folder + QStringLiteral("bin/plugin.so"));
    f.form->LoadExternalPub(exe, true, true);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live));
    // The other instance's file is removed before the last load, and the plug-in is counted after
    // that load, when the folder holds nothing foreign.
    QFile::remove(live);
    f.form->LoadExternalPub(exe, true, true);
    ASSERT_NE(ModernPluginManager(), nullptr);
    EXPECT_EQ(ModernPluginManager()->Plugins().size(), 1u) << ModernPluginManager()->Logs().join(u'\n').toStdString();
    Run(QStringLiteral("PlugEcho \"healed\""));
    EXPECT_EQ(Var("Echo"), QStringLiteral("healed"));
}

// Each case adds one bad entry to a publication that also carries the good package. A single bad
// file must keep the whole set from loading, show one clear error and still leave the publication
// running.
TEST_F(PluginEndToEnd, BadEmbeddedFilesAreRefusedAndThePublicationRunsWithout)
{
    const QByteArray data = "{}";
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    const QString id = Hex(QStringLiteral("com.example.bad"));
    // Each row gives an entry name, its contents and the exact message. The first three have
    // well-formed names whose decoded path or id would leave the package folder. The next three
    // break the form: the prefix in capitals, a digest of 63 digits instead of 64, and "616", an
    // odd number of hex digits. The last carries the digest of "other" while its contents are
    // "{}".
    const struct {
        const char* What;
        QString Name;
        QByteArray Data;
        const char* Message;
    } cases[] = {
        { "outside", EntryName(QStringLiteral("com.example.bad"), QString(), data, QStringLiteral("../../escape.txt")),
            data, "Unsafe embedded modern plug-in path: ../../escape.txt" },
        { "rooted", EntryName(QStringLiteral("com.example.bad"), QString(), data, QStringLiteral("/tmp/x")), data,
            "Unsafe embedded modern plug-in path: /tmp/x" },
        { "bad id", EntryName(QStringLiteral("../up"), QString(), data, QStringLiteral("a")), data,
            "Unsafe embedded modern plug-in path: a" },
        { "prefix case", QStringLiteral("KRMODERN2:%1::%2:%3").arg(id, digest, Hex(QStringLiteral("a"))), data,
            "Invalid embedded modern plug-in file name." },
        { "short digest", QStringLiteral("krmodern2:%1::%2:%3").arg(id, digest.left(63), Hex(QStringLiteral("a"))),
            data, "Invalid embedded modern plug-in file name." },
        { "odd hex", QStringLiteral("krmodern2:%1::%2:616").arg(id, digest), data,
            "Invalid embedded modern plug-in file name." },
        { "digest", EntryName(QStringLiteral("com.example.bad"), QString(), "other", QStringLiteral("a.json")), data,
            "Unable to extract modern plug-in com.example.bad: The embedded file failed its integrity check." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        PublicationBuilder builder = Publication("TITLE=Bad\nNEWPAGE=One\n");
        builder.add(c.Name, c.Data, ftModernPlugInFile);
        // Must exist before the fixture, whose construction loads the publication and opens the
        // dialogs.
        testsupport::DialogAnswers answers;
        answers.press(QStringLiteral("OK"));
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The icon is read while the dialog is open, as the box may be gone once the question has
        // been answered.
        answers.onQuestion = [&icon](const TDialogQuestion& Question) {
            if (const auto* box = qobject_cast<QMessageBox*>(Question.Dialog))
                icon = box->icon();
        };
        TWorkFormFixture f(builder);
        // The last dialog: the first is the fixture's window starting without a publication.
        ASSERT_FALSE(answers.seen.empty());
        EXPECT_EQ(answers.seen.back().question.Text, QLatin1String(c.Message));
        EXPECT_EQ(answers.seen.back().question.Kind, QStringLiteral("error"));
        EXPECT_EQ(icon, QMessageBox::Critical);
        // Nothing from the cache: the player's own folder (empty here) was loaded instead.
        EXPECT_TRUE(!ModernPluginManager() || ModernPluginManager()->Plugins().empty());
        // From the folder com.example.bad-0.krplugin, "../../escape.txt" climbs past the package
        // and the cache folder. The file would therefore lie beside the cache folder, and that is
        // where the test looks.
        EXPECT_FALSE(QFileInfo::exists(RuntimePluginCacheFolder(f.form->EXEName) + QStringLiteral("../escape.txt")));
        // The pages are there, so the publication itself was loaded despite the error.
        EXPECT_EQ(f.form->PageList->GetPageCount(), 2);
    }
}

// A package that does not load says why in the diagnostic log, one line each.
TEST_F(PluginEndToEnd, ARefusedPackageSaysWhyInTheDiagnosticLog)
{
    // Removes lines from earlier runs, so the count below covers this start alone.
    QFile::remove(DiagnosticLogPath());
    // Replaces the trusted key with a newly made one. The package was signed in SetUp with the
    // run's key, so its signature no longer comes from a trusted signer. This must happen before
    // the fixture loads the publication.
    plugintest::ScopedTrust other { plugintest::MakeKey(packages.path()).TrustedKey };
    TWorkFormFixture f(Publication());
    EXPECT_TRUE(!ModernPluginManager() || ModernPluginManager()->Plugins().empty());
    QFile log(DiagnosticLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << DiagnosticLogPath().toStdString();
    // The log ends its lines with CR LF. Skipping empty parts drops the one behind the last line.
    const QStringList lines = QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList refused = lines.filter(QStringLiteral(" | Refused="));
    ASSERT_EQ(refused.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("com.example.host-0.krplugin | Message=Modern plug-in package signature "
                                                   "verification failed: The package was not signed by a trusted key.")))
        << refused[0].toStdString();
}

TEST_F(PluginEndToEnd, ATruncatedEntryIsIncomplete)
{
    // A compressed entry whose stream ends before the size its record promises.
    PublicationBuilder builder = TWorkFormFixture::Builder("TITLE=Cut\nNEWPAGE=One\n");
    AddPackage(builder, package, QStringLiteral("com.example.host"), QString(), true);
    // Edits the record of plugin.json alone, found by the hex path at the end of its name. With 10
    // added to the promised size, the stream ends 10 bytes early although the stored data is
    // untouched.
    builder.editRecords([](std::vector<LibraryRecord>& Records) {
        for (LibraryRecord& r : Records)
            if (r.FileType == ftModernPlugInFile && r.FileName.endsWith(Hex(QStringLiteral("plugin.json"))))
                r.OrigSize += 10;
    });
    testsupport::DialogAnswers answers;
    answers.press(QStringLiteral("OK"));
    TWorkFormFixture f(builder);
    ASSERT_FALSE(answers.seen.empty());
    EXPECT_EQ(answers.seen.back().question.Text,
        QStringLiteral("Unable to extract modern plug-in com.example.host: The embedded file is incomplete."));
    // The other files of the package are intact, yet one incomplete file is enough to keep the
    // plug-in from loading.
    EXPECT_TRUE(!ModernPluginManager() || ModernPluginManager()->Plugins().empty());
}

// Checks the helpers for names and paths directly, without a form or a package.
TEST(PluginEntryNames, DecodingAndCachePaths)
{
    QString id, version, digest, path, target;
    // The path contains a backslash and the version is empty, two forms that have to be changed on
    // the way to the cache path.
    const QString good = QStringLiteral("krmodern2:%1:%2:%3:%4")
                             .arg(Hex(QStringLiteral("my.plugin")), QString(), QString(64, u'a'),
                                 Hex(QStringLiteral("sub\\file.txt")));
    ASSERT_TRUE(ParseModernPlugInEntryName(good, id, version, digest, path));
    EXPECT_EQ(id, QStringLiteral("my.plugin"));
    // The digest comes back in capitals whatever the name used, so it can be compared as plain
    // text.
    EXPECT_EQ(digest, QString(64, u'A'));
    ASSERT_TRUE(ModernPlugInCachePath(QStringLiteral("/c/"), id, version, target, path));
    // The empty version becomes "0" and the backslash a slash.
    EXPECT_EQ(target, QStringLiteral("/c/my.plugin-0.krplugin/sub/file.txt"));
    EXPECT_FALSE(ModernPlugInCachePath(QStringLiteral("/c/"), id, QStringLiteral(".."), target, path));
    // One step down and two up end outside the package folder, so the path is refused. In the next
    // line "a/../b" goes one down and one up, ends at "b" inside it and is accepted.
    EXPECT_FALSE(ModernPlugInCachePath(QStringLiteral("/c/"), id, QString(), target, QStringLiteral("a/../../b")));
    EXPECT_TRUE(ModernPlugInCachePath(QStringLiteral("/c/"), id, QString(), target, QStringLiteral("a/../b")));
    // A colon after a letter would be a drive on Windows, and "." in the next check names the
    // package folder itself instead of a file in it.
    EXPECT_FALSE(ModernPlugInCachePath(QStringLiteral("/c/"), id, QString(), target, QStringLiteral("c:x")));
    EXPECT_FALSE(ModernPlugInCachePath(QStringLiteral("/c/"), id, QString(), target, QStringLiteral(".")));
    QString text;
    EXPECT_FALSE(HexToUtf8Text(QStringLiteral("c3"), text)); // a cut UTF-8 sequence
    // Hex digits of either case are accepted; the bytes C3 A9 together form one character.
    EXPECT_TRUE(HexToUtf8Text(QStringLiteral("C3a9"), text));
    EXPECT_EQ(text, QStringLiteral("\u00e9"));
    // An empty text gives the FNV-1a start value unchanged. For "a" the byte 0x61 is mixed in by
    // exclusive or before the multiplication; the other order would give a different hash.
    EXPECT_EQ(Fnv1a64(QString()), 0xCBF29CE484222325ull);
    EXPECT_EQ(Fnv1a64(QStringLiteral("a")), 0xAF63DC4C8601EC8Cull);
}

} // namespace
