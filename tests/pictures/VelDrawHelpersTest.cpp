#include "pictures/VelDrawHelpers.h"

#include "base/VelWin.h"

#include <gtest/gtest.h>

TEST(VelDrawHelpers, BlendColorsInPercentAndPerMille)
{
    EXPECT_EQ(BlendColors(clWhite, clBlack, 50), 0x808080u);
    EXPECT_EQ(BlendColors(clWhite, clBlack, 500), 0x808080u);
    // From 100 on the share is read in per mille: 100 is a tenth.
    EXPECT_EQ(BlendColors(clWhite, clBlack, 100), 0x1A1A1Au);
    EXPECT_EQ(BlendColors(0x0000FF, 0xFF0000, 25), 0xBF0040u);
}

TEST(VelDrawHelpers, ColorToGPColorIsOpaqueAndResolvesSystemColours)
{
    EXPECT_EQ(ColorToGPColor(0x0000FF), 0xFFFF0000u); // red
    const int face = ColorToRGB(int(clBtnFace));
    EXPECT_EQ(ColorToGPColor(clBtnFace), qRgb(face & 0xFF, face >> 8 & 0xFF, face >> 16 & 0xFF));
}

TEST(VelDrawHelpers, RoundedRectPathRoundsEachCorner)
{
    const QPainterPath path = RoundedRectPath(QRect(0, 0, 100, 50), 10);
    EXPECT_EQ(path.boundingRect().toRect(), QRect(0, 0, 100, 50));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_FALSE(path.contains(QPointF(99, 49)));
    EXPECT_TRUE(path.contains(QPointF(4, 4)));
    EXPECT_TRUE(path.contains(QPointF(50, 1)));
    EXPECT_TRUE(path.contains(QPointF(1, 25)));
    // The outline starts with the top edge.
    EXPECT_NEAR(path.elementAt(0).x, 10, 1e-4);
    EXPECT_NEAR(path.elementAt(0).y, 0, 1e-4);
    EXPECT_NEAR(path.elementAt(1).x, 90, 1e-4);
}

TEST(VelDrawHelpers, LargeRadiusGivesSemicircularEnds)
{
    const QPainterPath path = RoundedRectPath(QRect(0, 0, 100, 20), 50);
    EXPECT_EQ(path.boundingRect().toRect(), QRect(0, 0, 100, 20));
    EXPECT_TRUE(path.contains(QPointF(3, 3)));   // inside the left half circle
    EXPECT_FALSE(path.contains(QPointF(1, 2)));
    EXPECT_TRUE(path.contains(QPointF(50, 1)));
}

TEST(VelDrawHelpers, CollinearPointsGetNoArc)
{
    TCorners corners({ { 0, 0 }, { 50, 0 }, { 100, 0 } }, 10);
    QPainterPath path;
    corners.Execute(path);
    ASSERT_EQ(corners.Items().size(), 3u);
    EXPECT_FALSE(corners.Items()[1]->Visible);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 0));
}
