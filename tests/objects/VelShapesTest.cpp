/*
 * Places lines and filled shapes in a host widget and compares their geometry and rendered pixels
 * with worked values. A line is given by its two end points, from which its window, its local ends
 * and its arrowheads follow. The later tests use a rectangle as the host of a foreign window: a
 * recording child notes the codes it is sent and answers the tab-stop query, which in turn decides
 * the rectangle's focus policy. The last one checks the caption shown when a plug-in control has
 * no window.
 */
#include "objects/VelShapes.h"
#include "tests/objects/ObjectFixtures.h"

#include <QWidget>

#include <cmath>

#include <gtest/gtest.h>

using namespace objtest;

namespace {

constexpr TColor Red = Bgr(255, 0, 0);

double Length(QPoint A, QPoint B)
{
    return std::hypot(B.x() - A.x(), B.y() - A.y());
}

} // namespace

TEST(VelShapes, LineWindowFitsItsPointsAndWidth)
{
    struct Case {
        QPoint P1, P2;
        qint32 Width;
        QRect Window;
    };
    // The window is centred on the line across its width: 6 wide at y = 20 starts at 20 - 3 = 17.
    // A level or upright line of width 1 still gets two pixels, and the slanted one gets a pixel
    // more on every side, 100 + 2 by 50 + 2. Rows with the ends reversed show that the window does
    // not depend on direction.
    for (const Case& c : {
             Case { { 10, 20 }, { 110, 20 }, 1, QRect(10, 20, 100, 2) },
             Case { { 10, 20 }, { 110, 20 }, 6, QRect(10, 17, 100, 6) },
             Case { { 30, 10 }, { 30, 70 }, 1, QRect(30, 10, 2, 60) },
             Case { { 30, 70 }, { 30, 10 }, 4, QRect(28, 10, 4, 60) },
             Case { { 100, 50 }, { 0, 0 }, 1, QRect(-1, -1, 102, 52) },
         }) {
        QWidget host;
        TVelloraLine line(&host);
        line.SetLineWidth(c.Width);
        line.SetEnds(c.P1, c.P2);
        EXPECT_EQ(line.geometry(), c.Window) << c.P1.x() << "," << c.P1.y() << " w" << c.Width;
        // The ends are kept relative to the window: in the second row (10, 20) becomes (0, 3), as
        // the window starts at y = 17.
        EXPECT_EQ(line.LineStart(), c.P1 - c.Window.topLeft());
        EXPECT_EQ(line.LineEnd(), c.P2 - c.Window.topLeft());
    }
}

TEST(VelShapes, ArrowHeadIsEightByEightForAThinLineAndFitsTheWindow)
{
    QWidget host;
    TVelloraLine line(&host);
    line.SetEnds(QPoint(0, 0), QPoint(100, 50));
    line.SetEndCap(lc_Arrow);
    const QPolygon head = line.ComputeArrowHead(false, QPoint(100, 50), 1.0);
    ASSERT_EQ(head.size(), 3);
    EXPECT_EQ(head[0], QPoint(100, 50));
    // The middle of the base is cut to whole pixels, hence the tolerance of 1 in both lengths.
    const QPoint base((head[1].x() + head[2].x()) / 2, (head[1].y() + head[2].y()) / 2);
    EXPECT_NEAR(Length(head[0], base), 8, 1);
    EXPECT_NEAR(Length(head[1], head[2]), 8, 1);
    // The base lies toward the start.
    EXPECT_LT(base.x(), 100);
    EXPECT_LT(base.y(), 50);
    // Grown by one pixel to the right and below, so that a corner lying exactly on the far edge
    // still counts as inside.
    for (const QPoint p : head)
        EXPECT_TRUE(line.geometry().adjusted(0, 0, 1, 1).contains(p)) << p.x() << "," << p.y();
}

TEST(VelShapes, StartArrowPointsAwayFromTheEnd)
{
    QWidget host;
    TVelloraLine line(&host);
    line.SetEnds(QPoint(100, 50), QPoint(0, 0));
    line.SetStartCap(lc_Arrow);
    const QPolygon head = line.ComputeArrowHead(true, QPoint(100, 50), 1.0);
    EXPECT_EQ(head[0], QPoint(100, 50));
    EXPECT_LT(head[1].x(), 100);
    EXPECT_LT(head[2].x(), 100);
    // The sum compares the middle of the base with the tip, 2 * 50 = 100. On this slope one corner
    // comes out about level with the tip, so the corners cannot be tested singly.
    EXPECT_LT(head[1].y() + head[2].y(), 100);
    // A vertical line: the head of the upper end opens downward.
    line.SetEnds(QPoint(20, 10), QPoint(20, 90));
    const QPolygon top = line.ComputeArrowHead(true, QPoint(20, 10), 1.0);
    EXPECT_GT(top[1].y(), 10);
    EXPECT_GT(top[2].y(), 10);
}

TEST(VelShapes, SetLineRectKeepsTheDiagonalsDirection)
{
    QWidget host;
    TVelloraLine line(&host);
    line.SetEnds(QPoint(0, 40), QPoint(60, 0)); // start lower left
    line.SetLineRect(QRect(100, 100, 50, 30));
    // The start stays lower left. The lower edge is 100 + 30 = 130, not the inclusive 129 that
    // QRect::bottom() gives.
    EXPECT_EQ(line.StartPoint(), QPoint(100, 130));
    EXPECT_EQ(line.EndPoint(), QPoint(150, 100));
    line.MoveLine(5, -5);
    EXPECT_EQ(line.StartPoint(), QPoint(105, 125));
    EXPECT_EQ(line.EndPoint(), QPoint(155, 95));
}

TEST(VelShapes, LineDrawsInItsColourOnTheTransparentWindow)
{
    QWidget host;
    TVelloraLine line(&host);
    line.SetLineColor(Red);
    line.SetEnds(QPoint(0, 0), QPoint(40, 0));
    const QImage image = Render(line);
    EXPECT_EQ(image.pixel(20, 0), qRgb(255, 0, 0));
    // The window of a thin line is two pixels high; the second row must stay unpainted.
    EXPECT_EQ(image.pixel(20, 1), PageColour);
    EXPECT_TRUE(line.GetIsTransparent());
}

TEST(VelShapes, CircleFillsAnEllipseAndHollowShowsThePage)
{
    QWidget host;
    TVelloraCircle circle(&host);
    circle.setGeometry(0, 0, 40, 20);
    circle.SetFillColor(Red);
    QImage image = Render(circle);
    EXPECT_EQ(image.pixel(20, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), PageColour);
    EXPECT_EQ(image.pixel(38, 18), PageColour);
    EXPECT_LT(qGreen(image.pixel(0, 10)), 100); // the black outline at the left end

    // Hollow and without an outline, the circle has nothing left to draw, so the whole image is
    // compared. ASSERT stops at the first wrong pixel instead of reporting up to 800.
    circle.SetFillPattern(1);
    circle.SetLineWidth(0);
    image = Render(circle);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), PageColour) << x << "," << y;
}

TEST(VelShapes, RoundRectHasAFixedCornerRadius)
{
    QWidget host;
    TVelloraRoundRect shape(&host);
    shape.setGeometry(0, 0, 200, 100);
    shape.SetFillColor(Red);
    shape.SetLineWidth(0);
    shape.SetCornerRadius(40); // no effect on this shape
    const QImage image = Render(shape);
    EXPECT_EQ(image.pixel(1, 1), PageColour);
    // The centre of a radius-40 corner, (40, 40), is about 45 pixels away; that of a radius-10
    // corner, (10, 10), about 3.
    EXPECT_EQ(image.pixel(8, 8), qRgb(255, 0, 0)); // inside a radius-10 corner, outside a radius-40 one
    EXPECT_EQ(image.pixel(100, 1), qRgb(255, 0, 0));
}

TEST(VelShapes, RectangleIsTheBaseShape)
{
    QWidget host;
    TVelloraRect rect(&host);
    rect.setGeometry(0, 0, 10, 10);
    rect.SetFillColor(Red);
    rect.SetFillPattern(0);
    EXPECT_FALSE(rect.GetIsTransparent());
    EXPECT_EQ(Render(rect).pixel(5, 5), qRgb(255, 0, 0));
}

TEST(VelShapes, PrintedLineIsScaledIntoItsRectangle)
{
    QWidget host;
    TVelloraLine line(&host);
    line.SetEnds(QPoint(0, 0), QPoint(20, 0));
    QImage page(100, 40, QImage::Format_RGB32);
    page.fill(PageColour);
    QPainter painter(&page);
    painter.setPen(QPen(Qt::red, 1));
    // No line colour is set here: the red comes from the pen the caller put on the painter. The 20
    // pixels times 3.0 fill the 60 columns from 10 to 69, so column 75 stays clear.
    line.PaintHiRez(painter, QRect(10, 10, 60, 6), 3.0, 300, dtPrinter);
    painter.end();
    EXPECT_EQ(page.pixel(40, 10), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(69, 10), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(75, 10), PageColour);
}

namespace {

// A hosted window that records the codes of message 1274 it is sent; it answers the
// tab-stop query with NoTabStop.
class TRecordingWindow : public QWidget {
public:
    using QWidget::QWidget;
    QStringList Codes;
    int NoTabStop = 0;

protected:
    bool event(QEvent* Event) override
    {
        // Other events go to QWidget, so the window still shows and hides as usual. The cast below
        // relies on this test of the type.
        if (Event->type() != QEvent::Type(WM_OBJ_ATTACHED))
            return QWidget::event(Event);
        auto& message = static_cast<TRuntimeMessageEvent&>(*Event);
        const int code = message.LParam.toInt();
        Codes << QString::number(code);
        // Only the query gets an answer; for other codes the result stays as it came.
        if (code == 6)
            message.Result = NoTabStop;
        return true;
    }
};

} // namespace

TEST(VelShapes, RectangleKeepsItsHostedWindowsInformed)
{
    QWidget page;
    page.resize(300, 200);
    TVelloraRect rect(&page);
    rect.setGeometry(10, 10, 100, 80);
    page.show();
    // Owned by the rectangle as its parent until the test deletes it further down.
    auto* hosted = new TRecordingWindow(&rect);
    hosted->show();
    ASSERT_EQ(rect.ChildWindows(), QList<QWidget*>({ hosted }));
    // Shown, the new window made the rectangle a tab stop.
    EXPECT_EQ(hosted->Codes, QStringList({ "6" }));
    hosted->Codes.clear();

    SendRuntimeMessage(&rect, WM_OBJ_PAGELEAVE);
    EXPECT_FALSE(hosted->isVisible());
    SendRuntimeMessage(&rect, WM_OBJ_PAGESHOWN, 0);
    EXPECT_TRUE(hosted->isVisible());
    // Read after leaving and coming back, so the list covers both. The 6 at its end is the
    // tab-stop query asked again, and the answer 0 makes the rectangle focusable.
    EXPECT_EQ(hosted->Codes, QStringList({ "1", "2", "6" }));
    EXPECT_EQ(rect.focusPolicy(), Qt::StrongFocus);

    hosted->Codes.clear();
    hosted->NoTabStop = 1;
    SendRuntimeMessage(&rect, WM_OBJ_TABSTOPS);
    EXPECT_EQ(rect.focusPolicy(), Qt::NoFocus);
    rect.SetEnabledState(false);
    rect.SetEnabledState(true);
    rect.resize(120, 90);
    SendRuntimeMessage(&rect, WM_OBJ_ATTACHED, QVariant(), 3);
    // One code for each step, in the order of the calls: the query, disabling, enabling, the new
    // size, and the 3 handed in with the message and passed on.
    EXPECT_EQ(hosted->Codes, QStringList({ "6", "7", "8", "4", "3" }));

    // The window gone, the rectangle is no tab stop and hosts no program.
    rect.SetAppAttached(true);
    delete hosted;
    EXPECT_FALSE(rect.AppAttached());
    EXPECT_EQ(rect.focusPolicy(), Qt::NoFocus);
}

TEST(VelShapes, PlugInControlWithoutAWindowShowsItsCaption)
{
    QWidget page;
    TVelloraRect rect(&page);
    rect.setGeometry(0, 0, 160, 40);
    rect.SetFillColor(Bgr(255, 255, 255));
    rect.SetLineColor(Bgr(0, 0, 0));
    // Taken before the control is named, as a reference: comparing two renderings keeps the test
    // independent of the font.
    const QImage plain = Render(rect);
    rect.ModernControl().SetPluginId(QStringLiteral("acme"));
    rect.ModernControl().SetControlTypeId(QStringLiteral("pie"));
    rect.ModernControl().SetProperties(QStringLiteral("{\"caption\":\"Sales\"}"));
    const QImage named = Render(rect);
    // The outline stays; the caption is drawn in the middle, nothing in the 8-pixel margin.
    EXPECT_EQ(named.pixel(0, 20), plain.pixel(0, 20));
    EXPECT_NE(named, plain);
    // Starts at 1 because column 0 belongs to the outline.
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(named.pixel(x, 20), plain.pixel(x, 20)) << x;
}
