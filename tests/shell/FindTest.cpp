// The Find dialog in the player: hits in texts and captions on the current page, on another
// page, in a text file that a button opens, Find Next to the end, and a bad page name; the
// rich-text finder's wildcards and hidden text, lists, edit fields, objects lent to custom
// windows, and the inverted flash of a hit.

#include "shell/RT_Main.h"

#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "pictures/ImageEffects.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "windows/Find.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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

TEST(Find, RichTextFinderTakesWildcardsResumesInTheTextAndPassesOverHiddenText)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Find\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\n"
                        "OBJECTTYPE=8\nNAME=T1\nX=10\nY=10\nW=300\nH=30\nTEXT=apple pie and Apple tart\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=60\nW=300\nH=80\nFILENAME=art.rtf\n");
    builder.add(QStringLiteral("art.rtf"), "{\\rtf1 The qu{\\v secret}ick fox\\par}");
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    CloseFindDialog();
    RunScript(QStringLiteral("FindFirst \"app*tart\", \"\""));
    ASSERT_NE(FindDialog(), nullptr);
    EXPECT_EQ(Hit().Obj, QStringLiteral("T1"));
    EXPECT_EQ(Hit().Pos, 0);
    EXPECT_EQ(FindDialog()->FoundLen, 24);
    // Find Next goes on inside the text, one character after the last hit's start.
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("T1"));
    EXPECT_EQ(Hit().Pos, 14);
    EXPECT_EQ(FindDialog()->FoundLen, 10);

    // The hidden text between "qu" and "ick" is not part of what the article shows.
    RunScript(QStringLiteral("FindFirst \"quick\", \"\""));
    EXPECT_EQ(Hit().Obj, QStringLiteral("Art"));
    EXPECT_EQ(Hit().Pos, 4);
    RunScript(QStringLiteral("FindFirst \"secret\", \"\""));
    EXPECT_EQ(Hit().Obj, QString());
    EXPECT_EQ(FindDialog()->SearchPage, -1);
}

TEST(Find, ListItemsEditTextsAndCustomWindowsAreSearchedOnce)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Find\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\n"
                        "OBJECTTYPE=10\nNAME=L\nX=10\nY=10\nW=150\nH=80\nTEXT=Red\xC2\xB6Kiwi green\xC2\xB6" "Blue\n"
                        "OBJECTTYPE=9\nNAME=E\nX=10\nY=100\nW=150\nH=24\nTEXT=one kiwi, two kiwis\n"
                        "OBJECTTYPE=20\nNAME=Panel\nX=200\nY=10\nW=160\nH=60\nGROUPBEGIN\n"
                        "OBJECTTYPE=8\nNAME=Lent\nX=5\nY=5\nW=150\nH=30\nTEXT=a kiwi tree\n"
                        "GROUPEND\n");
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    CloseFindDialog();
    RunScript(QStringLiteral("CustomWindow \"Panel\", \"-1\", \"-1\", \"Panel\", \"\""));
    ASSERT_NE(FindFloatingWindow(QStringLiteral("Panel")), nullptr);

    RunScript(QStringLiteral("FindFirst \"KIWI\", \"\""));
    EXPECT_EQ(Hit().Obj, QStringLiteral("L"));
    EXPECT_EQ(Hit().Pos, 1);
    auto* list = qobject_cast<TVelloraListBox*>(f.form->FindObj(QStringLiteral("L")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ListBox().currentRow(), 1);
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("E"));
    EXPECT_EQ(Hit().Pos, 4);
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("E"));
    EXPECT_EQ(Hit().Pos, 14);
    auto* edit = qobject_cast<TVelloraEditField*>(f.form->FindObj(QStringLiteral("E")));
    ASSERT_NE(edit, nullptr);
    auto* line = qobject_cast<QLineEdit*>(edit->Edit().Control());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->selectedText(), QStringLiteral("kiwi"));
    // The group lent to the window is searched there, and only there.
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QStringLiteral("Lent"));
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(Hit().Obj, QString());
    EXPECT_EQ(FindDialog()->SearchPage, -1);
    CloseFloatingWindowsNow();
}

TEST(Find, ButtonHitIsFlashedInvertedAndItsScriptsStillLeadToTheirFiles)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Find\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=One\n"
                        "OBJECTTYPE=3\nNAME=B\nX=10\nY=10\nW=150\nH=30\nTEXT=Plum notes\n"
                        "OBJACTION=TextWindow \"Notes\", \"0\", \"0\", \"0\", \"0\", \"plums.txt\", \"\"\n");
    builder.add(QStringLiteral("plums.txt"), "Ripe plum jam");
    TWorkFormFixture f(builder);
    // The page is on the screen, so the flash is painted.
    f.form->show();
    f.form->FormPaint();
    QCoreApplication::processEvents();
    f.form->Page_Goto(1, true);
    ASSERT_TRUE(f.form->FindObj(QStringLiteral("B"))->isVisible());
    CloseFindDialog();
    // What the flash shows each time it repaints, at the middle of the button.
    QList<QRgb> shown;
    struct Watch : QObject {
        QList<QRgb>& Shown;
        explicit Watch(QList<QRgb>& S) : Shown(S) { }
        bool eventFilter(QObject* Obj, QEvent* E) override
        {
            if (E->type() == QEvent::Paint)
                if (auto* target = dynamic_cast<TEffectTarget*>(Obj)) {
                    const QRect r = static_cast<QWidget*>(Obj)->geometry();
                    Shown << (target->Frame().pixel(r.center()) & 0xFFFFFF);
                }
            return false;
        }
    } watch(shown);
    qApp->installEventFilter(&watch);
    RunScript(QStringLiteral("FindFirst \"plum\", \"\""));
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(Hit().Obj, QStringLiteral("B"));
    EXPECT_EQ(Hit().Pos, -1);
    // Eight inversions: each repaint shows the colour beneath turned over.
    ASSERT_GE(shown.size(), 8);
    for (qsizetype i = shown.size() - 8; i + 1 < shown.size(); ++i)
        EXPECT_EQ(shown[i] ^ shown[i + 1], 0xFFFFFFu) << i;
    EXPECT_EQ(shown.last(), f.form->FindObj(QStringLiteral("B"))->grab().toImage().pixel(75, 15) & 0xFFFFFF);

    // Find Next goes on with the button's click script, whose text file holds the word.
    RunScript(QStringLiteral("FindNext"));
    EXPECT_EQ(FindDialog()->SearchFile, QStringLiteral("PLUMS.TXT"));
    EXPECT_EQ(FindDialog()->FoundPos, 5);
    ASSERT_NE(FindFloatingWindow(QStringLiteral("plums.txt")), nullptr);
    CloseFloatingWindowsNow();
}

// The Find command opens the dialog over the middle of the main window, wherever that is,
// with the keyboard in its search field.
TEST(Find, TheDialogOpensCentredOnTheMainWindowWithTheKeyboard)
{
    TWorkFormFixture f(Fixture());
    CloseFindDialog();
    f.form->show();
    f.form->move(37, 81);
    f.form->activateWindow();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("Find \"CURRENT\""));
    TFindForm* d = FindDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->isVisible());
    const QPoint offset = d->frameGeometry().center() - f.form->frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 3);
    EXPECT_LE(std::abs(offset.y()), 3);
    ASSERT_TRUE(shelltest::WaitUntil([&] { return QApplication::focusWidget() == d->SearchEdit; }));
    EXPECT_EQ(QApplication::activeWindow(), d);
    // What the reader types goes into the search field.
    d->SearchEdit->clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tart"));
    EXPECT_EQ(d->SearchEdit->text(), QStringLiteral("tart"));
    CloseFindDialog();
}
