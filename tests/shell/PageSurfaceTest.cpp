// The page surface: wallpapers through the picture cache, rendering up to one object, hot
// keys, the page rectangle's realignment, alignment with the master page, the tab chain, and
// transparent objects showing the page.

#include "objects/VelloraDesigner.h"

#include "objects/VelButtons.h"
#include "objects/VelGroups.h"
#include "objects/VelShapes.h"
#include "pictures/Cache.h"
#include "objects/VLPageList.h"
#include "tests/support/TestSupport.h"

#include <QPainter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// Gives each test one 60x40 page inside a two-page list, a temporary folder for its pictures and
// an empty picture cache. page is declared after list, so it is destroyed before the list page it
// was built on.
struct TSurfaceFixture {
    testsupport::TempDir dir;
    TVLPageList list;
    std::unique_ptr<TVelloraBackground> page;

    TSurfaceFixture()
    {
        list.resize(60, 40);
        list.InsertPage(QString(), 0);
        list.InsertPage(QStringLiteral("One"), 1);
        page = std::make_unique<TVelloraBackground>(list.GetPage(1));
        page->resize(60, 40);
        // Cleared here and again in the destructor, because the cache is shared by the whole
        // program and pictures loaded by one test must not reach the next.
        ClearImageCache();
    }
    ~TSurfaceFixture() { ClearImageCache(); }

    // A picture in Fill with its top-left pixel in Corner, saved as PNG.
    QString picture(const QString& Name, QSize Size, QColor Fill, QColor Corner) const
    {
        QImage image(Size, QImage::Format_RGB32);
        image.fill(Fill);
        // The odd pixel marks the picture's origin, so a test can tell where a picture or a tile
        // starts and not just that it was painted.
        image.setPixelColor(0, 0, Corner);
        const QString path = dir.file(Name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Paints the wallpaper alone, without the page's objects, on a black image. A pixel that is
    // still black afterwards was not touched by PaintWallpaper. Ratio serves both axes.
    QImage render(TPaintTarget Target = TPaintTarget::Screen, double Ratio = 1) const
    {
        QImage image(page->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        page->PaintWallpaper(painter, page->PageRect(), Ratio, Ratio, Target);
        return image;
    }
};

// Every pixel outside R is black.
void ExpectBlackOutside(const QImage& Image, const QRect& R)
{
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (!R.contains(x, y)) {
                // ASSERT_EQ leaves only this helper at the first wrong pixel; the calling test
                // goes on.
                ASSERT_EQ(Image.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
            }
}

} // namespace

// By the centring rule of the next test the 30x30 picture starts at x = 10 + 10 - 15 = 5 and y = 5
// + 10 - 15 = 0, so it overhangs the 20x20 rectangle by 5 pixels on each side. The overhang still
// lies inside the 60x40 image, where missing clipping would show as green.
TEST(PageSurfaceWallpaper, CentredPictureLargerThanThePageIsClippedWithNoColourAround)
{
    TSurfaceFixture f;
    const QRect r(10, 5, 20, 20);
    f.page->SetPageRect(r);
    // Colours hold red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
    f.page->Color = 0x0000FF;
    f.page->BackgroundStyle = pbWallpaper;
    f.page->WallpaperStyle = wsCenter;
    f.page->WallpaperFile = f.picture(QStringLiteral("big.png"), QSize(30, 30), Qt::green, Qt::green);
    const QImage image = f.render();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::green)) << x << "," << y;
    ExpectBlackOutside(image, r);
}

TEST(PageSurfaceWallpaper, CentredSmallPictureIsSurroundedByTheColour)
{
    TSurfaceFixture f;
    // Odd sizes make the rounding visible: both halves are rounded down before they are
    // subtracted.
    f.page->SetPageRect(QRect(0, 0, 21, 11));
    f.page->Color = 0x0000FF;
    f.page->BackgroundStyle = pbWallpaper;
    f.page->WallpaperStyle = wsCenter;
    f.page->WallpaperFile = f.picture(QStringLiteral("small.png"), QSize(4, 4), Qt::green, Qt::blue);
    const QImage image = f.render();
    // X = 0 + 21 div 2 - 4 div 2 = 8, Y = 11 div 2 - 2 = 3
    EXPECT_EQ(image.pixelColor(8, 3), QColor(Qt::blue));
    // The 4x4 picture covers columns 8 to 11 and rows 3 to 6. This is its last pixel, and the next
    // two points lie just outside it.
    EXPECT_EQ(image.pixelColor(11, 6), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(7, 3), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(12, 7), QColor(Qt::red));
}

TEST(PageSurfaceWallpaper, TilesLeavePartialTilesInsideThePageRect)
{
    TSurfaceFixture f;
    const QRect r(3, 2, 14, 9); // 6x4 tiles: two whole and one of 2 columns; two rows and one of 1
    f.page->SetPageRect(r);
    f.page->BackgroundStyle = pbWallpaper;
    f.page->WallpaperStyle = wsTile;
    f.page->WallpaperFile = f.picture(QStringLiteral("tile.png"), QSize(6, 4), Qt::blue, Qt::red);
    const QImage image = f.render();
    // Tiles begin at columns 3, 9 and 15 and at rows 2, 6 and 10, counted from the rectangle's
    // corner and not from the widget's. Each point is the red corner of one tile.
    for (const QPoint p : { QPoint(3, 2), QPoint(9, 2), QPoint(15, 2), QPoint(3, 6), QPoint(15, 10) })
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    // The second and last column of the cut tile: the rectangle ends at column 16, row 10.
    EXPECT_EQ(image.pixelColor(16, 10), QColor(Qt::blue));
    ExpectBlackOutside(image, r);

    // The printer scales the tiles by the ratios.
    const QImage printed = f.render(TPaintTarget::Printer, 2);
    EXPECT_EQ(printed.pixelColor(4, 3), QColor(Qt::red)); // one picture pixel is 2x2
    // At ratio 2 a tile is 12x8, so the red corner covers columns 3 and 4, and blue starts at 5.
    // The next tiles start at column 15 and row 10, while the page rectangle itself is not scaled.
    EXPECT_EQ(printed.pixelColor(5, 2), QColor(Qt::blue));
    EXPECT_EQ(printed.pixelColor(15, 2), QColor(Qt::red));
    EXPECT_EQ(printed.pixelColor(15, 10), QColor(Qt::red));
    ExpectBlackOutside(printed, r);
}

TEST(PageSurfaceWallpaper, MissingOrUnreadablePictureLeavesTheColour)
{
    TSurfaceFixture f;
    const QRect r(0, 0, 10, 10);
    f.page->SetPageRect(r);
    f.page->Color = 0x0000FF;
    f.page->BackgroundStyle = pbWallpaper;
    QFile junk(f.dir.file(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    // Closing writes the buffered bytes out before the page tries to load the file.
    junk.close();
    const struct {
        QString file;
        TWallPaperStyles style;
    } cases[] = {
        { f.dir.file(QStringLiteral("none.png")), wsTile },
        { f.dir.file(QStringLiteral("none.png")), wsStretched },
        { junk.fileName(), wsStretched }, // the failure picture, stretched over the colour
    };
    for (const auto& c : cases) {
        f.page->WallpaperFile = c.file;
        f.page->WallpaperStyle = c.style;
        const QImage image = f.render();
        // For the unreadable file only this is checked: something was painted, whatever the
        // failure picture looks like.
        EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::black)) << c.file.toStdString();
        if (c.file.endsWith(u"none.png")) {
            EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red)) << c.style;
        }
    }
}

namespace {

// Creates an object on Owner, with Bounds relative to it. The order of the calls matters to the
// tests, since painting, alignment and the tab chain follow creation order.
TVelloraRect* Box(QWidget* Owner, const QString& Name, QRect Bounds, TColor Fill)
{
    auto* box = new TVelloraRect(Owner);
    box->SetName(Name);
    box->setGeometry(Bounds);
    box->SetFillColor(Fill);
    return box;
}

} // namespace

TEST(PageSurfacePaint, PaintToExStopsAfterTheLastObjectAndPaintsItWithoutBorder)
{
    TSurfaceFixture f;
    f.page->SetPageRect(f.page->rect());
    Box(f.page.get(), QStringLiteral("A"), QRect(0, 0, 10, 10), 0x0000FF);
    auto* group = new TVelloraGroup(f.page.get());
    group->setGeometry(20, 10, 30, 30);
    // On the page B starts at (20 + 5, 10 + 5) = (25, 15) and ends at (34, 24). AfterB covers (35,
    // 25) to (44, 34).
    auto* b = Box(group, QStringLiteral("B"), QRect(5, 5, 10, 10), 0x00FF00);
    b->SetLineColor(0xFF0000);
    b->SetLineWidth(3);
    Box(group, QStringLiteral("AfterB"), QRect(15, 15, 10, 10), 0x00FFFF);
    Box(f.page.get(), QStringLiteral("C"), QRect(0, 25, 10, 10), 0x00FFFF);

    QImage image(f.page->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // B is nested, so stopping after it has to end both the group's painting and the page's.
    f.page->PaintToEx(painter, 0, 0, b);
    painter.end();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));        // A
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::green));    // B, offset by its group
    EXPECT_EQ(image.pixelColor(25, 15), QColor(Qt::green));    // B's border is not drawn
    // White and not black: the page's surface was painted here, only the object was left out.
    EXPECT_EQ(image.pixelColor(40, 30), QColor(Qt::white));    // after B in the group
    EXPECT_EQ(image.pixelColor(5, 30), QColor(Qt::white));     // after B on the page
    // The flags are global, so a value left behind by PaintToEx would change later painting.
    EXPECT_EQ(ObjPaintFlags, 0);

    // Wipes the first picture, so that the border and the later objects can only come from
    // PaintTo.
    image.fill(Qt::black);
    painter.begin(&image);
    f.page->PaintTo(painter, 0, 0);
    painter.end();
    EXPECT_EQ(image.pixelColor(25, 15), QColor(Qt::blue)); // border
    EXPECT_EQ(image.pixelColor(40, 30), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(5, 30), QColor(Qt::yellow));
}

TEST(PageSurfacePaint, TransparentObjectShowsThePageBackground)
{
    // Children are composed over the surface, so nothing paints under a transparent object.
    TSurfaceFixture f;
    f.page->SetPageRect(f.page->rect());
    f.page->Color = 0x0000FF;
    auto* hollow = Box(f.page.get(), QStringLiteral("Hollow"), QRect(10, 10, 20, 20), 0x00FF00);
    // Pattern 1 leaves the inside unfilled, so the green fill colour must not appear.
    hollow->SetFillPattern(1);
    ASSERT_TRUE(hollow->GetIsTransparent());
    // grab() renders the widget together with its children, which is the composition tested here.
    const QImage image = f.page->grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::black)); // its outline
}

namespace {

// Counts the presses a control receives.
class TPressCounter : public QObject {
public:
    int Presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::MouseButtonPress)
            ++Presses;
        // False lets the event go on to the button, so counting does not change what the press
        // does.
        return false;
    }
};

} // namespace

TEST(PageSurfaceKeys, HotKeyClicksAButtonInNestedGroupsUnlessDisabledOrHidden)
{
    TSurfaceFixture f;
    auto* outer = new TVelloraGroup(f.page.get());
    auto* inner = new TVelloraGroup(outer);
    auto* button = new TVelloraPushBtn(inner);
    button->resize(20, 10);
    button->SetHotKey(0x4000 | 'K'); // Ctrl+K
    TPressCounter counter;
    button->installEventFilter(&counter);
    const QKeyCombination ctrlK(Qt::ControlModifier, Qt::Key_K);

    // The same key without Ctrl must not match.
    EXPECT_FALSE(f.page->IsHotKey(QKeyCombination(Qt::NoModifier, Qt::Key_K), nullptr));
    EXPECT_TRUE(f.page->IsHotKey(ctrlK, nullptr));
    EXPECT_EQ(counter.Presses, 1);
    outer->setEnabled(false);
    EXPECT_FALSE(f.page->IsHotKey(ctrlK, nullptr));
    // Enabled again, so that the next refusal can only come from the hidden inner group.
    outer->setEnabled(true);
    inner->hide();
    EXPECT_FALSE(f.page->IsHotKey(ctrlK, nullptr));
    // The refused calls sent no press either.
    EXPECT_EQ(counter.Presses, 1);
}

TEST(PageSurfaceKeys, EnterOnAMultiLineEditIsNotAHotKey)
{
    TSurfaceFixture f;
    auto* button = new TVelloraPushBtn(f.page.get());
    button->resize(20, 10);
    button->SetHotKey(0x0D); // Enter
    auto* field = new TVelloraRect(f.page.get());
    auto* memo = new QPlainTextEdit(field);
    // Memo and line share one parent, so only the type of the focused control can make the answers
    // differ.
    auto* line = new QWidget(field);
    const QKeyCombination enter(Qt::NoModifier, Qt::Key_Return);
    EXPECT_FALSE(f.page->IsHotKey(enter, memo));
    EXPECT_TRUE(f.page->IsHotKey(enter, line));
    EXPECT_TRUE(f.page->IsHotKey(enter, nullptr));
}

TEST(PageSurfaceLayout, SettingTheSamePageRectRealignsNothing)
{
    TSurfaceFixture f;
    f.page->SetPageRect(QRect(0, 0, 40, 30));
    auto* top = Box(f.page.get(), QStringLiteral("Top"), QRect(0, 0, 10, 8), 0);
    top->SetSnapPosition(nspTop);
    auto* corner = Box(f.page.get(), QStringLiteral("Corner"), QRect(0, 0, 10, 10), 0);
    corner->SetSnapPosition(nspLowerRight);
    // Snapping takes effect at once, without a call to AlignControls. The top object spans the
    // widget's width of 60, but the corner object follows the page rectangle: 40 - 10 = 30 and 30
    // - 10 = 20.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 60, 8));
    EXPECT_EQ(corner->pos(), QPoint(30, 20));

    // Moved off its snapped place by hand, so that any realignment would show by putting it back.
    top->setGeometry(5, 5, 10, 8);
    f.page->SetPageRect(QRect(0, 0, 40, 30));
    EXPECT_EQ(top->geometry(), QRect(5, 5, 10, 8));

    f.page->SetPageRect(QRect(0, 0, 50, 36));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 60, 8));
    // The new rectangle gives 50 - 10 = 40 and 36 - 10 = 26.
    EXPECT_EQ(corner->pos(), QPoint(40, 26));
}

TEST(PageSurfaceLayout, AlignsTheMasterPageObjectsTogetherWithItsOwn)
{
    TSurfaceFixture f;
    TVelloraBackground master(f.list.GetPage(0));
    master.IsMasterPage = true;
    f.page->SetMasterPage(&master);
    master.setParent(f.page.get());
    // Keeps the master page beneath the page's own objects, which are its siblings now.
    master.lower();
    auto* masterTop = Box(&master, QStringLiteral("MasterTop"), QRect(0, 0, 10, 10), 0);
    masterTop->SetSnapPosition(nspTop);
    auto* pageTop = Box(f.page.get(), QStringLiteral("PageTop"), QRect(0, 0, 10, 15), 0);
    pageTop->SetSnapPosition(nspTop);
    auto* fill = Box(f.page.get(), QStringLiteral("Fill"), QRect(0, 0, 10, 10), 0);
    fill->SetSnapPosition(nspCenter);
    EXPECT_EQ(master.geometry(), f.page->rect());
    EXPECT_EQ(masterTop->geometry(), QRect(0, 0, 60, 10));
    // The master's object takes rows 0 to 9 first, so the page's own starts at 10. The centre
    // object gets what is left: it starts at 10 + 15 = 25 and is 40 - 25 = 15 high.
    EXPECT_EQ(pageTop->geometry(), QRect(0, 10, 60, 15));
    EXPECT_EQ(fill->geometry(), QRect(0, 25, 60, 15));

    // Hidden on this page, the master page leaves the room to the page's own objects.
    f.page->SetShowMasterPage(false);
    f.page->AlignControls();
    EXPECT_EQ(pageTop->geometry(), QRect(0, 0, 60, 15));
    // Returns the master page to the list page it was created on. It is a local variable, so no
    // parent may be left to delete it.
    master.setParent(f.list.GetPage(0));
}

TEST(PageSurfaceKeys, FixTabOrderChainsObjectsInCreationOrder)
{
    TSurfaceFixture f;
    QList<TVelloraRect*> boxes;
    for (const char* name : { "First", "Second", "Third" }) {
        boxes << Box(f.page.get(), QString::fromLatin1(name), QRect(0, 0, 5, 5), 0);
        boxes.back()->setFocusPolicy(Qt::StrongFocus);
    }
    // Moves First behind Third in the focus chain, so the expected order holds only if FixTabOrder
    // rebuilds it.
    QWidget::setTabOrder(boxes[2], boxes[0]);
    boxes[2]->raise();
    f.page->FixTabOrder();
    EXPECT_EQ(boxes[0]->nextInFocusChain(), boxes[1]);
    EXPECT_EQ(boxes[1]->nextInFocusChain(), boxes[2]);
}
