// The tests that mean something only at full speed: a figure that is a time, and inputs deep
// enough that the sanitizers' allocator takes minutes over what the parsers do in seconds.

#include "objects/VelLists.h"
#include "script/ActionEvaluator.h"
#include "tests/script/ScriptTestRun.h"
#include "tests/shell/WorkFormFixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using scripttest::ScriptTest;

namespace {

// Texts nested far deeper than any script needs: each parser ends with its own error (or
// leaves the text as written) instead of running out of stack.
constexpr int DeepNesting = 200000;

QString Nested(const char* Open, const QString& Inside, const char* Close)
{
    return QString::fromLatin1(Open).repeated(DeepNesting) + Inside + QString::fromLatin1(Close).repeated(DeepNesting);
}

struct TDeepCase {
    const char* Name;
    QString Script;
    QString LastError; // what LastError holds
    QString Result;    // the variable r afterwards
};

// One list box on a page, shown.
struct TListFixture : shelltest::TWorkFormFixture {
    TListFixture()
        : TWorkFormFixture("TITLE=Lists\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                           "NEWPAGE=One\nOBJECTTYPE=10\nNAME=L\nX=10\nY=10\nW=150\nH=120\nTEXT=Red\n")
    {
        form->show();
        form->Page_Goto(1, true);
    }
};

} // namespace

TEST_F(ScriptTest, DeepNestingEndsAsTheParsersOwnError)
{
    const QString brackets = Nested("[", QStringLiteral("x"), "]");
    const QString jsonArrays = Nested("[", QStringLiteral("1"), "]");
    const TDeepCase cases[] = {
        { "condition", "IfEx \"" + Nested("(", QStringLiteral("1 = 1"), ")") + "\"\nSetVar \"r\" \"ran\"\nEndIf",
            "Invalid expression.", QString() },
        { "expression", "Math \"" + Nested("(", QStringLiteral("1"), ")") + "\" \"0\" \"r\"",
            "This mathematical equation contains a syntax error.", "Error" },
        { "value", "SetVar \"r\" \"" + brackets + "\"", QString(), brackets },
        { "name", "SetVar \"" + brackets + "\" \"v\"\nSetVar \"r\" \"done\"", QString(), "done" },
        { "condition operand", "If \"" + brackets + "\" \"=\" \"x\"\nElse\nSetVar \"r\" \"unequal\"\nEndIf", QString(),
            "unequal" },
        { "JSON document", "JSONGet \"" + jsonArrays + "\" \"\" \"r\"", "JSON nesting is deeper than 512 levels",
            QString() },
        { "JSON path", "JSONGet \"[1]\" \"" + QStringLiteral("/0").repeated(DeepNesting) + "\" \"r\"",
            "JSON Pointer not found: /0/0", QString() },
    };
    for (const TDeepCase& c : cases) {
        ResetVariables();
        const QString lastError = Run(c.Script);
        EXPECT_TRUE(lastError.contains(c.LastError)) << c.Name << ": " << lastError.left(200).toStdString();
        EXPECT_EQ(Var("r"), c.Result) << c.Name;
    }
}

TEST(ListBox, AHundredThousandItemsLoadInUnderASecond)
{
    TListFixture f;
    auto* list = qobject_cast<TVelloraListBox*>(f.form->FindObj(QStringLiteral("L")));
    ASSERT_NE(list, nullptr);
    QStringList items;
    for (int i = 0; i < 100000; ++i)
        items << QStringLiteral("Item number %1").arg(i);
    const QString text = items.join(QLatin1Char('|'));
    QElapsedTimer clock;
    clock.start();
    f.form->SetObjProp(4, QStringLiteral("L"), text, {}, {}, {}, {});
    PlayActionScript(QStringLiteral("ListBoxAddItem \"L\", \"ALL\", \"") + text + QStringLiteral("\""), QString(), 0, 0);
    EXPECT_LT(clock.elapsed(), 2000); // two loads of 100,000
    EXPECT_EQ(list->Count(), 200000);
}
