// The publication text's object keys reaching the shapes, groups and containers.

#include "objects/VelGroups.h"
#include "objects/VelShapes.h"
#include "library/PubRecords.h"
#include "shell/RT_Main.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "tests/objects/ObjectFixtures.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <memory>

using objtest::ReadPublication;

// The page rectangle starts off the window's corner, so positions show the page offset.
const QPoint PageOrigin(5, 7);

TEST(ObjectKeys, CommonKeysReachTheSetters)
{
    const auto form = ReadPublication("NEWPAGE=P\n"
                                      "OBJECTTYPE=5\nNAME=Box\nX=10\nY=20\nW=30\nH=40\n"
                                      "LINECOLOR=255\nLINEWIDTH=3\nLINESTYLE=2\nFILLCOLOR=65280\n"
                                      "FILLPATTERN=7\nFILLMODE=Yes\nCORNERRADIUS=12\nENABLED=No\n"
                                      "LINESTYLE=9\n"     // no such style: ignored
                                      "SNAPPOSITION=10\n" // out of range: ignored
                                      "OBJECTTYPE=6\nNAME=Round\n"
                                      "OBJECTTYPE=17\nNAME=RRect\nVISIBLE=No\n",
        PageOrigin);
    const auto& objects = form->PageList->GetPage(1)->Surface()->Components();
    ASSERT_EQ(objects.size(), 3);
    auto* box = qobject_cast<TVelloraRect*>(objects[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->ObjType(), 5);
    EXPECT_EQ(box->geometry(), QRect(15, 27, 30, 40));
    EXPECT_EQ(box->LineColor(), 255u);
    EXPECT_EQ(box->LineWidth(), 3);
    EXPECT_EQ(box->LineStyle(), vlpsDot);
    EXPECT_EQ(box->FillColor(), 65280u);
    EXPECT_EQ(box->FillPattern(), 7);
    EXPECT_TRUE(box->GetIsTransparent());
    EXPECT_EQ(box->CornerRadius(), 0); // rectangles take no radius from the text
    EXPECT_FALSE(box->EnabledState());
    EXPECT_EQ(box->GetSnapPosition(), nspNone);
    EXPECT_FALSE(box->isHidden());
    EXPECT_NE(qobject_cast<TVelloraCircle*>(objects[1]), nullptr);
    EXPECT_FALSE(objects[2]->VisibleState());
    EXPECT_TRUE(objects[2]->isHidden());
}

TEST(ObjectKeys, LinePointsAndCapsAndContainerKeys)
{
    const auto form = ReadPublication("NEWPAGE=P\n"
                                      "OBJECTTYPE=7\nNAME=Arrow\nX1=10\nY1=20\nX2=110\nY2=20\nENDCAPS=512\n"
                                      "OBJECTTYPE=21\nNAME=Box\nW=200\nH=100\nHMARGIN=4\nVMARGIN=6\n"
                                      "OBJACTION=A\xB6" "B\nOBJENTERACTION=In\nOBJEXITACTION=Out\n"
                                      "CONTAINERBEGIN\n"
                                      "OBJECTTYPE=7\nNAME=Inner\nY2=5\n" // the level's own points
                                      "CONTAINEREND\n"
                                      "OBJECTTYPE=7\nNAME=Late\nX1=1\nY2=3\nX2=50\n",
        PageOrigin); // Y2 first: old X2
    const auto& objects = form->PageList->GetPage(1)->Surface()->Components();
    ASSERT_EQ(objects.size(), 3);
    auto* arrow = qobject_cast<TVelloraLine*>(objects[0]);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->StartPoint(), QPoint(15, 27));
    EXPECT_EQ(arrow->EndPoint(), QPoint(115, 27));
    EXPECT_EQ(arrow->StartCap(), lc_None);
    EXPECT_EQ(arrow->EndCap(), lc_Arrow);

    auto* box = qobject_cast<TVelloraContainer*>(objects[1]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->HorzMargin(), 4);
    EXPECT_EQ(box->VertMargin(), 6);
    EXPECT_EQ(box->SizeAction, QStringLiteral("A\r\nB"));
    EXPECT_EQ(box->EnterAction, QStringLiteral("In"));
    EXPECT_EQ(box->ExitAction, QStringLiteral("Out"));
    ASSERT_EQ(box->Components().size(), 1);
    auto* inner = qobject_cast<TVelloraLine*>(box->Components()[0]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->EndPoint(), QPoint(0, 5)); // no page offset inside a container

    auto* late = qobject_cast<TVelloraLine*>(objects[2]);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->EndPoint(), QPoint(115, 10)); // the page level's X2 from the first line
}

TEST(ObjectKeys, TabOrderSortsTheGroupAndAnchorAlignsTheObject)
{
    const auto form = ReadPublication("NEWPAGE=P\n"
                                      "OBJECTTYPE=20\nNAME=Group\nW=300\nH=200\nGROUPBEGIN\n"
                                      "OBJECTTYPE=3\nNAME=A\nTABORDER=0\n"
                                      "OBJECTTYPE=3\nNAME=B\nTABORDER=2\n"
                                      "OBJECTTYPE=3\nNAME=C\nTABORDER=65537\n" // the low 16 bits: 1
                                      "GROUPEND\n"
                                      "OBJECTTYPE=5\nNAME=Bar\nX=10\nY=20\nW=30\nH=40\nANCHOR=1\n"
                                      "OBJECTTYPE=5\nNAME=Free\nX=10\nY=20\nW=30\nH=40\nANCHOR=6\n");
    TVelloraBackground* surface = form->PageList->GetPage(1)->Surface();
    const auto& objects = surface->Components();
    ASSERT_EQ(objects.size(), 3);
    const auto& members = objects[0]->Components();
    ASSERT_EQ(members.size(), 3);
    // Shown buttons take the focus; the page's tab order is rebuilt when it is shown.
    for (TVelloraObj* member : members)
        member->setFocusPolicy(Qt::StrongFocus);
    surface->FixTabOrder();
    // The members in the order Tab reaches them from A; creation order would give A, B, C.
    QList<QWidget*> visited;
    QWidget* w = members[0];
    for (int step = 0; step < 100 && visited.size() < 3; ++step, w = w->nextInFocusChain())
        if (members.contains(static_cast<TVelloraObj*>(w)) && !visited.contains(w))
            visited << w;
    EXPECT_EQ(visited, (QList<QWidget*> { members[0], members[2], members[1] })); // A, C, B
    EXPECT_EQ(members[2]->TabOrder(), 1);

    EXPECT_EQ(objects[1]->GetSnapPosition(), nspTop);
    EXPECT_EQ(objects[1]->geometry(), QRect(0, 0, surface->width(), 40));
    EXPECT_EQ(objects[2]->GetSnapPosition(), nspNone); // custom alignment: left where it is
    EXPECT_EQ(objects[2]->geometry(), QRect(10, 20, 30, 40));
}
