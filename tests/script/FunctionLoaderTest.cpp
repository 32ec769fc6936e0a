/*
 * Checks how a function file is split into header and body, and how the Call action runs such a
 * file, either as nested actions or as JavaScript. The loader cases feed lines straight to Parse,
 * while the fixture cases write a file to a temporary folder, run a short script that calls it,
 * and read script variables back to see what the body did. Run hands back the LastError text as it
 * stands afterwards, so an empty result means that no error is recorded.
 */
#include "ScriptTestRun.h"

#include "../support/TestSupport.h"
#include "script/FunctionLoader.h"

#include <QElapsedTimer>

using scripttest::ScriptTest;
using testsupport::TempDir;

namespace {

TEST(FunctionLoader, HeaderRules)
{
    // The marker counts in any letter case but not when indented, and without it every line is
    // body. In the fifth case "x = {END}" closes the header by its value alone, so Param=a is
    // still counted and only "body" is left over. Lines such as "junk" and unused keys are passed
    // over.
    const struct {
        const char* What;
        QStringList Lines;
        QStringList Body;
        int ParamCount;
        QString Language;
    } cases[] = {
        { "no header", { "SetVar \"a\" \"1\"", "Return" }, { "SetVar \"a\" \"1\"", "Return" }, 0, "Vellora" },
        { "indented first line is no header", { " {Vellora Function}", "x" }, { " {Vellora Function}", "x" }, 0,
            "Vellora" },
        { "no {End}: all header", { "{vellora function}", "Param=a|Number", "SetVar \"a\" \"1\"" }, {}, 1,
            "Vellora" },
        { "keys and values trimmed", { "{Vellora Function}", "  language =  JScript ", "Version=2", "junk", " {end} ",
                                        "body" },
            { "body" }, 0, "JScript" },
        { "a value of {End} ends the header", { "{Vellora Function}", "Param=a", "x = {END}", "body" }, { "body" }, 1,
            "Vellora" },
    };
    for (const auto& c : cases) {
        TFunctionLoader f;
        f.Parse(c.Lines);
        EXPECT_EQ(f.Body, c.Body) << c.What;
        EXPECT_EQ(f.FParamCount, c.ParamCount) << c.What;
        EXPECT_EQ(f.FLanguage, c.Language) << c.What;
    }

    QStringList lines { "{Vellora Function}" };
    // Pairs by position with codes below: Number gives 3, mixed 4, FileName 5, Variable 6 and
    // DataFile 7, while Text and an empty word both give 1. The last word has no code because its
    // parameter is dropped.
    const char* words[] = { "Number", "mixed", "FileName", "Variable", "DataFile", "Text", "", "Number", "Number",
        "Variable" };
    // The blanks around "=" and "|" are deliberate: "Param = p3 | FileName" must still give the
    // alias "p3" and the code 5.
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("Param = p%1 | %2").arg(i + 1).arg(QLatin1String(words[i]));
    lines << "{End}";
    TFunctionLoader f;
    f.Parse(lines);
    EXPECT_EQ(f.FParamCount, 9); // the tenth is ignored
    const quint8 codes[] = { 3, 4, 5, 6, 7, 1, 1, 3, 3 };
    // GetAlias and GetType count from 1 but codes starts at 0, hence the i - 1.
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(f.GetAlias(i), QStringLiteral("p%1").arg(i));
        EXPECT_EQ(f.GetType(i), codes[i - 1]) << i;
    }
}

// GoogleTest builds a new fixture for each test, so every test writes its function files into a
// temporary folder of its own.
class FunctionCallTest : public ScriptTest {
protected:
    QString Function(const QString& Name, const QByteArray& Text) const { return dir.write(Name, Text); }
    // Args must bring its own leading blank, because it is joined directly to the closing quote of
    // the path. Both texts go into one arg call, which fills the places in a single pass, so a
    // "%1" inside a path or an argument is not taken for a place to fill.
    static QString Call(const QString& Path, const QString& Args = QString(), quint8 Options = 0)
    {
        return Run(QStringLiteral("Call \"%1\"%2").arg(Path, Args), Options);
    }

    TempDir dir;
};

TEST_F(FunctionCallTest, ActionBodiesRunNestedWithTheirParameters)
{
    // The second parameter is named %OUT% and used as %out%, so it is replaced in any letter case:
    // the first line of the body becomes a SetVar of "result". With 2*3 for n, "[n]+1" comes to 7.
    const QString f = Function("f.txt",
        "{Vellora Function}\r\nParam=n|Number\r\nParam=%OUT%|Variable\r\nParam=t|Text\r\n{End}\r\n"
        "SetVar \"%out%\" \"[n]+1\"\r\nSetVar \"seen\" \"[t]/[outer]\"\r\n");
    // Gives outer a value in the caller, so that the empty half of "x/" below comes from hiding it
    // and not from a variable that was never set.
    DefineVariable("outer", "String", QString(), true);
    SetVariable("outer", "caller's");
    EXPECT_EQ(Call(f, " \"2*3\" \"result\" \"x\""), QString());
    EXPECT_EQ(Var("result"), "7");
    EXPECT_EQ(Var("seen"), "x/"); // the caller's locals are set aside
    EXPECT_EQ(Var("n"), QString()); // and the parameters were the body's own

    // One argument for three parameters is refused before the body runs.
    EXPECT_EQ(Call(f, " \"1\""), "Call\r\rThis action requires 3 parameter(s).");
    EXPECT_EQ(Call(dir.file("missing.txt")),
        QStringLiteral("Call\r\r\"%1\"\rA function with this name does not exist.").arg(dir.file("missing.txt")));

    // Without a header any arguments are accepted and ignored.
    const QString plain = Function("plain.txt", "SetVar \"plain\" \"ran\"");
    // Run does not empty LastError itself, and the two refused calls above left text in it.
    ClearLastErrorVar();
    EXPECT_EQ(Call(plain, " \"a\" \"b\" \"c\""), QString());
    EXPECT_EQ(Var("plain"), "ran");
}

TEST_F(FunctionCallTest, NamesAreTakenAsGivenFromTheCurrentFolder)
{
    Function("fn/x.txt", "SetVar \"r\" \"in a folder\"\r\n");
    Function("bare.txt", "SetVar \"r\" \"bare\"\r\n");
    // Both calls use relative names, so the current folder has to stay switched until the end of
    // the test. The backslash in the first name must work as a folder separator.
    const testsupport::CurrentFolder here(dir.path());
    EXPECT_EQ(Call("fn\\x.txt"), QString());
    EXPECT_EQ(Var("r"), "in a folder");
    EXPECT_EQ(Call("bare.txt"), QString());
    EXPECT_EQ(Var("r"), "bare");
}

TEST_F(FunctionCallTest, TheLastFunctionIsKeptUntilScriptingIsReset)
{
    const QString f = Function("cached.txt", "SetVar \"v\" \"first\"");
    EXPECT_EQ(Call(f), QString());
    // Same path, new content: the next call still gives "first" because the text read earlier is
    // used, and only the reset makes the file be read again.
    Function("cached.txt", "SetVar \"v\" \"second\"");
    EXPECT_EQ(Call(f), QString());
    EXPECT_EQ(Var("v"), "first");
    ResetScripting();
    EXPECT_EQ(Call(f), QString());
    EXPECT_EQ(Var("v"), "second");
}

TEST_F(FunctionCallTest, AnErrorInTheBodyEndsOnlyTheBody)
{
    const QString f = Function("bad.txt", "NoSuchCommand\r\nSetVar \"after\" \"1\"");
    // The unknown command stops the body before its second line, yet the caller's own next line
    // runs. A failing JavaScript body behaves differently, as a later test shows.
    Run(QStringLiteral("Call \"%1\"\nSetVar \"caller\" \"went on\"").arg(f));
    EXPECT_EQ(Var("after"), QString());
    EXPECT_EQ(Var("caller"), "went on");
}

TEST_F(FunctionCallTest, ABodyStartedFromAWebPageKeepsItsRestrictions)
{
    // The nested action itself carries no web page mark, so it is refused only if the option given
    // to Call is handed down to the body.
    const QString f = Function("web.txt", QStringLiteral("SaveVariables \"%1\"").arg(dir.file("v.txt")).toUtf8());
    EXPECT_TRUE(Call(f, QString(), AEO_FromWebPage).contains("cannot originate from a Web Browser link"));
    EXPECT_FALSE(QFile::exists(dir.file("v.txt")));

    const QString js = Function("web.js",
        QStringLiteral("{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\n"
                       "Publication.vlExecAction('SaveVariables \"%1\"');")
            .arg(dir.file("v.txt"))
            .toUtf8());
    // The result is not compared here: the file that must not appear is the proof that
    // vlExecAction keeps the restriction too.
    Call(js, QString(), AEO_FromWebPage);
    EXPECT_FALSE(QFile::exists(dir.file("v.txt")));
}

TEST_F(FunctionCallTest, JavaScriptBodiesGetTheirArgumentsAsValues)
{
    // The parameters appear in the body as variables under their own names. For the Variable
    // parameter the value is the name "out", which vlSetVar then uses as its target.
    const QString f = Function("args.js",
        "{Vellora Function}\r\nLanguage=JScript\r\nParam=msg|Text\r\nParam=target|Variable\r\nParam=n|Number\r\n"
        "{End}\r\n"
        "Publication.vlSetVar(target, msg + '|' + (n + 1));\r\n"
        "Publication.vlSetVar('fromVar', Publication.vlGetVar('input'));\r\n"
        "Publication.vlExecAction('SetVar \"ran\" \"yes\"');\r\n");
    SetVariable("input", "in");
    // Quotes and code in an argument are only text to the body.
    EXPECT_EQ(Call(f, " \"he said [#34]hi[#34]'); Publication.vlSetVar('hacked', '1'); ('\" \"out\" \"2*3\""),
        QString());
    // n arrives as the text "6", the result of 2*3, so n + 1 joins to "61" instead of adding up to
    // 7. Each [#34] has become a double quote.
    EXPECT_EQ(Var("out"), "he said \"hi\"'); Publication.vlSetVar('hacked', '1'); ('|61");
    EXPECT_EQ(Var("hacked"), QString());
    EXPECT_EQ(Var("fromVar"), "in");
    EXPECT_EQ(Var("ran"), "yes");
}

TEST_F(FunctionCallTest, JavaScriptFailuresAndOtherLanguages)
{
    const QString f = Function("throw.js", "{Vellora Function}\r\nLanguage=JavaScript\r\n{End}\r\nnoSuchName();");
    Run(QStringLiteral("Call \"%1\"\nSetVar \"after\" \"1\"").arg(f));
    EXPECT_TRUE(Var("LastError").contains("noSuchName")) << Var("LastError").toStdString();
    EXPECT_EQ(Var("after"), QString()); // error -20 ends the calling run

    // A thrown plain string is reported as it is, and what the body set before the throw stays
    // set.
    const QString thrown = Function("plain.js", "{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\n"
                                                "Publication.vlSetVar('n', 5);\r\nthrow 'plain text';");
    EXPECT_EQ(Call(thrown), "plain text");
    EXPECT_EQ(Var("n"), "5");

    const QString vbs = Function("f.vbs", "{Vellora Function}\r\nLanguage=VBScript\r\n{End}\r\nMsgBox 1");
    EXPECT_EQ(Call(vbs), "The script language VBScript is not available.");
}

TEST_F(FunctionCallTest, WSHTimeOutEndsABodyThatNeverReturns)
{
    // Only an interruption from outside can end this loop, so without the time-out the test would
    // hang.
    const QString f = Function("loop.js", "{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\nwhile (true) {}");
    SetVariable("WSHTimeOut", "200");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Call(f), "The script did not end within 200 ms.");
    // Far above the 200 ms allowed, to leave room for a slow machine.
    EXPECT_LT(clock.elapsed(), 5000);

    // The engine used afterwards is not left interrupted.
    ClearLastErrorVar();
    const QString ok = Function("ok.js", "{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\nPublication.vlSetVar('x', 'done');");
    EXPECT_EQ(Call(ok), QString());
    EXPECT_EQ(Var("x"), "done");
}

} // namespace
