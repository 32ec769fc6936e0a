/*
 * Checks the registry of script commands: how a script line is cut into a command word and quoted
 * parameters, how groups, commands and effects are added, found, listed and freed, and what the
 * built-in table holds. The registry is shared by the whole process, so the CommandRegistry
 * fixture registers the built-in group before and after its tests. The helpers walk the registry
 * through its own cursor functions and hand back plain pointers, which go stale once their group
 * is freed. The table tests pin the number of rows, the ids and the flags, so a change to the
 * built-in commands has to be made here too.
 */
#include "script/ActionManager.h"

#include "script/Vars.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>
#include <set>
#include <vector>

namespace {

// Every test leaves the registry as the runtime starts it: the built-in group alone.
class CommandRegistry : public ::testing::Test {
protected:
    // Registering first drops whatever groups exist, so the same call serves as set-up and as
    // clean-up. It does not reset handlers: a test that replaces one must put it back itself.
    void SetUp() override { RegisterBuiltinCommands(); }
    void TearDown() override { RegisterBuiltinCommands(); }
};

// NextGroup takes a null pointer as the start and moves it on until it returns false. The list is
// in order of registration, so under the fixture the built-in group is at index 0 and the test's
// own groups follow from index 1.
std::vector<ActionGroupPtr> Groups()
{
    std::vector<ActionGroupPtr> list;
    ActionGroupPtr g = nullptr;
    while (NextGroup(g))
        list.push_back(g);
    return list;
}

std::vector<ActionPtr> BuiltinRows()
{
    ActionGroupPtr group = nullptr;
    // The group is stored as "_VLK"; the lower-case spelling works because group names are matched
    // without regard to case.
    EXPECT_TRUE(FindGroupByName(QStringLiteral("_vlk"), group));
    std::vector<ActionPtr> rows;
    ActionPtr a = nullptr;
    // A null action starts the walk at the first row of the group. Rows marked as categories are
    // passed over, so what is collected here are real commands.
    while (NextCommand(group, a))
        rows.push_back(a);
    return rows;
}

ActionPtr Builtin(const char* Name)
{
    ActionGroupPtr group = nullptr;
    ActionPtr action = nullptr;
    EXPECT_TRUE(FindCommand(QString::fromLatin1(Name), group, action)) << Name;
    // On a miss the group is null. AGF_Modern then stands in as a value that differs from
    // AGF_Internal, so the check fails with the command's name instead of reading through a null
    // pointer.
    EXPECT_EQ(group ? group->Format : AGF_Modern, AGF_Internal) << Name;
    return action;
}

} // namespace

// Leading blanks and tabs are skipped, then the word ends at the next blank or quote, so
// GotoPage"Intro" needs no space. A line that opens with a quote has an empty command word, which
// is why such lines do nothing in a script.
TEST(CommandWord, CutBeforeBlankOrQuote)
{
    const struct {
        const char* line;
        const char* word;
    } cases[] = {
        { "GotoPage \"Intro\"", "GotoPage" },
        { "Return", "Return" },
        { "GotoNextPage now", "GotoNextPage" },
        { "GotoPage\"Intro\"", "GotoPage" },
        { "   SetVar \"[a]\" \"1\"   ", "SetVar" },
        { "\"quoted\" first", "" },
        { "", "" },
        { "\t Math\t", "Math" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCommandWord(QString::fromLatin1(c.line)), QString::fromLatin1(c.word)) << c.line;
}

TEST(QuotedParams, Splitting)
{
    const struct {
        const char* line;
        // 0 when the quotes pair up, -1 when the line ends inside an open quote.
        int result;
        // Counts closed parameters. The text of an unclosed one is still stored in the next slot:
        // Cmd "a" "b gives a count of 1 but fills two slots with a and b.
        int count;
        std::vector<const char*> texts; // all ten slots; missing ones are empty
    } cases[] = {
        { "If \"[a]\" \"=\" \"1\"", 0, 3, { "[a]", "=", "1" } },
        { "StrLen \"abc\" junk words \"[n]\" tail", 0, 2, { "abc", "[n]" } },
        { "Cmd \"\" \"x\"", 0, 2, { "", "x" } },
        { "Cmd \"a\" \"b", -1, 1, { "a", "b" } },
        { "Cmd \"open", -1, 0, { "open" } },
        { "Cmd \"say [#34]hi[#34]\"", 0, 1, { "say [#34]hi[#34]" } },
        { "Return", 0, 0, {} },
        // Scanning stops after ten parameters: an eleventh, or an open quote, is not seen.
        { "C \"1\"\"2\"\"3\"\"4\"\"5\"\"6\"\"7\"\"8\"\"9\"\"10\"\"11\"\"12\"", 0, 10,
          { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" } },
        { "C \"1\"\"2\"\"3\"\"4\"\"5\"\"6\"\"7\"\"8\"\"9\"\"10\" \"open", 0, 10,
          { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" } },
    };
    for (const auto& c : cases) {
        TActionParamStrArray params;
        // The old contents must be gone afterwards: slots the line does not fill have to come back
        // empty, and the count has to be written even for a line without parameters.
        params.fill(QStringLiteral("stale"));
        quint8 count = 99;
        EXPECT_EQ(SplitQuotedParams(QString::fromLatin1(c.line), params, count), c.result) << c.line;
        EXPECT_EQ(count, c.count) << c.line;
        for (size_t i = 0; i < params.size(); ++i) {
            // A null QString equals an empty one, so slots past the listed texts and parameters
            // written as "" pass the same comparison.
            const QString want = i < c.texts.size() ? QString::fromLatin1(c.texts[i]) : QString();
            EXPECT_EQ(params[i], want) << c.line << " #" << i;
        }
    }
}

TEST_F(CommandRegistry, BlanksRemovedAndCaseIgnored)
{
    ActionGroupPtr group = NewActionGroup(QStringLiteral("Extra"), QStringLiteral("/p/extra.so"), 7, AGF_External);
    const std::array<quint8, 2> codes = { 1, 3 };
    // Blanks are taken out of the name when it is stored. They have to be, since a command word in
    // a script ends at the first blank and could not match a name that contains one.
    AddCommand(group, 900, QStringLiteral("Do Some Thing"), codes, 1, 2);
    for (const char* word : { "DoSomeThing", "dosomething", "DOSOMETHING" }) {
        ActionGroupPtr g = nullptr;
        ActionPtr a = nullptr;
        ASSERT_TRUE(FindCommand(QString::fromLatin1(word), g, a)) << word;
        EXPECT_EQ(g, group);
        EXPECT_EQ(a->Name, QStringLiteral("DoSomeThing"));
        EXPECT_EQ(a->IDNum, 900);
    }
    ActionGroupPtr g = nullptr;
    // The file is looked up by the same path the group was registered with, and gives the very
    // group that was created above.
    EXPECT_TRUE(FindGroupByFile(QStringLiteral("/p/extra.so"), g));
    EXPECT_EQ(g, group);
}

TEST_F(CommandRegistry, BuiltinWinsOverPlugInOfSameName)
{
    ActionGroupPtr plugin = NewActionGroup(QStringLiteral("Shadow"), QStringLiteral("shadow.so"), 1, AGF_External);
    const std::array<quint8, 1> codes = { 1 };
    AddCommand(plugin, 5000, QStringLiteral("GotoPage"), codes, 1, 1);
    ActionPtr inPlugin = nullptr;
    // The plug-in's command is stored and can be reached through its own group. It is the search
    // over the whole registry that prefers the built-in row, so a plug-in cannot take over
    // GotoPage, id 17.
    EXPECT_TRUE(FindCommandInGroup(plugin, QStringLiteral("gotopage"), inPlugin));
    EXPECT_EQ(inPlugin->IDNum, 5000);

    ActionGroupPtr g = nullptr;
    ActionPtr a = nullptr;
    ASSERT_TRUE(FindCommand(QStringLiteral("GOTOPAGE"), g, a));
    EXPECT_EQ(g->Format, AGF_Internal);
    EXPECT_EQ(a->IDNum, 17);
}

TEST_F(CommandRegistry, MissLeavesBothOutputsNil)
{
    // Both outputs start as non-null values that point nowhere, so the null checks prove that a
    // miss overwrites them. They must not be read through.
    ActionGroupPtr g = reinterpret_cast<ActionGroupPtr>(1);
    ActionPtr a = reinterpret_cast<ActionPtr>(1);
    EXPECT_FALSE(FindCommand(QStringLiteral("NoSuchCommand"), g, a));
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(a, nullptr);
    // An empty name counts as a miss too, which matters because GetCommandWord returns one for
    // blank and quoted lines.
    EXPECT_FALSE(FindCommand(QString(), g, a));
}

TEST_F(CommandRegistry, NilGroupAndOversizedRegistrations)
{
    // Twelve codes are two more than a row has slots for, so storing them unchecked would write
    // past the end of the array.
    const std::array<quint8, 12> codes = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3 };
    // A null group is refused: AddCommand returns null, and AddEffect, called next, simply does
    // nothing.
    EXPECT_EQ(AddCommand(nullptr, 1, QStringLiteral("X"), codes, 0, 1), nullptr);
    AddEffect(nullptr, 1, QStringLiteral("X"));

    ActionGroupPtr group = NewActionGroup(QStringLiteral("Big"), QString(), 0, AGF_External);
    ActionPtr big = AddCommand(group, 1, QStringLiteral("Big"), codes, 0, 12);
    // The maximum of 12 is lowered to 10 and the codes are cut with it: 1 to 9 and the next 1 are
    // kept, the final 2 and 3 are dropped.
    EXPECT_EQ(big->MaxParams, 10);
    EXPECT_EQ(big->Params, (TActionParamTypeArray { 1, 2, 3, 4, 5, 6, 7, 8, 9, 1 }));
    // Codes past MaxParams are not stored; fewer codes than MaxParams leave zeros.
    ActionPtr small = AddCommand(group, 2, QStringLiteral("Small"), codes, 0, 2);
    // The braces leave the other eight elements zero, so this comparison also shows that codes 3
    // to 9 did not slip in.
    EXPECT_EQ(small->Params, (TActionParamTypeArray { 1, 2 }));
    const std::array<quint8, 1> one = { 5 };
    ActionPtr few = AddCommand(group, 3, QStringLiteral("Few"), one, 0, 3);
    EXPECT_EQ(few->Params, (TActionParamTypeArray { 5 }));
    // The refused registrations added nothing; Big, Small and Few make three.
    EXPECT_EQ(group->Count, 3);
}

TEST_F(CommandRegistry, ListingsSkipCategoryRows)
{
    ActionGroupPtr group = NewActionGroup(QStringLiteral("Cat"), QString(), 0, AGF_External);
    // AddCommand returns the stored row, so its type can be changed after registration. The row
    // stays in the group but is now a heading, not a command.
    AddCommand(group, 1, QStringLiteral("First"), {}, 0, 0)->CommandType = ACT_Category;
    AddCommand(group, 2, QStringLiteral("Second"), {}, 0, 0);
    ActionPtr a = nullptr;
    // The walk starts from null and lands directly on id 2, having stepped over the category row;
    // the next step ends it.
    ASSERT_TRUE(NextCommand(group, a));
    EXPECT_EQ(a->IDNum, 2);
    EXPECT_FALSE(NextCommand(group, a));
    // A category is hidden from lookup by name as well, so a script cannot call it.
    EXPECT_FALSE(FindCommandInGroup(group, QStringLiteral("First"), a));

    QStringList keywords;
    RegisterBlockKeywords(keywords);
    EXPECT_FALSE(keywords.contains(QStringLiteral("First")));
    // Keywords follow the order of registration, built-in commands first, so the command added
    // last closes the list.
    EXPECT_EQ(keywords.last(), QStringLiteral("Second"));
}

TEST_F(CommandRegistry, EffectsKeepTheirBlanks)
{
    ActionGroupPtr group = NewActionGroup(QStringLiteral("Fx"), QString(), 0, AGF_External);
    AddEffect(group, 3, QStringLiteral("Slow Fade"));
    AddEffect(group, 4, QStringLiteral("Wipe"));
    ActionGroupPtr g = nullptr;
    EffectPtr e = nullptr;
    // Unlike commands, effects are stored under their name as given. Case is ignored, but the
    // blank counts: "slow fade" is found and "SlowFade" is not.
    ASSERT_TRUE(FindEffect(QStringLiteral("slow fade"), g, e));
    EXPECT_EQ(g, group);
    EXPECT_EQ(e->IDNum, 3);
    EXPECT_FALSE(FindEffect(QStringLiteral("SlowFade"), g, e));
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(e, nullptr);
}

TEST_F(CommandRegistry, FreeingKeepsTheListWhole)
{
    ActionGroupPtr a = NewActionGroup(QStringLiteral("A"), QString(), 0, AGF_External);
    ActionGroupPtr b = NewActionGroup(QStringLiteral("B"), QString(), 0, AGF_External);
    ActionGroupPtr c = NewActionGroup(QStringLiteral("C"), QString(), 0, AGF_External);
    // Taking out the middle group must join its neighbours, or C would be lost from the walk.
    // Three remain: the built-in group, A and C.
    FreeActionGroup(b);
    auto list = Groups();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list[2], c);

    // Freeing the last group must not leave a dangling tail: a new group follows A.
    FreeActionGroup(c);
    ActionGroupPtr d = NewActionGroup(QStringLiteral("D"), QString(), 0, AGF_External);
    list = Groups();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list[2], d);

    // This frees the built-in group as well, so E becomes the first entry of an empty list. The
    // fixture's TearDown registers the built-in commands again.
    FreeAllGroups();
    EXPECT_TRUE(Groups().empty());
    ActionGroupPtr e = NewActionGroup(QStringLiteral("E"), QString(), 0, AGF_External);
    list = Groups();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], e);
    // Freeing null is allowed and does nothing.
    FreeActionGroup(nullptr);
}

TEST_F(CommandRegistry, FreeingUnloadsThePlugIns)
{
    std::vector<QString> legacy, modern;
    // The hooks are shared by the process and hold references to this test's local variables, so
    // they must be cleared before the test returns. An unload after that would write to variables
    // that no longer exist.
    UnloadLegacyPlugInHook = [&](ActionGroupPtr g) { legacy.push_back(g->Name); };
    UnloadModernPlugInHook = [&](ActionGroupPtr g) { modern.push_back(g->Name); };
    bool shutDown = false;
    ShutdownModernPlugInsHook = [&] { shutDown = true; };

    // Four groups, two of which have something to unload. An external group counts as loaded when
    // its module value is not zero, here 42 against 0; a modern one when its plug-in object is
    // set.
    NewActionGroup(QStringLiteral("Loaded"), QStringLiteral("a.so"), 42, AGF_External);
    NewActionGroup(QStringLiteral("NoModule"), QStringLiteral("b.so"), 0, AGF_External);
    // The 8 is a mere non-null marker. The hook reads the group's name and does not touch the
    // object, so nothing may follow this pointer.
    NewActionGroup(QStringLiteral("Modern"), QString(), 0, AGF_Modern)->ModernPluginObject =
        reinterpret_cast<TModernPlugin*>(8);
    NewActionGroup(QStringLiteral("ModernNone"), QString(), 0, AGF_Modern);
    ShutdownPlugIns();

    // The hook copies the names because the groups are gone once ShutdownPlugIns returns. It also
    // shows that an external group goes to the legacy hook alone and a modern one to the other.
    EXPECT_EQ(legacy, std::vector<QString> { QStringLiteral("Loaded") });
    EXPECT_EQ(modern, std::vector<QString> { QStringLiteral("Modern") });
    EXPECT_TRUE(shutDown);
    EXPECT_TRUE(Groups().empty());
    UnloadLegacyPlugInHook = nullptr;
    UnloadModernPlugInHook = nullptr;
    ShutdownModernPlugInsHook = nullptr;
}

TEST_F(CommandRegistry, ReRegisteringDropsPlugInCommands)
{
    ActionGroupPtr plugin = NewActionGroup(QStringLiteral("Old"), QString(), 0, AGF_External);
    AddCommand(plugin, 700, QStringLiteral("OldCommand"), {}, 0, 0);
    // A second registration replaces the registry instead of adding to it: the plug-in group
    // disappears, and the built-in group still has 316 rows, not twice as many.
    RegisterBuiltinCommands();
    ActionGroupPtr g = nullptr;
    ActionPtr a = nullptr;
    EXPECT_FALSE(FindCommand(QStringLiteral("OldCommand"), g, a));
    ASSERT_EQ(Groups().size(), 1u);
    EXPECT_EQ(Groups()[0]->Name, QStringLiteral("_VLK"));
    EXPECT_EQ(Groups()[0]->Count, 316);
}

TEST_F(CommandRegistry, KeywordListStartsWithBlockWords)
{
    QStringList keywords = { QStringLiteral("stale") };
    RegisterBlockKeywords(keywords);
    // The list is emptied before it is filled: 6 block words and 316 commands make 322, and a
    // surviving "stale" would make 323.
    ASSERT_EQ(keywords.size(), 6 + 316);
    // These words have no rows in the command table, so they are put in ahead of the commands, in
    // this order.
    EXPECT_EQ(keywords.mid(0, 6), (QStringList { "ELSE", "ENDIF", "ENDWHILE", "ENDLOOP", "DEBUGOFF", "DEBUGON" }));
    EXPECT_TRUE(keywords.contains(QStringLiteral("PasswordBox")));
}

// ---- The built-in table ----

TEST_F(CommandRegistry, TableIsWhole)
{
    const auto rows = BuiltinRows();
    ASSERT_EQ(rows.size(), 316u);
    std::set<int> ids;
    QSet<QString> names;
    for (ActionPtr a : rows) {
        // insert reports false in second when the id is already there, so a duplicate shows up at
        // the row that repeats it.
        EXPECT_TRUE(ids.insert(a->IDNum).second) << a->IDNum;
        // Compared in upper case because lookup ignores case: two names that differ in case alone
        // would hide one another.
        EXPECT_FALSE(names.contains(a->Name.toUpper())) << a->Name.toStdString();
        names.insert(a->Name.toUpper());
        EXPECT_FALSE(a->Name.contains(u' '));
        EXPECT_LE(a->MinParams, a->MaxParams) << a->Name.toStdString();
        EXPECT_LE(a->MaxParams, 10) << a->Name.toStdString();
        for (int i = 0; i < 10; ++i) {
            // Used slots hold a code from 1 to 9, the rest hold 0. Since AddCommand pads with
            // zeros, a row listing fewer codes than its maximum is caught here: one code with a
            // maximum of 3 leaves a 0 in the second slot.
            if (i < a->MaxParams)
                EXPECT_TRUE(a->Params[size_t(i)] >= 1 && a->Params[size_t(i)] <= 9) << a->Name.toStdString() << i;
            else
                EXPECT_EQ(a->Params[size_t(i)], 0) << a->Name.toStdString() << i;
        }
    }
    // Ids 1..334 with these gaps.
    std::set<int> expected;
    // The list below takes 18 ids out of 334, which leaves the 316 rows counted above. A new
    // command that fills a gap must have its id removed from that list.
    for (int id = 1; id <= 334; ++id)
        expected.insert(id);
    for (int gap : { 32, 208, 209, 210, 211, 277, 278, 279, 280, 281, 282, 308, 309, 310, 319, 320, 321, 322 })
        expected.erase(gap);
    EXPECT_EQ(ids, expected);
}

TEST_F(CommandRegistry, TableRows)
{
    const struct {
        const char* name;
        int id, min, max;
        // Listed codes fill the front and the remaining slots are zero, so comparing the arrays
        // checks all ten slots of a row.
        TActionParamTypeArray codes;
    } rows[] = {
        { "AlertBox", 1, 2, 2, { 2, 2 } },
        { "Balloon", 2, 1, 4, { 2, 3, 3, 3 } },
        { "Exit", 7, 2, 2, { 2, 2 } },
        { "FileRead", 13, 3, 3, { 7, 3, 6 } },
        { "GotoPage", 17, 1, 1, { 1 } },
        { "GotoNextPage", 21, 0, 0, {} },
        { "If", 23, 3, 3, { 4, 1, 4 } },
        { "Math", 26, 3, 3, { 3, 3, 6 } },
        { "PlayCartoonFile", 31, 8, 8, { 3, 3, 3, 3, 5, 3, 3, 1 } },
        { "PlaySoundFile", 33, 2, 2, { 5, 1 } },
        { "SetVar", 46, 2, 2, { 6, 4 } },
        { "Call", 70, 1, 1, { 1 } },
        { "ClearVariables", 75, 0, 1, { 6 } },
        { "Loop", 123, 3, 3, { 3, 3, 6 } },
        { "Run", 129, 3, 5, { 1, 1, 1, 1, 6 } },
        { "DefineVar", 142, 5, 5, { 6, 1, 1, 1, 4 } },
        { "ShowMenuItem", 181, 1, 1, { 9 } },
        { "FileToVar", 196, 2, 2, { 7, 6 } },
        { "PopulateStr", 207, 2, 2, { 1, 6 } },
        { "PlayAction", 212, 1, 1, { 1 } },
        { "HTTPRequest", 272, 9, 9, { 1, 1, 1, 1, 1, 3, 1, 3, 6 } },
        { "HTTPAsyncStart", 273, 10, 10, { 1, 1, 1, 1, 1, 6, 6, 1, 1, 1 } },
        { "AnimateMove", 283, 8, 8, { 8, 4, 4, 3, 1, 3, 1, 1 } },
        { "ModernToast", 293, 10, 10, { 2, 2, 1, 1, 3, 1, 3, 1, 1, 1 } },
        { "ModernCalendarAddYears", 318, 2, 2, { 8, 3 } },
        { "BrowserV2ClearCache", 323, 1, 2, { 8, 6 } },
        { "ClipboardGetFiles", 330, 1, 4, { 6, 1, 6, 6 } },
        { "IfMatch", 331, 2, 3, { 1, 1, 1 } },
        { "PasswordBox", 334, 4, 4, { 2, 2, 6, 6 } },
    };
    for (const auto& r : rows) {
        ActionPtr a = Builtin(r.name);
        // ASSERT, not EXPECT: a name that is not found gives a null row, which the next lines
        // would read through.
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->Name, QString::fromLatin1(r.name));
        EXPECT_EQ(a->IDNum, r.id) << r.name;
        EXPECT_EQ(a->MinParams, r.min) << r.name;
        EXPECT_EQ(a->MaxParams, r.max) << r.name;
        EXPECT_EQ(a->Params, r.codes) << r.name;
    }
    EXPECT_EQ(Builtin("gotopage")->IDNum, 17);
}

TEST_F(CommandRegistry, DispatchFlags)
{
    std::set<int> raw, nav, obj, extra;
    for (ActionPtr a : BuiltinRows()) {
        if (a->Flags & CF_RawParams)
            raw.insert(a->IDNum);
        if (a->Flags & CF_PageNavigation)
            nav.insert(a->IDNum);
        if (a->Flags & CF_ObjectCommand)
            obj.insert(a->IDNum);
        if (a->Flags & CF_ExtraParams)
            extra.insert(a->IDNum);
    }
    // These sets are compared whole, so a flag gained fails just like a flag lost. Ids 26, 46, 70,
    // 142 and 331 are Math, SetVar, Call, DefineVar and IfMatch.
    EXPECT_EQ(raw, (std::set<int> { 26, 46, 70, 142, 155, 167, 331 }));
    EXPECT_EQ(nav, (std::set<int> { 17, 18, 19, 20, 21, 43, 161, 162, 193, 195 }));
    // Id 70 is Call. Its row allows one parameter, the function, yet a script may add the
    // arguments that function declares, so it alone carries this flag.
    EXPECT_EQ(extra, (std::set<int> { 70 }));
    // This set is pinned by its size, with samples from inside and outside it below. Flagging or
    // unflagging a command changes the 91.
    EXPECT_EQ(obj.size(), 91u);
    for (int id : { 69, 80, 104, 107, 108, 116, 122, 124, 125, 132, 138, 141, 163, 170, 173, 180, 187, 199, 201,
             243, 260, 294, 307, 311, 318, 323, 326 })
        EXPECT_TRUE(obj.count(id)) << id;
    for (int id : { 62, 66, 105, 261, 327 })
        EXPECT_FALSE(obj.count(id)) << id;
}

TEST_F(CommandRegistry, WebPageRefusals)
{
    // The commands barred for scripts from web pages: those that touch files, folders, the
    // registry, other programs, the network, plug-ins or the variables file.
    const std::set<QString> barred = {
        // Barred in every version.
        "DOSCommand", "ExecuteAddOn", "FileCopy", "FileDelLine", "FileErase", "FileInsLine", "FileRead",
        "FileWrite", "SendKeys", "SaveVariables", "CreateFolder", "RegistryRead", "RegistryWrite", "SendMail",
        "ExtractFile", "ClickMouse", "Run", "RemoveFolder", "Suspend", "RunVellora", "RunInRectangle",
        "RegistryKeyDel", "RegistryReadKeyList", "RegistryReadSectionList",
        // Files and folders.
        "FileExists", "FileLen", "FileList", "FolderExists", "FileSize", "FileRename", "FileToVar",
        "FileToMimeStream", "HashFile", "IniWrite", "IniRead", "IniKeyDel", "IniReadKeyList",
        "IniReadSectionList", "ZipString", "ZipFiles", "UnZipToString", "UnZipToFiles", "UnZipToMimeStream",
        "ZipFileList", "ZipRenameFile", "ZipDeleteFiles", "ZipGetComment", "ZipSetComment", "ZipMimeStream",
        "ClipboardSetImage", "ClipboardSaveImage", "BrowserV2SetDataFolder", "PlayCartoonFile", "PlaySoundFile",
        "PlayVideoFile", "PrintDataFile", "PrintImageFile", "PrintImageFileWH", "PrintTextFile", "TextWindow",
        "LoadIcon", "StrRegexPos", "StrRegexList",
        // The variables file.
        "LoadVariables",
        // Other programs.
        "InternetLink", "MCICommand", "CloseApp", "IsAppRunning", "SendMenuCommand", "DropFile",
        "SetWindowPos", "GetWindowPos", "BringAppToFront", "SendAppToBack", "DisableApp", "EnableApp",
        // The network.
        "CheckInternetConnection", "ConnectToInternet", "DisconnectFromInternet", "DownloadFile",
        "InternetFileExists", "InternetFileSize", "InternetPost", "InternetGet", "HTTPRequest",
        "HTTPAsyncStart", "HTTPAsyncCancel", "HTTPAsyncCancelAll", "HTTPAsyncActiveCount",
        // Other documents.
        "BrowserExport", "BrowserLoadFromStr", "BrowserExecScript", "BrowserGetElement", "BrowserSetElement",
        "BrowserV2ExecScript", "BrowserV2LoadFromStr",
        // The files of the clipboard.
        "ClipboardGetFiles", "ClipboardSetFiles",
    };
    // Gathers the stored names of the flagged rows, so the list above must use the exact spelling
    // and case of the table. Equality works both ways: a command added to the table with the flag
    // has to be entered in the list as well.
    std::set<QString> flagged;
    for (ActionPtr a : BuiltinRows())
        if (a->Flags & CF_WebBarred)
            flagged.insert(a->Name);
    // PlayAction can stay out of the barred set because the web page flag is passed on to the text
    // it plays, so a FileErase in there is still refused.
    EXPECT_EQ(flagged, barred);
    // Commands a web page keeps: pure text, display, navigation and its own scripts.
    for (const char* name : { "SetVar", "If", "GotoPage", "AlertBox", "ExtractFileName", "ChangeFileExt",
             "ImageWindow", "JSONGet", "HashString", "FileOpenBox", "PlayAction", "Call",
             "ClearVariables", "SystemInfo" })
        EXPECT_FALSE(Builtin(name)->Flags & CF_WebBarred) << name;
}

TEST_F(CommandRegistry, HandlersAndTheNotAvailableBody)
{
    // Id 32 is a gap in the table, 335 lies just past the last id and -1 is below the range. Null
    // therefore means that no such command exists; a command without a handler gives
    // CommandNotAvailable instead.
    EXPECT_EQ(BuiltinHandler(32), nullptr);
    EXPECT_EQ(BuiltinHandler(335), nullptr);
    EXPECT_EQ(BuiltinHandler(-1), nullptr);
    // Ids without a row are refused even with a usable handler, so a handler cannot be attached to
    // a command that does not exist.
    EXPECT_FALSE(SetBuiltinHandler(32, CommandNotAvailable));
    EXPECT_FALSE(SetBuiltinHandler(1000, CommandNotAvailable));

    const qint32 mail = Builtin("SendMail")->IDNum;
    // A row without a handler of its own (SendMail has one once installed).
    const ActionHandler installed = BuiltinHandler(mail);
    // Null removes the command's own handler, and the lookup then falls back to
    // CommandNotAvailable, so a caller can call the result for a real command without a null
    // check.
    SetBuiltinHandler(mail, nullptr);
    ASSERT_EQ(BuiltinHandler(mail), CommandNotAvailable);
    TActionContext ctx;
    // The shared body serves many commands and takes the name for its message from the row in the
    // context, so Action must be set before the call.
    ctx.Action = Builtin("SendMail");
    // Cleared first so that the message checked below can only come from this call.
    SetVariable(QStringLiteral("LastError"), QString());
    BuiltinHandler(mail)(ctx, {});
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("SendMail is not available in this version."));
    // A command that is not available leaves its message in LastError but does not count as a
    // script error.
    EXPECT_EQ(ctx.ScriptError, 0);

    // Static, because a handler is a plain function pointer: the lambda may not capture anything,
    // so it could not reach an ordinary local variable.
    static bool ran = false;
    ActionHandler mine = [](TActionContext&, const QStringList&) { ran = true; };
    ASSERT_TRUE(SetBuiltinHandler(mail, mine));
    BuiltinHandler(mail)(ctx, {});
    EXPECT_TRUE(ran);
    // Handlers belong to the program, not the publication: a reload keeps them.
    RegisterBuiltinCommands();
    EXPECT_EQ(BuiltinHandler(mail), mine);
    // Handlers outlive the fixture's TearDown, so the earlier state is put back by hand. If the
    // command had no handler of its own, null restores that, and the lookup gives
    // CommandNotAvailable as before.
    SetBuiltinHandler(mail, installed == CommandNotAvailable ? nullptr : installed);
    EXPECT_EQ(BuiltinHandler(mail), installed);
}
