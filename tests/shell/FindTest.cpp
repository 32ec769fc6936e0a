// The Find dialog in the player: hits in texts and captions on the current page, on another
// page, in a text file that a button opens, Find Next to the end, and a bad page name.

#include "shell/RT_Main.h"

#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "windows/Find.h"
#include "windows/WindowManager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

testsupport::PublicationBuilder Fixture()
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Find\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\n"
                        "OBJECTTYPE=8\nNAME=T1\nX=10\nY=10\nW=300\nH=30\nTEXT=apple pie and Apple tart\n"
                        "OBJECTTYPE=3\nNAME=B1\nX=10\nY=60\nW=150\nH=30\nTEXT=An apple button\n"
                        "OBJECTTYPE=3\nNAME=B2\nX=10\nY=100\nW=150\nH=30\nTEXT=Notes\n"
                        "OBJACTION=TextWindow \"Notes\", \"0\", \"0\", \"0\", \"0\", \"notes.rtf\", \"\"\n"
                        "OBJECTTYPE=8\nNAME=Hidden\nX=10\nY=150\nW=100\nH=30\nTEXT=apple\nVISIBLE=No\n"
                        "NEWPAGE=Two\n"
                        "OBJECTTYPE=8\nNAME=T2\nX=10\nY=10\nW=300\nH=30\nTEXT=a cherry tree\n");
    builder.add(QStringLiteral("notes.rtf"), "{\\rtf1 Some words\\par and a banana at the end\\par}");
    return builder;
}

struct Found {
    QString Obj;
    int Pos;
};

Found Hit()
{
    TFindForm* d = FindDialog();
    return { d && d->SearchObj ? d->SearchObj->Name() : QString(), d ? d->FoundPos : -2 };
}

} // namespace

TEST(Find, FindNextWalksTheHitsOfThePageAndEndsWithTheNotFoundMessage)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    CloseFindDialog();
    // Find Next before any Find does nothing.
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(FindDialog(), nullptr);

    RunScript(QStringLiteral("FindFirst \"APPLE\", \"CURRENT\""));
    ASSERT_NE(FindDialog(), nullptr);
    EXPECT_EQ(Hit().Obj, QStringLiteral("T1"));
    EXPECT_EQ(Hit().Pos, 0);
    // The hit is selected in the text's view.
    auto* t1 = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("T1")));
    ASSERT_NE(t1->WPLabel(), nullptr);
    EXPECT_EQ(t1->WPLabel()->textCursor().selectedText(), QStringLiteral("apple"));
    EXPECT_TRUE(FindDialog()->NextBtn->isEnabled());

    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("T1"));
    EXPECT_EQ(Hit().Pos, 14);
    EXPECT_EQ(t1->WPLabel()->textCursor().selectedText(), QStringLiteral("Apple"));
    // A caption is a hit covering the whole button; the hidden text is passed over.
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("B1"));
    EXPECT_EQ(Hit().Pos, -1);
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QString());
    EXPECT_EQ(FindDialog()->SearchPage, -1);
    EXPECT_FALSE(FindDialog()->NextBtn->isEnabled());
    EXPECT_EQ(FindDialog()->SearchEdit->text(), QStringLiteral("APPLE"));
}

TEST(Find, HitOnAnotherPageShowsThatPageAndAFileHitOpensItsTextWindow)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    CloseFindDialog();
    f.log.clear();
    RunScript(QStringLiteral("FindFirst \"cherry\", \"all\""));
    EXPECT_EQ(f.page(), 2);
    EXPECT_EQ(Hit().Obj, QStringLiteral("T2"));
    EXPECT_EQ(Hit().Pos, 2);

    f.form->Page_Goto(1, true);
    // A word only in the text file that button B2 opens.
    RunScript(QStringLiteral("FindFirst \"banana\", \"\""));
    TFloatingWindowForm* w = FindFloatingWindow(QStringLiteral("notes.rtf"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindDialog()->SearchFile, QStringLiteral("NOTES.RTF"));
    EXPECT_EQ(FindDialog()->SearchWindow, w);
    auto* article = qobject_cast<TBaseArticle*>(w->FObj.data());
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->Article()->textCursor().selectedText(), QStringLiteral("banana"));
    // The window shows the next search's hits in place.
    RunScript(QStringLiteral("FindFirst \"words\", \"\""));
    EXPECT_EQ(FindFloatingWindow(QStringLiteral("notes.rtf")), w);
    EXPECT_EQ(article->Article()->textCursor().selectedText(), QStringLiteral("words"));
    RunScript(QStringLiteral("CloseWindow \"FIND\""));
    EXPECT_EQ(FindDialog(), nullptr);
}

TEST(Find, UnknownPageInTheListStopsTheSearchWithLastError)
{
    TWorkFormFixture f(Fixture());
    f.form->show();
    f.form->Page_Goto(1, true);
    ClearLastErrorVar();
    RunScript(QStringLiteral("FindFirst \"nothing here\", \"One|Nope|Two\""));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"Nope\"||This page does not exist."));
    EXPECT_EQ(FindDialog()->SearchError, 1);
    EXPECT_EQ(FindDialog()->SearchPage, -1);
    EXPECT_EQ(f.page(), 1);
}
