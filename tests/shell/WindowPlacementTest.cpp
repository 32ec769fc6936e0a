// The main window's style, frame, place and shape, in the process on the offscreen screen:
// start positions, the remembered position in the registry store, the frame
// flags and the close button, a window that may not move, the minimum size, full screen with
// the page centred, and the custom shape from a picture.

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "base/VelloraPalette.h"
#include "script/Vars.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

const QString PosKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kavorin\\Test\\WindowPos");

// The main window loaded with the publication text (and a shape picture when given).
struct TPlacedWindow {
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QString pub;
    std::unique_ptr<TWorkForm> form;

    explicit TPlacedWindow(const QByteArray& Text, const QByteArray& ShapePng = {})
    {
        testsupport::PublicationBuilder builder;
        builder.realPlayer().publication("TITLE=Placed\nNEWPAGE=One\n" + Text);
        if (!ShapePng.isEmpty())
            builder.addImage(QStringLiteral("shape.png"), ShapePng, 40, 30, false);
        pub = builder.writeTo(dir.file(QStringLiteral("pub")));
        load();
    }
    // A fresh main window on the publication, as at the next start.
    void load()
    {
        form.reset();
        form = std::make_unique<TWorkForm>();
        form->LoadExternalPub(pub, true, true);
    }
    void showStarted()
    {
        form->show();
        form->FormPaint();
        QCoreApplication::processEvents();
    }
};

QString StoredPosition()
{
    QString value;
    QString error;
    RegistryAccess(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kavorin\\Test\\WindowPos"), value,
        true, error);
    return value;
}

void StorePosition(QString Value)
{
    QString error;
    RegistryAccess(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kavorin\\Test\\WindowPos"), Value,
        false, error);
    ASSERT_EQ(error, QString());
}

// The offscreen screen: 800 x 800 pixels, all of them work area.
constexpr int ScreenSide = 800;

} // namespace

TEST(WindowPlacement, StartPositionsMeasureFromTheWorkArea)
{
    TPlacedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\n");
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, ScreenSide, ScreenSide));
    const struct {
        TVelloraWindowPositions pos;
        QPoint expected;
    } cases[] = {
        { WP_Centered, { 300, 350 } }, { WP_Top, { 300, 0 } }, { WP_Bottom, { 300, 700 } },
        { WP_UpperLeft, { 0, 0 } }, { WP_MiddleLeft, { 0, 350 } }, { WP_LowerLeft, { 0, 700 } },
        { WP_UpperRight, { 600, 0 } }, { WP_MiddleRight, { 600, 350 } }, { WP_LowerRight, { 600, 700 } },
        // One pixel of the window stays at the screen's top-left corner.
        { WP_OutLeft, { -199, -99 } },
    };
    for (const auto& c : cases) {
        w.form->PubWindowStartPos = c.pos;
        w.form->SetScreenSize(200, 100);
        EXPECT_EQ(w.form->pos(), c.expected) << int(c.pos);
        EXPECT_EQ(w.form->size(), QSize(200, 100));
        EXPECT_EQ(w.form->PageList->geometry(), QRect(0, 0, 200, 100));
    }
    // A page larger than the work area is cut to it.
    w.form->SetScreenSize(1000, 900);
    EXPECT_EQ(w.form->size(), QSize(ScreenSide, ScreenSide));
    EXPECT_EQ(w.form->PageRect, QRect(0, 0, 1000, 900));
}

TEST(WindowPlacement, RememberedPositionRoundTripAndClamping)
{
    TPlacedWindow w("SCREENWIDTH=300\nSCREENHEIGHT=200\nWINDOWREGKEY=" + PosKey.toUtf8() + "\n");
    w.form->move(120, 80);
    w.form->GetSetWindowPos(false);
    EXPECT_EQ(StoredPosition(), QStringLiteral("120,80,300,200,0"));

    const struct {
        const char* stored;
        QPoint pos;
        QSize size;
        bool maximised;
    } cases[] = {
        { "40,50,320,240,0", { 40, 50 }, { 320, 240 }, false },
        { "5000,80,300,200,0", { 500, 80 }, { 300, 200 }, false }, // 800 - 300
        { "10,7000,300,250,0", { 10, 550 }, { 300, 250 }, false }, // 800 - 250
        { "100,100", { 100, 100 }, { 300, 200 }, false },          // the size is kept
        { "a b;c,d,1", { 100, 100 }, { 300, 200 }, true },         // position and size kept
    };
    for (const auto& c : cases) {
        w.form->setWindowState(Qt::WindowNoState);
        w.form->setGeometry(100, 100, 300, 200);
        StorePosition(QString::fromLatin1(c.stored));
        w.form->GetSetWindowPos(true);
        EXPECT_EQ(w.form->pos(), c.pos) << c.stored;
        EXPECT_EQ(w.form->size(), c.size) << c.stored;
        EXPECT_EQ(w.form->windowState().testFlag(Qt::WindowMaximized), c.maximised) << c.stored;
    }
    // Without a sizing frame only the position comes back.
    w.form->setWindowState(Qt::WindowNoState);
    w.form->PubWindowProperties = TVelloraWindowProperties { WP_Title, WP_Moveable };
    StorePosition(QStringLiteral("30,40,500,400,0"));
    w.form->GetSetWindowPos(true);
    EXPECT_EQ(w.form->pos(), QPoint(30, 40));
    EXPECT_EQ(w.form->size(), QSize(300, 200));
}

TEST(WindowPlacement, PositionIsSavedAtCloseAndRestoredAtTheNextStart)
{
    const QByteArray text = "SCREENWIDTH=300\nSCREENHEIGHT=200\nWINDOWREGKEY=" + PosKey.toUtf8() + "\n";
    TPlacedWindow w(text);
    w.showStarted();
    w.form->move(60, 70);
    QCoreApplication::processEvents();
    const QRect frame = w.form->frameGeometry();
    w.form->close();
    EXPECT_EQ(StoredPosition(),
        QStringLiteral("%1,%2,%3,%4,0").arg(frame.left()).arg(frame.top()).arg(frame.width()).arg(frame.height()));
    w.load();
    w.form->SetScreenSize(300, 200);
    EXPECT_EQ(w.form->pos(), frame.topLeft());
}

TEST(WindowPlacement, FrameFlagsAndTheCloseButton)
{
    const struct {
        int props;
        bool frameless, title, close, minimise, maximise;
    } cases[] = {
        { 0, true, false, false, false, false },
        { 31, false, true, true, true, false },
        { 1 + 8 + 32 + 128, false, true, false, false, true }, // no close button
        { 2, false, false, false, false, false },              // a sizing frame without caption
    };
    for (const auto& c : cases) {
        TPlacedWindow w("WINDOWPROPS=" + QByteArray::number(c.props) + "\n");
        const Qt::WindowFlags flags = w.form->windowFlags();
        EXPECT_EQ(flags.testFlag(Qt::FramelessWindowHint), c.frameless) << c.props;
        EXPECT_EQ(flags.testFlag(Qt::WindowTitleHint), c.title) << c.props;
        EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close) << c.props;
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimise) << c.props;
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximise) << c.props;
    }

    // Without a close item a script's close still closes.
    TPlacedWindow noClose("WINDOWPROPS=" + QByteArray::number(1 + 4 + 8 + 128) + "\n");
    noClose.showStarted();
    noClose.form->close();
    EXPECT_FALSE(noClose.form->isVisible());
}

TEST(WindowPlacement, WindowThatMayNotMoveSnapsBackButStillMaximises)
{
    TPlacedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\nWINDOWPROPS=" + QByteArray::number(1 + 8 + 32) + "\n");
    w.showStarted();
    const QPoint shown = w.form->InitialWindowPos;
    w.form->move(shown + QPoint(40, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.form->pos(), shown);
    w.form->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.form->isMaximized());
}

TEST(WindowPlacement, MinimumSizeAndOrder)
{
    TPlacedWindow w("MINPUBWIDTH=300\nMINPUBHEIGHT=200\nWINDOWORDER=1\n");
    EXPECT_EQ(w.form->minimumSize(), QSize(300, 200));
    EXPECT_TRUE(w.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    TPlacedWindow bottom("WINDOWORDER=2\n");
    EXPECT_EQ(bottom.form->minimumSize(), QSize(0, 0));
    EXPECT_TRUE(bottom.form->windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
}

// Without a sizing frame the user cannot size the window, with a title or without; a
// maximise box leaves it maximisable; the publication's own changes still size it.
TEST(WindowPlacement, WithoutASizingFrameOnlyThePublicationSizesTheWindow)
{
    const QSize any(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const struct {
        int props;
        QSize minimum, maximum;
    } cases[] = {
        { 1 + 4 + 8, QSize(200, 100), QSize(200, 100) }, // title, moveable, window menu
        { 4, QSize(200, 100), QSize(200, 100) },         // no frame at all
        { 1 + 2 + 4 + 8, QSize(0, 0), any },             // sizeable
        { 1 + 4 + 8 + 32, QSize(0, 0), any },            // a maximise box
    };
    for (const auto& c : cases) {
        TPlacedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\nWINDOWPROPS=" + QByteArray::number(c.props) + "\n");
        w.showStarted();
        EXPECT_EQ(w.form->minimumSize(), c.minimum) << c.props;
        EXPECT_EQ(w.form->maximumSize(), c.maximum) << c.props;
    }
    TPlacedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\nWINDOWPROPS=13\n");
    w.showStarted();
    SetVariable(QStringLiteral("ClientWidth"), QStringLiteral("250"));
    EXPECT_EQ(w.form->size(), QSize(250, 100));
    EXPECT_EQ(w.form->maximumSize(), QSize(250, 100));
    w.form->SetScreenSize(300, 150);
    EXPECT_EQ(w.form->size(), QSize(300, 150));
    EXPECT_EQ(w.form->minimumSize(), QSize(300, 150));
}

// A task bar that hides itself keeps two pixels of its edge free of the window.
TEST(WindowPlacement, AnAutoHiddenTaskBarKeepsTwoPixels)
{
    const auto saved = TWorkForm::IsTaskbarAutoHide;
    const struct {
        int edge;
        QRect expected;
    } cases[] = {
        { 0, QRect(2, 0, ScreenSide - 2, ScreenSide) }, { 1, QRect(0, 2, ScreenSide, ScreenSide - 2) },
        { 2, QRect(0, 0, ScreenSide - 2, ScreenSide) }, { 3, QRect(0, 0, ScreenSide, ScreenSide - 2) },
    };
    for (const auto& c : cases) {
        TWorkForm::IsTaskbarAutoHide = [&c](int& Edge) {
            Edge = c.edge;
            return true;
        };
        TPlacedWindow w("WINDOWSTYLE=3\nSCREENWIDTH=200\nSCREENHEIGHT=100\n");
        EXPECT_EQ(w.form->geometry(), c.expected) << c.edge;
    }
    TWorkForm::IsTaskbarAutoHide = saved;
    TPlacedWindow shown("WINDOWSTYLE=3\nSCREENWIDTH=200\nSCREENHEIGHT=100\n");
    EXPECT_EQ(shown.form->geometry(), QRect(0, 0, ScreenSide, ScreenSide)) << "no report, the whole work area";
}

TEST(WindowPlacement, FullScreenCentresThePageOrFillsTheWindow)
{
    TPlacedWindow w("WINDOWSTYLE=1\nSCREENWIDTH=200\nSCREENHEIGHT=100\nBKNDCOLOR=255\n");
    EXPECT_EQ(w.form->geometry(), QRect(0, 0, ScreenSide, ScreenSide));
    EXPECT_TRUE(w.form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.form->PageList->geometry(), QRect(300, 350, 200, 100));
    EXPECT_EQ(w.form->palette().color(QPalette::Window), QColor(255, 0, 0));
    TPlacedWindow autoSize("WINDOWSTYLE=3\nSCREENWIDTH=200\nSCREENHEIGHT=100\nSCREENAUTOSIZE=Yes\n");
    EXPECT_EQ(autoSize.form->PageRect, QRect(0, 0, ScreenSide, ScreenSide));
    EXPECT_EQ(autoSize.form->PageList->geometry(), QRect(0, 0, ScreenSide, ScreenSide));
}

TEST(WindowPlacement, PubWidthAndPubHeightSizeThePages)
{
    TPlacedWindow w("SCREENWIDTH=300\nSCREENHEIGHT=200\n");
    SetVariable(QStringLiteral("PubWidth"), QStringLiteral("250"));
    EXPECT_EQ(w.form->size(), QSize(250, 200));
    EXPECT_EQ(w.form->PageList->size(), QSize(250, 200));
    EXPECT_EQ(w.form->PageRect, QRect(0, 0, 250, 200));
    ASSERT_NE(w.form->PageList->GetPage(0)->Surface(), nullptr);
    EXPECT_EQ(w.form->PageList->GetPage(0)->Surface()->PageRect(), QRect(0, 0, 250, 200));
    EXPECT_EQ(GetVariable(QStringLiteral("PubWidth")), QStringLiteral("250"));

    // Full screen: the window keeps the screen, the pages are centred in it at their new size.
    TPlacedWindow full("WINDOWSTYLE=1\nSCREENWIDTH=200\nSCREENHEIGHT=100\n");
    SetVariable(QStringLiteral("PubHeight"), QStringLiteral("300"));
    EXPECT_EQ(full.form->geometry(), QRect(0, 0, ScreenSide, ScreenSide));
    EXPECT_EQ(full.form->PageList->geometry(), QRect(300, 250, 200, 300));
}

TEST(WindowPlacement, CustomShapeComesFromThePicture)
{
    // Left half red, right half white; white is the transparent colour.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    TPlacedWindow w("WINDOWSTYLE=2\nSHAPEFILE=shape.png\nSHAPETRANSCOLOR=16777215\n", png);
    EXPECT_TRUE(w.form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.form->size(), QSize(40, 30));
    // The shape within the rectangle up to one pixel before the right and bottom edges.
    EXPECT_EQ(w.form->mask(), QRegion(0, 0, 20, 29));
    EXPECT_TRUE(w.form->CustomShapeRgn.isEmpty());

    TPlacedWindow missing("WINDOWSTYLE=2\nSHAPEFILE=nothere.png\nSCREENWIDTH=200\nSCREENHEIGHT=100\n");
    EXPECT_TRUE(missing.form->mask().isEmpty());
    EXPECT_EQ(missing.form->size(), QSize(200, 100));
}

namespace {

QScrollBar* Bar(const TPlacedWindow& W, const char* Name)
{
    return W.form->findChild<QScrollBar*>(QString::fromLatin1(Name));
}

} // namespace

// A page larger than the work area or the screen is reached with the window's scroll bars, in
// the standard and the full-screen styles; a page that fits, or fills the window, has none.
TEST(WindowPlacement, PagesLargerThanTheWindowScroll)
{
    const struct {
        const char* text;
        bool bars;
    } cases[] = {
        { "SCREENWIDTH=2000\nSCREENHEIGHT=1500\n", true },
        { "WINDOWSTYLE=1\nSCREENWIDTH=2000\nSCREENHEIGHT=1500\n", true },
        { "WINDOWSTYLE=3\nSCREENWIDTH=2000\nSCREENHEIGHT=1500\n", true },
        { "SCREENWIDTH=2000\nSCREENHEIGHT=1500\nSCREENAUTOSIZE=Yes\n", false },
        { "WINDOWSTYLE=1\nSCREENWIDTH=200\nSCREENHEIGHT=100\n", false },
        { "WINDOWSTYLE=2\nSCREENWIDTH=2000\nSCREENHEIGHT=1500\n", false },
    };
    for (const auto& c : cases) {
        TPlacedWindow w(c.text);
        w.showStarted();
        QScrollBar* horz = Bar(w, "HorzScrollBar");
        QScrollBar* vert = Bar(w, "VertScrollBar");
        ASSERT_TRUE(horz && vert) << c.text;
        EXPECT_EQ(horz->isVisible(), c.bars) << c.text;
        EXPECT_EQ(vert->isVisible(), c.bars) << c.text;
        if (!c.bars)
            continue;
        EXPECT_LE(w.form->width(), ScreenSide) << c.text;
        // The far corner of the page comes to the corner of the area the bars leave.
        horz->setValue(horz->maximum());
        vert->setValue(vert->maximum());
        EXPECT_EQ(w.form->PageList->geometry().bottomRight(), QPoint(vert->x() - 1, horz->y() - 1)) << c.text;
        horz->setValue(0);
        vert->setValue(0);
        EXPECT_EQ(w.form->PageList->pos(), QPoint(0, 0)) << c.text;
    }
}

// A control that takes the focus out of view is scrolled into view, and the mouse cursor moves
// with it so that it stays over the same point of the control.
TEST(WindowPlacement, FocusScrollsTheControlIntoView)
{
    TPlacedWindow w("SCREENWIDTH=2000\nSCREENHEIGHT=1500\n");
    w.showStarted();
    w.form->activateWindow();
    TVelloraBackground* surface = w.form->PageList->GetPage(1)->Surface();
    auto* edit = new QLineEdit(surface);
    edit->setGeometry(1900, 1400, 60, 20);
    edit->show();
    QCoreApplication::processEvents();
    const QPoint cursor(100, 100);
    QCursor::setPos(cursor);
    const QPoint before = edit->mapToGlobal(QPoint(0, 0));
    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    const QScrollBar* horz = Bar(w, "HorzScrollBar");
    const QScrollBar* vert = Bar(w, "VertScrollBar");
    const QRect inForm(edit->mapTo(w.form.get(), QPoint(0, 0)), edit->size());
    EXPECT_EQ(inForm.right(), vert->x() - 1);  // scrolled just far enough
    EXPECT_EQ(inForm.bottom(), horz->y() - 1);
    EXPECT_EQ(QCursor::pos(), cursor + (edit->mapToGlobal(QPoint(0, 0)) - before));
}

// A display change reads the screen's colour depth again.
TEST(WindowPlacement, ADisplayChangeReadsTheColourDepthAgain)
{
    TPlacedWindow w("SCREENWIDTH=200\nSCREENHEIGHT=100\n");
    QScreen* screen = QGuiApplication::primaryScreen();
    const TScreenDepthReader saved = SetScreenDepthReader([] { return 8; });
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(ScreenColors, 256);
    SetScreenDepthReader(saved);
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(ScreenColors, 16777216) << "the offscreen screen's true colour";
}
