// The Flash movie object in the player: movies made at test time played by Ruffle in the
// object's page, their load announced, their FSCommands running scripts and subroutines, the
// object commands and what the player cannot do, the page left and shown again, the page keys
// turning the page from a focused movie, and files that are missing, cut short or no movie at all.

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "objects/VelFlash.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/SwfFixtures.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using shelltest::LetEventsIn;
using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

QString Var(const char* Name)
{
    return GetVariable(QLatin1String(Name));
}

TVelloraFlash* Flash(TWorkFormFixture& F, const char* Name)
{
    return qobject_cast<TVelloraFlash*>(F.form->FindObj(QLatin1String(Name)));
}

// Red, a script through "vellora", then "hello" with "world".
testsupport::SwfMovie CommandMovie()
{
    testsupport::SwfMovie movie;
    movie.Commands = { { QStringLiteral("vellora"), QStringLiteral("SetVar \"Got\" \"[Got]v\"") },
        { QStringLiteral("hello"), QStringLiteral("world") } };
    return movie;
}

// "Movie" plays movie.swf (the movie above), "Locked" the same without script access,
// "Silent" a movie that sends nothing, on green, fitted exactly and with its context menu, and
// "Three" a movie marked as ActionScript 3.
testsupport::PublicationBuilder Fixture()
{
    const testsupport::SwfMovie movie = CommandMovie();
    testsupport::SwfMovie silent;
    silent.Background = Qt::blue;
    silent.Compressed = true;
    silent.Frames = 3;
    testsupport::SwfMovie three;
    three.ActionScript3 = true;
    three.Version = 10;
    testsupport::PublicationBuilder builder;
    builder.publication(
        "TITLE=Flash\nSCREENWIDTH=640\nSCREENHEIGHT=400\n"
        "SUBROUTINEACTION=:Movie_FSCommand\xC2\xB6SetVar \"Cmd\" \"[Cmd][Movie.fsCommand]=[Movie.fsArgs];\"\xC2\xB6Return\n"
        "NEWPAGE=One\nNEWPAGE=Two\n"
        "OBJECTTYPE=22\nNAME=Movie\nX=10\nY=10\nW=200\nH=100\nFILENAME=movie.swf\n"
        "NAVCOMPACTION=SetVar \"Loaded\" \"[Loaded]+\"\nOBJCANCELACTION=SetVar \"Cancelled\" \"[Cancelled]c\"\n"
        "OBJECTTYPE=22\nNAME=Locked\nX=220\nY=10\nW=100\nH=100\nFILENAME=movie.swf\nENHSECURITY=Yes\n"
        "OBJECTTYPE=22\nNAME=Silent\nX=10\nY=150\nW=200\nH=100\nFILENAME=silent.swf\n"
        "IMAGESTYLE=2\nUSEBKNDCOLOR=Yes\nFILLCOLOR=65280\nCONTEXTMENU=Yes\n"
        "NAVCOMPACTION=SetVar \"SilentLoaded\" \"yes\"\n"
        "OBJECTTYPE=22\nNAME=Three\nX=400\nY=150\nW=100\nH=100\nFILENAME=three.swf\n");
    builder.add(QStringLiteral("movie.swf"), movie.Bytes());
    builder.add(QStringLiteral("silent.swf"), silent.Bytes());
    builder.add(QStringLiteral("three.swf"), three.Bytes());
    builder.add(QStringLiteral("junk.swf"), "This is a text, not a movie.");
    builder.add(QStringLiteral("cut.swf"), movie.Bytes().chopped(5));
    return builder;
}

// The page's script runs; its value comes back.
QVariant InPage(QWebEnginePage* Page, const QString& Js)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    Page->runJavaScript(Js, [answer](const QVariant& V) { *answer = V; });
    WaitUntil([answer] { return answer->has_value(); });
    return answer->value_or(QVariant());
}

bool ShowMovies(TWorkFormFixture& F)
{
    F.form->show();
    F.form->PageList->show();
    F.form->Page_Goto(2, true);
    return WaitUntil([] { return !Var("Loaded").isEmpty() && !Var("SilentLoaded").isEmpty(); });
}

} // namespace

TEST(Flash, MoviesLoadAndTheirCommandsRunScriptsAndSubroutines)
{
    TWorkFormFixture f(Fixture());
    TVelloraFlash* movie = Flash(f, "Movie");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->ObjType(), 22);
    EXPECT_EQ(movie->Flash(), nullptr);
    ASSERT_TRUE(ShowMovies(f)) << qPrintable(Var("LastError"));

    // "vellora" runs its arguments; another command runs the object's subroutine with its
    // variables; an object without script access runs neither.
    EXPECT_TRUE(WaitUntil([] { return Var("Cmd") == QStringLiteral("hello=world;"); }));
    EXPECT_EQ(Var("Got"), QStringLiteral("v"));
    LetEventsIn(500);
    EXPECT_EQ(Var("Got"), QStringLiteral("v"));
    EXPECT_EQ(Var("Cmd"), QStringLiteral("hello=world;"));

    RunScript(QStringLiteral("GetObjectInfo \"Movie\", \"MediaLength\", \"Frames\"\n"
                             "GetObjectInfo \"Silent\", \"MediaLength\", \"SilentFrames\"\n"
                             "GetObjectInfo \"Silent\", \"FileName\", \"Name\""));
    EXPECT_EQ(Var("Frames"), QStringLiteral("1"));
    EXPECT_EQ(Var("SilentFrames"), QStringLiteral("3"));
    EXPECT_EQ(Var("Name"), QStringLiteral("silent.swf"));

    // The object's place and size, and its settings as Ruffle took them.
    TVelloraFlash* silent = Flash(f, "Silent");
    EXPECT_EQ(silent->Flash()->geometry(), silent->rect().adjusted(1, 1, -1, -1));
    const QString config = QStringLiteral("(function(c) { return [c.scale, c.backgroundColor, c.contextMenu, c.menu]"
                                          ".join(' '); })(document.querySelector('ruffle-player').ruffle().loadedConfig)");
    EXPECT_EQ(InPage(silent->Flash()->page(), config).toString(), QStringLiteral("exactFit #00ff00 on true"));
    EXPECT_EQ(InPage(movie->Flash()->page(), config).toString(), QStringLiteral("showAll  off false"));

    // Stopping a playing movie runs its cancel script, stopping it again does not; what
    // the player cannot do with an ActionScript 3 movie says so.
    RunScript(QStringLiteral("FlashPlay \"Movie\", \"loop\"\nFlashStop \"Movie\"\nFlashStop \"Movie\"\n"
                             "FlashPlay \"Movie\", \"loop once\"\nFlashPause \"Movie\"\nFlashPause \"Movie\"\n"
                             "FlashRewind \"Movie\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Cancelled") == QStringLiteral("c"); }));
    EXPECT_TRUE(movie->Playing());
    const struct {
        const char* Script;
        const char* Error;
    } refused[] = {
        { "FlashGotoFrame \"Three\", \"3\"", "The Flash player cannot move this movie to another frame." },
        // A movie older than Flash 8 offers its page nothing either.
        { "FlashGotoFrame \"Movie\", \"3\"", "The Flash player cannot move this movie to another frame." },
        { "FlashForward \"Three\"", "The Flash player cannot move this movie to another frame." },
        { "FlashBack \"Three\"", "The Flash player cannot move this movie to another frame." },
        { "FlashSetVar \"Three\", \"a\", \"1\"", "The Flash player cannot read or set this movie's variables." },
        { "SetVar \"V\" \"old\"\nFlashGetVar \"Three\", \"a\", \"V\"",
            "The Flash player cannot read or set this movie's variables." },
    };
    for (const auto& r : refused) {
        RunScript(QString::fromUtf8(r.Script));
        EXPECT_EQ(Var("LastError"), QString::fromUtf8(r.Error)) << r.Script;
    }
    EXPECT_EQ(Var("V"), QString());
    RunScript(QStringLiteral("FlashPlay \"Movie\", \"\""));
    EXPECT_EQ(Var("LastError"), QString());

    // The page left: no player, no frame count, commands do nothing.
    f.form->Page_Goto(1, true);
    EXPECT_TRUE(WaitUntil([movie] { return !movie->Flash(); }));
    RunScript(QStringLiteral("GetObjectInfo \"Movie\", \"MediaLength\", \"Frames\"\nFlashGotoFrame \"Three\", \"2\"\n"
                             "GetObjectHandle \"Movie\", \"Handle\""));
    EXPECT_EQ(Var("Frames"), QString());
    EXPECT_EQ(Var("LastError"), QString());
    EXPECT_EQ(Var("Handle"), QStringLiteral("0"));

    // Shown again: the movie loads anew and its commands run again.
    SetVariable(QStringLiteral("Got"), QString());
    f.form->Page_Goto(2, true);
    EXPECT_TRUE(WaitUntil([] { return Var("Loaded") == QStringLiteral("++") && Var("Got") == QStringLiteral("v"); },
        30000));

    // The page keys turn the page while the movie has the focus.
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    ASSERT_TRUE(WaitUntil([movie] {
        movie->Flash()->setFocus();
        return movie->Flash()->isAncestorOf(QApplication::focusWidget());
    }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_TRUE(WaitUntil([&f] { return f.page() == 1; }));
}

TEST(Flash, MissingCutAndForeignFilesAreRefusedAndThePageGoesOn)
{
    TWorkFormFixture f(Fixture());
    ASSERT_TRUE(ShowMovies(f));
    ASSERT_TRUE(WaitUntil([] { return !Var("Cmd").isEmpty(); }));
    TVelloraFlash* silent = Flash(f, "Silent");
    const struct {
        const char* File;
        QString Error;
    } bad[] = {
        { "nothere.swf", IoErrorText(2) },
        { "junk.swf", QStringLiteral("The file is not a Flash movie.") },
        { "cut.swf", QStringLiteral("The Flash movie is incomplete.") },
    };
    for (const auto& b : bad) {
        RunScript(QStringLiteral("SetObjectFileName \"Silent\", \"%1\"").arg(QLatin1String(b.File)));
        EXPECT_EQ(Var("LastError"), b.Error) << b.File;
        EXPECT_FALSE(silent->IsOpen()) << b.File;
    }
    // The page and its other movies go on, and a good file from the disk plays in the same
    // object; its command without a subroutine of this object is dropped.
    SetVariable(QStringLiteral("Got"), QString());
    SetVariable(QStringLiteral("Cmd"), QString());
    const testsupport::SwfMovie movie = CommandMovie();
    QFile disk(f.dir.file(QStringLiteral("disk.swf")));
    ASSERT_TRUE(disk.open(QIODevice::WriteOnly) && disk.write(movie.Bytes()) > 0);
    disk.close();
    RunScript(QStringLiteral("SetObjectFileName \"Silent\", \"!%1\"\nSetVar \"After\" \"ran\"").arg(disk.fileName()));
    EXPECT_EQ(Var("After"), QStringLiteral("ran"));
    EXPECT_TRUE(silent->IsOpen());
    EXPECT_TRUE(WaitUntil([] { return Var("Got") == QStringLiteral("v"); }));
    EXPECT_EQ(Var("Cmd"), QString());
}

namespace {

// "Clip" (Flash 8): four frames, the first setting "seen" to 1, the third to 3, its end running
// the done script; "Stopper" (Flash 6): three frames, stopping itself in the second.
testsupport::PublicationBuilder TimelineFixture()
{
    testsupport::SwfMovie clip;
    clip.Frames = 4;
    clip.Version = 8;
    clip.Scripts = { { 0, QStringLiteral("seen"), QStringLiteral("1"), false },
        { 2, QStringLiteral("seen"), QStringLiteral("3"), false } };
    testsupport::SwfMovie stopper;
    stopper.Frames = 3;
    stopper.Scripts = { { 1, QString(), QString(), true } };
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Flash\nSCREENWIDTH=640\nSCREENHEIGHT=400\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=22\nNAME=Clip\nX=10\nY=10\nW=200\nH=100\nFILENAME=clip.swf\n"
                        "OBJDONEACTION=SetVar \"Done\" \"[Done]d\"\nOBJCANCELACTION=SetVar \"Cancelled\" \"[Cancelled]c\"\n"
                        "OBJECTTYPE=22\nNAME=Stopper\nX=10\nY=150\nW=200\nH=100\nFILENAME=stopper.swf\n"
                        "OBJDONEACTION=SetVar \"StopperDone\" \"yes\"\n");
    builder.add(QStringLiteral("clip.swf"), clip.Bytes());
    builder.add(QStringLiteral("stopper.swf"), stopper.Bytes());
    return builder;
}

QString MovieVar(const char* Name)
{
    RunScript(QStringLiteral("SetVar \"Got\" \"none\"\nFlashGetVar \"Clip\", \"%1\", \"Got\"").arg(QLatin1String(Name)));
    return Var("Got");
}

} // namespace

TEST(Flash, MoviesEndLoopSeekAndShareTheirVariables)
{
    TWorkFormFixture f(TimelineFixture());
    f.form->show();
    f.form->PageList->show();
    f.form->Page_Goto(2, true);
    TVelloraFlash* clip = Flash(f, "Clip");
    ASSERT_TRUE(clip);

    // Played once: the done script runs at the end, the movie rewound to its first frame; a
    // movie that stops itself ends there too.
    ASSERT_TRUE(WaitUntil([] { return Var("Done") == QStringLiteral("d"); }, 30000)) << qPrintable(Var("LastError"));
    EXPECT_TRUE(WaitUntil([] { return Var("StopperDone") == QStringLiteral("yes"); }, 30000));
    EXPECT_FALSE(clip->Playing());
    EXPECT_TRUE(WaitUntil([] { return MovieVar("seen") == QStringLiteral("1"); }, 10000));
    LetEventsIn(700);
    EXPECT_EQ(Var("Done"), QStringLiteral("d"));

    // Variables both ways, a name the movie lacks reading empty.
    RunScript(QStringLiteral("FlashSetVar \"Clip\", \"greeting\", \"hello there\""));
    EXPECT_EQ(MovieVar("greeting"), QStringLiteral("hello there"));
    EXPECT_EQ(MovieVar("nothing"), QString());

    // Seeking runs the frame's script and keeps the movie standing; frames count from 0.
    const auto seen = [](const char* Value) {
        return WaitUntil([Value] { return MovieVar("seen") == QLatin1String(Value); }, 10000);
    };
    RunScript(QStringLiteral("FlashGotoFrame \"Clip\", \"2\""));
    EXPECT_TRUE(seen("3"));
    RunScript(QStringLiteral("FlashSetVar \"Clip\", \"seen\", \"x\"\nFlashBack \"Clip\"\nFlashForward \"Clip\""));
    EXPECT_TRUE(seen("3"));
    RunScript(QStringLiteral("FlashRewind \"Clip\""));
    EXPECT_TRUE(seen("1"));
    EXPECT_FALSE(clip->Playing());
    EXPECT_EQ(Var("Done"), QStringLiteral("d"));

    // Looping passes the third frame again and again without the done script; a pause holds
    // it and a second pause goes on.
    RunScript(QStringLiteral("FlashPlay \"Clip\", \"Loop\""));
    for (int pass = 0; pass < 3; ++pass) {
        RunScript(QStringLiteral("FlashSetVar \"Clip\", \"seen\", \"x\""));
        EXPECT_TRUE(seen("3")) << pass;
    }
    RunScript(QStringLiteral("FlashPause \"Clip\"\nFlashSetVar \"Clip\", \"seen\", \"x\""));
    LetEventsIn(700);
    EXPECT_EQ(MovieVar("seen"), QStringLiteral("x"));
    EXPECT_FALSE(clip->Playing());
    RunScript(QStringLiteral("FlashPause \"Clip\""));
    EXPECT_TRUE(seen("3"));
    EXPECT_EQ(Var("Done"), QStringLiteral("d"));
    RunScript(QStringLiteral("FlashStop \"Clip\""));
    EXPECT_EQ(Var("Cancelled"), QStringLiteral("c"));

    // Played once more: one more done script.
    RunScript(QStringLiteral("FlashPlay \"Clip\", \"\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Done") == QStringLiteral("dd"); }, 30000));
}
