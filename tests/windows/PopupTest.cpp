// The pop-ups: closing on a key, a click outside, a time limit or at once (-1); the menu's
// keyboard, separators and accelerators; the note's and the balloon's layout on the screen,
// and the balloon's stem drawn at the spot it points to.

#include "windows/Popup.h"

#include "objects/VelTimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

QRect Screen()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Sets the hook for the lifetime of the object.
struct TShown {
    std::vector<QRect> places;
    std::vector<QImage> shots;
    explicit TShown(std::function<void(TPopUpPalette&)> Act)
    {
        PopUpShownHook = [this, Act](TPopUpPalette& P) {
            places.push_back(P.geometry());
            shots.push_back(P.grab().toImage());
            if (Act)
                Act(P);
        };
    }
    ~TShown() { PopUpShownHook = nullptr; }
};

// A key pressed anywhere in the application reaches the pop-up's filter.
void Key(int Code, const QString& Text = QString())
{
    QWidget elsewhere;
    QKeyEvent press(QEvent::KeyPress, Code, Qt::NoModifier, Text);
    QApplication::sendEvent(&elsewhere, &press);
}

// Queued, so it arrives once the pop-up's loop runs.
void Later(std::function<void()> Do)
{
    QMetaObject::invokeMethod(qApp, std::move(Do), Qt::QueuedConnection);
}

// The pictures that pop-ups shown once left on the screen.
std::vector<QPointer<QWidget>> LeftPictures()
{
    std::vector<QPointer<QWidget>> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::ToolTip && w->testAttribute(Qt::WA_TransparentForMouseEvents))
            found.emplace_back(w);
    return found;
}

} // namespace

TEST(PopUpMenu, KeysStepOverSeparatorsAndEnterChooses)
{
    TShown shown([](TPopUpPalette&) {
        Later([] {
            Key(Qt::Key_Down);
            Key(Qt::Key_Down);
            Key(Qt::Key_Return);
        });
    });
    int selected = -1;
    int count = 0;
    EXPECT_TRUE(ShowPopUpMenu(-1, -1, QStringLiteral("One|-|Two|Three"), selected, count, QRect(0, 0, 400, 300), -1, -1));
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(count, 4);
    // Centred on the page.
    ASSERT_EQ(shown.places.size(), 1u);
    EXPECT_NEAR(shown.places[0].center().x(), 200, 1);
    EXPECT_NEAR(shown.places[0].center().y(), 150, 1);
}

TEST(PopUpMenu, EscapeClickOutsideAndAcceleratorsAndScrolling)
{
    int selected = -1;
    int count = 0;
    {
        TShown shown([](TPopUpPalette&) { Later([] { Key(Qt::Key_Escape); }); });
        EXPECT_FALSE(ShowPopUpMenu(10, 10, QStringLiteral("A|B"), selected, count, QRect(), -1, -1));
        EXPECT_EQ(selected, 0);
    }
    {
        TShown shown([](TPopUpPalette&) {
            Later([] {
                QWidget elsewhere;
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&elsewhere, &press);
            });
        });
        EXPECT_FALSE(ShowPopUpMenu(10, 10, QStringLiteral("A|B"), selected, count, QRect(), -1, -1));
    }
    {
        TShown shown([](TPopUpPalette&) { Later([] { Key(Qt::Key_T, QStringLiteral("t")); }); });
        EXPECT_TRUE(ShowPopUpMenu(10, 10, QStringLiteral("&One|&Two|T&hree"), selected, count, QRect(), -1, -1));
        EXPECT_EQ(selected, 2);
    }
    {
        QSize rowsShown;
        QFont rowFont;
        int frame = 0;
        TShown shown([&rowsShown, &rowFont, &frame](TPopUpPalette& P) {
            auto* menu = static_cast<TPopUpMenuForm*>(&P);
            rowsShown = menu->size();
            frame = menu->MenuBox->frameWidth();
            // The rows are laid out in the list's own font (the interface font).
            rowFont = menu->MenuBox->font();
            EXPECT_EQ(menu->MenuBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            Later([] { Key(Qt::Key_Escape); });
        });
        // Far off the screen, 500 items, 3 rows: on the screen and 3 rows high.
        ShowPopUpMenu(-50000, 90000, QStringLiteral("item|").repeated(499) + QStringLiteral("last"), selected, count, QRect(), -1, 3);
        EXPECT_EQ(count, 500);
        ASSERT_EQ(shown.places.size(), 1u);
        EXPECT_TRUE(Screen().contains(shown.places[0]));
        EXPECT_EQ(rowsShown.height(), 3 * (QFontMetrics(rowFont).height() + 6) + 2 * frame);
    }
}

TEST(PopUps, TimeLimitsAndKeysCloseThemAndNegativeLimitsWaitForAKey)
{
    QElapsedTimer clock;
    clock.start();
    {
        // The limit runs on the tick clock: the note stays until that clock passes it.
        struct TClock : TTickClock {
            quint32 Now = 1000;
            quint32 TickCount() const override { return Now; }
        } tick;
        TTickClock* saved = SetTickClock(&tick);
        bool openBeforeTheLimit = false;
        TShown shown([&](TPopUpPalette&) {
            QTimer::singleShot(60, [&] { tick.Now += 1999; });
            QTimer::singleShot(150, [&] {
                openBeforeTheLimit = OpenPopUp() && OpenPopUp()->isVisible();
                tick.Now += 1;
            });
        });
        ShowStickyNote(QRect(0, 0, 300, 200), 10, 10, QStringLiteral("Note"), 2000);
        SetTickClock(saved);
        EXPECT_TRUE(openBeforeTheLimit);
        EXPECT_GE(clock.elapsed(), 140);
        EXPECT_LT(clock.elapsed(), 1900);
        EXPECT_EQ(shown.places.size(), 1u);
    }
    {
        TShown shown([](TPopUpPalette&) { Later([] { Key(Qt::Key_A, QStringLiteral("a")); }); });
        ShowStickyNote(QRect(0, 0, 300, 200), -1, -1, QStringLiteral("Centred"), 0);
        ASSERT_EQ(shown.places.size(), 1u);
        EXPECT_NEAR(shown.places[0].center().x(), 150, 1);
        EXPECT_NEAR(shown.places[0].center().y(), 100, 1);
    }
    {
        // A negative limit other than -1 is no limit: the note stays until a key.
        int stayed = 0;
        TShown shown([&stayed](TPopUpPalette&) {
            QTimer::singleShot(100, [&stayed] {
                stayed += OpenPopUp() && OpenPopUp()->isVisible();
                Key(Qt::Key_A, QStringLiteral("a"));
            });
        });
        ShowStickyNote(QRect(0, 0, 300, 200), 10, 10, QStringLiteral("Negative"), -500);
        EXPECT_EQ(stayed, 1);
        EXPECT_EQ(shown.places.size(), 1u);
        EXPECT_EQ(OpenPopUp(), nullptr);
        EXPECT_TRUE(LeftPictures().empty());
    }
}

// -1 shows a pop-up once: the call returns at once and its picture stays in its place,
// deaf to input, until what lies beneath it is painted again.
TEST(PopUps, ShownOnceTheyLeaveTheirPictureUntilThePageBeneathRepaints)
{
    QWidget page(nullptr, Qt::FramelessWindowHint);
    page.setGeometry(Screen().left(), Screen().top(), 400, 300);
    page.show();
    QElapsedTimer clock;
    clock.start();
    TShown shown(nullptr);
    ShowBalloon(Screen().left() + 200, Screen().top() + 150, QStringLiteral("Once"), -1);
    ShowStickyNote(QRect(Screen().topLeft(), QSize(400, 300)), 20, 20, QStringLiteral("Stays"), -1);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(OpenPopUp(), nullptr);
    ASSERT_EQ(shown.places.size(), 2u);
    std::vector<QPointer<QWidget>> left = LeftPictures();
    ASSERT_EQ(left.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto it = std::find_if(left.begin(), left.end(),
            [&](const QPointer<QWidget>& W) { return W->geometry() == shown.places[i]; });
        ASSERT_NE(it, left.end()) << i;
        // The pop-up's own picture, not an empty window.
        const QPoint middle(shown.places[i].width() / 2, shown.places[i].height() / 2);
        EXPECT_EQ((*it)->grab().toImage().pixel(middle), shown.shots[i].pixel(middle));
    }
    // A repaint elsewhere leaves them; one beneath the note drops the note's picture only.
    QWidget elsewhere(nullptr, Qt::FramelessWindowHint);
    elsewhere.setGeometry(Screen().left() + 600, Screen().top() + 500, 50, 50);
    elsewhere.show();
    elsewhere.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(LeftPictures().size(), 2u);
    page.repaint(QRect(shown.places[1].topLeft() - page.geometry().topLeft(), QSize(4, 4)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(LeftPictures().size(), 1u);
    EXPECT_EQ(LeftPictures()[0]->geometry(), shown.places[0]);
    page.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(LeftPictures().empty());
}

// The balloon covers its body and stem only: beside the stem the page shows through.
TEST(PopUps, BalloonStemAreaShowsWhatLiesBeneath)
{
    QRegion mask;
    QSize size;
    TShown shown([&](TPopUpPalette& P) {
        mask = P.mask();
        size = P.size();
        Later([] { Key(Qt::Key_Escape); });
    });
    ShowBalloon(300, 300, QStringLiteral("A balloon with some words"), 0);
    ASSERT_FALSE(mask.isEmpty());
    // The stem points down from the middle of the bottom edge.
    EXPECT_TRUE(mask.contains(QPoint(size.width() / 2, size.height() / 2)));
    EXPECT_TRUE(mask.contains(QPoint(size.width() / 2, size.height() - 3)));
    EXPECT_FALSE(mask.contains(QPoint(2, size.height() - 3)));
    EXPECT_FALSE(mask.contains(QPoint(size.width() - 3, size.height() - 3)));
}

TEST(PopUps, NotesAndBalloonsOfHugeTextsStayOnTheScreen)
{
    TShown shown([](TPopUpPalette&) { Later([] { Key(Qt::Key_Escape); }); });
    ShowStickyNote(QRect(0, 0, 300, 200), 5000, -5000, QStringLiteral("word ").repeated(20000), 0);
    ShowBalloon(-3000, 99999, QString(100000, u'b'), 0);
    ShowStickyNote(QRect(0, 0, 300, 200), 0, 0, QString(), 0);
    ASSERT_EQ(shown.places.size(), 3u);
    for (const QRect& r : shown.places)
        EXPECT_TRUE(Screen().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

TEST(Balloon, StemPointsAtItsSpotBelowOrAboveNearTheTop)
{
    TShown shown([](TPopUpPalette&) { Later([] { Key(Qt::Key_Escape); }); });
    const QRect work = Screen();
    const QPoint spot(work.left() + 300, work.top() + 300);
    ShowBalloon(spot.x(), spot.y(), QStringLiteral("Look here"), 0);
    // Near the top the balloon turns its stem up and sits at the top.
    ShowBalloon(work.left() + 300, work.top() + 5, QStringLiteral("Up"), 0);
    // Near the left edge the tip stays at least 10 pixels inside.
    ShowBalloon(work.left(), work.top() + 300, QStringLiteral("Edge"), 0);
    ASSERT_EQ(shown.places.size(), 3u);
    const QRect below = shown.places[0];
    EXPECT_EQ(below.bottom() + 1, spot.y());
    const QImage& shot = shown.shots[0];
    const int tipX = spot.x() - below.left();
    // The stem: drawn at its spot's column near the bottom, not beside it.
    const QColor body = shot.pixelColor(below.width() / 2, (below.height() - 16) / 2 - 6);
    EXPECT_NE(shot.pixelColor(tipX, below.height() - 8), shot.pixelColor(4, below.height() - 8));
    EXPECT_EQ(shot.pixelColor(tipX, below.height() - 8), body);
    const QRect above = shown.places[1];
    EXPECT_EQ(above.top(), work.top());
    const QImage& up = shown.shots[1];
    EXPECT_EQ(up.pixelColor(300 - (above.left() - work.left()), 8), up.pixelColor(above.width() / 2, above.height() / 2 + 6));
    EXPECT_GE(shown.places[2].left(), work.left());
}
