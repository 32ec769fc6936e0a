// The legacy plug-in host against the test plug-ins of tests/plugins, built in both naming
// styles and in the ways of getting the interface wrong: loading and its refusals, commands
// run from scripts, the callbacks, host events, effects drawn through the renderer, unloading.

#include "script/LegacyPlugIns.h"

#include "pictures/ImageEffects.h"
#include "script/KavorinLegacyPluginApi.h"
#include "tests/script/ScriptTestRun.h"
#include "tests/support/PluginFixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <climits>

#include <dlfcn.h>


using plugintest::ModuleLoaded;
using scripttest::ScriptTest;

namespace {

// Module("plain") gives testlegacy_plain.so in the directory that the build passes in as a macro.
QString Module(const char* Name)
{
    return QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/testlegacy_%1.so").arg(QLatin1String(Name));
}

// Gives the fixed answers that the interface tests compare against. The subroutine names are out
// of order on purpose of the comparison: the plug-in is expected to receive them sorted.
class LegacyHost : public scripttest::FakeHost {
public:
    int PageListCount() override { return 3; }
    QString PageCaption(int Index) override { return QStringList { "Master", "One", "Two" }.value(Index); }
    QStringList SubroutineNames() override { return { "zeta", "Alpha" }; }
    quint32 ObjectWindowHandle(const QString& Name) override { return Name == "Button1" ? 4711 : 0; }
    // Pages other than One give a null image, which the plug-in must see as a refusal.
    QImage RenderPageOffScreen(const QString& PageName) override
    {
        QImage page(4, 3, QImage::Format_RGB32);
        page.fill(Qt::blue);
        return PageName == "One" ? page : QImage();
    }
    // Records the prompt instead of showing it, so a test can count the alerts and read their
    // text.
    int AskUser(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& Image) override
    {
        Alerts << Prompt;
        return 1;
    }
    QStringList Alerts;
};

class LegacyPlugIns : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Set after the base set-up, so that nothing done there can displace this host.
        SetScriptHost(&Legacy);
    }
    void TearDown() override
    {
        // Frees the plug-ins a test left loaded, including after a failed assertion. A null cursor
        // starts the walk at the first group.
        for (ActionGroupPtr g = nullptr; NextGroup(g);)
            if (g->Format == AGF_External) {
                // The freed group cannot serve as the cursor for the next step, so the walk
                // restarts from the beginning. Each restart meets one external group fewer, which
                // ends the loop.
                FreeActionGroup(g);
                g = nullptr;
            }
        ScriptTest::TearDown();
    }
    // Reports a failed load but still returns, since a fatal assertion cannot be used in a
    // function with a return value. Callers therefore assert on the pointer themselves.
    ActionGroupPtr Load(const QString& Path)
    {
        ActionGroupPtr group = nullptr;
        EXPECT_EQ(LoadLegacyPlugIn(1, Path, group), LPL_Loaded) << Path.toStdString();
        return group;
    }
    LegacyHost Legacy;
};

// Prefix is both the name the plug-in reports and the start of its command names, as in LpEcho.
struct TStyle {
    const char* Module;
    const char* Prefix;
};
const TStyle Styles[] = { { "plain", "Lp" }, { "underscore", "Lu" } };

TEST_F(LegacyPlugIns, BothNamingStylesLoadAndRunTheirCommands)
{
    for (const TStyle& s : Styles) {
        SCOPED_TRACE(s.Module);
        const QString p = QLatin1String(s.Prefix);
        // Each load appends to this list, so without emptying it the second style would also see
        // the line of the first.
        SetVariable(QStringLiteral("*/*PluginInfoList"), QString());
        ActionGroupPtr group = Load(Module(s.Module));
        ASSERT_TRUE(group);
        // The plain plug-in also exports the underscore style's entry, which reports another name.
        EXPECT_EQ(group->Name, p);
        EXPECT_EQ(group->Format, AGF_External);
        EXPECT_EQ(group->DLLFileName, Module(s.Module));
        EXPECT_EQ(Var("*/*PluginInfoList"), p + QStringLiteral("|") + p + QStringLiteral(" hint\r\n"));

        // Two parameters pass ten pointers, the last eight nil.
        EXPECT_EQ(Run(p + QStringLiteral("Echo \"Out\", \"h\xe9llo\"")), QString());
        EXPECT_EQ(Var("Out"), QStringLiteral("h\xe9llo"));
        EXPECT_EQ(Var("NilTail"), QStringLiteral("8"));
        // The plug-in's script runs at once, and may call the plug-in again.
        Run(p + QStringLiteral("Play \"SetVar [#34]Played[#34], [#34]yes[#34]\""));
        EXPECT_EQ(Var("Played"), QStringLiteral("yes"));
        // The plug-in is entered again while its own Play command is still running.
        Run(p + QStringLiteral("Play \"") + p + QStringLiteral("Echo [#34]Nested[#34], [#34]in[#34]\""));
        EXPECT_EQ(Var("Nested"), QStringLiteral("in"));
        SetVariable(QStringLiteral("Source"), QStringLiteral("value"));
        Run(p + QStringLiteral("GetVar \"Source\""));
        EXPECT_EQ(Var("GotVar"), QStringLiteral("value"));

        // Registrations the host refuses: id 0, 300 parameters, fewer codes than parameters, no name.
        ActionGroupPtr g = nullptr;
        ActionPtr a = nullptr;
        for (const char* refused : { "Zero", "Many", "Short" })
            EXPECT_FALSE(FindCommand(p + QLatin1String(refused), g, a)) << refused;
        int commands = 0;
        for (ActionPtr c = nullptr; NextCommand(group, c);)
            ++commands;
        // Counts what was really registered, so a refused command that slipped in under another
        // name would show up here.
        EXPECT_EQ(commands, 8);

        SendPlugInMessage(VL_MSG_STARTED);
        SendPlugInMessage(VL_MSG_PAGE_CHANGING, 3);
        Run(p + QStringLiteral("Events"));
        // The plug-in logs each message as its number and a comma, with the argument after a colon
        // for the page change, so the two calls above read 1 and then 6:3.
        EXPECT_EQ(Var("Events"), QStringLiteral("1,6:3,"));
        EXPECT_EQ(Var("Locale"), QStringLiteral("en"));

        // Copied first, because the group is gone once it has been freed.
        const QString path = group->DLLFileName;
        FreeActionGroup(group);
        EXPECT_FALSE(ModuleLoaded(path));
        EXPECT_FALSE(FindCommand(p + QStringLiteral("Echo"), g, a));
    }
}

TEST_F(LegacyPlugIns, BadModulesAreRefusedAndLeaveNothingLoaded)
{
    testsupport::TempDir dir;
    const QString text = dir.file(QStringLiteral("notes.so"));
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a shared object");
    // Closing flushes the bytes to disk before the loader looks at the file.
    out.close();
    // The same plug-in under another path gets past the check for an installed path and so reaches
    // the one for a name in use.
    const QString copy = dir.file(QStringLiteral("copy.so"));
    ASSERT_TRUE(QFile::copy(Module("plain"), copy));
    // Has to be loaded before the table runs, as the last two cases conflict with it.
    ASSERT_TRUE(Load(Module("plain")));

    const struct {
        const char* What;
        QString Path;
        int Result;
    } cases[] = {
        { "missing", dir.file(QStringLiteral("none.so")), LPL_NoFile },
        { "not a shared object", text, LPL_LoadFailed },
        { "no initialisation export", Module("noinit"), LPL_NotAPlugIn },
        { "empty name", Module("emptyname"), LPL_NotAPlugIn },
        { "huge name", Module("hugename"), LPL_NotAPlugIn },
        { "same path", Module("plain"), LPL_AlreadyInstalled },
        { "same name", copy, LPL_NameConflict },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A junk value that is never dereferenced: it shows that a refusal sets the pointer to
        // null and does not merely leave it alone.
        ActionGroupPtr group = reinterpret_cast<ActionGroupPtr>(1);
        EXPECT_EQ(LoadLegacyPlugIn(1, c.Path, group), c.Result);
        EXPECT_EQ(group, nullptr);
        // That path belongs to the plug-in loaded above, which must stay loaded when a second
        // attempt is refused.
        if (c.Result != LPL_AlreadyInstalled) {
            EXPECT_FALSE(ModuleLoaded(c.Path));
        }
    }
    // The refused plug-ins that got as far as naming themselves are still listed.
    EXPECT_EQ(Var("*/*PluginInfoList"), QStringLiteral("Lp|Lp hint\r\n|no name\r\n|\r\nLp|Lp hint\r\n"));
    int groups = 0;
    for (ActionGroupPtr g = nullptr; NextGroup(g);)
        groups += g->Format == AGF_External;
    // Just the first plug-in remains, so no refused one left a group behind.
    EXPECT_EQ(groups, 1);

    // Null name and hint texts: the name is required, the hint not.
    ActionGroupPtr nulls = Load(Module("nulltexts"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->Name, QStringLiteral("Lo"));

    EXPECT_EQ(PlugInLoadErrorText(copy, LPL_NameConflict),
        copy + QStringLiteral("\rThis Plug-In's name conflicts with a previously installed Plug-In.|Please contact the "
                              "Plug-In vendor."));
    // A code without a text of its own falls back to the general message.
    EXPECT_EQ(PlugInLoadErrorText(copy, 99), copy + QStringLiteral("\rUnable to load this Plug-In!"));
    ReportPlugInLoadError(copy, LPL_DigestMismatch);
    // The report reaches the user through the host's AskUser, which is why it can be read from
    // Alerts.
    ASSERT_EQ(Legacy.Alerts.size(), 1);
    EXPECT_EQ(Legacy.Alerts[0],
        copy + QStringLiteral("\rThis Plug-In's hash conflicts with the hash of the compile time. Plugin was changed!"));
}

TEST_F(LegacyPlugIns, InterfaceAccessAnswersByCode)
{
    ASSERT_TRUE(Load(Module("plain")));
    // The page list leaves out Master, the page at index 0. An unknown object is a successful
    // answer of 0, whereas an unknown page or code is a refusal that leaves "(none)". Code 9 shows
    // its argument as an alert and still answers 0.
    const struct {
        const char* Code;
        const char* Argument;
        const char* Ok;
        QString Answer;
    } cases[] = {
        { "3", "", "1", QStringLiteral("One\r\nTwo\r\n") },
        { "5", "", "1", QStringLiteral("Alpha\r\nzeta\r\n") },
        { "6", "", "1", QStringLiteral("588.0") },
        { "7", "Button1", "1", QStringLiteral("4711") },
        { "7", "Nobody", "1", QStringLiteral("0") },
        { "9", "Hello", "0", QStringLiteral("(none)") },
        { "11", "Nowhere", "0", QStringLiteral("(none)") },
        { "17", "", "1", QStringLiteral("en") },
        { "42", "x", "0", QStringLiteral("(none)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        // LpAsk passes the code and argument to the host and leaves the outcome in AnswerOk and
        // Answer.
        Run(QStringLiteral("LpAsk \"%1\", \"%2\"").arg(QLatin1String(c.Code), QLatin1String(c.Argument)));
        EXPECT_EQ(Var("AnswerOk"), QLatin1String(c.Ok));
        EXPECT_EQ(Var("Answer"), c.Answer);
    }
    // One entry in total, so none of the other codes raised an alert.
    EXPECT_EQ(Legacy.Alerts, QStringList { "Hello" });

    // A page rendered off screen comes as the address of a bitmap record.
    Run(QStringLiteral("LpAsk \"11\", \"One\""));
    ASSERT_EQ(Var("AnswerOk"), QStringLiteral("1"));
    // The address travels as decimal text. Text that is not a number converts to 0, which the
    // assertion below catches before the record is read.
    const auto* bitmap = reinterpret_cast<const TVLPBitmap*>(Var("Answer").toULongLong());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width, 4);
    EXPECT_EQ(bitmap->Height, 3);
    // Stride counts bytes and a pixel takes four, so this is row 2, column 3, the last pixel of
    // the 4 by 3 page. With a stride of 16 the index is 4 * 2 + 3 = 11. The value is opaque blue
    // in ARGB order.
    EXPECT_EQ(bitmap->Pixels[bitmap->Stride / 4 * 2 + 3], 0xff0000ffu);
}

TEST_F(LegacyPlugIns, ScriptsFromWebPagesCannotCallPlugInCommands)
{
    ASSERT_TRUE(Load(Module("underscore")));
    Run(QStringLiteral("LuEcho \"Out\", \"web\""), AEO_FromWebPage);
    EXPECT_EQ(Var("Out"), QString());
    // The same command run locally does work, which shows that the empty result above came from
    // the web page flag.
    Run(QStringLiteral("LuEcho \"Out\", \"local\""));
    EXPECT_EQ(Var("Out"), QStringLiteral("local"));
}

// Records what each step put on the screen.
class RecordingTarget : public TEffectTarget {
public:
    using TEffectTarget::TEffectTarget;
    void Present(const QRect& Changed) override
    {
        Steps << Changed;
        // A deep copy, because later steps draw into the same frame. Steps and Shown grow
        // together, so one index serves both.
        Shown << Frame().copy();
    }
    QList<QRect> Steps;
    QList<QImage> Shown;
};

TEST_F(LegacyPlugIns, EffectsAreDrawnByTheRendererStepByStep)
{
    for (const TStyle& s : Styles) {
        SCOPED_TRACE(s.Module);
        ActionGroupPtr group = Load(Module(s.Module));
        ASSERT_TRUE(group);
        const QString p = QLatin1String(s.Prefix);
        QImage before(40, 20, QImage::Format_RGB32), after(40, 20, QImage::Format_RGB32);
        before.fill(Qt::red);
        after.fill(Qt::green);
        // Larger than the effect's area, so that drawing outside that area can be noticed.
        QImage screen(60, 30, QImage::Format_RGB32);
        screen.fill(Qt::red);

        RecordingTarget target(screen);
        // Names are matched without regard to case.
        RunTransitionEffect(target, QRect(10, 5, 40, 20), nullptr, &after, &before, nullptr,
            p.toUpper() + QStringLiteral(" BANDS"), QStringLiteral("7"), -2);
        // Four bands shown one after another, each with the new page in it and the rest still old.
        ASSERT_GE(target.Steps.size(), 4);
        // The area is 40 wide, so each of the four bands takes 10: the first covers x 10 to 19 and
        // the fourth x 40 to 49. Pixel 15 is therefore new after the first step and pixel 25 still
        // old.
        EXPECT_EQ(target.Steps[0], QRect(10, 5, 10, 20));
        EXPECT_EQ(target.Shown[0].pixel(15, 10), QColor(Qt::green).rgb());
        EXPECT_EQ(target.Shown[0].pixel(25, 10), QColor(Qt::red).rgb());
        EXPECT_EQ(target.Steps[3], QRect(40, 5, 10, 20));
        // The area starts at 10, 5 and measures 40 by 20, so 49, 24 is its last pixel and 50, 24
        // lies just outside.
        EXPECT_EQ(target.Frame().pixel(49, 24), QColor(Qt::green).rgb());
        EXPECT_EQ(target.Frame().pixel(50, 24), QColor(Qt::red).rgb());
        Run(p + QStringLiteral("Frames"));
        // The 7 and the -2 are the arguments given to the effect above, handed to the renderer
        // unchanged.
        EXPECT_EQ(Var("Frames"), QStringLiteral("4 7 -2 old"));

        // A renderer answering 0 and a name nobody registered both draw the new page at once.
        for (const QString& name : { p + QStringLiteral(" Refuse"), QStringLiteral("Nobody's effect") }) {
            RecordingTarget plain(screen);
            RunTransitionEffect(plain, QRect(10, 5, 40, 20), nullptr, &after, nullptr, nullptr, name, QString(), 0);
            EXPECT_EQ(plain.Frame().pixel(10, 5), QColor(Qt::green).rgb()) << name.toStdString();
        }
        FreeActionGroup(group);
    }
}

// The rectangle a plug-in reports is its own: any edges, those at the ends of the integers
// too, show only what lies in the frame.
TEST_F(LegacyPlugIns, ReportedRectanglesAreClampedToTheFrame)
{
    const QString path = QStringLiteral(KAVORIN_TEST_PLUGIN_DIR "/fuzz_callbacks/KRDebug.so");
    // Opening the same path again inside Load yields the same library instance, so bytes fed
    // through this handle reach the renderer that the host calls.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module);
    const auto feed = reinterpret_cast<void (*)(const uint8_t*, size_t)>(dlsym(module, "FuzzFeed"));
    ASSERT_TRUE(feed);
    ASSERT_TRUE(Load(path));
    // The right and bottom edges are exclusive, so 10, 5, 20, 15 is 10 by 10. Edges are clamped to
    // the whole 60 by 30 frame, not to the effect's area. The width between INT_MIN and INT_MAX
    // does not fit an int, so it cannot be computed before clamping. Reversed edges, as in the
    // last case, show nothing.
    const struct {
        TVLPRect Reported;
        QRect Shown; // null: nothing shown
    } cases[] = {
        { { 10, 5, 20, 15 }, QRect(10, 5, 10, 10) },
        { { -5, -5, 5, 5 }, QRect(0, 0, 5, 5) },
        { { INT_MIN, INT_MIN, INT_MAX, INT_MAX }, QRect(0, 0, 60, 30) },
        { { INT_MIN, INT_MIN, INT_MIN, INT_MIN }, QRect() },
        { { INT_MAX, INT_MAX, INT_MAX, INT_MAX }, QRect() },
        { { 50, 0, 10, 10 }, QRect() },
    };
    QImage page(40, 20, QImage::Format_RGB32), screen(60, 30, QImage::Format_RGB32);
    page.fill(Qt::green);
    screen.fill(Qt::red);
    for (const auto& c : cases) {
        // One leading byte and then the four edges as raw 4-byte integers, left, top, right and
        // bottom: 17 bytes in all.
        QByteArray input(1, '\2');
        for (const int32_t edge : { c.Reported.Left, c.Reported.Top, c.Reported.Right, c.Reported.Bottom })
            input += QByteArray(reinterpret_cast<const char*>(&edge), 4);
        feed(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        RecordingTarget target(screen);
        RunTransitionEffect(target, QRect(10, 5, 40, 20), nullptr, &page, nullptr, nullptr, QStringLiteral("Fz Replay"),
            QString(), 0);
        // Even an empty rectangle must be presented as a step, and first() below needs a list that
        // is not empty.
        ASSERT_FALSE(target.Steps.isEmpty());
        if (c.Shown.isNull())
            EXPECT_TRUE(target.Steps.first().isEmpty()) << c.Reported.Left << "," << c.Reported.Right;
        else
            EXPECT_EQ(target.Steps.first(), c.Shown) << c.Reported.Left << "," << c.Reported.Right;
    }
    feed(nullptr, 0);
    // Gives back the handle taken in this test. The group made by Load is freed in TearDown.
    dlclose(module);
}

// A C++ exception of any class out of a plug-in's entry is reported and the player goes on:
// the script continues, the other host events are sent, the effect draws the new page, and a
// start that throws gives "Unable to load this Plug-In!".
TEST_F(LegacyPlugIns, ExceptionsOfAnyClassAreReportedAndTheScriptGoesOn)
{
    QStringList reported;
    // The handler is global and the lambda refers to a local list, so the old one is put back at
    // the end.
    const auto saved = OnGlobalError;
    OnGlobalError = [&](const QString& Text) { reported << Text; };
    ActionGroupPtr group = Load(Module("throws"));
    ASSERT_TRUE(group);
    EXPECT_EQ(Run(QStringLiteral("LtBoom\nSetVar \"After\", \"went on\"")), QString());
    // The plug-in names the entry it was in, which proves that the entry really ran before the
    // exception left it.
    EXPECT_EQ(Var("ThrowerRan"), QStringLiteral("command"));
    EXPECT_EQ(Var("After"), QStringLiteral("went on"));
    SendPlugInMessage(VL_MSG_STARTED);
    EXPECT_EQ(Var("ThrowerRan"), QStringLiteral("message"));

    QImage after(8, 8, QImage::Format_RGB32), screen(8, 8, QImage::Format_RGB32);
    after.fill(Qt::green);
    screen.fill(Qt::red);
    RecordingTarget target(screen);
    RunTransitionEffect(target, QRect(0, 0, 8, 8), nullptr, &after, nullptr, nullptr, QStringLiteral("Lt Boom"), QString(), 0);
    EXPECT_EQ(Var("ThrowerRan"), QStringLiteral("effect"));
    EXPECT_EQ(target.Frame().pixel(4, 4), QColor(Qt::green).rgb());
    // One report each for the command, the message and the effect.
    EXPECT_EQ(reported.size(), 3);
    for (const QString& text : std::as_const(reported))
        EXPECT_TRUE(text.startsWith(QStringLiteral("An exception of class"))) << text.toStdString();
    FreeActionGroup(group);

    ActionGroupPtr none = nullptr;
    // A throwing start counts as a failed load, not as a module that is no plug-in, and the
    // library must be unloaded again.
    EXPECT_EQ(LoadLegacyPlugIn(1, Module("throwsinit"), none), LPL_LoadFailed);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(ModuleLoaded(Module("throwsinit")));
    OnGlobalError = saved;
}

} // namespace
