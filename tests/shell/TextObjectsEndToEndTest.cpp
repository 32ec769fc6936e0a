// Formatted text and dragging in the player: a text object dragged onto drop targets with
// the mouse, and a story flowing through linked boxes on two pages.

#include "shell/RT_Main.h"

#include "objects/VelArticles.h"
#include "objects/VelPolygon.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "objects/VelloraProgressBar.h"
#include "windows/Find.h"
#include "windows/RT_Splash.h"
#include "windows/WindowManager.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

// Milliseconds from entering the first page to its first picture on the screen.
qint64 MsToShowFirstPage(TWorkFormFixture& F)
{
    F.form->show();
    QElapsedTimer clock;
    clock.start();
    F.form->Page_Goto(1, true);
    F.form->PageList->grab();
    return clock.elapsed();
}

} // namespace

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

// A field in the part of the story that waits in a box on a page not shown: a value of the
// same length is merged into that box's stored part, another length flows the story again;
// a flow through more than one box counts its boxes in the please-wait window.
TEST(TextObjectsEndToEnd, LinkedBoxesOnPagesNotShownShowNewFieldValues)
{
    QByteArray story = "{\\rtf1 ";
    for (int i = 1; i <= 12; ++i)
        story += "Line " + QByteArray::number(i) + "\\par ";
    story += "Score [Score] points\\par The end}";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Story\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=24\nNAME=Box1\nX=10\nY=10\nW=200\nH=60\nLINEWIDTH=0\nFILENAME=story.rtf\n"
                        "NEWPAGE=Two\n"
                        "OBJECTTYPE=24\nNAME=Box2\nX=10\nY=10\nW=300\nH=280\nLINEWIDTH=0\nFILENAME=story.rtf\n");
    builder.add(QStringLiteral("story.rtf"), story);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    auto* box2 = qobject_cast<TVelloraLinkedArticle*>(f.form->FindObj(QStringLiteral("Box2")));
    ASSERT_NE(box2, nullptr);
    const auto secondBox = [&] {
        f.form->Page_Goto(2, true);
        const QString text = box2->Article() ? box2->Article()->document()->toPlainText() : QString();
        f.form->Page_Goto(1, true);
        return text;
    };
    // Another length flows the story again; then the same length is merged in place.
    for (const char* value : { "11", "22", "333" }) {
        SCOPED_TRACE(value);
        (new TActionEval(QStringLiteral("SetVar \"Score\", \"%1\"").arg(QLatin1String(value)), QString(), 0, 0, 0))
            ->Execute();
        shelltest::LetEventsIn(50);
        EXPECT_TRUE(secondBox().contains(QStringLiteral("Score %1 points").arg(QLatin1String(value))))
            << secondBox().toStdString();
    }

    int max = -1, position = -1;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (SplashScreenForm && SplashScreenForm->ProgressBar()) {
                max = SplashScreenForm->ProgressBar()->Max();
                position = SplashScreenForm->ProgressBar()->Position();
            }
        },
        Qt::QueuedConnection);
    (new TActionEval(QStringLiteral("RefreshObject \"Box2\""), QString(), 0, 0, 0))->Execute();
    EXPECT_EQ(max, 2);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(SplashScreenForm, nullptr);
    SetVariable(QStringLiteral("Score"), QString());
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

// One click of the reader is one click script, on a text that can be dragged or not; the
// same for the right button.
TEST(TextObjectsEndToEnd, OneClickOnATextRunsItsScriptOnce)
{
    TWorkFormFixture f("TITLE=Clicks\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=8\nNAME=Plain\nX=10\nY=10\nW=120\nH=40\nTEXT=plain words\n"
                       "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\nOBJRACTION=SetVar \"[Log]\", \"[Log]r\"\n"
                       "OBJECTTYPE=8\nNAME=Drag\nX=10\nY=100\nW=120\nH=40\nTEXT=drag words\nDRAGMODE=1\n"
                       "OBJACTION=SetVar \"[Log]\", \"[Log]c\"\nOBJRACTION=SetVar \"[Log]\", \"[Log]r\"\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    for (const char* name : { "Plain", "Drag" }) {
        auto* text = qobject_cast<TVelloraText*>(f.form->FindObj(QString::fromLatin1(name)));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->WPLabel(), nullptr);
        QWidget* viewport = text->WPLabel()->viewport();
        SetVariable(QStringLiteral("Log"), QString());
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
        shelltest::LetEventsIn(50);
        EXPECT_EQ(GetVariable(QStringLiteral("Log")), QStringLiteral("cr")) << name;
    }
}

// A text longer than its box opens at its first line, with the caret at the start and the
// scroll bar at the top; the reader's place is kept when the page is left and shown again.
TEST(TextObjectsEndToEnd, LongTextsOpenAtTheirStartAndKeepTheReadersPlace)
{
    QByteArray story = "{\\rtf1 ";
    for (int i = 1; i <= 80; ++i)
        story += "Line " + QByteArray::number(i) + "\\par ";
    story += "The end}";
    QByteArray caption;
    for (int i = 1; i <= 80; ++i)
        caption += "Row " + QByteArray::number(i) + "\xC2\xB6";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Long\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=200\nH=100\nFILENAME=story.rtf\n"
                        "OBJECTTYPE=8\nNAME=Note\nX=220\nY=10\nW=150\nH=100\nTEXTSCROLLBAR=Yes\nTEXT="
        + caption + "\nNEWPAGE=Two\n");
    builder.add(QStringLiteral("story.rtf"), story);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    auto* note = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Note")));
    ASSERT_NE(art, nullptr);
    ASSERT_NE(note, nullptr);
    shelltest::LetEventsIn(50);
    // The first line shown, as the reader sees it.
    const auto topLine = [](TSpecialWPRichText* View) {
        return View->cursorForPosition(QPoint(2, 2)).block().text();
    };
    for (TSpecialWPRichText* view : { art->Article(), note->WPLabel() }) {
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->textCursor().position(), 0);
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    }
    EXPECT_EQ(topLine(art->Article()), QStringLiteral("Line 1"));
    EXPECT_EQ(topLine(note->WPLabel()), QStringLiteral("Row 1"));

    // The reader scrolls the article down a page; leaving and coming back shows the same lines.
    art->Article()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int place = art->Article()->verticalScrollBar()->value();
    const QString shown = topLine(art->Article());
    ASSERT_GT(place, 0);
    f.form->Page_Goto(2, true);
    f.form->Page_Goto(1, true);
    shelltest::LetEventsIn(50);
    ASSERT_NE(art->Article(), nullptr);
    EXPECT_EQ(art->Article()->verticalScrollBar()->value(), place);
    EXPECT_EQ(topLine(art->Article()), shown);
    EXPECT_EQ(art->Article()->textCursor().position(), 0);
}

// A polygon shaped by a picture's opaque pixels shows the picture there and takes the mouse
// only there: a ring, opaque outside and clear in its middle.
TEST(TextObjectsEndToEnd, APictureShapedPolygonDrawsThePictureAndTakesOnlyItsOpaquePixels)
{
    QImage ring(60, 60, QImage::Format_ARGB32);
    ring.fill(qRgba(200, 0, 0, 255));
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            ring.setPixel(x, y, qRgba(0, 0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ring.save(&buffer, "PNG");
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Shape\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=5\nNAME=Under\nX=0\nY=0\nW=200\nH=200\nFILLCOLOR=16777215\n"
                        "OBJECTTYPE=23\nNAME=Ring\nX=10\nY=10\nW=20\nH=20\nPICTSTYLE=1\nFILENAME=ring.png\n"
                        "LINEWIDTH=0\nOBJACTION=SetVar \"[Log]\", \"[Log]c\"\n");
    builder.addImage(QStringLiteral("ring.png"), png, 60, 60, true);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    auto* poly = qobject_cast<TVelloraPolygon*>(f.form->FindObj(QStringLiteral("Ring")));
    ASSERT_NE(poly, nullptr);
    EXPECT_TRUE(poly->ImageRgnOK());
    EXPECT_EQ(poly->size(), QSize(60, 60));
    EXPECT_EQ(poly->PointsToStr(), QStringLiteral("0"));
    EXPECT_TRUE(poly->PtInRgn(QPoint(5, 5)));
    EXPECT_FALSE(poly->PtInRgn(QPoint(30, 30)));
    // The mouse reaches the polygon over the ring and what lies beneath in its middle.
    QWidget* page = poly->parentWidget();
    EXPECT_EQ(page->childAt(poly->pos() + QPoint(5, 5)), poly);
    EXPECT_NE(page->childAt(poly->pos() + QPoint(30, 30)), poly);
    // The picture is drawn over its opaque pixels, the page shows through the middle.
    const QImage shown = page->grab(QRect(poly->pos(), poly->size())).toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(30, 30)), QColor(255, 255, 255));
}

// Points far beyond any page (the limits of the numbers) make a shape that is bounded:
// it is built and shown at once, and its size is a size an object can have.
TEST(TextObjectsEndToEnd, PolygonsOfHugeCoordinatesShowAtOnce)
{
    TWorkFormFixture f("TITLE=Huge\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=23\nNAME=Wide\nX=10\nY=10\nW=50\nH=40\nPOINTS=3,0,0,2147483647,65000,3,33\n"
                       "OBJECTTYPE=23\nNAME=Far\nX=10\nY=10\nW=50\nH=40\nPOINTS=3,-3E23,,\n");
    EXPECT_LT(MsToShowFirstPage(f), 1000);
    auto* wide = qobject_cast<TVelloraPolygon*>(f.form->FindObj(QStringLiteral("Wide")));
    ASSERT_NE(wide, nullptr);
    EXPECT_LE(wide->width(), QWIDGETSIZE_MAX);
    EXPECT_EQ(wide->Points().at(1), QPoint(TVelloraPolygon::MaxCoordinate, 65000));
    EXPECT_TRUE(wide->PtInRgn(QPoint(1000, 20)));
    auto* far = qobject_cast<TVelloraPolygon*>(f.form->FindObj(QStringLiteral("Far")));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->Points().at(0), QPoint(-TVelloraPolygon::MaxCoordinate, 0));
}

// A table of thousands of rows reads in time that grows with its rows, not their square:
// an article holding 4,000 rows shows as soon as its page does.
TEST(TextObjectsEndToEnd, AnArticleWithALongTableShowsAtOnce)
{
    QByteArray table = "{\\rtf1 ";
    for (int i = 0; i < 4000; ++i)
        table += "\\trowd\\cellx1000\\cellx2000\\cellx3000\\intbl r" + QByteArray::number(i) + "\\cell a\\cell b\\cell\\row ";
    table += "}";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Table\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=300\nH=200\nFILENAME=table.rtf\n");
    builder.add(QStringLiteral("table.rtf"), table);
    TWorkFormFixture f(builder);
    EXPECT_LT(MsToShowFirstPage(f), 3000);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    ASSERT_NE(art, nullptr);
    ASSERT_NE(art->Article(), nullptr);
    const QString text = art->Article()->document()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("r3999"))) << text.right(100).toStdString();
    // Exactly the rows the text gave.
    const QList<QTextFrame*> frames = art->Article()->document()->rootFrame()->childFrames();
    ASSERT_EQ(frames.size(), 1);
    auto* grid = qobject_cast<QTextTable*>(frames.first());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rows(), 4000);
    EXPECT_EQ(grid->columns(), 3);
}

// Fields show their whole reference's value from the first show, nested ones too; copying
// gives the same text by the menu and by Ctrl+C: no field values, no hidden text, nothing
// standing for the pictures.
TEST(TextObjectsEndToEnd, FieldsShowAtOnceAndCopiesLeaveThemOut)
{
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    dot.save(&buffer, "PNG");
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Copy\nSCREENWIDTH=400\nSCREENHEIGHT=300\nL_COPY=Take\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=300\nH=100\nFILENAME=text.rtf\nALLOWCOPY=Yes\n"
                        "OBJECTTYPE=8\nNAME=Note\nX=10\nY=150\nW=200\nH=40\nTEXT=is [a[b]]\n");
    builder.add(QStringLiteral("text.rtf"),
        "{\\rtf1 Name: [who] {\\v secret }and [a[b]] {\\pict\\pngblip\\picw2\\pich2 " + png.toHex() + "} end.}");
    TWorkFormFixture f(builder);
    SetVariable(QStringLiteral("who"), QStringLiteral("Ann"));
    SetVariable(QStringLiteral("b"), QStringLiteral("1"));
    SetVariable(QStringLiteral("a1"), QStringLiteral("nest"));
    SetVariable(QStringLiteral("a2"), QStringLiteral("other"));
    f.form->show();
    f.form->Page_Goto(2, true);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    auto* note = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Note")));
    ASSERT_NE(art, nullptr);
    ASSERT_NE(note, nullptr);
    TSpecialWPRichText* view = art->Article();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(note->WPLabel(), nullptr);
    // Hidden text and the picture stand in the view as one object character each.
    const auto shown = [view] { return view->document()->toPlainText().remove(QChar::ObjectReplacementCharacter); };
    EXPECT_EQ(shown(), QStringLiteral("Name: Ann and nest  end."));
    EXPECT_EQ(note->WPLabel()->document()->toPlainText(), QStringLiteral("is nest"));
    // The inner reference changes: the whole reference is read again.
    SetVariable(QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_EQ(note->WPLabel()->document()->toPlainText(), QStringLiteral("is other"));
    EXPECT_EQ(shown(), QStringLiteral("Name: Ann and other  end."));

    view->selectAll();
    auto* menu = view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Take"));
    QGuiApplication::clipboard()->clear();
    menu->actions().first()->trigger();
    const QString byMenu = QGuiApplication::clipboard()->text();
    QGuiApplication::clipboard()->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString byKeys = QGuiApplication::clipboard()->text();
    EXPECT_EQ(byKeys, byMenu);
    EXPECT_EQ(byKeys, QStringLiteral("Name:  and   end."));
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Art"), QStringLiteral("SelectedText")), byKeys);
}

// The page keys turn pages while the reader reads in an article: the window sees them
// before the article does, also with no window active (no window manager), where the keys
// still reach the window's focus child.
TEST(TextObjectsEndToEnd, PageKeysTurnPagesFromAFocusedArticle)
{
    QByteArray story = "{\\rtf1 ";
    for (int i = 1; i <= 60; ++i)
        story += "Line " + QByteArray::number(i) + "\\par ";
    story += "}";
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Keys\nSCREENWIDTH=400\nSCREENHEIGHT=300\nALLOWPAGEUPDN=Yes\nNEWPAGE=One\n"
                        "NEWPAGE=Two\nOBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=200\nH=100\nFILENAME=story.rtf\n"
                        "ALLOWCOPY=Yes\nNEWPAGE=Three\n");
    builder.add(QStringLiteral("story.rtf"), story);
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.form.get()));
    f.form->Page_Goto(2, true);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    ASSERT_NE(art, nullptr);
    for (const bool active : { true, false })
        for (const Qt::Key key : { Qt::Key_PageDown, Qt::Key_PageUp }) {
            if (f.page() != 2)
                f.form->Page_Goto(2, true);
            ASSERT_NE(art->Article(), nullptr);
            art->Article()->setFocus();
            if (!active)
                QApplication::setActiveWindow(nullptr);
            QTest::keyClick(art->Article(), key);
            EXPECT_TRUE(shelltest::WaitUntil([&] { return f.page() == (key == Qt::Key_PageDown ? 3 : 1); }))
                << key << " active " << active;
        }
}

// Long texts show at once and are whole for the reader: a long plain text in an article and in
// a text window, one found at its end by Find right after the page is entered and read to its
// last line, a long text holding references (the first line's value at once, a change while
// the text arrives reaching its end, in an article and in a text window), and one long word
// in a text object.
TEST(TextObjectsEndToEnd, LongTextsShowAtOnceAndAreWhole)
{
    QByteArray lines;
    for (int i = 0; lines.size() < 1500000; ++i)
        lines += "Line " + QByteArray::number(i) + " of the long text.\r\n";
    const QString last = QStringLiteral("The last line holds zebraquill.");
    // What arrives in the background may take long on a loaded machine; the waits end when it is in.
    constexpr int LoadMs = 60000;
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Long\nSCREENWIDTH=640\nSCREENHEIGHT=480\nNEWPAGE=One\n"
                        "OBJECTTYPE=2\nNAME=Art\nX=10\nY=10\nW=300\nH=200\nFILENAME=long.txt\n"
                        "OBJECTTYPE=2\nNAME=Ref\nX=320\nY=10\nW=300\nH=100\nFILENAME=ref.txt\n"
                        "OBJECTTYPE=8\nNAME=Word\nX=320\nY=120\nW=300\nH=200\nTEXTSCROLLBAR=Yes\nTEXT="
        + QByteArray(300000, 'w') + "\nNEWPAGE=Two\n");
    builder.add(QStringLiteral("long.txt"), lines + last.toLatin1());
    builder.add(QStringLiteral("ref.txt"), "Score [Score]\r\n" + lines + "Score [Score]");
    TWorkFormFixture f(builder);
    SetVariable(QStringLiteral("Score"), QStringLiteral("42"));
    const auto closeFind = qScopeGuard([] { CloseFindDialog(); });
    EXPECT_LT(MsToShowFirstPage(f), 3000);
    auto* art = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Art")));
    auto* ref = qobject_cast<TVelloraArticle*>(f.form->FindObj(QStringLiteral("Ref")));
    auto* word = qobject_cast<TVelloraText*>(f.form->FindObj(QStringLiteral("Word")));
    ASSERT_TRUE(art && ref && word && art->Article() && ref->Article() && word->WPLabel());
    const auto lineAt = [](TSpecialWPRichText* View, int Y) { return View->cursorForPosition(QPoint(2, Y)).block().text(); };
    // The first line's reference shows its value from the first show; a change while the
    // text arrives reaches its end.
    TSpecialWPRichText* refView = ref->Article();
    EXPECT_EQ(lineAt(refView, 2), QStringLiteral("Score 42"));
    EXPECT_TRUE(refView->Loading());
    SetVariable(QStringLiteral("Score"), QStringLiteral("43"));
    EXPECT_EQ(lineAt(refView, 2), QStringLiteral("Score 43"));
    ASSERT_TRUE(shelltest::WaitUntil([&] { return !refView->Loading(); }, LoadMs));
    // The page is entered again below, which makes the article's view anew.
    const QString refWhole = refView->document()->toPlainText();
    EXPECT_TRUE(refWhole.endsWith(QStringLiteral("\nScore 43")));
    shelltest::LetEventsIn(50);
    TSpecialWPRichText* view = art->Article();
    EXPECT_EQ(lineAt(view, 2), QStringLiteral("Line 0 of the long text."));
    EXPECT_EQ(view->textCursor().position(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // One long word: from its start, with a scroll bar that reaches its end.
    TSpecialWPRichText* label = word->WPLabel();
    EXPECT_EQ(label->textCursor().position(), 0);
    EXPECT_EQ(label->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(label->verticalScrollBar()->isVisibleTo(label));
    EXPECT_EQ(label->verticalScrollBar()->maximum(),
        qCeil(label->document()->size().height()) - label->viewport()->height());

    // Find, at once, finds the word at the end and shows it.
    (new TActionEval(QStringLiteral("FindFirst \"ZEBRAQUILL\", \"CURRENT\""), QString(), 0, 0, 0))->Execute();
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("zebraquill"));
    EXPECT_EQ(lineAt(view, view->cursorRect().center().y()), last);
    CloseFindDialog();

    // Once all has arrived, the scroll bar covers the whole text and reaches the last line.
    ASSERT_TRUE(shelltest::WaitUntil([&] { return !view->Loading(); }, LoadMs));
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(shelltest::WaitUntil(
        [&] { return bar->maximum() == qCeil(view->document()->size().height()) - view->viewport()->height(); },
        LoadMs));
    bar->setValue(bar->maximum());
    EXPECT_EQ(lineAt(view, view->viewport()->height() - 2), last);
    // Leaving and coming back shows the same place.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    const QString shown = lineAt(view, 2);
    f.form->Page_Goto(2, true);
    f.form->Page_Goto(1, true);
    shelltest::LetEventsIn(50);
    ASSERT_NE(art->Article(), nullptr);
    EXPECT_EQ(art->Article()->verticalScrollBar()->value(), place);
    EXPECT_EQ(lineAt(art->Article(), 2), shown);

    // A text window: its first lines at once, then the whole text.
    (new TActionEval(QStringLiteral("TextWindow \"Long\", \"10\", \"10\", \"400\", \"300\", \"long.txt\", \"wordwrap\""),
         QString(), 0, 0, 0))
        ->Execute();
    TFloatingWindowForm* window = FindFloatingWindow(QStringLiteral("long.txt"));
    ASSERT_NE(window, nullptr);
    const auto closeWindow = qScopeGuard([] { CloseFloatingWindowsNow(); });
    TSpecialWPRichText* shownText = window->FObj->FindView();
    ASSERT_NE(shownText, nullptr);
    EXPECT_EQ(lineAt(shownText, 2), QStringLiteral("Line 0 of the long text."));
    ASSERT_TRUE(shelltest::WaitUntil([&] { return !shownText->Loading(); }, LoadMs));
    EXPECT_TRUE(shownText->document()->toPlainText().endsWith(last));
    EXPECT_EQ(shownText->document()->blockCount(), art->Article()->document()->blockCount());

    // A text window holding references: its fields from the first line to the last.
    (new TActionEval(QStringLiteral("TextWindow \"Ref\", \"10\", \"10\", \"400\", \"300\", \"ref.txt\", \"wordwrap\""),
         QString(), 0, 0, 0))
        ->Execute();
    TFloatingWindowForm* refWindow = FindFloatingWindow(QStringLiteral("ref.txt"));
    ASSERT_NE(refWindow, nullptr);
    TSpecialWPRichText* refText = refWindow->FObj->FindView();
    ASSERT_NE(refText, nullptr);
    EXPECT_EQ(lineAt(refText, 2), QStringLiteral("Score 43"));
    ASSERT_TRUE(shelltest::WaitUntil([&] { return !refText->Loading(); }, LoadMs));
    EXPECT_EQ(refText->document()->toPlainText(), refWhole);
    EXPECT_EQ(refText->FieldCount(), 2);
}
