// Objects of a page not yet shown, as scripts reach them: their properties, texts, positions
// and items answer as they do once the page is shown, and commands on them hold when it is.

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

const QByteArray Pub = "TITLE=Unshown\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                       "NEWPAGE=One\n"
                       "OBJECTTYPE=8\nNAME=Here\nX=10\nY=10\nW=100\nH=20\nTEXT=here\n"
                       "NEWPAGE=Two\n"
                       "OBJECTTYPE=11\nNAME=Combo\nX=10\nY=10\nW=120\nH=24\nFONT=Arial\nFONTSIZE=14\n"
                       "TEXT=red\xB6green\xB6" "blue\nVARNAME=[Colour]\n"
                       "OBJECTTYPE=10\nNAME=List\nX=10\nY=50\nW=120\nH=80\nFONTSIZE=12\nTEXT=one\xB6two\n"
                       "OBJECTTYPE=9\nNAME=Edit\nX=150\nY=10\nW=100\nH=24\nTEXT=typed\n"
                       "OBJECTTYPE=3\nNAME=Button\nX=150\nY=50\nW=80\nH=24\nTEXT=Press\nFONTSIZE=11\nTEXTCOLOR=1193046\n"
                       "OBJECTTYPE=12\nNAME=Check\nX=150\nY=90\nW=80\nH=24\nTEXT=Tick\nVISIBLE=No\nFONTSIZE=9\n"
                       "TEXTCOLOR=1193046\n";

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

// What GetObjectInfo and ListBoxSize answer for the objects of page Two, one line each.
QStringList Answers(TWorkFormFixture& F)
{
    QStringList answers;
    for (const char* name : { "Combo", "List", "Edit", "Button", "Check" })
        for (const char* info : { "Left", "Top", "Width", "Height", "Visible", "Caption", "FontSize", "FontName", "FontColor" }) {
            RunScript(QStringLiteral("GetObjectInfo \"%1\", \"%2\", \"[Answer]\"")
                          .arg(QLatin1String(name), QLatin1String(info)));
            answers << QStringLiteral("%1 %2 %3").arg(QLatin1String(name), QLatin1String(info),
                GetVariable(QStringLiteral("Answer")));
        }
    for (const char* name : { "Combo", "List" }) {
        RunScript(QStringLiteral("ListBoxSize \"%1\", \"[Count]\"").arg(QLatin1String(name)));
        RunScript(QStringLiteral("ListBoxGetItem \"%1\", \"2\", \"[Item]\"").arg(QLatin1String(name)));
        answers << QStringLiteral("%1 %2 %3").arg(QLatin1String(name), GetVariable(QStringLiteral("Count")),
            GetVariable(QStringLiteral("Item")));
    }
    return answers;
}

} // namespace

TEST(UnshownPageObjects, AnswerScriptsAsTheyDoOnceTheirPageIsShown)
{
    TWorkFormFixture shown(Pub);
    shown.form->show();
    shown.form->Page_Goto(2, false);
    const QStringList onShownPage = Answers(shown);
    shown.form.reset();

    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    EXPECT_EQ(Answers(f), onShownPage);
    // Taller than its 24-pixel record, as its 14-point font asks, whether its drop-down list
    // was made or not (the figure itself depends on the fonts installed).
    const QStringList comboHeight = onShownPage.filter(QStringLiteral("Combo Height "));
    ASSERT_EQ(comboHeight.size(), 1);
    EXPECT_GT(comboHeight.first().section(QLatin1Char(' '), 2).toInt(), 24);
    EXPECT_TRUE(onShownPage.contains(QStringLiteral("List 2 two")));
    // Each object keeps its own run of font keys, the last one of the text too.
    for (const char* line : { "Combo FontSize 14", "List FontSize 12", "Button FontSize 11", "Check FontSize 9" })
        EXPECT_TRUE(onShownPage.contains(QLatin1String(line))) << line;
}

TEST(UnshownPageObjects, CommandsOnThemHoldWhenThePageIsShown)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("MoveObject \"Combo\", \"30\", \"40\""));
    RunScript(QStringLiteral("SetObjectCaption \"Button\", \"Pushed\""));
    RunScript(QStringLiteral("ListBoxAddItem \"List\", \"0\", \"three\""));
    RunScript(QStringLiteral("ShowObject \"Check\", \"0\", \"0\""));
    f.form->Page_Goto(2, false);
    RunScript(QStringLiteral("GetObjectInfo \"Combo\", \"Left\", \"[X]\""));
    RunScript(QStringLiteral("GetObjectInfo \"Button\", \"Caption\", \"[Caption]\""));
    RunScript(QStringLiteral("ListBoxSize \"List\", \"[Count]\""));
    RunScript(QStringLiteral("GetObjectInfo \"Check\", \"Visible\", \"[Shown]\""));
    EXPECT_EQ(GetVariable(QStringLiteral("X")), QStringLiteral("30"));
    EXPECT_EQ(GetVariable(QStringLiteral("Caption")), QStringLiteral("Pushed"));
    EXPECT_EQ(GetVariable(QStringLiteral("Count")), QStringLiteral("3"));
    EXPECT_EQ(GetVariable(QStringLiteral("Shown")), QStringLiteral("True"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

// Objects of one text colour share what holds it: a change of one object's colours leaves
// the other's as they were, before and after the page shows.
TEST(UnshownPageObjects, ObjectsOfOneTextColourChangeApart)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("SetObjectFont \"Button\", \"66\", \"\", \"\", \"\""));
    const auto colour = [](const char* Name) {
        RunScript(QStringLiteral("GetObjectInfo \"%1\", \"FontColor\", \"[Colour]\"").arg(QLatin1String(Name)));
        return GetVariable(QStringLiteral("Colour"));
    };
    EXPECT_EQ(colour("Button"), ColorToText(66));
    EXPECT_EQ(colour("Check"), ColorToText(1193046));
    f.form->Page_Goto(2, false);
    RunScript(QStringLiteral("SetObjectFont \"Check\", \"99\", \"\", \"\", \"\""));
    EXPECT_EQ(colour("Button"), ColorToText(66));
    EXPECT_EQ(colour("Check"), ColorToText(99));
}

// Lists keep their items without their inner controls until their page shows: changes made
// before then reach the controls, as the edit field's text reaches its editor.
TEST(UnshownPageObjects, TheirControlsShowWhatWasChangedBeforeThePageWasShown)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->FormPaint();
    QCoreApplication::processEvents();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("ListBoxAddItem \"List\", \"0\", \"three\""));
    RunScript(QStringLiteral("ListBoxDeleteItem \"List\", \"1\""));
    RunScript(QStringLiteral("SetObjectCaption \"Combo\", \"cyan|magenta\""));
    RunScript(QStringLiteral("SetObjectCaption \"Edit\", \"changed\""));
    f.form->Page_Goto(2, false);
    QCoreApplication::processEvents();
    auto* list = qobject_cast<TVelloraListBox*>(f.form->FindObj(QStringLiteral("List")));
    auto* combo = qobject_cast<TVelloraComboBox*>(f.form->FindObj(QStringLiteral("Combo")));
    auto* edit = qobject_cast<TVelloraEditField*>(f.form->FindObj(QStringLiteral("Edit")));
    ASSERT_TRUE(list && combo && edit);
    ASSERT_TRUE(list->isVisible() && combo->isVisible() && edit->isVisible());
    QStringList listItems;
    for (int i = 0; i < list->ListBox().count(); ++i)
        listItems << list->ListBox().item(i)->text();
    EXPECT_EQ(listItems, QStringList({ QStringLiteral("two"), QStringLiteral("three") }));
    EXPECT_TRUE(list->ListBox().isVisible());
    QStringList comboItems;
    for (int i = 0; i < combo->ComboBox().count(); ++i)
        comboItems << combo->ComboBox().itemText(i);
    EXPECT_EQ(comboItems, QStringList({ QStringLiteral("cyan"), QStringLiteral("magenta") }));
    EXPECT_EQ(combo->ComboBox().currentIndex(), -1);
    EXPECT_TRUE(combo->ComboBox().isVisible());
    // The combo box's control fits the object it was measured for.
    EXPECT_EQ(combo->ComboBox().height() + 2, combo->height());
    EXPECT_EQ(edit->Edit().Text(), QStringLiteral("changed"));
    EXPECT_TRUE(edit->Edit().Control()->isVisible());
}
