// Formatted text and dragging in the player: a text object dragged onto drop targets with
// the mouse, and a story flowing through linked boxes on two pages.

#include "shell/RT_Main.h"

#include "objects/VelArticles.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

TEST(TextObjectsEndToEnd, DraggedTextLandsOnTheTargetItOverlapsMost)
{
    TWorkFormFixture f("TITLE=Drag\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=5\nNAME=A\nX=200\nY=20\nW=100\nH=60\n"
                       "OBJECTTYPE=5\nNAME=B\nX=200\nY=150\nW=100\nH=60\n"
                       "OBJECTTYPE=8\nNAME=Piece\nX=10\nY=10\nW=80\nH=40\nTEXT=Drag me\nDRAGMODE=2\n"
                       "DROPTARGET=A|B\n"
                       "DROPACTION=SetVar \"[SeenAccept]\", \"[DropAccept]\"\xC2\xB6"
                       "SetVar \"[SeenX]\", \"[DropX]\"\xC2\xB6SetVar \"[SeenTarget]\", \"[DropTarget]\"\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    ASSERT_EQ(f.page(), 1);
    auto* piece = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Piece")));
    TVelloraObj* a = f.form->FindObj(QStringLiteral("A"));
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(piece->WPLabel(), nullptr);
    EXPECT_EQ(piece->WPLabel()->document()->toPlainText(), QStringLiteral("Drag me"));

    const QPoint home = piece->pos();
    QWidget* viewport = piece->WPLabel()->viewport();
    const QPoint start(20, 15);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // Two pixels are no drag yet.
    QTest::mouseMove(viewport, start + QPoint(2, 2));
    EXPECT_FALSE(piece->IsDragging());
    QTest::mouseMove(viewport, start + QPoint(5, 5));
    ASSERT_TRUE(piece->IsDragging());
    // Over A: the piece would stand 200 right and 30 down of its place.
    const QPoint to = start + QPoint(200, 30);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(piece->IsDragging());

    // The image's hot spot is where the drag began, 5 pixels from the press.
    const QPoint expected = home + QPoint(195, 25);
    ASSERT_TRUE(QRect(a->pos(), a->size()).contains(QRect(expected, piece->size())));
    EXPECT_EQ(GetVariable(QStringLiteral("SeenAccept")), QStringLiteral("True"));
    EXPECT_EQ(GetVariable(QStringLiteral("SeenX")), QString::number(expected.x()));
    EXPECT_EQ(GetVariable(QStringLiteral("SeenTarget")), QStringLiteral("A"));
    // The drop variables live only while the drop script runs.
    EXPECT_EQ(GetVariable(QStringLiteral("DropAccept")), QString());
    EXPECT_EQ(piece->pos(), expected);
}

TEST(TextObjectsEndToEnd, LinkedBoxesShareOneStory)
{
    QByteArray story = "{\\rtf1 ";
    for (int i = 1; i <= 40; ++i)
        story += "Line " + QByteArray::number(i) + "\\par ";
    story += "The end}";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Story\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=24\nNAME=Box1\nX=10\nY=10\nW=200\nH=60\nLINEWIDTH=0\nFILENAME=story.rtf\n"
                        "NEWPAGE=Two\n"
                        "OBJECTTYPE=24\nNAME=Box2\nX=10\nY=10\nW=200\nH=80\nLINEWIDTH=0\nFILENAME=STORY.RTF\n");
    builder.add(QStringLiteral("story.rtf"), story);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    auto* box1 = qobject_cast<TVelloraLinkedArticle*>(f.form->FindObj(QStringLiteral("Box1")));
    auto* box2 = qobject_cast<TVelloraLinkedArticle*>(f.form->FindObj(QStringLiteral("Box2")));
    ASSERT_NE(box1, nullptr);
    ASSERT_NE(box2, nullptr);
    // Names differing in case make one chain.
    EXPECT_EQ(box1->LinkNext(), box2);
    EXPECT_EQ(box2->FindFirstLink(), box1);
    if (!box1->Article())
        f.form->Page_Goto(1, true);
    ASSERT_NE(box1->Article(), nullptr);
    const QString first = box1->Article()->document()->toPlainText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("Line 1\n"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Line 40")));
    // The second box is on a page not shown: its part waits in its caption.
    EXPECT_EQ(box2->Article(), nullptr);
    EXPECT_FALSE(box2->Txt().isEmpty());

    f.form->Page_Goto(2, true);
    ASSERT_NE(box2->Article(), nullptr);
    const QString second = box2->Article()->document()->toPlainText();
    const int lastOfFirst = first.split(u'\n').last().mid(5).toInt();
    EXPECT_TRUE(second.startsWith(QStringLiteral("Line %1\n").arg(lastOfFirst + 1))) << second.toStdString();
    // What does not fit into the last box is not shown.
    EXPECT_FALSE(second.contains(QStringLiteral("The end")));

    // A font set on any box goes to the whole chain, and the story flows again in it.
    (new TActionEval(QStringLiteral("SetObjectFont \"Box2\", \"\", \"\", \"20\", \"\", \"\""), QString(), 0, 0, 0))
        ->Execute();
    EXPECT_EQ(box1->font().pointSize(), 20);
    EXPECT_EQ(box2->font().pointSize(), 20);
    EXPECT_TRUE(box1->OverrideFont);
    EXPECT_TRUE(box2->OverrideFont);
    ASSERT_NE(box2->Article(), nullptr);
    EXPECT_NE(box2->Article()->document()->toPlainText(), second);
}

TEST(TextObjectsEndToEnd, ObjectCommandsReachArticlesTextsAndPolygons)
{
    QByteArray article = "{\\rtf1 top\\par ";
    for (int i = 0; i < 60; ++i)
        article += "filler\\par ";
    article += "{\\*\\bkmkstart Far}{\\*\\bkmkend Far}far}";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Commands\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=8\nNAME=Note\nX=10\nY=10\nW=200\nH=40\nTEXT=old\n"
                        "OBJECTTYPE=23\nNAME=Tri\nX=10\nY=100\nW=50\nH=40\nPOINTS=3,0,0,50,0,25,40\n"
                        "NEWPAGE=Two\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=200\nH=80\nFILENAME=art.rtf\n");
    builder.add(QStringLiteral("art.rtf"), article);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    const auto run = [](const QString& Script) { (new TActionEval(Script, QString(), 0, 0, 0))->Execute(); };

    run(QStringLiteral("SetObjectCaption \"Note\", \"new words\""));
    auto* note = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Note")));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->WPLabel(), nullptr);
    EXPECT_EQ(note->WPLabel()->document()->toPlainText(), QStringLiteral("new words"));
    run(QStringLiteral("GetObjectHandle \"Note\", \"[H1]\"\nGetObjectHandle \"Art\", \"[H2]\""));
    EXPECT_NE(GetVariable(QStringLiteral("H1")).toLongLong(), 0);
    EXPECT_EQ(GetVariable(QStringLiteral("H2")), QStringLiteral("0")); // its page is not shown

    // The jump shows the article's page first, then its bookmark.
    run(QStringLiteral("ArticleJumpTo \"Art\", \"Far\""));
    EXPECT_EQ(f.page(), 2);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    ASSERT_NE(art, nullptr);
    ASSERT_NE(art->Article(), nullptr);
    EXPECT_GT(art->Article()->TopOffset(), 0);
    run(QStringLiteral("RefreshObject \"Art\""));
    EXPECT_EQ(art->Article()->TopOffset(), 0);
    // An article's focus goes to its view (shown, as after the window's first paint).
    f.form->PageList->show();
    run(QStringLiteral("FocusObject \"Art\""));
    EXPECT_EQ(art->window()->focusWidget(), art->Article());
    run(QStringLiteral("GetObjectInfo \"Art\", \"FileName\", \"[F]\""));
    EXPECT_EQ(GetVariable(QStringLiteral("F")), QStringLiteral("art.rtf"));
}

// The object commands that change what an object hears (a caption with references, a file
// name with references, written with [#91] for their "[") change who is told of a variable
// change; the store asks first.
TEST(TextObjectsEndToEnd, CommandsThatChangeABindingChangeWhoHears)
{
    TWorkFormFixture f("TITLE=Bindings\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=8\nNAME=Note\nX=10\nY=10\nW=200\nH=40\nTEXT=plain\n"
                       "OBJECTTYPE=3\nNAME=Btn\nX=10\nY=60\nW=80\nH=30\nTEXT=ok\n"
                       "OBJECTTYPE=4\nNAME=Pic\nX=100\nY=60\nW=40\nH=40\nFILENAME=a.png\n"
                       "OBJECTTYPE=23\nNAME=Tri\nX=10\nY=100\nW=50\nH=40\nPOINTS=3,0,0,50,0,25,40\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    const auto run = [](const QString& Script) { (new TActionEval(Script, QString(), 0, 0, 0))->Execute(); };
    ASSERT_FALSE(f.form->VarChangesHeard());
    struct {
        const char* bind;
        const char* unbind;
    } const commands[] = {
        { "SetObjectCaption \"Note\" \"v=[#91]v]\"", "SetObjectCaption \"Note\" \"plain\"" },
        { "SetObjectCaption \"Btn\" \"[#91]v]\"", "SetObjectCaption \"Btn\" \"ok\"" },
        { "SetObjectFileName \"Pic\" \"[#91]pic]\"", "SetObjectFileName \"Pic\" \"a.png\"" },
        { "SetObjectFileName \"Tri\" \"[#91]pic]\"", "SetObjectFileName \"Tri\" \"\"" },
    };
    for (const auto& c : commands) {
        run(QLatin1String(c.bind));
        EXPECT_TRUE(f.form->VarChangesHeard()) << c.bind;
        run(QLatin1String(c.unbind));
        EXPECT_FALSE(f.form->VarChangesHeard()) << c.unbind;
    }
    // A text that hears shows the new value.
    run(QStringLiteral("SetObjectCaption \"Note\" \"v=[#91]v]\"\nSetVar \"v\" \"7\""));
    auto* note = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Note")));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->WPLabel(), nullptr);
    EXPECT_EQ(note->WPLabel()->document()->toPlainText(), QStringLiteral("v=7"));
}
