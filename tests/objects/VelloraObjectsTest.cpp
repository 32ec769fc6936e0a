/*
 * Tests what page objects have in common: property limits, filling and outline, rounding, painting
 * with children, snapping, copying and stacking. Most tests set properties on an object under a
 * host widget, render it to an image and read single pixels, with the page colour standing for
 * "nothing painted here". Snap tests show the host first and then read geometry back after moves
 * and resizes. The paint flags are global, so they are set through a guard for the length of a
 * block.
 */
#include "objects/VelGroups.h"
#include "objects/VelShapes.h"
#include "objects/VelloraObjects.h"
#include "tests/objects/ObjectFixtures.h"
#include "pictures/VelDrawHelpers.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using namespace objtest;

namespace {

constexpr TColor Red = Bgr(255, 0, 0);
constexpr TColor Blue = Bgr(0, 0, 255);

// An object that takes a rounded window, as push buttons do.
class TRoundedObj : public TVelloraObj {
public:
    using TVelloraObj::TVelloraObj;
    bool SupportsRoundedWindow() const override { return true; }
};

// Restores the paint flags after a test that sets them.
struct PaintFlags {
    explicit PaintFlags(quint8 Flags) { ObjPaintFlags = Flags; }
    // The flags end at 0 whatever they were before, so two of these guards must not overlap.
    ~PaintFlags() { ObjPaintFlags = 0; }
};

} // namespace

TEST(VelloraObj, DefaultsAndCornerRadiusClamp)
{
    QWidget host;
    TVelloraObj obj(&host);
    EXPECT_EQ(obj.LineWidth(), 1);
    EXPECT_EQ(obj.LineColor(), 0u);
    EXPECT_EQ(obj.FillColor(), clBtnFace);
    EXPECT_TRUE(obj.VisibleState());
    EXPECT_TRUE(obj.EnabledState());
    obj.SetCornerRadius(1500);
    // The radius is held between 0 and 999.
    EXPECT_EQ(obj.CornerRadius(), 999);
    obj.SetCornerRadius(-5);
    EXPECT_EQ(obj.CornerRadius(), 0);
    obj.resize(30, 12);
    obj.SetCornerRadius(20);
    // What is drawn is also limited to half the shorter side: 20 is asked for, but 12 / 2 = 6 is
    // used.
    EXPECT_EQ(obj.EffectiveCornerRadius(), 6);
}

TEST(VelloraObj, TransparencyFollowsPatternAndMode)
{
    struct Case {
        quint8 Pattern;
        bool Transparent;
        bool Expected;
    };
    // Hollow (1) is transparent and solid (0) opaque whatever the mode says; only a real pattern
    // such as 7 follows the mode.
    for (const Case c : { Case { 1, false, true }, Case { 0, true, false }, Case { 7, true, true },
             Case { 7, false, false } }) {
        QWidget host;
        TVelloraObj obj(&host);
        obj.SetTransparent(c.Transparent);
        obj.SetFillPattern(c.Pattern);
        EXPECT_EQ(obj.GetIsTransparent(), c.Expected) << int(c.Pattern) << c.Transparent;
    }
    QWidget host;
    TVelloraCircle circle(&host);
    circle.SetFillPattern(0);
    EXPECT_TRUE(circle.GetIsTransparent()); // locked by its class
}

TEST(VelloraObj, PaintsFillAndOutline)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.setGeometry(0, 0, 20, 10);
    obj.SetFillColor(Red);
    const QImage image = Render(obj);
    // The outline of width 1 lies inside the bounds and covers the four corner pixels; the fill
    // starts at (1, 1).
    for (const QPoint p : { QPoint(0, 0), QPoint(19, 0), QPoint(0, 9), QPoint(19, 9) })
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));

    obj.SetLineWidth(3);
    obj.SetLineColor(Blue);
    const QImage wide = Render(obj);
    // Width 3 grows inward: columns 0 to 2 and 17 to 19 of the 20 are outline.
    EXPECT_EQ(wide.pixel(2, 5), qRgb(0, 0, 255));
    EXPECT_EQ(wide.pixel(3, 5), qRgb(255, 0, 0));
    EXPECT_EQ(wide.pixel(17, 5), qRgb(0, 0, 255));
}

TEST(VelloraObj, ClearStyleAndFillOnlyFlagDrawNoOutline)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.setGeometry(0, 0, 20, 10);
    obj.SetFillColor(Red);
    obj.SetLineWidth(5);
    obj.SetLineStyle(vlpsClear);
    // The width is still 5, but a clear outline leaves its space to the fill.
    EXPECT_EQ(Render(obj).pixel(0, 0), qRgb(255, 0, 0));

    obj.SetLineStyle(vlpsSolid);
    {
        PaintFlags flags(OPF_FillOnly);
        EXPECT_EQ(Render(obj).pixel(0, 0), qRgb(255, 0, 0));
    }
    // The flag acts on painting alone; the stored width must come through unchanged, and with the
    // guard gone the outline is back.
    EXPECT_EQ(obj.LineWidth(), 5);
    EXPECT_EQ(Render(obj).pixel(0, 0), qRgb(0, 0, 0));
}

TEST(VelloraObj, HollowShowsThePage)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.setGeometry(0, 0, 20, 10);
    obj.SetFillPattern(1);
    EXPECT_EQ(Render(obj).pixel(10, 5), PageColour);
}

TEST(VelloraObj, PatternInkTakesTheFillColourAndPaperIsWhiteOrThePage)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.setGeometry(0, 0, 24, 24);
    obj.SetLineWidth(0);
    obj.SetFillColor(Red);
    obj.SetFillPattern(5); // rows alternate ink and paper
    QImage image = Render(obj);
    EXPECT_EQ(image.pixel(3, 8), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(3, 9), qRgb(255, 255, 255));
    // Transparent mode takes away only the paper between the ink; the ink keeps the fill colour.
    obj.SetTransparent(true);
    image = Render(obj);
    EXPECT_EQ(image.pixel(3, 8), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(3, 9), PageColour);

    obj.SetFillPattern(6); // columns: ink at even x
    image = Render(obj);
    EXPECT_EQ(image.pixel(0, 3), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 3), PageColour);

    obj.SetFillPattern(49); // no such pattern: nothing is filled
    EXPECT_EQ(Render(obj).pixel(5, 5), PageColour);
}

TEST(VelloraObj, RaisedOutlineHasLightAndDarkEdgesAndBlendedCorners)
{
    QWidget host;
    TVelloraObj obj(&host);
    obj.setGeometry(0, 0, 10, 8);
    obj.SetFillColor(Red);
    obj.SetLineColor(0);
    obj.SetLineStyle(vlpsRaised);
    QImage image = Render(obj);
    // The corners where a light and a dark edge meet, lower left and upper right, get the mean of
    // the two, 127.5 rounded up to 128.
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), mid = qRgb(128, 128, 128);
    EXPECT_EQ(image.pixel(4, 0), white);
    EXPECT_EQ(image.pixel(0, 4), white);
    EXPECT_EQ(image.pixel(4, 7), black);
    EXPECT_EQ(image.pixel(9, 4), black);
    EXPECT_EQ(image.pixel(0, 7), mid);
    EXPECT_EQ(image.pixel(9, 0), mid);
    EXPECT_EQ(image.pixel(4, 4), qRgb(255, 0, 0));

    // Sunken swaps the two: dark above, light below.
    obj.SetLineStyle(vlpsSunken);
    image = Render(obj);
    EXPECT_EQ(image.pixel(4, 0), black);
    EXPECT_EQ(image.pixel(4, 7), white);
}

TEST(VelloraObj, RoundedCornersButOnlyRoundedClassesGetARoundWindow)
{
    QWidget host;
    TVelloraObj rect(&host);
    rect.setGeometry(0, 0, 60, 40);
    rect.SetFillColor(Red);
    rect.SetCornerRadius(20);
    const QImage image = Render(rect);
    EXPECT_EQ(image.pixel(1, 1), PageColour);
    EXPECT_EQ(image.pixel(30, 20), qRgb(255, 0, 0));
    // An empty mask means that none is set: the corners are rounded in the painting only, and the
    // widget stays rectangular.
    EXPECT_TRUE(rect.mask().isEmpty());

    TRoundedObj button(&host);
    button.setGeometry(0, 0, 60, 40);
    button.SetCornerRadius(20);
    EXPECT_FALSE(button.mask().isEmpty());
    EXPECT_FALSE(button.mask().contains(QPoint(1, 1)));
    EXPECT_TRUE(button.mask().contains(QPoint(30, 20)));
    // Radius 0 has to take the mask off again, or the window would stay clipped to the old shape.
    button.SetCornerRadius(0);
    EXPECT_TRUE(button.mask().isEmpty());

    // The publication's radius reaches only classes with a rounded window.
    rect.SetCornerRadius(0);
    rect.SetCornerRadiusIfRounded(12);
    EXPECT_EQ(rect.CornerRadius(), 0);
    button.SetCornerRadiusIfRounded(12);
    EXPECT_EQ(button.CornerRadius(), 12);
}

TEST(VelloraObj, PaintToExPaintsChildrenUnlessTheFlagSaysNot)
{
    QWidget host;
    TVelloraContainer box(&host);
    box.setGeometry(0, 0, 40, 40);
    box.SetLineWidth(0);
    box.SetFillColor(Red);
    TVelloraObj inner(&box);
    inner.setGeometry(10, 10, 10, 10);
    inner.SetLineWidth(0);
    inner.SetFillColor(Blue);
    TVelloraObj hidden(&box);
    hidden.setGeometry(25, 25, 10, 10);
    hidden.SetFillColor(Blue);
    hidden.SetVisibleState(false);

    QImage image = Render(box);
    EXPECT_EQ(image.pixel(15, 15), qRgb(0, 0, 255));
    // (30, 30) lies inside the hidden child, so the red seen there is the box's own fill.
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 0, 0));
    {
        PaintFlags flags(OPF_NoChildren);
        EXPECT_EQ(Render(box).pixel(15, 15), qRgb(255, 0, 0));
    }
    // Into a bigger target at an offset.
    QImage page(60, 60, QImage::Format_RGB32);
    page.fill(PageColour);
    QPainter painter(&page);
    box.PaintToEx(painter, 20, 20);
    painter.end();
    EXPECT_EQ(page.pixel(10, 10), PageColour);
    // The box's (15, 15), inside the inner object, lands at 20 + 15 = 35; (10, 10) lies before the
    // offset and keeps the page.
    EXPECT_EQ(page.pixel(35, 35), qRgb(0, 0, 255));
}

TEST(VelloraObj, CornerSnapHoldsTheObjectInItsCorner)
{
    QWidget host;
    host.resize(300, 200);
    TVelloraContainer box(&host);
    box.setGeometry(0, 0, 200, 100);
    box.SetLineWidth(0);
    TVelloraObj obj(&box);
    obj.setGeometry(5, 5, 50, 20);
    host.show();
    obj.SetSnapPosition(nspLowerRight);
    // 200 - 50 = 150 and 100 - 20 = 80. The corner is then held against both a move of the object,
    // which is undone, and a new size of the box, which carries it along to (170, 100).
    EXPECT_EQ(obj.pos(), QPoint(150, 80));
    EXPECT_EQ(obj.GetSnapPosition(), nspLowerRight);
    obj.move(3, 3);
    EXPECT_EQ(obj.pos(), QPoint(150, 80));
    box.resize(220, 120);
    EXPECT_EQ(obj.pos(), QPoint(170, 100));

    obj.SetSnapPosition(nspCenter);
    // Despite its name this position fills the parent: the 50 by 20 object grows to the whole box.
    EXPECT_EQ(obj.geometry(), QRect(0, 0, 220, 120));
    EXPECT_EQ(obj.GetSnapPosition(), nspCenter);
    obj.SetSnapPosition(nspNone);
    obj.move(7, 8); // free again
    EXPECT_EQ(obj.pos(), QPoint(7, 8));
}

TEST(VelloraObj, AlignedObjectsShareTheParentInOrder)
{
    QWidget host;
    host.resize(100, 80);
    TVelloraObj top(&host), left(&host), fill(&host);
    // Only the thickness counts for an aligned object, the height of the top one and the width of
    // the left one; the other side is stretched.
    top.resize(10, 15);
    left.resize(20, 10);
    host.show();
    top.SetSnapPosition(nspTop);
    left.SetSnapPosition(nspLeft);
    fill.SetSnapPosition(nspCenter);
    // The top object takes the full width first, the left one the height that remains, 80 - 15 =
    // 65, and the last one the rest, 100 - 20 = 80 by 65. After the resize both bars keep their
    // thickness and only the remainder grows, to 120 - 20 by 90 - 15.
    EXPECT_EQ(top.geometry(), QRect(0, 0, 100, 15));
    EXPECT_EQ(left.geometry(), QRect(0, 15, 20, 65));
    EXPECT_EQ(fill.geometry(), QRect(20, 15, 80, 65));
    host.resize(120, 90);
    EXPECT_EQ(fill.geometry(), QRect(20, 15, 100, 75));
}

TEST(VelloraObj, CaptionAndColourHelpers)
{
    // The caret becomes Qt's mnemonic mark, and a literal ampersand is doubled so that Qt shows it
    // instead of underlining the next letter.
    EXPECT_EQ(ExpandCaption(QStringLiteral("Save ^As & Close")), QStringLiteral("Save &As && Close"));
    // Red and blue change places, 12 with 56, while the green byte 34 stays.
    EXPECT_EQ(RGBValueToColor(0x123456), TColor(0x563412));
    EXPECT_EQ(FontStyleToRichStyle(TFontStyles { fsBold, fsUnderline, fsStrikeOut }), 1u | 512u | 1024u);
    QRect r;
    // The points come in the wrong order across, 30 before 10, and are sorted; both corners belong
    // to the rectangle.
    RectFromPoints(QPoint(30, 5), QPoint(10, 25), r);
    EXPECT_EQ(r, QRect(QPoint(10, 5), QPoint(30, 25)));
}

TEST(VelloraObj, AssignCopiesTheCommonProperties)
{
    QWidget host;
    TVelloraObj source(&host), copy(&host);
    source.SetTxt(QStringLiteral("Caption"));
    source.setGeometry(3, 4, 50, 60);
    source.SetLineWidth(4);
    source.SetLineStyle(vlpsDash);
    source.SetFillPattern(9);
    source.SetTransparent(true);
    source.SetEnabledState(false);
    source.FObjType = 5;
    copy.Assign(&source);
    EXPECT_EQ(copy.Txt(), QStringLiteral("Caption"));
    EXPECT_EQ(copy.geometry(), QRect(3, 4, 50, 60));
    EXPECT_EQ(copy.LineWidth(), 4);
    EXPECT_EQ(copy.LineStyle(), vlpsDash);
    // This needs the pattern as well as the mode, since a solid fill is opaque even in transparent
    // mode.
    EXPECT_TRUE(copy.GetIsTransparent());
    EXPECT_FALSE(copy.EnabledState());
    EXPECT_EQ(copy.ObjType(), 5);
    QObject other;
    copy.Assign(&other); // not a page object: nothing changes
    EXPECT_EQ(copy.LineWidth(), 4);
}

TEST(VelloraObj, ObjectToFrontAndBackReorderTheListAndTheStacking)
{
    QWidget host;
    TVelloraContainer box(&host);
    box.setGeometry(0, 0, 40, 40);
    box.SetLineWidth(0);
    box.SetFillColor(Bgr(255, 255, 255));
    TVelloraObj* layers[3];
    const TColor colours[3] = { Red, Blue, Bgr(0, 255, 0) };
    for (int i = 0; i < 3; ++i) {
        // The box owns the layers as their parent and deletes them.
        layers[i] = new TVelloraObj(&box);
        // The squares cover 5 to 24, 10 to 29 and 15 to 34 in both directions.
        layers[i]->setGeometry(5 + 5 * i, 5 + 5 * i, 20, 20);
        layers[i]->SetLineWidth(0);
        layers[i]->SetFillColor(colours[i]);
    }
    // (22, 22) lies under all three; (12, 12) under the first two.
    const auto onTop = [&box](QPoint P) {
        const QRgb painted = Render(box).pixel(P);
        EXPECT_EQ(box.grab().toImage().pixel(P), painted) << "widget stacking and list order disagree";
        return painted;
    };
    ASSERT_EQ(onTop({ 22, 22 }), qRgb(0, 255, 0));

    box.ObjectToFront(*layers[0]);
    // The end of the list is the front, as later objects are painted over earlier ones.
    EXPECT_EQ(box.Components(), (QList<TVelloraObj*> { layers[1], layers[2], layers[0] }));
    EXPECT_EQ(onTop({ 22, 22 }), qRgb(255, 0, 0));
    box.ObjectToFront(*layers[0]); // already in front
    EXPECT_EQ(box.Components(), (QList<TVelloraObj*> { layers[1], layers[2], layers[0] }));

    box.ObjectToBack(*layers[0]);
    box.ObjectToBack(*layers[2]);
    // From 1, 2, 0 the first call gives 0, 1, 2 and the second 2, 0, 1. Layer 1 is now in front,
    // so blue shows at both points it covers, and (7, 7), which only layer 0 reaches, stays red.
    EXPECT_EQ(box.Components(), (QList<TVelloraObj*> { layers[2], layers[0], layers[1] }));
    EXPECT_EQ(onTop({ 22, 22 }), qRgb(0, 0, 255));
    EXPECT_EQ(onTop({ 12, 12 }), qRgb(0, 0, 255));
    EXPECT_EQ(onTop({ 7, 7 }), qRgb(255, 0, 0));
}
