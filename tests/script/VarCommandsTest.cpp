/*
 * Tests the script commands that assign, define, clear and inspect variables by running short
 * scripts and reading the store afterwards. The store lives on between the runs of a test, and
 * several tests rely on that: a later script works with the values and types an earlier one left.
 * ScriptTest empties it between tests, and the table of SetVar cases does so for each row. Errors
 * are read from LastError, which Run returns.
 */
#include "ScriptTestRun.h"

#include "base/Global.h"
#include "script/VarCommands.h"

using scripttest::ScriptTest;

namespace {

class VarCommandsTest : public ScriptTest {};

QString Text(int Id)
{
    return LoadNumberedText(Id);
}

TEST_F(VarCommandsTest, SetVarExpandsTheValueByTheTargetType)
{
    QString date;
    // An ASSERT, since without a formatted date the Date row would have nothing valid to be
    // compared with.
    ASSERT_TRUE(FormatTypedValue(QStringLiteral("2024-01-05"), varDate, QStringLiteral("y/m/d"), false, date));
    // The type of the target decides how a value is read. $4+1 stays text in an untyped variable
    // but becomes 5 in an Integer, and 1+2 becomes 3 untyped but stays as written in a String.
    const struct {
        const char* Script;
        const char* Name;
        QString Expected;
    } cases[] = {
        { "SetVar \"x\" \"1+2\"", "x", QStringLiteral("3") },
        { "SetVar \"[x]\" \"2*[y]\"", "x", QStringLiteral("2*") }, // operands read no "0"
        { "SetVar \"x\" \"!1+2\"", "x", QStringLiteral("1+2") },
        { "SetVar \"x\" \"Hello\"", "x", QStringLiteral("Hello") },
        { "SetVar \"x\" \"$4+1\"", "x", QStringLiteral("$4+1") },
        { "DefineVar \"n\" \"Integer\" \"\" \"\" \"\"\nSetVar \"n\" \"$4+1\"", "n", QStringLiteral("5") },
        { "DefineVar \"c\" \"Currency\" \"\" \"\" \"\"\nSetVar \"c\" \"$2*3\"", "c", QStringLiteral("6.00") },
        { "DefineVar \"s\" \"String\" \"\" \"\" \"\"\nSetVar \"s\" \"1+2\"", "s", QStringLiteral("1+2") },
        { "DefineVar \"d\" \"Date\" \"y/m/d\" \"\" \"\"\nSetVar \"d\" \"2024-01-05\"", "d", date },
        { "SetVar \"i\" \"2\"\nSetVar \"[Arr[i]]\" \"second\"", "Arr2", QStringLiteral("second") },
    };
    for (const auto& c : cases) {
        ResetVariables();
        EXPECT_EQ(Run(QString::fromUtf8(c.Script)), QString()) << c.Script;
        EXPECT_EQ(Var(c.Name), c.Expected) << c.Script;
    }
}

TEST_F(VarCommandsTest, SetVarOnAReadOnlyNameKeepsItAndReports)
{
    const QString before = Var("PageTitle");
    EXPECT_EQ(Run(QStringLiteral("SetVar \"PageTitle\" \"New\"")), Text(229) + QStringLiteral(" [PageTitle]."));
    EXPECT_EQ(Var("PageTitle"), before);
}

TEST_F(VarCommandsTest, DefineVarChangesTypesAndReportsBadDefinitions)
{
    // The 12 survives the change to Integer and turns into 12.00 as Currency. The type word of the
    // next script has blanks around it and small letters, and is accepted all the same.
    Run(QStringLiteral("SetVar \"x\" \"12\"\nDefineVar \"x\" \"Integer\" \"\" \"\" \"\""));
    EXPECT_EQ(Var("x"), QStringLiteral("12"));
    Run(QStringLiteral("DefineVar \"x\" \" currency \" \"\" \"\" \"\""));
    EXPECT_EQ(Var("x"), QStringLiteral("12.00"));
    EXPECT_EQ(GetVariableType(QStringLiteral("x")), varCur);

    EXPECT_EQ(Run(QStringLiteral("DefineVar \"y\" \"Bogus\" \"\" \"\" \"\"")), QStringLiteral("\"Bogus\" is not a valid variable type."));
    EXPECT_EQ(Run(QStringLiteral("DefineVar \"LastError\" \"Integer\" \"\" \"\" \"\"")),
              QStringLiteral("Cannot change the type of global variable \"[LastError]\"."));
}

TEST_F(VarCommandsTest, DefineVarInitialValue)
{
    // A new variable takes the value; an unchanged definition keeps the current one.
    Run(QStringLiteral("DefineVar \"n\" \"Integer\" \"\" \"\" \"2+3\""));
    EXPECT_EQ(Var("n"), QStringLiteral("5"));
    Run(QStringLiteral("SetVar \"n\" \"7\"\nDefineVar \"n\" \"Integer\" \"\" \"\" \"9\""));
    EXPECT_EQ(Var("n"), QStringLiteral("7"));
    // An untyped global definition creates nothing, but the value is still assigned.
    Run(QStringLiteral("DefineVar \"u\" \"Undefined\" \"\" \"\" \"1+1\""));
    EXPECT_EQ(Var("u"), QStringLiteral("2"));
    // A bad type word leaves an untyped variable assignable.
    Run(QStringLiteral("DefineVar \"w\" \"Bogus\" \"\" \"\" \"x\""));
    EXPECT_EQ(Var("w"), QStringLiteral("x"));
}

TEST_F(VarCommandsTest, DefineVarLocalLivesForTheRun)
{
    Run(QStringLiteral("DefineVar \"l\" \"Integer\" \"\" \" LOCAL \" \"4\"\nSetVar \"g\" \"[l]\""));
    EXPECT_EQ(Var("g"), QStringLiteral("4"));
    // The local is gone by now; g still holds the 4 because it was assigned while the run was on.
    EXPECT_EQ(Var("l"), QString());
}

TEST_F(VarCommandsTest, ClearVariablesByListAndWhole)
{
    const QString setup = QStringLiteral(
        "SetVar \"a\" \"1\"\nSetVar \"b\" \"2\"\nSetVar \"c\" \"3\"\nSetVar \"d\" \"4\"\n"
        "DefineVar \"t\" \"Integer\" \"\" \"\" \"8\"\n");

    // Commas and bars both separate names, and brackets are optional. a and b become empty, c and
    // d stay, and t falls back to 0 as an Integer, which gives 340.
    Run(setup + QStringLiteral("ClearVariables \"a,[b]|t\""));
    EXPECT_EQ(Var("a") + Var("b") + Var("c") + Var("d") + Var("t"), QStringLiteral("340"));
    EXPECT_EQ(GetVariableType(QStringLiteral("t")), varInt);

    for (const char* clear : { "ClearVariables \"\"", "ClearVariables \"  \"", "ClearVariables" }) {
        Run(setup + QString::fromUtf8(clear));
        EXPECT_EQ(Var("a") + Var("b") + Var("c") + Var("d") + Var("t"), QStringLiteral("0")) << clear;
        EXPECT_EQ(GetVariableType(QStringLiteral("t")), varInt) << clear;
    }
}

TEST_F(VarCommandsTest, DeleteArrayUpToAnIndex)
{
    // ItemCount starts with the prefix too but is no element.
    const QString setup = QStringLiteral(
        "SetVar \"Item1\" \"a\"\nSetVar \"Item2\" \"b\"\nSetVar \"Item3\" \"c\"\nSetVar \"Item03\" \"z\"\n"
        "SetVar \"ItemCount\" \"3\"\n");
    // Left is what remains of Item1, Item2, Item3, Item03 and ItemCount, joined. An upper bound of
    // 2 removes a and b and leaves cz3, 0 removes nothing, and a word that is no number counts as
    // All. Item03 stays in all rows, so an index with a leading zero is not taken for an element.
    const struct {
        const char* Upper;
        const char* Left;
    } cases[] = {
        { "All", "z3" },
        { "all", "z3" },
        { "2", "cz3" },
        { "1+1", "cz3" },
        { "nonsense", "z3" },
        { "0", "abcz3" },
    };
    for (const auto& c : cases) {
        // The setup writes all five variables again, so what one row deleted is back for the next.
        Run(setup + QStringLiteral("DeleteArray \"item\" \"%1\"").arg(QLatin1String(c.Upper)));
        EXPECT_EQ(Var("Item1") + Var("Item2") + Var("Item3") + Var("Item03") + Var("ItemCount"),
                  QLatin1String(c.Left)) << c.Upper;
    }
}

TEST_F(VarCommandsTest, DeleteArrayResetsTypedElements)
{
    Run(QStringLiteral("DefineVar \"n5\" \"Integer\" \"\" \"\" \"9\"\nSetVar \"n6\" \"x\"\nDeleteArray \"n\" \"All\""));
    EXPECT_EQ(Var("n5"), QStringLiteral("0"));
    EXPECT_EQ(Var("n6"), QString());
    EXPECT_EQ(Run(QStringLiteral("DeleteArray \"none\" \"All\"")), QString());
}

TEST_F(VarCommandsTest, GetArrayInfo)
{
    // Without elements the bounds are left untouched and only the count is written.
    Run(QStringLiteral("SetVar \"lo\" \"keep\"\nSetVar \"hi\" \"keep\"\nGetArrayInfo \"e\" \"lo\" \"hi\" \"n\""));
    EXPECT_EQ(Var("lo") + u'/' + Var("hi") + u'/' + Var("n"), QStringLiteral("keep/keep/0"));

    // lo still holds the text keep from the run above, so [[lo]] sends the lower bound to a
    // variable named keep. Bounds are compared as numbers: -2 is the lowest and 10 the highest,
    // where as texts 4 would come after 10.
    Run(QStringLiteral("SetVar \"e4\" \"x\"\nSetVar \"e-2\" \"y\"\nSetVar \"e10\" \"z\"\n"
                       "SetVar \"k\" \"e\"\nGetArrayInfo \"[[k]]\" \"[[lo]]\" \"hi\" \"n\""));
    EXPECT_EQ(Var("keep") + u'/' + Var("hi") + u'/' + Var("n"), QStringLiteral("-2/10/3"));
}

TEST_F(VarCommandsTest, PopulateStrSubstitutesOnceMore)
{
    // [#91] is "[", so tpl holds the references unread.
    Run(QStringLiteral("SetVar \"name\" \"Bob\"\nSetVar \"tpl\" \"Hello [#91]name], [#91]#65]\"\n"
                       "SetVar \"k\" \"out\"\nPopulateStr \"[tpl]\" \"[[k]]\""));
    // The template itself is not changed. PopulateStr turns its [name] into Bob and its [#65] into
    // the character A, and writes to out because [[k]] resolves to that name.
    EXPECT_EQ(Var("tpl"), QStringLiteral("Hello [name], [#65]"));
    EXPECT_EQ(Var("out"), QStringLiteral("Hello Bob, A"));
}

} // namespace
