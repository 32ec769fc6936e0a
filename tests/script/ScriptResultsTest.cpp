// Whole scripts and everything they leave behind, compared with what they left before the
// interpreter was made faster: the variables' announcements in their order, LastError, the
// order of nested and posted runs, the values at the end. A change that caches lines,
// parameters, numbers or look-ups must leave every row as it stands.

#include "ScriptTestRun.h"

#include "base/RuntimeMessages.h"

#include <QCoreApplication>

using scripttest::ScriptTest;

namespace {

// The fake host that also hears the variables' announcements.
class RecordingHost : public scripttest::FakeHost {
public:
    // A constant true keeps the store announcing for the whole of a run, so a row can pin the
    // values in between and not just the last one.
    bool VarChangesHeard() const override { return true; }
    // D1 arrives as the bracketed, upper-case name and D2 as the new text. SetVar "s" "0" and
    // SetVar "[s]" "0" both give [S]=0, so a row can't tell how the script spelled the name.
    void BroadcastToObjects(quint16 MsgNum, const QString& D1, const QString& D2) override
    {
        // The name and the value go in through one arg call, which fills both places in a single
        // pass. Chained calls would search the name again, so a %3 inside it would be replaced by
        // the value too.
        Heard += QStringLiteral("%1 %2=%3\n").arg(MsgNum).arg(D1, D2);
    }
    // Grows over all runs made while this host is installed and is not cleared between them. A
    // test starts with an empty text only because each test gets its own fixture object.
    QString Heard;
};

struct ResultCase {
    // Becomes the last part of the test's name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P. GoogleTest accepts only letters, digits and underscores there and
    // refuses two rows with the same name.
    const char* Name;
    const char* Script;
    const char* Vars;  // names whose values are compared at the end, separated by blanks
    // In BenchLoopBare, setting s to 0 gives the first line, 1226 [S]=0, and the text ends with
    // s=12, i=3 and x=big. Error texts keep their \r characters, and the last line needs its \n as
    // well.
    const char* Result; // announcements, then "LastError=", then "name=value" per name
};

// The text GoSub works on, each part running from its :Name line to Return. In the row that uses
// it, Twice takes g from 3 to 6 and then to 12, while Other adds an o to the unset [o] and so
// leaves just o. The final log is abc, o and 12 joined, which makes abco12.
const char* const Subroutines = ":Twice\nMath \"[g]*2\" \"0\" \"[g]\"\nReturn\n:Other\nSetVar \"[o]\" \"[o]o\"\nReturn";

// Two details of the rows are easy to misread. Math announces LastError as empty before its
// result, even if it was empty already. And a target such as [Arr[i]] is built from the value of
// i, giving Arr2 for 2, while the bare m[i] lands in MI. That is why m5 stays empty in
// CountersWrittenByOtherCommands. The loop from 1 to 3 in that row ends after one pass, because
// StrLen of abcd1 has set its counter to 5.
const ResultCase ResultCases[] = {
    { "BenchLoopBracketed",
        "SetVar \"[s]\" \"0\"\nLoop \"1\" \"4\" \"[i]\"\nMath \"[s]+[i]*2\" \"0\" \"[s]\"\nIf \"[s]\" \">\" \"5\"\n"
        "SetVar \"[x]\" \"big\"\nElse\nSetVar \"[x]\" \"small\"\nEndIf\nEndLoop",
        "s i x",
        "1226 [S]=0\n1226 [I]=1\n1226 [LASTERROR]=\n1226 [S]=2\n1226 [X]=small\n1226 [I]=2\n"
        "1226 [LASTERROR]=\n1226 [S]=6\n1226 [X]=big\n1226 [I]=3\n1226 [LASTERROR]=\n1226 [S]=12\n"
        "1226 [I]=4\n1226 [LASTERROR]=\n1226 [S]=20\nLastError=\ns=20\ni=4\nx=big\n" },
    { "BenchLoopBare",
        "SetVar \"s\" \"0\"\nLoop \"1\" \"3\" \"i\"\nMath \"[s]+[i]*2\" \"0\" \"s\"\nIf \"[s]\" \">\" \"5\"\n"
        "SetVar \"x\" \"big\"\nElse\nSetVar \"x\" \"small\"\nEndIf\nEndLoop",
        "s i x",
        "1226 [S]=0\n1226 [I]=1\n1226 [LASTERROR]=\n1226 [S]=2\n1226 [X]=small\n1226 [I]=2\n"
        "1226 [LASTERROR]=\n1226 [S]=6\n1226 [X]=big\n1226 [I]=3\n1226 [LASTERROR]=\n1226 [S]=12\n"
        "LastError=\ns=12\ni=3\nx=big\n" },
    { "NamesBuiltFromVariables",
        "SetVar \"i\" \"2\"\nSetVar \"[Arr[i]]\" \"x\"\nSetVar \"i\" \"3\"\nSetVar \"[Arr[i]]\" \"y\"\n"
        "Loop \"1\" \"2\" \"[k]\"\nMath \"[k]*5\" \"0\" \"[v[k]]\"\nEndLoop\nSetVar \"r\" \"[Arr2][Arr3][v1][v2]\"",
        "r Arr2 Arr3 v1 v2",
        "1226 [I]=2\n1226 [ARR2]=x\n1226 [I]=3\n1226 [ARR3]=y\n1226 [K]=1\n1226 [LASTERROR]=\n"
        "1226 [V1]=5\n1226 [K]=2\n1226 [LASTERROR]=\n1226 [V2]=10\n1226 [R]=xy510\nLastError=\nr=xy510\n"
        "Arr2=x\nArr3=y\nv1=5\nv2=10\n" },
    { "CodeInVariablesRunsAsWritten",
        "Loop \"1\" \"3\" \"i\"\nSetVar \"code\" \"SetVar [#34]z[i][#34] [#34][i][i][#34]\"\nPlayAction \"[code]\"\nEndLoop",
        "z1 z2 z3 code",
        "1226 [I]=1\n1226 [CODE]=SetVar \"z1\" \"11\"\n1226 [Z1]=11\n1226 [I]=2\n1226 [CODE]=SetVar \"z2\" \"22\"\n"
        "1226 [Z2]=22\n1226 [I]=3\n1226 [CODE]=SetVar \"z3\" \"33\"\n1226 [Z3]=33\nLastError=\nz1=11\nz2=22\nz3=33\n"
        "code=SetVar \"z3\" \"33\"\n" },
    { "MathResultsAndErrors",
        "Math \"1/0\" \"2\" \"a\"\nSetVar \"t\" \"2*\"\nMath \"[t]+3\" \"0\" \"b\"\nMath \"[nosuch]+1\" \"0\" \"c\"\n"
        "Math \"1/3\" \"2\" \"d\"\nMath \"1/3\" \"-1\" \"f\"\nMath \"7&3\" \"\" \"g\"\nMath \"2^3^2\" \"1\" \"h\"\n"
        "Math \"abc\" \"0\" \"e\"\nSetVar \"after\" \"ran\"",
        "a b c d e f g h after",
        "1226 [LASTERROR]=\n1226 [A]=Error\n1226 [T]=2*\n1226 [LASTERROR]=\n1226 [B]=Error\n"
        "1226 [LASTERROR]=\n1226 [C]=1\n1226 [LASTERROR]=\n1226 [D]=0.33\n1226 [LASTERROR]=\n"
        "1226 [F]=0.333333333333333333\n1226 [LASTERROR]=\n1226 [G]=1\n1226 [LASTERROR]=\n"
        "1226 [H]=512.0\n1226 [LASTERROR]=\n1226 [E]=Error\n"
        "1226 [LASTERROR]=Math\r\rThis mathematical equation contains a syntax error.\n"
        "LastError=Math\r\rThis mathematical equation contains a syntax error.\na=Error\nb=Error\nc=1\n"
        "d=0.33\ne=Error\nf=0.333333333333333333\ng=1\nh=512.0\nafter=\n" },
    { "TypedVariables",
        "DefineVar \"n\" \"Integer\" \"\" \"\" \"5\"\nSetVar \"n\" \"5.0\"\nSetVar \"m\" \"[LastError]\"\n"
        "SetVar \"n\" \"[n]+1\"\nDefineVar \"c\" \"Currency\" \"\" \"\" \"\"\nSetVar \"c\" \"$5+2\"\nSetVar \"c\" \"abc\"\n"
        "DefineVar \"n\" \"Integer\" \"\" \"\" \"\"",
        "n m c",
        "1226 [N]=0\n1226 [N]=5\n1226 [LASTERROR]=\"5.0\" is not a valid integer value.\n1226 [N]=5\n"
        "1226 [M]=\"5.0\" is not a valid integer value.\n1226 [N]=6\n1226 [C]=0.00\n1226 [C]=7.00\n1226 [C]=0.00\n"
        "LastError=\"5.0\" is not a valid integer value.\nn=6\nm=\"5.0\" is not a valid integer value.\nc=0.00\n" },
    { "CountersWrittenByOtherCommands",
        "Loop \"1\" \"3\" \"i\"\nStrLen \"abcd[i]\" \"i\"\nMath \"[i]*10\" \"0\" \"m[i]\"\nEndLoop\nSetVar \"t\" \"[i]\"",
        "i m5 t",
        "1226 [I]=1\n1226 [I]=5\n1226 [LASTERROR]=\n1226 [MI]=50\n1226 [T]=5\nLastError=\ni=5\nm5=\nt=5\n" },
    { "CountersCarryIntoNewDigits",
        "Loop \"8\" \"11\" \"i\"\nSetVar \"t\" \"[t][i],\"\nEndLoop\nLoop \"-2\" \"1\" \"k\"\nSetVar \"t\" \"[t][k];\"\n"
        "EndLoop\nLoop \"98\" \"101\" \"[n]\"\nMath \"[n]+1\" \"0\" \"m\"\nEndLoop",
        "t i k n m",
        "1226 [I]=8\n1226 [T]=8,\n1226 [I]=9\n1226 [T]=8,9,\n1226 [I]=10\n1226 [T]=8,9,10,\n1226 [I]=11\n"
        "1226 [T]=8,9,10,11,\n1226 [K]=-2\n1226 [T]=8,9,10,11,-2;\n1226 [K]=-1\n1226 [T]=8,9,10,11,-2;-1;\n"
        "1226 [K]=0\n1226 [T]=8,9,10,11,-2;-1;0;\n1226 [K]=1\n1226 [T]=8,9,10,11,-2;-1;0;1;\n1226 [N]=98\n"
        "1226 [LASTERROR]=\n1226 [M]=99\n1226 [N]=99\n1226 [LASTERROR]=\n1226 [M]=100\n1226 [N]=100\n"
        "1226 [LASTERROR]=\n1226 [M]=101\n1226 [N]=101\n1226 [LASTERROR]=\n1226 [M]=102\nLastError=\n"
        "t=8,9,10,11,-2;-1;0;1;\ni=11\nk=1\nn=101\nm=102\n" },
    { "ComparisonsByKind",
        "If \"10\" \">\" \"9\"\nSetVar \"a\" \"num\"\nEndIf\nIf \"10\" \">\" \"9a\"\nSetVar \"b\" \"num\"\nElse\n"
        "SetVar \"b\" \"text\"\nEndIf\nIf \"[nosuch]\" \"=\" \"\"\nSetVar \"c\" \"empty\"\nEndIf\nIf \"abc\" \"<>\" \"ABC\"\n"
        "SetVar \"d\" \"differ\"\nElse\nSetVar \"d\" \"same\"\nEndIf\nIf \"1+1\" \"=\" \"2\"\nSetVar \"e\" \"evaluated\"\nEndIf",
        "a b c d e",
        "1226 [A]=num\n1226 [B]=text\n1226 [C]=empty\n1226 [D]=same\n1226 [E]=evaluated\nLastError=\na=num\nb=text\n"
        "c=empty\nd=same\ne=evaluated\n" },
    { "WhileWithExit",
        "SetVar \"k\" \"0\"\nWhile \"[k]\" \"<\" \"5\"\nMath \"[k]+1\" \"0\" \"k\"\nIf \"[k]\" \"=\" \"3\"\nExitWhile\nEndIf\n"
        "EndWhile\nSetVar \"after\" \"[k]\"",
        "k after",
        "1226 [K]=0\n1226 [LASTERROR]=\n1226 [K]=1\n1226 [LASTERROR]=\n1226 [K]=2\n1226 [LASTERROR]=\n"
        "1226 [K]=3\n1226 [AFTER]=3\nLastError=\nk=3\nafter=3\n" },
    { "ErrorInThirdPassStopsTheRun",
        "Loop \"1\" \"5\" \"i\"\nIf \"[i]\" \"=\" \"3\"\nSubStr \"a\"\nEndIf\nEndLoop\nSetVar \"after\" \"ran\"",
        "i after",
        "1226 [I]=1\n1226 [I]=2\n1226 [I]=3\n1226 [LASTERROR]=SubStr\r\rThis action requires 4 parameter(s).\n"
        "LastError=SubStr\r\rThis action requires 4 parameter(s).\ni=3\nafter=\n" },
    { "NestedAndPostedRunsInOrder",
        "SetVar \"log\" \"a\"\nPlayAction \"SetVar [#34]log[#34] [#34][log]b[#34]\"\nSetVar \"log\" \"[log]c\"\n"
        "GoSub \"Other\"\nSetVar \"g\" \"3\"\nGoSub \"Twice\"\nGoSub \"Twice\"\nSetVar \"log\" \"[log][o][g]\"",
        "log o g",
        "1226 [LOG]=a\n1226 [LOG]=ab\n1226 [LOG]=abc\n1226 [O]=o\n1226 [G]=3\n1226 [LASTERROR]=\n"
        "1226 [G]=6\n1226 [LASTERROR]=\n1226 [G]=12\n1226 [LOG]=abco12\nLastError=\nlog=abco12\no=o\n"
        "g=12\n" },
    { "AssignmentsThatChangeNothing",
        "SetVar \"gone\" \"\"\nSetVar \"x\" \"1\"\nSetVar \"x\" \"1\"\nSetVar \"x\" \"\"\nSetVar \"PageTitle\" \"t\"",
        "x gone",
        "1226 [GONE]=\n1226 [X]=1\n1226 [X]=\n"
        "1226 [LASTERROR]=Cannot modify value of read-only global variable [PageTitle].\n"
        "LastError=Cannot modify value of read-only global variable [PageTitle].\nx=\ngone=\n" },
    { "LiteralMarksAndOperands",
        "SetVar \"a\" \"!1+2\"\nSetVar \"b\" \"1+2\"\nSetVar \"c\" \"2024-01-05\"\nSetVar \"d\" \"Hello\"\nSetVar \"e\" \"-5\"\n"
        "SetVar \"q\" \"x\"\nSetVar \"f\" \"[#91]q[#93]\"\nMath \"!1+2\" \"0\" \"g\"",
        "a b c d e f g",
        "1226 [A]=1+2\n1226 [B]=3\n1226 [C]=2018\n1226 [D]=Hello\n1226 [E]=-5\n1226 [Q]=x\n1226 [F]=[q]\n"
        "1226 [LASTERROR]=\n1226 [G]=3\nLastError=\na=1+2\nb=3\nc=2018\nd=Hello\ne=-5\nf=[q]\ng=3\n" },
    // Counters against numbers on the line, each operator, a negative bound and "-0"; then
    // the same variables holding texts, which compare as the texts.
    { "CountersCompared",
        "Loop \"-1\" \"2\" \"i\"\nIf \"[i]\" \"=\" \"-0\"\nSetVar \"t\" \"[t]z\"\nEndIf\nIf \"[i]\" \"<\" \"1\"\n"
        "SetVar \"t\" \"[t]<\"\nEndIf\nIf \"[i]\" \">=\" \"1\"\nSetVar \"t\" \"[t]>\"\nEndIf\nIf \"[i]\" \"<>\" \"-1\"\n"
        "SetVar \"t\" \"[t]n\"\nEndIf\nIf \"[i]\" \"<=\" \"0\"\nSetVar \"t\" \"[t]l\"\nEndIf\nIf \"[i]\" \">\" \"1\"\n"
        "SetVar \"t\" \"[t]g\"\nEndIf\nSetVar \"t\" \"[t],\"\nEndLoop\n"
        "SetVar \"k\" \"0\"\nWhile \"[k]\" \"<\" \"3\"\nMath \"[k]+1\" \"0\" \"k\"\nEndWhile\n"
        "SetVar \"i\" \"abc\"\nIf \"[i]\" \">\" \"5\"\nSetVar \"u\" \"text\"\nEndIf\n"
        "SetVar \"i\" \"2.5\"\nIf \"[i]\" \">\" \"2\"\nSetVar \"v\" \"number\"\nEndIf",
        "t k u v",
        "1226 [I]=-1\n1226 [T]=<\n1226 [T]=<l\n1226 [T]=<l,\n1226 [I]=0\n1226 [T]=<l,z\n1226 [T]=<l,z<\n"
        "1226 [T]=<l,z<n\n1226 [T]=<l,z<nl\n1226 [T]=<l,z<nl,\n1226 [I]=1\n1226 [T]=<l,z<nl,>\n"
        "1226 [T]=<l,z<nl,>n\n1226 [T]=<l,z<nl,>n,\n1226 [I]=2\n1226 [T]=<l,z<nl,>n,>\n1226 [T]=<l,z<nl,>n,>n\n"
        "1226 [T]=<l,z<nl,>n,>ng\n1226 [T]=<l,z<nl,>n,>ng,\n1226 [K]=0\n1226 [LASTERROR]=\n1226 [K]=1\n"
        "1226 [LASTERROR]=\n1226 [K]=2\n1226 [LASTERROR]=\n1226 [K]=3\n1226 [I]=abc\n1226 [U]=text\n"
        "1226 [I]=2.5\n1226 [V]=number\nLastError=\nt=<l,z<nl,>n,>ng,\nk=3\nu=text\nv=number\n" },
    // Else branches passed over: nested Ifs inside them, a DebugOff and DebugOn pair, and
    // an unknown command, which stops the run even where it is skipped.
    { "ElseBranchesPassedOver",
        "Loop \"1\" \"2\" \"i\"\nIf \"[i]\" \"=\" \"1\"\nSetVar \"t\" \"[t]a\"\nElse\nIf \"1\" \"=\" \"1\"\n"
        "SetVar \"t\" \"[t]b\"\nElse\nSetVar \"t\" \"[t]c\"\nEndIf\nEndIf\nIf \"[i]\" \">\" \"0\"\nSetVar \"t\" \"[t]d\"\n"
        "Else\nDebugOff\nSetVar \"t\" \"[t]e\"\nDebugOn\nEndIf\nEndLoop\nIf \"1\" \"=\" \"1\"\nSetVar \"t\" \"[t]f\"\n"
        "Else\nNoSuchCommand \"x\"\nEndIf\nSetVar \"after\" \"ran\"",
        "t after",
        "1226 [I]=1\n1226 [T]=a\n1226 [T]=ad\n1226 [I]=2\n1226 [T]=adb\n1226 [T]=adbd\n1226 [T]=adbdf\n"
        "1226 [LASTERROR]=NoSuchCommand\r\rI don't understand this command!\n"
        "LastError=NoSuchCommand\r\rI don't understand this command!\nt=adbdf\nafter=\n" },
    // Values given again: a typed variable's own text, a counter its own number, a local
    // counter, and LastError, whose every text is trapped.
    { "SameValuesAgain",
        "DefineVar \"n\" \"Integer\" \"\" \"\" \"5\"\nSetVar \"n\" \"5\"\nDefineVar \"l\" \"Undefined\" \"\" \"Local\" \"\"\n"
        "Loop \"1\" \"2\" \"l\"\nMath \"[l]*0+7\" \"0\" \"m\"\nMath \"[m]*1\" \"0\" \"m\"\nSetVar \"w\" \"[l]\"\nEndLoop\n"
        "SetVar \"LastError\" \"e\"\nSetVar \"LastError\" \"e\"\nSetVar \"after\" \"![l][LastError]\"",
        "n m w l after",
        "1226 [N]=0\n1226 [N]=5\n1226 [L]=\n1226 [L]=1\n1226 [LASTERROR]=\n1226 [M]=7\n1226 [LASTERROR]=\n1226 [W]=1\n"
        "1226 [L]=2\n1226 [LASTERROR]=\n1226 [LASTERROR]=\n1226 [W]=2\n1226 [LASTERROR]=e\n1226 [AFTER]=2e\n"
        "LastError=e\nn=5\nm=7\nw=2\nl=\nafter=2e\n" },
    // Whole-number arithmetic at its edges: a zero with decimals, a product of 10^18 (no
    // longer written as digits alone), a signed zero, an overflow of 64 bits, a quotient.
    { "WholeMathAtTheEdges",
        "SetVar \"a\" \"7\"\nSetVar \"b\" \"1000000000\"\nSetVar \"z\" \"0\"\nMath \"[a]-[a]\" \"2\" \"r1\"\n"
        "Math \"[b]*[b]\" \"0\" \"r2\"\nMath \"[b]*[b]\" \"-1\" \"r3\"\nMath \"[z]*-1\" \"1\" \"r4\"\n"
        "Math \"[b]*[b]*[b]*[b]*10\" \"0\" \"r5\"\nMath \"[a]/2\" \"-1\" \"r6\"\nMath \"-[a]*[b]*[b]\" \"0\" \"r7\"",
        "r1 r2 r3 r4 r5 r6 r7",
        "1226 [A]=7\n1226 [B]=1000000000\n1226 [Z]=0\n1226 [LASTERROR]=\n1226 [R1]=0.00\n1226 [LASTERROR]=\n"
        "1226 [R2]=1000000000000000000\n1226 [LASTERROR]=\n1226 [R3]=1E18\n1226 [LASTERROR]=\n1226 [R4]=0.0\n"
        "1226 [LASTERROR]=\n1226 [R5]=9999999999999999999931260044859932672\n1226 [LASTERROR]=\n1226 [R6]=3.5\n"
        "1226 [LASTERROR]=\n1226 [R7]=-7000000000000000000\nLastError=\nr1=0.00\nr2=1000000000000000000\nr3=1E18\n"
        "r4=0.0\nr5=9999999999999999999931260044859932672\nr6=3.5\nr7=-7000000000000000000\n" },
    { "LoopBoundsReadEachPass",
        "SetVar \"n\" \"3\"\nLoop \"1\" \"[n]\" \"i\"\nSetVar \"n\" \"1\"\nSetVar \"i\" \"[i]\"\nEndLoop\nSetVar \"last\" \"[i]\"",
        "i n last",
        "1226 [N]=3\n1226 [I]=1\n1226 [N]=1\n1226 [LAST]=1\nLastError=\ni=1\nn=1\nlast=1\n" },
};

// Runs the table's rows as parameterized tests and is also the plain fixture of the TEST_F tests
// below. Those have no parameter, so GetParam may be called only in the TEST_P.
class ScriptResult : public ScriptTest, public ::testing::WithParamInterface<ResultCase> {
protected:
    void SetUp() override
    {
        // The base comes first because it empties the store and installs its own Host. Called
        // after the next line, it would put that host back in Recorder's place. This order also
        // keeps the emptying out of Heard, since Recorder is not installed yet.
        ScriptTest::SetUp();
        SetScriptHost(&Recorder);
        Recorder.Subroutine = QString::fromUtf8(Subroutines);
    }
    RecordingHost Recorder;
};

// Builds one text from the lines heard, LastError and the final values, and compares it whole. Two
// announcements that swap places therefore fail the row as surely as a wrong value at the end.
TEST_P(ScriptResult, LeavesWhatItLeftBefore)
{
    const ResultCase& c = GetParam();
    // Has to finish before Heard is read below. A run that stopped at a bad command still comes
    // back here with its message. In ErrorInThirdPassStopsTheRun the third pass reaches SubStr
    // with one parameter instead of four, i stays at 3 and the last SetVar does not run.
    const QString lastError = Run(QString::fromUtf8(c.Script));
    QString result = Recorder.Heard + QStringLiteral("LastError=") + lastError + u'\n';
    // An unset variable reads as empty text and still gets its line, so a bare after= at the end
    // of a row shows that the script stopped before its last SetVar. The local counter l in
    // SameValuesAgain also ends empty, since it is gone once the run is over, although w has taken
    // 2 from it.
    for (const QString& name : QString::fromUtf8(c.Vars).split(u' ', Qt::SkipEmptyParts))
        result += name + u'=' + GetVariable(name) + u'\n';
    EXPECT_EQ(result.toStdString(), std::string(c.Result));
}

// Full names come out as Table/ScriptResult.LeavesWhatItLeftBefore/BenchLoopBare, so a filter can
// pick a single row. ValuesIn copies the rows, but their pointers still lead to string literals,
// which live as long as the program.
INSTANTIATE_TEST_SUITE_P(Table, ScriptResult, ::testing::ValuesIn(ResultCases),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Nobody hears the store: assignments that change nothing, counters and texts leave the
// values as a script reads them, and an object that starts hearing is told from then on.
TEST_F(ScriptResult, ListenersAreAskedAgainWhenTheyChange)
{
    // Counts how often it is asked and lets the answer be switched in mid-test. That separates
    // what the host would say now from what the store still goes by.
    class CountingHost : public scripttest::FakeHost {
    public:
        bool VarChangesHeard() const override
        {
            ++Asked;
            return Hears;
        }
        void BroadcastToObjects(quint16, const QString& D1, const QString& D2) override { Heard << D1 + u'=' + D2; }
        mutable int Asked = 0;
        bool Hears = false;
        QStringList Heard;
    } host;
    SetScriptHost(&host);
    // With x at 1 the three passes set y to 2, 3 and 4, so the last line joins 1, 4 and 3 into
    // 143. The SetVar inside the loop assigns the value x already has.
    Run(QStringLiteral("SetVar \"x\" \"1\"\nLoop \"1\" \"3\" \"i\"\nSetVar \"x\" \"1\"\nMath \"[x]+[i]\" \"0\" \"y\"\n"
                       "EndLoop\nSetVar \"z\" \"[x][y][i]\""));
    EXPECT_EQ(Var("x"), "1");
    EXPECT_EQ(Var("y"), "4");
    EXPECT_EQ(Var("z"), "143");
    EXPECT_TRUE(host.Heard.isEmpty());
    EXPECT_EQ(host.Asked, 1); // once for the whole run: nothing changed who hears
    host.Hears = true;
    SetVariable(QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_TRUE(host.Heard.isEmpty()); // the host has not said so yet
    // Makes the store give up the answer it remembered. The assignments of 3 and 4 then cost one
    // question between them, which takes Asked from 1 to 2. The 2 stored before is not announced
    // afterwards, so changes made ahead of this call stay unheard.
    VarListenersChanged();
    SetVariable(QStringLiteral("x"), QStringLiteral("3"));
    SetVariable(QStringLiteral("x"), QStringLiteral("4"));
    EXPECT_EQ(host.Heard, (QStringList { "[X]=3", "[X]=4" }));
    EXPECT_EQ(host.Asked, 2);
    host.Hears = false;
    VarListenersChanged();
    SetVariable(QStringLiteral("x"), QStringLiteral("5"));
    EXPECT_EQ(host.Heard.size(), 2);
    // host is a local object and dies at the closing brace, while TearDown still resets scripting
    // and variables before it sets the host to null. Without this line a pointer to a dead object
    // would stay installed during those resets. The checks above are EXPECT and not ASSERT, so a
    // failing one does not return past this line.
    SetScriptHost(&Recorder);
}

// Numbers that Math and Loop write while nobody hears are read as their digits wherever a
// text is read: substituted, saved, compared on assignment. A text that reads as the same
// number but is written otherwise ("05") changes when a number is written over it.
TEST_F(ScriptResult, NumbersNobodyHeardReadAsTheirDigits)
{
    class Host : public scripttest::FakeHost {
    public:
        bool VarChangesHeard() const override { return Hears; }
        void BroadcastToObjects(quint16, const QString& D1, const QString& D2) override { Heard << D1 + u'=' + D2; }
        bool Hears = false;
        QStringList Heard;
    } host;
    SetScriptHost(&host);
    // The sum of 1 to 12 brings s to 78, and the counter ends at 12. u keeps the text 05 as
    // written while w holds 5, and the pair shows later whether a write compares texts or numbers.
    Run(QStringLiteral("SetVar \"s\" \"0\"\nLoop \"1\" \"12\" \"i\"\nMath \"[s]+[i]\" \"0\" \"s\"\nEndLoop\n"
                       "SetVar \"u\" \"05\"\nSetVar \"w\" \"5\""));
    // These lines have the form name=value, with the name as the script wrote it and not in the
    // upper case of the announcements.
    EXPECT_TRUE(GlobalVariableLines().contains(QStringLiteral("s=78")));
    EXPECT_TRUE(GlobalVariableLines().contains(QStringLiteral("i=12")));
    host.Hears = true;
    VarListenersChanged();
    Run(QStringLiteral("SetVar \"s\" \"78\"\nMath \"[i]*1\" \"0\" \"i\"\nMath \"[u]*1\" \"0\" \"u\"\n"
                       "Math \"[w]*1\" \"0\" \"w\"\nStrLen \"[s]\" \"n\"\nSetVar \"t\" \"[s],[i],[u]\""));
    // Three writes stay silent because the text is already the same: s as 78, i as 12 and w as 5.
    // Each Math still announces LastError, which is why it stands here three times beside a single
    // result, the u that goes from 05 to 5. N is 2 because StrLen counts the digits of 78.
    EXPECT_EQ(host.Heard, (QStringList { "[LASTERROR]=", "[LASTERROR]=", "[U]=5", "[LASTERROR]=", "[N]=2",
                              "[T]=78,12,5" }));
    SetScriptHost(&Recorder);
}

// The same script text run twice, with other values in between, reads the values anew:
// nothing kept from the first run's lines stands in for a variable.
TEST_F(ScriptResult, SecondRunOfTheSameTextReadsTheNewValues)
{
    // With a at 4 the first run gives b 8 and c 4. With a at 1.5 the second gives b 3 and c 1.5,
    // so a value kept from the first run would show up as an 8 or a 4.
    const QString script = QStringLiteral("Math \"[a]*2\" \"0\" \"[b]\"\nSetVar \"c\" \"[b]-[a]\"");
    SetVariable(QStringLiteral("a"), QStringLiteral("4"));
    Run(script);
    EXPECT_EQ(Var("b"), "8");
    SetVariable(QStringLiteral("a"), QStringLiteral("1.5"));
    Run(script);
    EXPECT_EQ(Var("b"), "3");
    EXPECT_EQ(Var("c"), "1.5");
}

} // namespace
