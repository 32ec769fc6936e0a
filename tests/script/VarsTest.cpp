/*
 * Exercises the store of script variables: replacing bracketed references in text, name rules,
 * typed values, global and local stores, array bounds and the special names. The store and its
 * change hook are shared by the whole process, so the fixture empties the store around each test
 * and swaps in a hook that records announcements. Errors are mostly read back as the variable
 * LastError, which makes it both a subject of the tests and their means of checking. Changes of
 * the local store come in pairs, with Detach handing out the old one and Restore putting it back.
 */
#include "script/Vars.h"

#include "script/FloatFormat.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// A clean store whose 1226 announcements are recorded.
class VarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is emptied before the recording hook goes in, so nothing the clean-up might
        // announce ends up in Announced.
        ResetVariables();
        RestoreLocalVariables(nullptr);
        FSavedHook = VariableChangedHook;
        VariableChangedHook = [this](const QString& Name, const QString& Value) {
            Announced.append(Name + u'=' + Value);
        };
    }
    void TearDown() override
    {
        // The recording hook captures this fixture, so it has to be taken out before the fixture
        // is destroyed. Doing it first also keeps the clean-up below from being recorded.
        VariableChangedHook = FSavedHook;
        RestoreLocalVariables(nullptr);
        ResetVariables();
    }

    // Entries have the form "[NAME]=value", in the order they were announced; the names arrive in
    // brackets and upper case, however the caller wrote them.
    QStringList Announced;

private:
    std::function<void(const QString&, const QString&)> FSavedHook;
};

TEST_F(VarsTest, SubstitutionTable)
{
    SetVariable(QStringLiteral("a"), QStringLiteral("x"));
    SetVariable(QStringLiteral("i"), QStringLiteral("2"));
    SetVariable(QStringLiteral("Arr2"), QStringLiteral("second"));
    SetVariable(QStringLiteral("ref"), QStringLiteral("[a]"));
    // A number after # stands for a character: "[#65]" gives A, "[#300]" is held at 255, and
    // "[#x]", having no number, gives character 0. References whose names are not valid, and those
    // never closed, stay in the text as written, brackets included.
    const struct {
        const char* Text;
        // When set, a reference to a variable without a value gives "0" instead of nothing.
        bool NumericEmpty;
        // When set, the outermost reference gives its name instead of its value, while inner ones
        // are still replaced. With i = 2, "[Arr[i]]" first becomes the name Arr2; that is the
        // result here, and without the flag Arr2 is looked up and gives "second".
        bool StripOuter;
        QString Expected;
    } cases[] = {
        { "[a]-[A]", false, false, QStringLiteral("x-x") },
        { "[#65][#300][#x]", false, false, QStringLiteral("A") + QChar(255) + QChar(0) },
        { "[#13]", false, false, QStringLiteral("\r") },
        { "[1abc] [ a] [true] [a:b]", false, false, QStringLiteral("[1abc] [ a] [true] [a:b]") },
        { "end [abc", false, false, QStringLiteral("end [abc") },
        { "[a[b", false, false, QStringLiteral("[a[b") },
        { "lone ] stays", false, false, QStringLiteral("lone ] stays") },
        { "[nosuch]", false, false, QString() },
        { "[nosuch]", true, false, QStringLiteral("0") },
        { "[Arr[i]]", false, false, QStringLiteral("second") },
        { "[Arr[i]]", false, true, QStringLiteral("Arr2") },
        { "[ref]", false, false, QStringLiteral("[a]") }, // values are not scanned again
        { "no refs", false, false, QStringLiteral("no refs") },
        { "[a]+[1abc] [nosuch]", false, true, QStringLiteral("a+1abc nosuch") },
        { "[a][i]", true, false, QStringLiteral("x2") },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.Text);
        EXPECT_EQ(SubstituteVariables(text, c.NumericEmpty, c.StripOuter), c.Expected) << c.Text;
        // A script line reads its references once and substitutes them again on every pass.
        const TSubstitutionTemplate once(text);
        // The same template is used twice, since substituting must not use up or alter what was
        // read from the text.
        EXPECT_EQ(once.Substitute(c.NumericEmpty, c.StripOuter), c.Expected) << c.Text;
        EXPECT_EQ(once.Substitute(c.NumericEmpty, c.StripOuter), c.Expected) << c.Text;
    }
}

// A remembered name must find its variable again after lines come and go before it, the
// local store is swapped, or the variable is deleted and made anew.
TEST_F(VarsTest, RememberedNamesFollowTheStore)
{
    const TVarRef b(QStringLiteral("b"));
    const TSubstitutionTemplate readB(QStringLiteral("<[b]>"));
    // The name is looked up once while the variable is missing. The same object must still find it
    // after it is created below, so a miss must not be remembered for good.
    EXPECT_EQ(GetVariable(b), QString());
    SetVariable(QStringLiteral("a"), QStringLiteral("1"));
    SetVariable(b, QStringLiteral("2"));
    EXPECT_EQ(readB.Substitute(false, false), QStringLiteral("<2>"));
    SetVariable(QStringLiteral("a"), QString()); // deleted: b moves up a line
    EXPECT_EQ(GetVariable(b), QStringLiteral("2"));
    SetVariable(b, QStringLiteral("3"));
    EXPECT_EQ(GetVariable(QStringLiteral("B")), QStringLiteral("3"));
    // StoredValue gives a null pointer when the variable does not exist, as checked after the
    // deletion below, hence the assertion before it is dereferenced.
    ASSERT_NE(StoredValue(b), nullptr);
    EXPECT_EQ(*StoredValue(b), QStringLiteral("3"));

    // A local b hides the global one while its run lasts.
    auto outer = DetachLocalVariables();
    // The last argument puts the definition into the local store, so the global b keeps its value
    // 3 and its missing type underneath.
    DefineVariable(QStringLiteral("b"), QStringLiteral("Integer"), QString(), true);
    SetVariable(b, QStringLiteral("5.0"));
    EXPECT_EQ(GetVariable(b), QStringLiteral("0")); // not an integer: the old text stays
    SetVariable(b, QStringLiteral("7"));
    EXPECT_EQ(readB.Substitute(false, false), QStringLiteral("<7>"));
    EXPECT_EQ(GetVariableType(b), varInt);
    RestoreLocalVariables(std::move(outer));
    // With the local store gone, the remembered name has to leave the local b and find the global
    // one again, along with its type.
    EXPECT_EQ(readB.Substitute(false, false), QStringLiteral("<3>"));
    EXPECT_EQ(GetVariableType(b), varUnd);

    SetVariable(b, QString());
    EXPECT_EQ(StoredValue(b), nullptr);
    // NumericEmpty is set here, so the deleted variable reads as "0" and not as empty text.
    EXPECT_EQ(readB.Substitute(true, false), QStringLiteral("<0>"));
    SetVariable(b, QStringLiteral("again"));
    EXPECT_EQ(readB.Substitute(false, false), QStringLiteral("<again>"));
    // In order: the assignments of 2 and 3, the 0 from the local definition, a 0 again for the
    // refused "5.0", then 7, the deletion and the new value. Swapping the local stores announces
    // nothing for b.
    EXPECT_EQ(Announced.filter(QStringLiteral("[B]=")),
        QStringList({ "[B]=2", "[B]=3", "[B]=0", "[B]=0", "[B]=7", "[B]=", "[B]=again" }));
    // Names that cannot be variables read as written, as GetVariable reads them.
    EXPECT_EQ(GetVariable(TVarRef(QStringLiteral("1abc"))), QStringLiteral("[1abc]"));
}

TEST_F(VarsTest, NamesAreNormalisedAndChecked)
{
    // Both sides get as many brackets as the longer one has, and at least one: "[[a]" has two in
    // front and one behind, so one is added behind.
    EXPECT_EQ(NormalizeVarName(QStringLiteral("a")), QStringLiteral("[a]"));
    EXPECT_EQ(NormalizeVarName(QStringLiteral("[[a]")), QStringLiteral("[[a]]"));
    EXPECT_EQ(NormalizeVarName(QStringLiteral("a]]")), QStringLiteral("[[a]]"));
    EXPECT_EQ(NormalizeVarName(QString()), QString());
    // Together with the good names below this marks the borders: "1a" and "-1" fail because a
    // digit leads, with or without a minus, while "a1" and "-a" pass. Reserved words are refused
    // in either case of letters.
    for (const char* bad : { "", " a", "1a", "-1", "TRUE", "null", "a b", "a\"", "a'", "a,b", "a;", "{a}" })
        EXPECT_FALSE(IsValidVariableName(QString::fromLatin1(bad))) << bad;
    // "#65" passes as a name, although a reference written "[#65]" gives the character A.
    for (const char* good : { "a", "-a", "a1", "#65", "a.b", "_x" })
        EXPECT_TRUE(IsValidVariableName(QString::fromLatin1(good))) << good;
    EXPECT_TRUE(IsValidVariableName(QStringLiteral("\u00e9t\u00e9\u4e2d")));
}

TEST_F(VarsTest, AssignmentAnnouncesChangesOnly)
{
    SetVariable(QStringLiteral("Name"), QStringLiteral("v1"));
    SetVariable(QStringLiteral("[NAME]"), QStringLiteral("v1")); // same text: nothing
    SetVariable(QStringLiteral("name"), QStringLiteral("v2"));
    EXPECT_EQ(GetVariable(QStringLiteral("NaMe")), QStringLiteral("v2"));
    SetVariable(QStringLiteral("name"), QString()); // deletes
    EXPECT_EQ(GetVariable(QStringLiteral("name")), QString());
    SetVariable(QStringLiteral("never"), QString()); // creates nothing, still announced
    // Five assignments give four entries. The one left out also shows that brackets and case do
    // not make a different variable, since "[NAME]" was compared with the value stored under
    // "Name".
    EXPECT_EQ(Announced, QStringList({ "[NAME]=v1", "[NAME]=v2", "[NAME]=", "[NEVER]=" }));
    EXPECT_EQ(GetVariable(QStringLiteral("never")), QString());
}

TEST_F(VarsTest, ReadOnlySpecialIsRefused)
{
    SetVariable(QStringLiteral("PageTitle"), QStringLiteral("x"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")),
        QStringLiteral("Cannot modify value of read-only global variable [PageTitle]."));
    // A refused assignment is not announced under the special's name; it is reported through
    // LastError, which repeats the name as the caller spelled it.
    EXPECT_FALSE(Announced.contains(QStringLiteral("[PAGETITLE]=x")));
    EXPECT_FALSE(DefineVariable(QStringLiteral("PageTitle"), QStringLiteral("String"), QString(), false));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")),
        QStringLiteral("Cannot change the type of global variable \"[PageTitle]\"."));
    // Also once LastError exists: a typed LastError would refuse every error text.
    EXPECT_FALSE(DefineVariable(QStringLiteral("LastError"), QStringLiteral("Integer"), QString(), false));
    SetVariable(QStringLiteral("LastError"), QStringLiteral("free text"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("free text"));
}

TEST_F(VarsTest, TypedValues)
{
    const struct {
        const char* Type;
        // For Decimal this is the number of places; "x" is no number, so two places are used and 1
        // becomes "1.00". For Date it is the output pattern, and it also sets the order in which
        // the input is read: with "dd.mm.yyyy", "5-1-2024" is the fifth of January.
        const char* Format;
        const char* Value;
        // The text kept after conversion, not the text assigned: "007" becomes "7", and -3.456 as
        // Currency is rounded to "-3.46". A comma is accepted as decimal sign and stored as a
        // point.
        QString Stored;
        // Empty where LastError must stay empty. Unreadable text is an error for Integer, Boolean
        // and Date, but Currency turns it into 0.00 without a message.
        QString Error;
    } cases[] = {
        { "Integer", "", "007", QStringLiteral("7"), QString() },
        { "Integer", "", "5.0", QStringLiteral("0"), QStringLiteral("\"5.0\" is not a valid integer value.") },
        { "Currency", "", "abc", QStringLiteral("0.00"), QString() },
        { "Currency", "", "12,5", QStringLiteral("12.50"), QString() },
        { "Currency", "", "-3.456", QStringLiteral("-3.46"), QString() },
        { "Decimal", "3", "1.23456", QStringLiteral("1.235"), QString() },
        { "Decimal", "x", "1", QStringLiteral("1.00"), QString() },
        { "Boolean", "", "yes", QStringLiteral("True"), QString() },
        { "Boolean", "", "Off", QStringLiteral("False"), QString() },
        { "Boolean", "", "maybe", QStringLiteral("False"), QStringLiteral("\"maybe\" is not a valid boolean value.") },
        { "Date", "yyyy-mm-dd", "2024/1/5", QStringLiteral("2024-01-05"), QString() },
        { "Date", "dd.mm.yyyy", "5-1-2024", QStringLiteral("05.01.2024"), QString() },
        { "Date", "yyyy-mm-dd", "nodate", QString(), QStringLiteral("\"nodate\" is not a valid date value.") },
        { "String", "", "[x] text", QStringLiteral("[x] text"), QString() },
    };
    for (const auto& c : cases) {
        // Removes both t and LastError, so that neither the type nor the message of the previous
        // case can satisfy this one.
        ResetVariables();
        ASSERT_TRUE(DefineVariable(QStringLiteral("t"), QString::fromLatin1(c.Type), QString::fromLatin1(c.Format), false))
            << c.Type;
        SetVariable(QStringLiteral("t"), QString::fromLatin1(c.Value));
        EXPECT_EQ(GetVariable(QStringLiteral("t")), c.Stored) << c.Type << " " << c.Value;
        EXPECT_EQ(GetVariable(QStringLiteral("LastError")), c.Error) << c.Type << " " << c.Value;
    }
}

TEST_F(VarsTest, DefinitionRules)
{
    EXPECT_FALSE(DefineVariable(QStringLiteral("v"), QStringLiteral("Float"), QString(), false));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"Float\" is not a valid variable type."));
    // varUnd is what GetVariableType reports for a name without a type; it cannot be asked for in
    // a definition.
    EXPECT_FALSE(DefineVariable(QStringLiteral("u"), QStringLiteral("undefined"), QString(), false));
    EXPECT_EQ(GetVariableType(QStringLiteral("u")), varUnd);

    // Drops whatever the refused definitions above announced, so the comparison below sees only
    // what happens to n.
    Announced.clear();
    // The type name is read without regard to case or surrounding spaces.
    ASSERT_TRUE(DefineVariable(QStringLiteral("n"), QStringLiteral(" integer "), QString(), false));
    // Defining the same type again returns false and announces nothing, which is why the list
    // below holds a single entry.
    EXPECT_FALSE(DefineVariable(QStringLiteral("n"), QStringLiteral("Integer"), QString(), false));
    EXPECT_EQ(Announced, QStringList({ "[N]=0" }));
    SetVariable(QStringLiteral("n"), QStringLiteral("42"));
    // A new type converts the present value: 42 with one decimal place becomes "42.0".
    ASSERT_TRUE(DefineVariable(QStringLiteral("n"), QStringLiteral("Decimal"), QStringLiteral("1"), false));
    EXPECT_EQ(GetVariable(QStringLiteral("n")), QStringLiteral("42.0"));
    ASSERT_TRUE(DefineVariable(QStringLiteral("n"), QStringLiteral("Boolean"), QString(), false));
    EXPECT_EQ(GetVariable(QStringLiteral("n")), QStringLiteral("False")); // unconvertible: default
    SetVariable(QStringLiteral("n"), QString()); // typed lines stay
    EXPECT_EQ(GetVariableType(QStringLiteral("n")), varBool);
}

TEST_F(VarsTest, LocalStoreFollowsRuns)
{
    SetVariable(QStringLiteral("g"), QStringLiteral("global"));
    // The run starts with no locals of its own caller in sight. The returned store has to be kept
    // and handed back through RestoreLocalVariables, or the caller's locals are lost.
    auto caller = DetachLocalVariables();
    ASSERT_TRUE(DefineVariable(QStringLiteral("g"), QStringLiteral("String"), QString(), true));
    SetVariable(QStringLiteral("g"), QStringLiteral("local"));
    SetVariable(QStringLiteral("fresh"), QStringLiteral("1")); // new names go global
    EXPECT_EQ(GetVariable(QStringLiteral("g")), QStringLiteral("local"));

    auto inner = DetachLocalVariables(); // a nested run sees the globals only
    EXPECT_EQ(GetVariable(QStringLiteral("g")), QStringLiteral("global"));
    RestoreLocalVariables(std::move(inner));
    EXPECT_EQ(GetVariable(QStringLiteral("g")), QStringLiteral("local"));

    RestoreLocalVariables(std::move(caller));
    // The caller had no locals, so restoring its store leaves none. The local g vanishes with the
    // run, while "fresh" stays because it was created among the globals.
    EXPECT_FALSE(HasLocalVariables());
    EXPECT_EQ(GetVariable(QStringLiteral("g")), QStringLiteral("global"));
    EXPECT_EQ(GetVariable(QStringLiteral("fresh")), QStringLiteral("1"));
}

TEST_F(VarsTest, ArrayBoundsAndDeletionKeepIndex)
{
    for (const char* name : { "Arr1", "arr5", "Arr-2", "Arrx", "Other3" })
        SetVariable(QString::fromLatin1(name), QStringLiteral("v"));
    qint32 min = 0, max = 0, count = 0;
    // Names are matched by their beginning, without regard to case, so four of the five count and
    // Other3 does not.
    ASSERT_TRUE(GetArrayBoundsAll(QStringLiteral("arr"), min, max, count));
    // A member whose ending is not a number still takes part and pulls the minimum below the -2 of
    // "Arr-2".
    EXPECT_EQ(min, -2147483647); // "Arrx": no integer
    EXPECT_EQ(max, 5);
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(GetArrayBoundsAll(QStringLiteral("none"), min, max, count));
    EXPECT_EQ(count, 0);

    // Arr1 comes before the others, so the lookup of the later names has to stay right when its
    // line is removed.
    SetVariable(QStringLiteral("Arr1"), QString());
    EXPECT_EQ(GetVariable(QStringLiteral("arr5")), QStringLiteral("v"));
    EXPECT_EQ(GetVariable(QStringLiteral("Other3")), QStringLiteral("v"));
}

TEST_F(VarsTest, LastErrorChannel)
{
    // The arguments are texts even for %d and are filled in from left to right.
    SetLastErrorFmt(QStringLiteral("%s needs %d items"), { QStringLiteral("List"), QStringLiteral("3") });
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("List needs 3 items"));
    ClearLastErrorVar();
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    // An opening bracket is enough, even one never closed, so a true result does not promise that
    // substitution will change the text.
    EXPECT_TRUE(HasVariableRef(QStringLiteral("a[b")));
    EXPECT_FALSE(HasVariableRef(QStringLiteral("a]b")));
}

TEST_F(VarsTest, WritableSpecials)
{
    SetVariable(QStringLiteral("DecimalSymbol"), QStringLiteral(","));
    EXPECT_EQ(GetVariable(QStringLiteral("DecimalSymbol")), QStringLiteral(","));
    EXPECT_TRUE(Announced.contains(QStringLiteral("[DECIMALSYMBOL]=,")));
    // Empty text does not leave this special empty but brings back the separator of the locale.
    SetVariable(QStringLiteral("DecimalSymbol"), QString());
    EXPECT_EQ(DecimalSeparator(), LocaleDecimalSeparator());

    const QString before = QDir::currentPath();
    SetVariable(QStringLiteral("CurrentDir"), QStringLiteral("/no/such/folder/here"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("Path does not exist."));
    // The refused path must not move the process out of its present folder.
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(GetVariable(QStringLiteral("CurrentDir")).endsWith(u'/'));

    SetVariable(QStringLiteral("PageNumberOffset"), QStringLiteral("2"));
    // Setting the offset also announces PageNumberRight, whose value is empty here.
    EXPECT_TRUE(Announced.contains(QStringLiteral("[PAGENUMBERRIGHT]=")));
}

TEST_F(VarsTest, TimeIsTakenOncePerSubstitution)
{
    // A fixed moment is passed in, so the result does not depend on the clock. It also shows that
    // all references in one text read the same moment: "[Time24]" and the separate hour, minute
    // and second cannot fall on different sides of a tick.
    const QDateTime now(QDate(2024, 3, 7), QTime(15, 4, 9));
    // Minutes and seconds are padded to two digits, 04 and 09, whereas the month and day numbers
    // are not.
    EXPECT_EQ(SubstituteVariables(QStringLiteral("[Time24]|[Hour]:[Minute]:[Second]|[Year]-[MonthNum]-[DayNum]"), false,
                  false, now),
        QStringLiteral("15:04:09|15:04:09|2024-3-7"));
    EXPECT_TRUE(SubstituteVariables(QStringLiteral("[Time]"), false, false, now).startsWith(QStringLiteral("3:04:09 ")));
    EXPECT_EQ(GetVariable(QStringLiteral("KavorinWinVersion")), QStringLiteral("26.9.30"));
    EXPECT_EQ(GetVariable(QStringLiteral("Embedded")), QStringLiteral("embedded:\\\\\\"));
    EXPECT_EQ(GetVariable(QStringLiteral("CDRomDrive")), QStringLiteral("Error"));
}

} // namespace
