// Other programs through the script commands, in the real main window under an X server
// (the test command runs these under Xvfb): the tiny X program xprobe records what reaches
// its window. Elsewhere they are skipped.

#include "shell/RT_Main.h"

#include "objects/VelShapes.h"
#include "platform/XDesktop.h"
#include "windows/AppUtils.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "objects/DialogAnswerer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// The bytes C2 B6 are the paragraph sign in UTF-8, which separates the actions on a line. The
// subroutine appends "x" and the exit code to what Ended already holds: one run after exit code 3
// gives "x3", a second run would give "x3x3". Comparing with "x3" thus also checks that it ran
// once.
const QByteArray ProgramsPub = "TITLE=Programs\nSCREENWIDTH=500\nSCREENHEIGHT=400\n"
                               "SUBROUTINEACTION=:Done\xC2\xB6SetVar \"Ended\" \"[Ended]x[Prog.ExitCode]\"\xC2\xB6Return\n"
                               "NEWPAGE=One\n"
                               "OBJECTTYPE=5\nNAME=Host\nX=50\nY=60\nW=220\nH=160\nLINEWIDTH=3\nFILLCOLOR=255\n"
                               "NEWPAGE=Two\n";

// Texts as gtest shows them.
std::string Var(const char* Name)
{
    return GetVariable(QString::fromLatin1(Name)).toStdString();
}

std::string LastError()
{
    return Var("LastError");
}

// Options carries the evaluator's flags, such as AEO_FromWebPage for a script that came from a web
// page.
void RunScript(const QString& Script, quint8 Options = 0)
{
    (new TActionEval(Script, QString(), 0, 0, Options))->Execute();
}

// Quotes inside Text are not escaped, so it must not contain double quotes.
QString Quoted(const QString& Text)
{
    return u'"' + Text + u'"';
}

// Dialogs that the offscreen platform answers by itself (the fixture's start notice) get the
// same answer here: the first button.
class TFirstButton : public TDialogAnswerer {
public:
    // The earlier answerer is saved in the initialiser, before this object takes its place, and
    // the destructor puts it back.
    TFirstButton() : FSaved(DialogAnswerer()) { SetDialogAnswerer(this); }
    ~TFirstButton() override { SetDialogAnswerer(FSaved); }
    // value(0) gives an empty string for a dialog without buttons, where indexing would be out of
    // range.
    TDialogAnswer Answer(const TDialogQuestion& Question) override { return { Question.Buttons.value(0), QString(), false }; }

private:
    TDialogAnswerer* FSaved;
};

// Gives each test a shown player window on page 1, a fresh folder and log, and the helpers that
// start xprobe and read what it logged. The log is the tests' evidence of what reached the other
// program's window.
class ExternalPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb" || !XDesktop::Available())
            GTEST_SKIP() << "needs an X server (the test command runs this under Xvfb)";
        Pub = std::make_unique<TWorkFormFixture>(QByteArray(ProgramsPub));
        Pub->form->show();
        Pub->form->Page_Goto(1, true);
        Pub->form->PageList->show();
        // Lets the window system's events for the new window and page arrive before a program is
        // started.
        shelltest::LetEventsIn(200);
        Log = Dir.file(QStringLiteral("probe.log"));
    }
    void TearDown() override
    {
        // Ends a probe that a test left running, while the player's form still exists.
        RunScript(QStringLiteral("CloseApp \"xprobe\" \"\""));
        Pub.reset();
    }
    // The log is read anew on each call because the probe keeps appending to it. A file that is
    // not there yet gives no lines.
    QStringList Lines() const
    {
        QFile f(Log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The whole line has to match. On a timeout the log's lines go into the failure message, since
    // the bare condition would not show what arrived instead.
    bool LogHas(const QString& Line, int TimeoutMs = testsupport::HangBoundMs)
    {
        const bool has = WaitUntil([&] { return Lines().contains(Line); }, TimeoutMs);
        if (!has)
            ADD_FAILURE() << "the log: " << Lines().join(u'|').toStdString();
        return has;
    }
    // Starts xprobe with the id variable P; Extra goes after the log file.
    void StartProbe(const QString& Extra = QString(), const QString& Options = QString())
    {
        // The log path and Extra share one pair of quotes and are split into arguments by the
        // command: " 3" becomes the probe's second argument. The texts are filled in by one arg()
        // call, so a percent sign in a path is left alone.
        RunScript(QStringLiteral("Run %1 %2 %3 \"Done\" \"Prog\"")
                      .arg(Quoted(XProbe), Quoted(Log + Extra), Quoted(Options)));
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_EQ(LastError(), "");
        // "mapped" tells that the window is on the screen, so the tests can act on it straight
        // away.
        ASSERT_TRUE(LogHas(QStringLiteral("mapped")));
    }

    // Declared first, so it is in place before SetUp() builds the form and is removed after the
    // form is gone.
    TFirstButton Answers;
    testsupport::TempDir Dir;
    std::unique_ptr<TWorkFormFixture> Pub;
    QString Log;
    // Not constant: a test can point it at a copy of the probe under another name.
    QString XProbe = QStringLiteral(KAVORIN_XPROBE_PATH);
};

TEST_F(ExternalPrograms, RunPublishesTheProgramAndItsEndRunsTheCloseSubroutine)
{
    StartProbe(QStringLiteral(" 3"));
    // std::stoll throws on an empty text. The leading "0" turns an empty variable into 0 and
    // leaves a number as it is: "08193" reads as 8193.
    const qint64 id = std::stoll("0" + Var("Prog"));
    EXPECT_GE(id, 8193);
    EXPECT_GT(std::stoll("0" + Var("Prog.ProcessID")), 0);
    EXPECT_EQ(Var("Prog.ProcessHandle"), Var("Prog.ProcessID"));
    EXPECT_NE(std::stoull("0" + Var("Prog.WinHandle")), 0u);
    // The exit code stays empty while the program runs.
    EXPECT_EQ(Var("Prog.ExitCode"), "");
    EXPECT_EQ(XDesktop::WindowTitle(std::stoull("0" + Var("Prog.WinHandle"))).toStdString(), "XProbe");

    // The same program has to be found by its published id and by its name.
    RunScript(QStringLiteral("IsAppRunning \"[Prog]\" \"Running\"\nIsAppRunning \"xprobe\" \"ByName\""));
    EXPECT_EQ(Var("Running"), "True");
    EXPECT_EQ(Var("ByName"), "True");

    // The program closes itself on the request and ends with exit code 3.
    RunScript(QStringLiteral("CloseApp \"[Prog]\" \"RequestClose\""));
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(LogHas(QStringLiteral("close")));
    // Ended started out empty, so "x3" is one run of the subroutine with the code from the probe's
    // argument.
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x3"; })) << Var("Ended");
    // The end of the program also clears what was published about it. The number kept in id is
    // needed below because [Prog] is now empty.
    EXPECT_EQ(Var("Prog"), "");
    EXPECT_EQ(Var("Prog.ProcessID"), "");
    RunScript(QStringLiteral("IsAppRunning \"%1\" \"Running\"").arg(id));
    EXPECT_EQ(Var("Running"), "False");
}

// Compares the complete list of keys that the probe saw, so a lost, doubled or reordered key shows
// as well as a wrong one.
TEST_F(ExternalPrograms, SendKeysTypesIntoTheProgramWithModifiers)
{
    StartProbe();
    // Names in braces are special keys, a number after one repeats it, and "~" is Return.
    // {SHIFTDN} and {CTRLDN} hold a modifier until its UP name, so b arrives as "B S" and x as "x
    // C". A plain "+" needs Shift by itself and arrives as "plus S".
    RunScript(QStringLiteral("SendKeys \"[Prog]\" \"a1+{SHIFTDN}b{SHIFTUP}{CTRLDN}x{CTRLUP}{LEFT 2}~"
                             "\u00e9\u00fc\u00df\u20ac\u00e9{N0}{N7}\""));
    EXPECT_EQ(LastError(), "");
    // Keys arrive in the order they were sent, so once the last one is logged the list is
    // complete.
    ASSERT_TRUE(LogHas(QStringLiteral("key KP_7")));
    const QStringList keys = Lines().filter(QRegularExpression(QStringLiteral("^key ")));
    // Different characters the keyboard lacks each come out as themselves; keypad digits
    // are digits with NumLock off.
    EXPECT_EQ(keys.join(u',').toStdString(),
        "key a,key 1,key plus S,key B S,key x C,key Left,key Left,key Return,key eacute,key udiaeresis,key ssharp,"
        "key U20AC,key eacute,key KP_0,key KP_7");

    // A bad key name stops the script with its error; an unknown program types nothing.
    RunScript(QStringLiteral("SendKeys \"[Prog]\" \"{ENTR}\"\nSetVar \"After\" \"1\""));
    EXPECT_TRUE(QString::fromStdString(LastError()).endsWith(QStringLiteral("Invalid key"))) << LastError();
    // The assignment on the next script line must not have run.
    EXPECT_EQ(Var("After"), "");
    RunScript(QStringLiteral("SendKeys \"no-such-program-here\" \"abc\""));
    EXPECT_EQ(LastError(), "Cannot find application.");
}

// Follows an embedded program through its life: attached and placed, painted into a picture,
// hidden and shown with its page, then closed.
TEST_F(ExternalPrograms, RunInRectangleEmbedsTheWindowAtTheRectanglesPlace)
{
    auto* rect = qobject_cast<TVelloraRect*>(Pub->form->FindObj(QStringLiteral("Host")));
    ASSERT_NE(rect, nullptr);
    RunScript(QStringLiteral("RunInRectangle \"Host\" %1 %2 \"\" \"Done\" \"Prog\"").arg(Quoted(XProbe), Quoted(Log)));
    ASSERT_EQ(LastError(), "");
    EXPECT_TRUE(LogHas(QStringLiteral("reparent")));
    EXPECT_TRUE(rect->AppAttached());
    const TXWindow window = std::stoull("0" + Var("Prog.WinHandle"));
    // The program's border lies just outside the host, which leaves the line width free.
    const QPoint corner = rect->mapToGlobal(QPoint(3 - 1, 3 - 1));
    QRect placed;
    // The window system moves the window some time after the command returns, so the position is
    // polled. The lambda leaves the last rectangle in placed for the message.
    EXPECT_TRUE(WaitUntil([&] { return XDesktop::WindowRect(window, placed) && placed.topLeft() == corner; }))
        << placed.x() << "," << placed.y() << " for " << corner.x() << "," << corner.y();
    // Its own border of one pixel is outside that.
    EXPECT_EQ(placed.size(), QSize(220 - 6 + 2 + 2, 160 - 6 + 2 + 2));
    // The page painted off screen (effects, printing) shows the program's white window over
    // the red rectangle.
    ASSERT_TRUE(WaitUntil([&] { return !XDesktop::WindowImage(window).isNull(); }));
    // Black is neither the rectangle's red nor the program's white, so the pixel checked below
    // must have been painted.
    QImage offscreen(rect->size(), QImage::Format_RGB32);
    offscreen.fill(Qt::black);
    {
        QPainter p(&offscreen);
        rect->PaintToEx(p, 0, 0);
    }
    EXPECT_EQ(offscreen.pixel(rect->width() / 2, rect->height() / 2), qRgb(255, 255, 255));

    // The rectangle takes one program at a time; a second one is refused while the first stays
    // attached.
    RunScript(QStringLiteral("RunInRectangle \"Host\" %1 \"\" \"\" \"\" \"\"").arg(Quoted(XProbe)));
    EXPECT_EQ(LastError(), "An application is already attached to Host.");
    RunScript(QStringLiteral("RunInRectangle \"Nowhere\" %1 \"\" \"\" \"\" \"\"").arg(Quoted(XProbe)));
    EXPECT_TRUE(QString::fromStdString(LastError()).endsWith(QStringLiteral("This object does not exist."))) << LastError();

    // The page left hides the window, the page shown again brings it back in place.
    Pub->form->Page_Goto(2, true);
    // The window's rectangle can still be read while the host is hidden, so leaving the page has
    // not destroyed the window.
    EXPECT_TRUE(WaitUntil([&] { return XDesktop::WindowRect(window, placed) && !rect->isVisible(); }));
    Pub->form->Page_Goto(1, true);
    EXPECT_TRUE(WaitUntil([&] { return XDesktop::WindowRect(window, placed) && placed.topLeft() == corner; }));

    // Closing the program ends it and runs the close subroutine (terminated: exit code 0).
    RunScript(QStringLiteral("CloseApp \"Host\" \"\""));
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x0"; })) << Var("Ended");
    // The title is compared as well because the X server may give the number of a destroyed window
    // to a new one.
    EXPECT_FALSE(XDesktop::WindowExists(window) && XDesktop::WindowTitle(window) == u"XProbe");
}

// The commands that act on a running program, addressed in turn by its id and by its name, and one
// of them again once the program is gone.
TEST_F(ExternalPrograms, ControlOfARunningProgram)
{
    StartProbe();
    // The empty width and the "x" for the height are not numbers, so the size is kept while the
    // window moves.
    RunScript(QStringLiteral("SetWindowPos \"[Prog]\" \"100\" \"120\" \"\" \"x\"\n"
                             "GetWindowPos \"[Prog]\" \"L\" \"T\" \"W\" \"H\""));
    EXPECT_EQ(LastError(), "");
    // The probe logs its inner size, 160 by 120. GetWindowPos includes the border of one pixel on
    // each side, hence 162 by 122.
    EXPECT_TRUE(LogHas(QStringLiteral("configure 100 120 160 120")));
    EXPECT_EQ(Var("L") + "," + Var("T") + "," + Var("W") + "," + Var("H"), "100,120,162,122");

    // All -1: centred on the work area, size kept.
    RunScript(QStringLiteral("SetWindowPos \"xprobe\" \"-1\" \"-1\" \"-1\" \"-1\""));
    const QRect work = XDesktop::WorkArea();
    // 81 and 61 are half of the outer 162 by 122. On a work area of 1280 by 1024 at the origin the
    // window lands at 640 - 81 = 559 and 512 - 61 = 451.
    EXPECT_TRUE(LogHas(QStringLiteral("configure %1 %2 160 120")
                           .arg(work.left() + work.width() / 2 - 81)
                           .arg(work.top() + work.height() / 2 - 61)));

    // Blanks, a semicolon and "$(x)" are ordinary characters in a file name and have to arrive in
    // encoded form. The log serves as the second file because it exists anyway.
    const QString spaced = Dir.write(QStringLiteral("a b;$(x).txt"), "x");
    RunScript(QStringLiteral("DropFile \"[Prog]\" \"%1|%2\"").arg(spaced, Log));
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(LogHas(QStringLiteral("drop %1 %2")
                           .arg(QString::fromLatin1(QUrl::fromLocalFile(spaced).toEncoded()),
                               QString::fromLatin1(QUrl::fromLocalFile(Log).toEncoded()))));

    // For these four just the absence of an error is checked.
    for (const char* command : { "BringAppToFront", "SendAppToBack", "DisableApp", "EnableApp" }) {
        RunScript(QStringLiteral("%1 \"[Prog]\"").arg(QLatin1String(command)));
        EXPECT_EQ(LastError(), "") << command;
    }
    RunScript(QStringLiteral("SendMenuCommand \"[Prog]\" \"File,Save As\""));
    EXPECT_EQ(LastError(), "This application does not have a menu.");

    // Ended without being asked: the close subroutine still runs.
    RunScript(QStringLiteral("CloseApp \"xprobe\" \"\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x0"; }));
    // Unlike a failed ClipboardGetFiles, a failed GetWindowPos leaves its variables as they were.
    SetVariable(QStringLiteral("L"), QStringLiteral("kept"));
    RunScript(QStringLiteral("GetWindowPos \"xprobe\" \"L\" \"T\" \"W\" \"H\""));
    EXPECT_EQ(LastError(), "Cannot find application.");
    EXPECT_EQ(Var("L"), "kept");
}

// A window manager puts a frame around the window and applies moves in its own time, so this
// repeats positioning and typing under one. Without openbox, or where a manager runs already, the
// test is skipped.
TEST_F(ExternalPrograms, UnderAWindowManagerPositionsReadBackAndKeysReachTheProgram)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        GTEST_SKIP() << "needs openbox";
    if (XDesktop::WindowManagerRuns())
        GTEST_SKIP() << "a window manager runs already";
    QProcess manager;
    manager.start(openbox, { QStringLiteral("--sm-disable") });
    // A short bound is enough for a small program that has nothing else to wait for.
    ASSERT_TRUE(WaitUntil([] { return XDesktop::WindowManagerRuns(); }, 10000));
    StartProbe();
    // The manager moves the window into its frame, which the probe sees as a new parent.
    EXPECT_TRUE(LogHas(QStringLiteral("reparent")));

    // Both commands speak of the outer rectangle, the frame included.
    RunScript(QStringLiteral("SetWindowPos \"[Prog]\" \"100\" \"120\" \"300\" \"200\""));
    EXPECT_EQ(LastError(), "");
    std::string read;
    // The request passes through the manager, so the position is asked for again until it matches
    // what was set.
    EXPECT_TRUE(WaitUntil([&] {
        RunScript(QStringLiteral("GetWindowPos \"[Prog]\" \"L\" \"T\" \"W\" \"H\""));
        read = Var("L") + "," + Var("T") + "," + Var("W") + "," + Var("H");
        return read == "100,120,300,200";
    })) << read;

    // The player's window has the focus; the first key reaches the program all the same.
    Pub->form->activateWindow();
    shelltest::LetEventsIn(200);
    RunScript(QStringLiteral("SendKeys \"[Prog]\" \"q\u00e9\u00fcz\""));
    EXPECT_EQ(LastError(), "");
    ASSERT_TRUE(LogHas(QStringLiteral("key z")));
    // Comparing the full list would show a "q" lost while the focus was changing.
    EXPECT_EQ(Lines().filter(QRegularExpression(QStringLiteral("^key "))).join(u',').toStdString(),
        "key q,key eacute,key udiaeresis,key z");

    RunScript(QStringLiteral("CloseApp \"[Prog]\" \"\""));
    // The probe is closed first and the manager after it. Waiting until no manager is left matters
    // for the other tests, whose expected positions have no frame.
    manager.terminate();
    EXPECT_TRUE(manager.waitForFinished(5000));
    EXPECT_TRUE(WaitUntil([] { return !XDesktop::WindowManagerRuns(); }, 5000));
}

// Runs commands against an id whose process has just gone, at a moment when the player may not
// have noticed it yet.
TEST_F(ExternalPrograms, AProgramThatVanishesGivesLastErrorNotACrash)
{
    StartProbe();
    const TXWindow window = std::stoull("0" + Var("Prog.WinHandle"));
    // The signal is sent directly, so no command announces the end. SIGKILL is number 9, and the
    // exit code expected below is 128 + 9 = 137.
    ASSERT_EQ(::kill(pid_t(std::stoll("0" + Var("Prog.ProcessID"))), SIGKILL), 0);
    // The X server drops the window a little after the process has died.
    ASSERT_TRUE(WaitUntil([&] { return !XDesktop::WindowExists(window); }));
    // By its id, which stays what it was when the host goes.
    const QString id = QString::fromStdString(Var("Prog"));
    // The text may differ from command to command, so the loop asks only that there is one.
    for (const char* line : { "SetWindowPos \"%1\" \"1\" \"1\" \"9\" \"9\"", "BringAppToFront \"%1\"",
             "DisableApp \"%1\"", "SendKeys \"%1\" \"abc\"", "DropFile \"%1\" \"/tmp\"",
             "CloseApp \"%1\" \"RequestClose\"" }) {
        RunScript(QString::fromUtf8(line).arg(id));
        EXPECT_NE(LastError(), "") << line;
    }
    // Killed: the close subroutine sees the signal's exit code.
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x137"; })) << Var("Ended");
    // SendKeys must not have typed anything into the log's window.
    EXPECT_EQ(Lines().filter(QStringLiteral("key ")).size(), 0);
}

// Uses names that a shell would act on. Had one of them passed through a shell, the command
// substitution would have created the trap file, whose absence is checked after each step.
TEST_F(ExternalPrograms, NamesReachTheProgramWholeAndNeverAShell)
{
    // A program whose path has blanks, quotes, a semicolon and a command substitution is
    // started as it stands.
    const QString trap = Dir.file(QStringLiteral("made-by-shell"));
    // The trap's path contains slashes, so this name becomes a chain of nested folders.
    ASSERT_TRUE(QDir().mkpath(Dir.file(QStringLiteral("p q;'x'$(touch %1)").arg(trap))));
    XProbe = Dir.file(QStringLiteral("p q;'x'$(touch %1)/probe; rm").arg(trap));
    // The copy keeps the permissions of the original and can be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KAVORIN_XPROBE_PATH), XProbe));
    StartProbe();
    EXPECT_FALSE(QFile::exists(trap));
    // Closed by its id: the copy is not called xprobe, the name that TearDown() looks for.
    RunScript(QStringLiteral("CloseApp \"[Prog]\" \"RequestClose\""));
    EXPECT_TRUE(LogHas(QStringLiteral("close")));

    RunScript(QStringLiteral("Run \"no such; $(touch %1)\" \"\" \"\"").arg(trap));
    // This is the system's own text for a missing file, so the name was looked up as it stood.
    EXPECT_EQ(LastError(), "No such file or directory");
    EXPECT_FALSE(QFile::exists(trap));

    // Only a command that names no program file is a command line for the shell.
    const QString made = Dir.file(QStringLiteral("by-shell"));
    // echo is a program file, so ">" reaches it as an ordinary argument and no file is made. "cd
    // /" below names no file, so it is joined with its parameters into one shell line, where ">"
    // does redirect.
    RunScript(QStringLiteral("DOSCommand \"echo\" \"made > %1\" \"Wait\"").arg(made));
    EXPECT_EQ(LastError(), "");
    EXPECT_FALSE(QFile::exists(made));
    RunScript(QStringLiteral("DOSCommand \"cd /\" \"&& echo made > %1\" \"Wait\"").arg(made));
    EXPECT_EQ(LastError(), "");
    // "Wait" holds the command until the shell has ended, so the file can be checked at once.
    EXPECT_TRUE(QFile::exists(made)) << made.toStdString();

    // A script from a web page starts nothing.
    RunScript(QStringLiteral("DOSCommand \"touch\" %1 \"\"").arg(Quoted(trap)), AEO_FromWebPage);
    EXPECT_NE(LastError(), "");
    // A start would take a moment to show its effect; this is the short wait for something that
    // must not happen.
    shelltest::LetEventsIn(300);
    EXPECT_FALSE(QFile::exists(trap));
    // 8000 lies below the ids seen for programs, which are 8193 or more.
    RunScript(QStringLiteral("CloseApp \"8000\" \"\""));
    EXPECT_EQ(LastError(), "Cannot find application.");
}

// Pins down how a parameter text is split into arguments, with a script that records exactly what
// it was given.
TEST_F(ExternalPrograms, ParametersReachAProgramLiterallyAsSeparateArguments)
{
    const QString log = Dir.file(QStringLiteral("args.log"));
    // Each argument is written in brackets, which makes the borders between arguments and empty
    // arguments visible.
    const QString recorder = Dir.write(QStringLiteral("record"),
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '%1'\n").arg(log).toUtf8());
    // A file that was just written is not executable yet.
    ASSERT_TRUE(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString trap = Dir.file(QStringLiteral("made-by-shell"));
    // [#34] stands for a double quote, which cannot appear directly inside the quoted parameter.
    // Double quotes group words and single quotes do not; a pair with nothing between gives an
    // empty argument. In the last case, "say ""hi""" a\"b, a doubled quote inside a group and a
    // backslash before a quote each give one literal quote: say "hi" and a"b.
    struct Case {
        QString Parameters; // script text, inside the command's double quotes
        QString Received;
    } cases[] = {
        { QStringLiteral("$HOME ${HOME}"), QStringLiteral("[$HOME][${HOME}]") },
        { QStringLiteral("a;touch %1").arg(trap), QStringLiteral("[a;touch][%1]").arg(trap) },
        { QStringLiteral("`touch %1` $(touch %1)").arg(trap), QStringLiteral("[`touch][%1`][$(touch][%1)]").arg(trap) },
        { QStringLiteral("* ~ >x |y &"), QStringLiteral("[*][~][>x][|y][&]") },
        { QStringLiteral("[#34]a b[#34] 'c d'"), QStringLiteral("[a b]['c][d']") },
        { QStringLiteral("x [#34][#34] y"), QStringLiteral("[x][][y]") },
        { QStringLiteral("[#34][#34]"), QStringLiteral("[]") },
        { QStringLiteral("[#34]say [#34][#34]hi[#34][#34][#34] a\\[#34]b"), QStringLiteral("[say \"hi\"][a\"b]") },
    };
    for (const char* command : { "DOSCommand", "Run" }) {
        for (const Case& c : cases) {
            // Without this, the record of the previous case could pass for the current one when
            // nothing was started.
            QFile::remove(log);
            RunScript(QStringLiteral("%1 %2 \"%3\" \"Wait\"").arg(QLatin1String(command), Quoted(recorder), c.Parameters));
            EXPECT_EQ(LastError(), "") << command;
            QFile f(log);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << command << " " << c.Parameters.toStdString();
            EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), c.Received.toStdString())
                << command << " " << c.Parameters.toStdString();
        }
    }
    // Checked once for the 16 runs, eight cases with two commands.
    EXPECT_FALSE(QFile::exists(trap));
}

// Covers a program that shows no window and one that shows it late; in both cases the player has
// to stay responsive.
TEST_F(ExternalPrograms, ATrackedStartNeverFreezesThePlayer)
{
    // A program without a window: the command returns at once, the program tracked.
    QElapsedTimer clock;
    clock.start();
    RunScript(QStringLiteral("Run \"sleep\" \"60\" \"\" \"Done\" \"Prog\""));
    // The program sleeps for 60 seconds, so anything below 5 shows that the command did not wait
    // for its end.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(LastError(), "");
    EXPECT_GE(std::stoll("0" + Var("Prog")), 8193);
    // A tracked program without a window has the handle 0.
    EXPECT_EQ(Var("Prog.WinHandle"), "0");
    RunScript(QStringLiteral("IsAppRunning \"[Prog]\" \"Running\""));
    EXPECT_EQ(Var("Running"), "True");
    RunScript(QStringLiteral("CloseApp \"[Prog]\" \"\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x0"; }, 3000)) << Var("Ended");

    // A program slow to show its window: the page goes on meanwhile, and a script that runs
    // then already finds the program under its id.
    qputenv("XPROBE_DELAY_MS", "1500");
    QStringList seen;
    QTimer tick;
    // The timer fires when events are handled while Run waits for the window. A "+" marks the
    // ticks after the window was mapped, so a plain "True" means that the program was found before
    // it had one.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        RunScript(QStringLiteral("IsAppRunning \"[Prog]\" \"Running\""));
        seen << QString::fromStdString(Var("Running") + (Lines().contains(QStringLiteral("mapped")) ? "+" : ""));
    });
    tick.start(100);
    // The subroutine appends, so the "x0" of the first program has to go or the end would read
    // "x0x0".
    SetVariable(QStringLiteral("Ended"), QString());
    RunScript(QStringLiteral("Run %1 %2 \"\" \"Done\" \"Prog\"").arg(Quoted(XProbe), Quoted(Log)));
    tick.stop();
    // The setting is inherited by child processes, so it is removed once the probe has started.
    qunsetenv("XPROBE_DELAY_MS");
    EXPECT_EQ(LastError(), "");
    EXPECT_TRUE(Lines().contains(QStringLiteral("mapped")));
    // A delay of 1500 ms has room for about 15 ticks of 100 ms. Asking for 3 leaves a margin for a
    // slow machine.
    EXPECT_GE(seen.count(QStringLiteral("True")), 3) << seen.join(u',').toStdString();
    EXPECT_NE(std::stoull("0" + Var("Prog.WinHandle")), 0u);
    RunScript(QStringLiteral("CloseApp \"[Prog]\" \"\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x0"; }, 3000)) << Var("Ended");
}

// The process id on a window is optional, so the player needs another way to recognise the window
// of a program it started. The second half covers a program that has no window to find.
TEST_F(ExternalPrograms, AWindowThatNamesNoProcessIsStillEmbedded)
{
    // Set just around the start, since the probe reads it from the environment it inherits.
    qputenv("XPROBE_NO_PID", "1");
    QElapsedTimer clock;
    clock.start();
    RunScript(QStringLiteral("RunInRectangle \"Host\" %1 %2 \"\" \"Done\" \"Prog\"").arg(Quoted(XProbe), Quoted(Log)));
    qunsetenv("XPROBE_NO_PID");
    ASSERT_EQ(LastError(), "");
    // The window has to be recognised without first sitting out a long wait.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(LogHas(QStringLiteral("reparent")));
    const TXWindow window = std::stoull("0" + Var("Prog.WinHandle"));
    EXPECT_EQ(XDesktop::WindowTitle(window).toStdString(), "XProbe");
    RunScript(QStringLiteral("CloseApp \"Host\" \"\""));
    EXPECT_TRUE(WaitUntil([] { return Var("Ended") == "x0"; }, 3000)) << Var("Ended");

    // A program that opens no window fails at once with the text, and is not left running.
    const QString sleeper = Dir.file(QStringLiteral("windowless-sleep"));
    // Under a name of its own, the process can be looked up later without finding some other
    // sleep.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), sleeper));
    clock.restart();
    RunScript(QStringLiteral("RunInRectangle \"Host\" %1 \"60\" \"\" \"Done\" \"Prog\"").arg(Quoted(sleeper)));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(LastError(), "Could not identify application's main window.");
    // The failed start must not publish an id.
    EXPECT_EQ(Var("Prog"), "");
    std::int64_t pid = 0;
    // pid just receives the result of the lookup; what matters is that the process is gone,
    // although it would have slept for 60 seconds.
    EXPECT_TRUE(WaitUntil([&] { return !FindProcessByFileName(sleeper, pid); }, 3000));
}

} // namespace
