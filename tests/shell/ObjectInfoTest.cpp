// Object information and properties through the real main window: the information query,
// the fill, line, font and caption requests, showing, hiding, moving and sizing, and the
// object commands that reach them from scripts.

#include "shell/RT_Main.h"

#include "objects/VelloraObjects.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "objects/VelloraDesigner.h"
#include "tests/shell/WorkFormFixture.h"

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

// The line is given from its lower right end to its upper left one, which puts its extent to the
// test. Far sits on the second page so that a request can reach an object whose page is not open.
const QByteArray ObjectsPub = "TITLE=Objects\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                              "NEWPAGE=One\n"
                              "OBJECTTYPE=5\nNAME=Box\nX=20\nY=30\nW=100\nH=50\n"
                              "OBJECTTYPE=7\nNAME=Ln\nX1=50\nY1=80\nX2=10\nY2=20\n"
                              "OBJECTTYPE=3\nNAME=Btn\nX=200\nY=200\nW=80\nH=24\nTEXT=Press\n"
                              "NEWPAGE=Two\n"
                              "OBJECTTYPE=6\nNAME=Far\nX=5\nY=5\nW=40\nH=40\n";

struct TObjectsFixture : TWorkFormFixture {
    TObjectsFixture() : TWorkFormFixture(ObjectsPub) { form->Page_Goto(1, false); }
    TVelloraObj* obj(const char* Name) { return form->FindObj(QLatin1String(Name)); }
    QString info(const char* Name, const char* Type)
    {
        return form->GetObjInfo(QLatin1String(Name), QLatin1String(Type));
    }
    static QString lastError() { return GetVariable(QStringLiteral("LastError")); }
};

} // namespace

TEST(ObjectInfo, AnswersKeywordsInAnyCaseAndReportsUnknownOnes)
{
    TObjectsFixture f;
    ASSERT_NE(f.obj("Box"), nullptr);
    // Compared with the widget's own position and not with the 20 of the publication, because a
    // page origin may be added to it.
    EXPECT_EQ(f.info("Box", "lEfT"), QString::number(f.obj("Box")->x()));
    EXPECT_EQ(f.info("Box", "Width"), QStringLiteral("100"));
    EXPECT_EQ(f.info("Box", "Visible"), QStringLiteral("True"));
    EXPECT_EQ(f.info("Btn", "Caption"), QStringLiteral("Press"));
    // A rectangle has no caption and no media, yet both are valid keywords: the answers are an
    // empty text and 0.
    EXPECT_EQ(f.info("Box", "Caption"), QString());
    EXPECT_EQ(f.info("Box", "MediaLength"), QStringLiteral("0"));
    // A line answers the extent of its two end points.
    EXPECT_EQ(f.info("Ln", "Width"), QStringLiteral("40"));
    // The second end point lies above the first, so the points at 80 and 20 give 60 and not -60.
    EXPECT_EQ(f.info("Ln", "Height"), QStringLiteral("60"));

    // Cleared first so that the messages below can only come from the two failing queries.
    ClearLastErrorVar();
    EXPECT_EQ(f.info("Box", "Colour"), QString());
    // An unknown keyword is reported without quotes, whereas an unknown object name comes in
    // quotes.
    EXPECT_EQ(f.lastError(), QStringLiteral("Colour||This is not a valid object info type."));
    EXPECT_EQ(f.info("Nobody", "Left"), QString());
    EXPECT_EQ(f.lastError(), QStringLiteral("\"Nobody\"||This object does not exist."));
}

// The first argument of SetObjProp picks the group of properties, and the texts after the name
// take their meaning from it. In these tests 1 is the fill, 2 the line, 3 the font, 4 the caption
// and 5 the file name.
TEST(ObjectInfo, LineAndFillRequestsApplyOnlyTheValidParts)
{
    TObjectsFixture f;
    TVelloraObj* box = f.obj("Box");
    // Starts from 5 so that the 0 read below must come from the empty width.
    box->SetLineWidth(5);
    // An empty width sets width 0; a style out of range is ignored.
    f.form->SetObjProp(2, QStringLiteral("Box"), QStringLiteral("Red"), QString(), QStringLiteral("9"), {}, {});
    EXPECT_EQ(box->LineWidth(), 0);
    EXPECT_EQ(f.info("Box", "LineColor"), QStringLiteral("Red"));
    EXPECT_EQ(box->LineStyle(), vlpsSolid);
    // A dotted line is one pixel wide whatever width was asked for.
    f.form->SetObjProp(2, QStringLiteral("Box"), QString(), QStringLiteral("7"), QStringLiteral("2"), {}, {});
    EXPECT_EQ(box->LineStyle(), vlpsDot);
    EXPECT_EQ(box->LineWidth(), 1);

    box->SetFillPattern(0);
    f.form->SetObjProp(1, QStringLiteral("Box"), QStringLiteral("Blue"), QStringLiteral("49"), QStringLiteral("True"),
        {}, {});
    // Pattern 49 is out of range and leaves the 0 set above, while the colour and the transparency
    // of the same request still take effect.
    EXPECT_EQ(box->FillPattern(), 0);
    EXPECT_EQ(f.info("Box", "FillColor"), QStringLiteral("Blue"));
    EXPECT_EQ(f.info("Box", "FillTransparent"), QStringLiteral("True"));
    // The pattern can also be given by name, in any case, and is answered in its fixed spelling.
    // The empty texts beside it are no error.
    f.form->SetObjProp(1, QStringLiteral("Box"), QString(), QStringLiteral("hollow"), QString(), {}, {});
    EXPECT_EQ(f.info("Box", "FillStyle"), QStringLiteral("Hollow"));
    // Ignored parts are dropped silently: none of the requests above may leave a message.
    EXPECT_EQ(f.lastError(), QString());
}

TEST(ObjectInfo, FontSizeAloneResetsTheStyleAndCaptionsNeedACaptionedClass)
{
    TObjectsFixture f;
    f.form->SetObjProp(3, QStringLiteral("Btn"), QString(), QStringLiteral("Serif"), QStringLiteral("11"),
        QStringLiteral("Bold+Italic"), QStringLiteral("ansi_charset"));
    // The style and character set come back as keywords, the latter in capitals although it was
    // given in small letters.
    EXPECT_EQ(f.info("Btn", "FontStyle"), QStringLiteral("Bold+Italic"));
    EXPECT_EQ(f.info("Btn", "FontCharSet"), QStringLiteral("ANSI_CHARSET"));
    f.form->SetObjProp(3, QStringLiteral("Btn"), QString(), QString(), QStringLiteral("14"), QString(), QString());
    // An empty style here does not mean "leave as it is": a request with only a size turns
    // Bold+Italic back to Normal.
    EXPECT_EQ(f.info("Btn", "FontStyle"), QStringLiteral("Normal"));
    EXPECT_EQ(f.info("Btn", "FontSize"), QStringLiteral("14"));

    f.form->SetObjProp(4, QStringLiteral("Btn"), QStringLiteral("Go"), {}, {}, {}, {});
    EXPECT_EQ(f.obj("Btn")->Txt(), QStringLiteral("Go"));
    f.form->SetObjProp(4, QStringLiteral("Box"), QStringLiteral("Go"), {}, {}, {}, {});
    // The object exists but its class lacks the property, so the message stands alone, without a
    // name or bars in front.
    EXPECT_EQ(f.lastError(), QStringLiteral("Object does not have a caption."));
    f.form->SetObjProp(5, QStringLiteral("Box"), QStringLiteral("a.png"), {}, {}, {}, {});
    EXPECT_EQ(f.lastError(), QStringLiteral("Object does not have a file name."));
}

TEST(ObjectInfo, ShowHideMoveAndSize)
{
    TObjectsFixture f;
    // Another page: only the state changes.
    f.form->ShowObject(QStringLiteral("Far"), QString(), QString(), false);
    // The state is kept on the object itself, so it can be changed and read while page One is
    // open.
    EXPECT_FALSE(f.obj("Far")->VisibleState());
    // The current page, with and without an effect.
    f.form->ShowObject(QStringLiteral("Box"), QString(), QString(), false);
    EXPECT_FALSE(f.obj("Box")->VisibleState());
    f.form->ShowObject(QStringLiteral("Box"), QStringLiteral("Fade"), QString(), true);
    // The state must already be set when the call returns, also when an effect is named.
    EXPECT_TRUE(f.obj("Box")->VisibleState());
    f.form->EnableObject(QStringLiteral("Btn"), false);
    EXPECT_EQ(f.info("Btn", "Enabled"), QStringLiteral("False"));

    // Page coordinates: the page rectangle's origin is added.
    f.form->PageRect = QRect(10, 10, 400, 300);
    f.form->MoveObj(QStringLiteral("Box"), 50, 60);
    // With the origin at (10, 10), the request for (50, 60) lands at (60, 70).
    EXPECT_EQ(f.obj("Box")->pos(), QPoint(60, 70));
    f.form->SizeObj(QStringLiteral("Box"), 30, -1);
    // -1 keeps a dimension, so the height stays 50 while the width goes from 100 to 30. Sizing
    // must not shift the position either, although the page origin is not zero.
    EXPECT_EQ(f.obj("Box")->size(), QSize(30, 50));
    EXPECT_EQ(f.obj("Box")->pos(), QPoint(60, 70));

    ClearLastErrorVar();
    f.form->MoveObj(QStringLiteral("Nobody"), 1, 1);
    EXPECT_EQ(f.lastError(), QStringLiteral("\"Nobody\"||This object does not exist."));
}

// One script runs through to its end before PlayActionScript returns, so the variables can be read
// straight afterwards. Its first command fails on purpose, to show that the rest is still carried
// out.
TEST(ObjectInfo, ScriptCommandsReachTheMainWindow)
{
    TObjectsFixture f;
    PlayActionScript(QStringLiteral("HideObject \"Nobody\", \"\", \"\"\n"
                                    "GetObjectInfo \"Box\", \"Width\", \"W\"\n"
                                    "SizeObject \"Box\", \"64\", \"32\"\n"
                                    "GetObjectInfo \"Box\", \"Height\", \"H\"\n"
                                    "SetObjectCaption \"Btn\", \"Done\"\n"
                                    "MoveObjectAlongPath \"Box\", \"70,51\", \"x\", \"Wait\""),
        QStringLiteral("Test"), 0, 0);
    // The script went on after the unknown name.
    EXPECT_EQ(GetVariable(QStringLiteral("W")), QStringLiteral("100"));
    // W was asked for before SizeObject and H after it, so the order of the commands shows in the
    // answers: the old width of 100 and the new height of 32.
    EXPECT_EQ(GetVariable(QStringLiteral("H")), QStringLiteral("32"));
    EXPECT_EQ(f.obj("Btn")->Txt(), QStringLiteral("Done"));
    // The 64 x 32 box's centre went from (52, 46) to the point, and the script waited for it.
    EXPECT_EQ(f.obj("Box")->pos(), QPoint(38, 35));
}

// The hooks stand in for the real mover, so the test sees the request as it was parsed and decides
// itself how long the movement seems to last.
TEST(ObjectInfo, PathMovementParametersAndWait)
{
    TObjectsFixture f;
    TObjMoveRequest seen;
    // Counts the calls of the Running hook, which answers false, true, true, false. The first
    // false lets the movement start, the two true answers keep a wait going, and the fourth call
    // ends it.
    int runningChecks = 0;
    // The hooks are global, so they must be put back at the end. The checks in between are all
    // EXPECT, which lets the test reach that line even when one of them fails.
    const TObjMoverHooks saved = ObjMoverHooks;
    ObjMoverHooks.Start = [&seen](TVelloraObj*, const TObjMoveRequest& Request) {
        seen = Request;
        return true;
    };
    // Moving until asked three times whether it still moves.
    ObjMoverHooks.Running = [&runningChecks](const QString&) { return ++runningChecks < 4 && runningChecks > 1; };
    PlayActionScript(QStringLiteral("MoveObjectAlongPath \"Box\", \"1,1;5,5\", \"x\", \"wait+loop+Restore+LeftTop\""),
        QStringLiteral("Test"), 0, 0);
    // The speed "x" is not a number, and 15 is used in its place.
    EXPECT_EQ(seen.Speed, 15);
    // With both wait and loop in the text the mode is the loop. The keywords are accepted in any
    // case.
    EXPECT_EQ(seen.Mode, PB_Loop);
    EXPECT_TRUE(seen.RestoreObjPos);
    // LeftTop makes the path lead the object's corner instead of its centre.
    EXPECT_FALSE(seen.CenterOffset);
    EXPECT_EQ(seen.PgNum, 1);

    // Back to 0 so that the hook's first answer is false again. Otherwise the count would go on
    // from the script above and the object could seem to be moving already.
    runningChecks = 0;
    f.form->MoveObjPath(QStringLiteral("Box"), QStringLiteral("1,1"), 3, PB_Wait, false, true, QString());
    EXPECT_EQ(runningChecks, 4); // waited until the mover had ended
    // Already moving: nothing is started.
    seen = TObjMoveRequest();
    ObjMoverHooks.Running = [](const QString&) { return true; };
    f.form->MoveObjPath(QStringLiteral("Box"), QStringLiteral("1,1"), 3, PB_Normal, false, true, QString());
    // The request was emptied just before, so an empty path shows that the Start hook was not
    // called.
    EXPECT_EQ(seen.Path, QString());
    ObjMoverHooks = saved;
}

TEST(ObjectInfo, PagePropertiesChangeTheNamedPage)
{
    TObjectsFixture f;
    // Page One is open, so the requests must find page 2 by its number and not act on the current
    // page.
    TVelloraBackground* two = f.form->PageList->GetPage(2)->Surface();
    f.form->SetPageProp(1, 2, QStringLiteral("gradient"), QStringLiteral("Red"), QStringLiteral("nocolour"), {},
        QStringLiteral("Horizontal"));
    EXPECT_EQ(two->BackgroundStyle, pbGradient);
    // Red is in the lowest byte of a colour, hence 0x0000FF.
    EXPECT_EQ(two->GradientColor1, 0x0000FF);
    EXPECT_EQ(two->GradientColor2, 0x0000FF); // unreadable: unchanged
    EXPECT_EQ(two->GradientAngle, G_Horz);
    f.form->SetPageProp(4, 2, QStringLiteral("Fade"), QString(), {}, {}, {});
    EXPECT_EQ(two->Effect, QStringLiteral("Fade"));
    f.form->SetPageProp(3, 2, {}, {}, {}, {}, {});
    // With every text empty, request 3 switches the master page off for this page.
    EXPECT_FALSE(two->ShowMasterPage());
}

// Stacking is checked twice, in the page's list of components and in the painted pixels, because
// the two must agree after a command. In the publication's colours 255 is red, 16711680 blue and
// 65280 green.
TEST(ObjectInfo, ObjectToFrontAndBackReorderThePageAndKeepTheMasterPageBehind)
{
    TWorkFormFixture f("TITLE=Order\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                       "MASTERPAGE\n"
                       "OBJECTTYPE=5\nNAME=Banner\nX=0\nY=0\nW=400\nH=40\nFILLCOLOR=255\n"
                       "NEWPAGE=One\n"
                       "OBJECTTYPE=5\nNAME=Under\nX=20\nY=20\nW=100\nH=60\nFILLCOLOR=16711680\n"
                       "OBJECTTYPE=5\nNAME=Over\nX=60\nY=50\nW=100\nH=60\nFILLCOLOR=65280\n");
    f.form->Page_Goto(1, false);
    TVelloraBackground* page = f.form->PageList->GetPage(1)->Surface();
    TVelloraObj* under = f.form->FindObj(QStringLiteral("Under"));
    TVelloraObj* over = f.form->FindObj(QStringLiteral("Over"));
    ASSERT_TRUE(under && over);
    // The master page's objects lie in a child of the page itself, so "to the back" has to stop in
    // front of that child.
    ASSERT_EQ(f.form->MasterParent->parentWidget(), page);
    // Where both page objects lie, and where Under lies over the master page's banner.
    const QPoint both = (under->geometry() & over->geometry()).center();
    // The banner covers the top 40 rows and Under begins at (20, 20), so a point 5 further in is
    // on both. Over starts too far right to cover it.
    const QPoint onBanner = under->geometry().topLeft() + QPoint(5, 5);
    // Every call paints the page afresh, so a pixel shows the stacking at that moment.
    const auto pixel = [page](QPoint P) { return page->grab().toImage().pixel(P); };
    // Objects later in the publication lie in front, so Over's green is seen first.
    ASSERT_EQ(pixel(both), qRgb(0, 255, 0));
    ASSERT_EQ(pixel(onBanner), qRgb(0, 0, 255));

    PlayActionScript(QStringLiteral("ObjectToFront \"Under\""), QStringLiteral("Test"), 0, 0);
    // The list runs from back to front: Under, now last, is painted over Over.
    EXPECT_EQ(page->Components(), (QList<TVelloraObj*> { over, under }));
    EXPECT_EQ(pixel(both), qRgb(0, 0, 255));

    PlayActionScript(QStringLiteral("ObjectToBack \"Under\""), QStringLiteral("Test"), 0, 0);
    EXPECT_EQ(page->Components(), (QList<TVelloraObj*> { under, over }));
    EXPECT_EQ(pixel(both), qRgb(0, 255, 0));
    EXPECT_EQ(pixel(onBanner), qRgb(0, 0, 255)); // still in front of the master page
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());

    PlayActionScript(QStringLiteral("ObjectToFront \"Nobody\""), QStringLiteral("Test"), 0, 0);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("\"Nobody\"||This object does not exist."));
}

TEST(ObjectInfo, FocusAndHandleCommandsForPicturesAndRectangles)
{
    TWorkFormFixture f("TITLE=Commands\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                       "NEWPAGE=One\n"
                       "OBJECTTYPE=5\nNAME=Host\nX=20\nY=20\nW=100\nH=60\n"
                       "OBJECTTYPE=4\nNAME=Pic\nX=150\nY=20\nW=60\nH=60\nFILENAME=mimestream:\\\\\\missing\n");
    f.form->Page_Goto(1, false);
    // Shown as after the window's first paint.
    f.form->show();
    f.form->PageList->show();
    TVelloraObj* host = f.form->FindObj(QStringLiteral("Host"));
    ASSERT_TRUE(host);
    // The rectangle's hosted window takes the focus when the rectangle is a tab stop.
    auto* hosted = new QWidget(host);
    hosted->setFocusPolicy(Qt::StrongFocus);
    // A child added to a parent already on show stays hidden until it is shown itself.
    hosted->show();
    host->setFocusPolicy(Qt::TabFocus);
    SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
    PlayActionScript(QStringLiteral("FocusObject \"Host\"\n"
                                    "GetObjectHandle \"Host\", \"H1\"\n"
                                    "GetObjectHandle \"Host\", \"H2\"\n"
                                    "GetObjectHandle \"Pic\", \"H3\""),
        QStringLiteral("Test"), 0, 0);
    // Asks for the window's own focus widget, which holds even if the desktop has not made the
    // window active.
    EXPECT_EQ(hosted->window()->focusWidget(), hosted);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
    const QString h1 = GetVariable(QStringLiteral("H1"));
    // A text that is empty or no number also converts to 0, so this checks that a usable handle
    // was written.
    EXPECT_NE(h1.toUInt(), 0u);
    EXPECT_EQ(GetVariable(QStringLiteral("H2")), h1); // stable
    EXPECT_NE(GetVariable(QStringLiteral("H3")).toUInt(), 0u);
    EXPECT_NE(GetVariable(QStringLiteral("H3")), h1);

    // A failure inside the command (the picture's stream is missing) is not reported.
    PlayActionScript(QStringLiteral("RefreshObject \"Pic\""), QStringLiteral("Test"), 0, 0);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

TEST(ObjectInfo, FontCharSetKeyNegativeSizesAndTheLockedPathWait)
{
    TWorkFormFixture f("TITLE=Keys\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                       "NEWPAGE=One\n"
                       "OBJECTTYPE=3\nNAME=Btn\nX=20\nY=20\nW=80\nH=24\nTEXT=Go\nFONTCHARSET=238\n"
                       "OBJECTTYPE=5\nNAME=Box\nX=20\nY=80\nW=100\nH=50\n");
    f.form->Page_Goto(1, false);
    // The publication gives the character set as the number 238, and the query answers with its
    // name.
    EXPECT_EQ(f.form->GetObjInfo(QStringLiteral("Btn"), QStringLiteral("FontCharSet")), QStringLiteral("EASTEUROPE_CHARSET"));

    f.form->SizeObj(QStringLiteral("Box"), -5, -1);
    // Only -1 keeps a dimension; the other negative size becomes 0. So the width ends at 0 and the
    // height stays 50.
    EXPECT_EQ(f.form->FindObj(QStringLiteral("Box"))->size(), QSize(0, 50));

    // While Suspend is in force the script's wait for the mover locks the user's input.
    const TObjMoverHooks saved = ObjMoverHooks;
    // Notes at each check of the mover whether the page list accepts input, as that can only be
    // seen while MoveObjPath is still running.
    std::vector<bool> inputDuringWait;
    int checks = 0;
    ObjMoverHooks.Start = [](TVelloraObj*, const TObjMoveRequest&) { return true; };
    ObjMoverHooks.Running = [&](const QString&) {
        inputDuringWait.push_back(f.form->PageList->isEnabled());
        // Answers false, true, true, false, so one check comes before the start and the others
        // belong to the wait.
        return ++checks < 4 && checks > 1;
    };
    // The calls with 1 and -1 must stay paired, or Suspend would remain in force for later tests.
    AddSuspend(1);
    f.form->MoveObjPath(QStringLiteral("Box"), QStringLiteral("1,1"), 3, PB_Wait, false, true, QString());
    AddSuspend(-1);
    // Restored before the ASSERT below, which leaves the test when it fails. The hook refers to
    // local variables and must not outlive them.
    ObjMoverHooks = saved;
    ASSERT_GE(inputDuringWait.size(), 3u);
    // Entry 0 was taken before the movement began, so the lock is looked for in entry 2, which
    // falls within the wait.
    EXPECT_FALSE(inputDuringWait[2]);
    EXPECT_TRUE(f.form->PageList->isEnabled());
}
