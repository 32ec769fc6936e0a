/*
 * Shows small windows over the page: a text menu, a note, a picture and a balloon. The Show
 * functions measure the content, size and place a form on the stack and run it through
 * TPopUpPalette's Display, which waits in a local event loop until a result is set, or returns at
 * once for a pop-up shown once. The windows take no focus, so Display watches the application's
 * input through an event filter; clicks, keys, moves, the time limit and loss of activation all
 * end in SetModalResult. A tracking pointer per kind keeps a second one of that kind from opening
 * meanwhile.
 */
#include "windows/Popup.h"

#include "base/Global.h"
#include "objects/VelTimer.h"
#include "pictures/Cache.h"
#include "pictures/ImageEffects.h"
#include "pictures/VL_ImageLib.h"
#include "windows/WindowHost.h"
#include "windows/UserDialog.h"
#include "pictures/VelDrawHelpers.h"
#include "platform/TextCompare.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

// Called by Display as soon as the pop-up is shown. If it sets a result, Display returns that
// result without waiting.
std::function<void(TPopUpPalette& Popup)> PopUpShownHook;

namespace {

// How often the time limit is looked at; a pop-up may outlast its limit by about this much.
constexpr int TimeLimitPollMs = 10;

// These point at pop-ups living on a caller's stack. QPointer turns null when the pop-up is
// destroyed, so nothing has to reset them on return or after an exception.
QPointer<TPopUpPalette> CurrentPopUp;
QPointer<TPopUpMenuForm> CurrentMenu;

QColor ToQColor(TColor Color)
{
    const QRgb rgb = ColorToGPColor(Color);
    // fromRgb ignores the alpha part, so the colour is opaque.
    return QColor::fromRgb(rgb);
}

QColor Blend(const QColor& A, const QColor& B, int Percent)
{
    // Percent is the share of A. For channels 255 and 100 at 75 percent: (255 * 75 + 100 * 25) /
    // 100 = 216.
    const auto mix = [Percent](int X, int Y) { return (X * Percent + Y * (100 - Percent)) / 100; };
    return QColor(mix(A.red(), B.red()), mix(A.green(), B.green()), mix(A.blue(), B.blue()));
}

// A bevelled frame around a filled note.
void DrawNoteFrame(QPainter& P, const QRect& R, const QColor& Frame, const QColor& Fill)
{
    // Three rings from the outside in: the frame colour, the bevel one pixel further in, and the
    // fill from the second pixel on.
    P.fillRect(R.adjusted(2, 2, -2, -2), Fill);
    const QRect inner = R.adjusted(1, 1, -1, -1);
    const QColor light = Blend(Qt::white, Fill, 75);
    const QColor dark = Blend(Frame, Fill, 50);
    P.setPen(light);
    P.drawLine(inner.bottomLeft(), inner.topLeft());
    P.drawLine(inner.topLeft(), inner.topRight());
    // Drawn after the light lines, so the two corners they share come out dark.
    P.setPen(dark);
    P.drawLine(inner.bottomLeft(), inner.bottomRight());
    P.drawLine(inner.bottomRight(), inner.topRight());
    P.setPen(Frame);
    P.setBrush(Qt::NoBrush);
    // A one pixel pen draws a rectangle one pixel wider and higher than given, hence the -1.
    P.drawRect(R.adjusted(0, 0, -1, -1));
}

// What a pop-up shown once leaves on the screen: its picture, in its place, above the page
// and deaf to input, until the part of the page beneath it is painted again.
class TLeftPicture : public QWidget {
public:
    // A window of its own without a parent, because it has to outlive the pop-up. The picture is
    // grabbed here, while the pop-up still exists.
    explicit TLeftPicture(TPopUpPalette& Popup)
        : QWidget(nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput)
        , FPicture(Popup.grab())
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Nobody keeps a pointer to this window: close() is what frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(Popup.geometry());
        if (!Popup.mask().isEmpty())
            setMask(Popup.mask());
        // Filtering the application shows the paint events of its other windows, which tell when
        // the page beneath is drawn again.
        qApp->installEventFilter(this);
    }
    ~TLeftPicture() override { qApp->removeEventFilter(this); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, FPicture); }

    // Watches paint events without holding them back: it returns false on each path, so the
    // painting goes on as usual. The first one that touches this window's place on the screen
    // closes it.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Deletion after close() is deferred, so more paint events may arrive in between; FClosing
        // keeps them from closing it again.
        if (Event->type() != QEvent::Paint || FClosing)
            return false;
        auto* widget = qobject_cast<QWidget*>(Watched);
        // Its own painting must not remove it, nor that of another tooltip window such as a pop-up
        // or a second left picture.
        if (!widget || widget->window() == this || widget->window()->windowType() == Qt::ToolTip)
            return false;
        const QRect painted = static_cast<QPaintEvent*>(Event)->rect();
        // The painted area is in the widget's coordinates and geometry() in those of the screen,
        // so the area is mapped before the two are compared.
        if (QRect(widget->mapToGlobal(painted.topLeft()), painted.size()).intersects(geometry())) {
            FClosing = true;
            close();
        }
        return false;
    }

private:
    QPixmap FPicture;
    bool FClosing = false;
};

void LeaveOnScreen(TPopUpPalette& Popup)
{
    // Not a leak: the window deletes itself when it closes.
    auto* picture = new TLeftPicture(Popup);
    picture->show();
    // Painted right away, as the script goes on and the event loop may not run for a while.
    picture->repaint();
}

} // namespace

QRect WorkAreaAt(const QPoint& Point)
{
    const QScreen* screen = QGuiApplication::screenAt(Point);
    if (!screen) {
        // The nearest monitor for a point off every screen.
        qint64 best = -1;
        for (const QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            // The distance to the screen along one axis, 0 when the point lies within its span.
            // For a screen from 0 to 1919, x 2000 gives 81 and x 500 gives 0.
            const qint64 dx = std::max({ g.left() - Point.x(), 0, Point.x() - g.right() });
            const qint64 dy = std::max({ g.top() - Point.y(), 0, Point.y() - g.bottom() });
            // A best of -1 means no screen was measured yet. The squares are 64-bit so that
            // far-off points do not overflow; comparing squares spares the root.
            if (best < 0 || dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                screen = s;
            }
        }
    }
    // The fixed size serves when there is no screen at all.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Moves a rectangle of Size into W, first from the left and top, then from the right and bottom.
// One larger than W ends at W's top-left corner, so its start stays visible. In an area from 0 to
// 1919, a width of 300 at x 1800 would end at 2100 and is moved to 1620. QRect's right() and
// bottom() are the last pixels inside, hence the + 1.
QPoint KeepOnWorkArea(QPoint TopLeft, const QSize& Size, const QRect& W)
{
    TopLeft.setX(std::max(TopLeft.x(), W.left()));
    TopLeft.setY(std::max(TopLeft.y(), W.top()));
    if (TopLeft.x() + Size.width() > W.right() + 1)
        TopLeft.setX(std::max(W.left(), W.right() + 1 - Size.width()));
    if (TopLeft.y() + Size.height() > W.bottom() + 1)
        TopLeft.setY(std::max(W.top(), W.bottom() + 1 - Size.height()));
    return TopLeft;
}

// The window is shown without being activated, so the page's window keeps the focus. Keys
// therefore reach a pop-up through the application event filter that Display installs.
TPopUpPalette::TPopUpPalette(QWidget* Owner)
    : QWidget(Owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(25, 25);
    // The time limit is read on the tick clock (tests give their own), looked at often.
    FDisplayTimer = new QTimer(this);
    FDisplayTimer->setInterval(TimeLimitPollMs);
    connect(FDisplayTimer, &QTimer::timeout, this, [this] {
        // With FShownAt 1000 and a TimeLimit of 500, the first poll that reads 1500 or more closes
        // the pop-up.
        if (TimerTickCount() - FShownAt >= quint32(TimeLimit))
            SetModalResult(mrPopupCancel);
    });
}

TPopUpPalette::~TPopUpPalette()
{
    // Covers a Display left by an exception; removing a filter that is not installed does nothing.
    qApp->removeEventFilter(this);
}

// Stores the result and ends the waiting loop if there is one. Before the loop starts the value is
// just kept, and Display finds it after the hook has run.
void TPopUpPalette::SetModalResult(int Value)
{
    FModalResult = Value;
    if (Value != mrNone && FLoop)
        FLoop->quit();
}

// Shows the pop-up at X, Y in screen coordinates, moved into the work area, and returns the result
// that closed it. The size has to be final beforehand, because the position is corrected with it.
int TPopUpPalette::Display(int X, int Y)
{
    // Called again while it is on the screen, it closes the running display instead; that outer
    // call returns mrPopupCancel and this one mrNone.
    if (isVisible()) {
        SetModalResult(mrPopupCancel);
        return mrNone;
    }
    move(KeepOnWorkArea(QPoint(X, Y), size(), WorkAreaAt(QPoint(X, Y))));
    show();
    if (PopUpShownHook)
        PopUpShownHook(*this);
    if (FModalResult != mrNone) {
        hide();
        return FModalResult;
    }
    // This branch comes before the filter, the idle flag and the loop are set up, so it has none
    // of them to undo.
    if (TimeLimit == ShowOnce) {
        // Painted once, the picture stays where it is while the script goes on.
        repaint();
        QCoreApplication::processEvents();
        // The copy is up before the pop-up hides, so the page does not flash through between the
        // two.
        LeaveOnScreen(*this);
        hide();
        return mrOk;
    }
    qApp->installEventFilter(this);
    // The former value is kept and put back after the loop, so a pop-up opened when idle events
    // were already off leaves them off.
    const bool idle = WindowHost().IdleEventsOk();
    WindowHost().SetIdleEventsOk(false);
    // Without a positive limit the timer does not start, and input or a call to SetModalResult has
    // to end the display.
    if (TimeLimit > 0) {
        FShownAt = TimerTickCount();
        FDisplayTimer->start();
    }
    FModalResult = mrNone;
    QEventLoop loop;
    FLoop = &loop;
    // The pop-up stays above other windows, so it must go when the user turns to another
    // application.
    const auto state = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState S) {
        if (S != Qt::ApplicationActive)
            SetModalResult(mrPopupCancel);
    });
    // Ends the local loop when the application quits, so that the caller's code can unwind.
    const auto quitting = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { SetModalResult(mrPopupCancel); });
    loop.exec();
    // The loop is a local object: SetModalResult and eventFilter test this pointer and must not
    // reach it after exec has returned.
    FLoop = nullptr;
    disconnect(state);
    disconnect(quitting);
    FDisplayTimer->stop();
    qApp->removeEventFilter(this);
    WindowHost().SetIdleEventsOk(idle);
    hide();
    return FModalResult;
}

bool TPopUpPalette::Outside(QObject* Watched) const
{
    auto* widget = qobject_cast<QWidget*>(Watched);
    // The pop-up's own surface counts as outside: a click on what it draws closes it.
    return widget && (widget == this || !isAncestorOf(widget));
}

// Decides what happens to input while the loop runs. Returning true keeps an event from its
// target, so the page does not react to what was meant for the pop-up; in touch-exit mode the
// event that closes the pop-up is let through.
bool TPopUpPalette::eventFilter(QObject* Watched, QEvent* Event)
{
    if (!FLoop || !Outside(Watched))
        return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        SetModalResult(mrPopupCancel);
        // In touch-exit mode the click also reaches the window beneath.
        return !TouchExit;
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        if (OnMouseMove)
            OnMouseMove(global);
        bool passOn = false;
        // The first move just records where the pointer is, as a move may be reported without the
        // user having touched the mouse. A later move outside the small rectangle closes the
        // pop-up. After a move at (100, 100) the rectangle covers 99 to 100 on both axes, so (100,
        // 99) is still inside and (101, 100) is not. It follows the pointer with each move.
        if (TouchExit) {
            if (TouchExitRectSet && !TouchExitMouseRect.contains(global)) {
                SetModalResult(mrPopupCancel);
                passOn = true;
            }
            TouchExitMouseRect = QRect(global.x() - 1, global.y() - 1, 2, 2);
            TouchExitRectSet = true;
        }
        return !passOn;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(Event);
        // Tested first: in touch-exit mode a key closes the pop-up as a cancel, so Enter gives no
        // mrOk there and OnKey is not called.
        if (key->key() == Qt::Key_Escape || TouchExit) {
            SetModalResult(mrPopupCancel);
            return !TouchExit;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            SetModalResult(mrOk);
        else if (key->key() == Qt::Key_Pause)
            return false;
        else if (OnKey)
            OnKey(key->key(), key->text());
        return true;
    }
    // Withheld from the page in both modes, so it does not see the second half of a click that was
    // handled here.
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// ---- The pop-up menu ----

namespace {

constexpr int SeparatorHeight = 6;

// Null counts as no separator, which ends the search in MoveMenuSelection when there is no current
// item.
bool IsSeparator(const QListWidgetItem* Item)
{
    return Item && Item->text() == u"-";
}

// Draws separators as two lines and items with "&" as written.
class TMenuItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        const QRect r = Option.rect;
        const QString text = Index.data().toString();
        const QPalette& pal = Option.palette;
        if (text == u"-") {
            Painter->fillRect(r, pal.color(QPalette::Base));
            // A dark line in the middle with a light one right below it looks engraved.
            const int mid = r.top() + r.height() / 2;
            Painter->setPen(pal.color(QPalette::Mid));
            Painter->drawLine(r.left(), mid, r.right(), mid);
            Painter->setPen(pal.color(QPalette::Light));
            Painter->drawLine(r.left(), mid + 1, r.right(), mid + 1);
            return;
        }
        const bool selected = Option.state & QStyle::State_Selected;
        Painter->fillRect(r, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        Painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        Painter->drawText(r.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // The width is 0 because ShowPopUpMenu measures the texts itself. The item height has to stay
    // the same formula as its itemHeight, or a menu limited to MaxRows would cut through an item.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        const int itemHeight = QFontMetrics(Option.font).height() + 6;
        return { 0, Index.data().toString() == u"-" ? SeparatorHeight : itemHeight };
    }
};

} // namespace

// Wires the list to the pop-up: hovering moves the highlight, a click sets the result, and keys
// come through OnKey because the list takes no focus. ActiveItem holds the row last set by mouse
// or keys.
TPopUpMenuForm::TPopUpMenuForm()
{
    setFont(InterfaceFont());
    MenuBox = new QListWidget(this);
    // The list measures its items in its own font; a platform theme may give item views
    // another one, and the menu would then be sized for items of another height.
    MenuBox->setFont(font());
    MenuBox->setObjectName(QStringLiteral("MenuBox"));
    MenuBox->setFocusPolicy(Qt::NoFocus);
    MenuBox->setFrameShape(QFrame::Box);
    // Without tracking, itemEntered would come only while a mouse button is held down.
    MenuBox->setMouseTracking(true);
    MenuBox->setItemDelegate(new TMenuItemDelegate(MenuBox));
    MenuBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MenuBox->setUniformItemSizes(false);
    connect(MenuBox, &QListWidget::itemEntered, this, [this](QListWidgetItem* Item) {
        const int row = MenuBox->row(Item);
        if (row != ActiveItem) {
            MenuBox->setCurrentRow(row);
            ActiveItem = row;
        }
    });
    connect(MenuBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        // ShowPopUpMenu reads the choice from the list's current row, so the result just tells
        // whether there is one. A click on a separator closes the menu without a choice.
        SetModalResult(IsSeparator(Item) ? mrPopupCancel : mrOk);
    });
    // The filter reports moves outside the list, so leaving the list clears the highlight.
    OnMouseMove = [this](const QPoint&) {
        MenuBox->setCurrentRow(-1);
        ActiveItem = -1;
    };
    OnKey = [this](int Key, const QString& Text) { KeyDown(Key, Text); };
}

// Highlights the item at Index, or the nearest one in the direction of Step that is not a
// separator. Index may lie out of range and is clamped.
void TPopUpMenuForm::MoveMenuSelection(int Index, int Step)
{
    const int count = MenuBox->count();
    if (count == 0)
        return;
    Index = std::clamp(Index, 0, count - 1);
    MenuBox->setCurrentRow(Index);
    int reversals = 0;
    // At an end of the list the direction turns round. With "-" above "A", Up from "A" lands on
    // row 0, finds no row -1, turns and returns to "A". The second turn stops the search, so a
    // list of nothing but separators does not loop forever.
    while (IsSeparator(MenuBox->currentItem()) && reversals < 2) {
        const int next = MenuBox->currentRow() + Step;
        if (next >= 0 && next < count) {
            MenuBox->setCurrentRow(next);
        } else {
            Step = -Step;
            ++reversals;
        }
    }
}

// Highlights the first item whose letter after "&" is the character Key, ignoring case, and tells
// whether there was one. "Save &As" answers to both 97 and 65.
bool TPopUpMenuForm::SelectMenuAccelerator(int Key)
{
    if (Key < 1 || Key > 255)
        return false;
    const QChar wanted = QChar(Key).toUpper();
    for (int i = 0; i < MenuBox->count(); ++i) {
        const QString text = MenuBox->item(i)->text();
        const qsizetype amp = text.indexOf(u'&');
        // An "&" at the very end has no letter after it; this test also keeps the next access
        // within the text.
        if (amp < 0 || amp == text.size() - 1)
            continue;
        const QChar next = text[amp + 1];
        // The first "&" of an item decides: followed by a space or another "&" it is plain text,
        // and a later "&" in the same item is not looked at.
        if (next == u' ' || next == u'&' || next.toUpper() != wanted)
            continue;
        MenuBox->setCurrentRow(i);
        // The pause blocks the event loop, so the highlight has to be painted before it.
        MenuBox->repaint();
        // A short pause shows the chosen item before the menu goes.
        QThread::msleep(150);
        return true;
    }
    return false;
}

void TPopUpMenuForm::KeyDown(int Key, const QString& Text)
{
    // The row is -1 while nothing is highlighted. Down then asks for row 0 and Up for row -2,
    // which is clamped, so both start at the first item.
    const int index = MenuBox->currentRow();
    switch (Key) {
    case Qt::Key_Up: MoveMenuSelection(index - 1, -1); break;
    case Qt::Key_Down: MoveMenuSelection(index + 1, 1); break;
    case Qt::Key_Home: MoveMenuSelection(0, 1); break;
    case Qt::Key_End: MoveMenuSelection(MenuBox->count() - 1, -1); break;
    default: {
        // The typed character is preferred, since it respects the keyboard layout. Without text,
        // codes from 256 up, such as those of the arrow and modifier keys, become 0, which
        // SelectMenuAccelerator refuses.
        const int ch = Text.isEmpty() ? (Key < 256 ? Key : 0) : Text[0].unicode();
        if (SelectMenuAccelerator(ch))
            SetModalResult(mrOk);
        else
            QApplication::beep();
    }
    }
    // Keeps the hover test right: with an old row left here, moving the mouse back onto that row
    // would not highlight it again.
    ActiveItem = MenuBox->currentRow();
}

// Null when no menu is open.
TPopUpMenuForm* OpenPopUpMenu()
{
    return CurrentMenu;
}

bool ShowPopUpMenu(int X, int Y, const QString& Items, int& Selected, int& ItemCount, const QRect& PageRect,
    int Width, int MaxRows)
{
    // Selected counts from 1, so 0 stands for no choice on each path that returns early or fails.
    Selected = 0;
    // Asking for a menu while one is open closes the open one and opens none. The items are still
    // counted: "A|B|C" has two bars and gives 3.
    if (CurrentMenu) {
        CurrentMenu->SetModalResult(mrPopupCancel);
        ItemCount = int(Items.count(u'|')) + 1;
        return false;
    }
    try {
        TPopUpMenuForm menu;
        CurrentMenu = &menu;
        CurrentPopUp = &menu;
        QString text = Items;
        PipesToLineBreaks(text);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Empty Items still make one empty line, so the count is at least 1.
        ItemCount = int(lines.size());
        const QFontMetrics fm(menu.MenuBox->font());
        const int itemHeight = fm.height() + 6;
        int W = 0;
        qint64 H = 0;
        for (const QString& line : lines) {
            menu.MenuBox->addItem(line);
            W = std::max(W, fm.horizontalAdvance(line));
            // Asked after the item was added, for the row just made, so separators count with
            // their smaller height.
            H += menu.MenuBox->sizeHintForRow(menu.MenuBox->count() - 1);
        }
        bool scrolls = false;
        // MaxRows counts full items. With items 22 high, 8 of them need 176; a MaxRows of 5 limits
        // the list to 110 and makes it scroll. The product is 64-bit so that a huge MaxRows does
        // not overflow.
        if (MaxRows > 0 && qint64(MaxRows) * itemHeight < H) {
            H = qint64(MaxRows) * itemHeight;
            scrolls = true;
        }
        const int frame = 2 * menu.MenuBox->frameWidth();
        // A given Width is taken as the whole width. Otherwise the longest text gets 24 more,
        // which covers the 10 on both sides that the delegate keeps free.
        int clientWidth = Width > 0 ? Width : W + 24 + frame;
        qint64 clientHeight = H + frame;
        const QRect work = WorkAreaAt(PageRect.topLeft());
        if (clientHeight > work.height()) {
            clientHeight = work.height();
            scrolls = true;
        }
        // The scroll bar would cover the ends of the texts, so an automatic width grows by it; a
        // width that was asked for stays.
        if (scrolls && Width <= 0)
            clientWidth += menu.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        clientWidth = std::min(clientWidth, work.width());
        menu.resize(clientWidth, int(clientHeight));
        menu.MenuBox->setGeometry(0, 0, clientWidth, int(clientHeight));
        menu.MenuBox->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Every item is in view unless the list scrolls: a click must choose, never scroll.
        menu.MenuBox->setAutoScroll(scrolls);
        // X and Y are screen coordinates here; -1 centres the menu on the page along that axis.
        if (X == -1)
            X = PageRect.left() + PageRect.width() / 2 - clientWidth / 2;
        if (Y == -1)
            Y = PageRect.top() + PageRect.height() / 2 - int(clientHeight) / 2;
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const int result = menu.Display(X, Y);
        QApplication::restoreOverrideCursor();
        if (result == mrOk) {
            // With no highlighted row the row is -1, so Selected becomes 0.
            Selected = menu.MenuBox->currentRow() + 1;
            return true;
        }
    } catch (const std::exception& e) {
        ReportException(&e);
    }
    return false;
}

// ---- The note, the picture and the balloon ----

TVelloraStickyNote::TVelloraStickyNote(QWidget* Parent) : QWidget(Parent)
{
    BackgroundColor = palette().color(QPalette::ToolTipBase);
    // Clicks fall through to the pop-up, whose own surface counts as outside, and so close it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(65, 17);
}

// The height the caption needs when wrapped at the widget's present width.
int TVelloraStickyNote::CalculateTextBounds()
{
    return fontMetrics()
        .boundingRect(rect(), Qt::TextExpandTabs | Qt::TextWordWrap | int(Alignment), Caption)
        .height();
}

void TVelloraStickyNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    // The strip of ShadowSize at the bottom is left out of the frame and holds the shadow.
    QRect R = rect().adjusted(0, 0, 0, -ShadowSize);
    DrawNoteFrame(p, R, ToQColor(0x767676), BackgroundColor);
    if (ShadowSize > 1) {
        QLinearGradient shade(0, R.bottom() + 1, 0, R.bottom() + 1 + ShadowSize);
        shade.setColorAt(0, ToQColor(0x949494));
        shade.setColorAt(1, palette().color(QPalette::Button));
        p.fillRect(QRect(R.left() + 4, R.bottom() + 1, R.width() - 8, ShadowSize), shade);
    }
    QRect T = R.adjusted(XOffset, YOffset, -XOffset, -YOffset);
    const int h = fontMetrics().boundingRect(T, Qt::TextExpandTabs | Qt::TextWordWrap, Caption).height();
    // A shorter text is centred by hand, since Qt ignores nothing of Alignment but the note sets
    // it for the horizontal. With room for 40 and a text of 16 it moves down by 20 - 8 = 12.
    if (h < T.height())
        T = QRect(T.left(), T.top() + T.height() / 2 - h / 2, T.width(), h);
    p.setPen(isEnabled() ? palette().color(QPalette::ToolTipText) : palette().color(QPalette::PlaceholderText));
    p.drawText(T, Qt::TextExpandTabs | Qt::TextWordWrap | int(Alignment), Caption);
}

TVelloraBalloon::TVelloraBalloon(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(65, 17);
}

// Moves the stem along its side, measured from the middle, and keeps it 10 pixels from the ends.
// On a side of 100 the range is -40 to 40, so 60 becomes 40. StemPos and the size have to be set
// before, as they give the length of the side.
void TVelloraBalloon::SetStemOffset(int Value)
{
    const int L = StemPos == spTop || StemPos == spBottom ? width() : height();
    if (Value + L / 2 < 10)
        Value = -(L / 2 - 10);
    else if (Value > L - 10 - L / 2)
        Value = L / 2 - 10;
    if (Value != FStemOffset) {
        FStemOffset = Value;
        update();
    }
}

// The tip lies on the edge that StemPos names; the offset moves it along that edge.
QPoint TVelloraBalloon::StemTip() const
{
    const QRect C = rect();
    const int midX = C.left() + C.width() / 2 + FStemOffset;
    const int midY = C.top() + C.height() / 2 + FStemOffset;
    switch (StemPos) {
    case spLeft: return { C.left(), midY };
    case spTop: return { midX, C.top() };
    case spRight: return { C.right() + 1, midY };
    case spBottom: break;
    }
    return { midX, C.bottom() };
}

// Builds the body and the stem as one path and hands back in B the rectangle of the body, the
// widget less StemSize on the stem's side.
QPainterPath TVelloraBalloon::Outline(QRect& B) const
{
    const QRect C = rect();
    B = C;
    switch (StemPos) {
    case spLeft: B.setLeft(C.left() + StemSize); break;
    case spTop: B.setTop(C.top() + StemSize); break;
    case spRight: B.setRight(C.right() - StemSize); break;
    case spBottom: B.setBottom(C.bottom() - StemSize); break;
    }
    // Made odd, and used to both sides of the tip: a StemWidth of 8 gives 9, so the stem's root is
    // 18 wide.
    const int w = StemWidth % 2 == 0 ? StemWidth + 1 : StemWidth;
    const QPoint P0 = StemTip();
    QPoint P1, P2;
    switch (StemPos) {
    case spLeft: P1 = { C.left() + StemSize, P0.y() - w }; P2 = { C.left() + StemSize, P0.y() + w }; break;
    case spTop: P1 = { P0.x() - w, C.top() + StemSize }; P2 = { P0.x() + w, C.top() + StemSize }; break;
    case spRight: P1 = { C.right() - StemSize, P0.y() - w }; P2 = { C.right() - StemSize, P0.y() + w }; break;
    case spBottom: P1 = { P0.x() - w, C.bottom() - StemSize }; P2 = { P0.x() + w, C.bottom() - StemSize }; break;
    }
    QPainterPath shape = RoundedRectPath(B.adjusted(0, 0, -1, -1), 3);
    QPainterPath stem;
    stem.moveTo(P0);
    stem.lineTo(P1);
    stem.lineTo(P2);
    stem.closeSubpath();
    // Uniting the two removes the line between body and stem, so the border runs round both.
    return shape.united(stem);
}

// The balloon's region in its parent's coordinates, for use as the window's mask. Take it after
// size, StemPos and offset are final, since the mask does not follow later changes.
QRegion TVelloraBalloon::Shape() const
{
    QRect body;
    const QPainterPath outline = Outline(body);
    // The outline's pen reaches half a pixel beyond the path.
    return QRegion(outline.toFillPolygon().toPolygon()).united(QRegion(body)).translated(pos());
}

void TVelloraBalloon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRect B;
    const QPainterPath shape = Outline(B);
    const QColor outline = ToQColor(0xB2B2A2);
    p.setPen(QPen(outline, 1));
    p.setBrush(BackgroundColor);
    p.drawPath(shape);
    // The text is laid out in the body alone, so it keeps clear of the stem.
    QRect T = B.adjusted(XOffset, YOffset, -XOffset, -YOffset);
    const int h = fontMetrics().boundingRect(T, Qt::TextExpandTabs | Qt::TextWordWrap, Caption).height();
    if (h < T.height())
        T = QRect(T.left(), T.top() + T.height() / 2 - h / 2, T.width(), h);
    p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::PlaceholderText));
    p.drawText(T, Qt::TextExpandTabs | Qt::TextWordWrap | int(Alignment), Caption);
}

TPopUpPalette* OpenPopUp()
{
    return CurrentPopUp;
}

namespace {

// One slot for each kind. The local event loop can let another request in while a pop-up is open,
// and a filled slot makes that request return at once.
QPointer<TPopUpPalette> CurrentNote;
QPointer<TPopUpPalette> CurrentImage;
QPointer<TPopUpPalette> CurrentBalloon;

// The settings the three share; the pop-up runs and is freed before this returns.
void RunPopUp(TPopUpPalette& Popup, QPointer<TPopUpPalette>& Slot, int Left, int Top, int TimeLimit)
{
    // The slots are set before Display, whose loop may already bring such a request. They clear
    // themselves when the caller's form is destroyed.
    Slot = &Popup;
    CurrentPopUp = &Popup;
    Popup.PaintBackground = false;
    Popup.TouchExit = WindowHost().TouchExit();
    Popup.TimeLimit = TimeLimit;
    // Any key the filter hands on closes it.
    Popup.OnKey = [&Popup](int, const QString&) { Popup.SetModalResult(mrOk); };
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    Popup.Display(Left, Top);
    QApplication::restoreOverrideCursor();
}

// Text measured as the pop-ups lay it out: unwrapped, or wrapped at Width.
QRect MeasureText(const QFont& Font, const QString& Text, int Width = 0)
{
    const QFontMetrics fm(Font);
    // The huge rectangle sets no limit: without word wrap just the line breaks in the text start
    // new lines.
    if (Width <= 0)
        return fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, Text);
    return fm.boundingRect(QRect(0, 0, Width, 100000), Qt::TextExpandTabs | Qt::TextWordWrap, Text);
}

// Plays the picture's effect on the first paint and draws the finished picture on later ones.
class TPopUpImageForm : public TPopUpPalette {
public:
    QImage Picture;
    // The cache's mask of the picture's opaque pixels ("Transparent" only).
    QRegion Mask;
    QString Effect;
    QString EffectOptions;
    bool Played = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (Effect.isEmpty() || Played) {
            p.drawImage(0, 0, Picture);
            return;
        }
        // The effect draws on this same widget, which allows one painter at a time.
        p.end();
        // Set before the effect runs, so a paint event that arrives during it draws the picture
        // instead of starting the effect again.
        Played = true;
        // The effect starts from plain white, the colour paintEvent also puts beneath the picture.
        QImage before(size(), QImage::Format_RGB32);
        before.fill(Qt::white);
        TEffectPresenter presenter(this, rect(), before);
        RunTransitionEffect(presenter, rect(), nullptr, &Picture, &before, Mask.isEmpty() ? nullptr : &Mask, Effect,
            EffectOptions, 0);
    }
};

} // namespace

void ShowStickyNote(const QRect& PageRect, int X, int Y, const QString& Text, int TimeLimit)
{
    if (CurrentNote)
        return;
    try {
        TPopUpPalette form;
        form.setFont(InterfaceFont());
        // Owned by the form as its child and freed with it.
        auto* note = new TVelloraStickyNote(&form);
        note->ShadowSize = 0;
        note->Caption = Text;
        const QRect text = MeasureText(form.font(), Text);
        int clientWidth = text.width() + 2 * note->XOffset;
        // An empty text still gets the height of one line.
        int textHeight = std::max(text.height(), form.fontMetrics().height());
        // X and Y count from the page's corner; -1 stands for the middle of the page on that axis.
        const QPoint anchor((X == -1 ? PageRect.width() / 2 : X) + PageRect.left(),
            (Y == -1 ? PageRect.height() / 2 : Y) + PageRect.top());
        const QRect W = WorkAreaAt(anchor);
        // A text too wide for the screen gets the work area less 10 and is measured again,
        // wrapped, because its height grows. In an area of 1920 the note becomes 1910 wide.
        if (W.width() - note->ShadowSize - 10 < clientWidth) {
            clientWidth = W.width() - note->ShadowSize - 10;
            textHeight = MeasureText(form.font(), Text, clientWidth - 2 * note->XOffset).height();
        }
        // A text taller than the screen is cut at the work area's height.
        const int clientHeight = std::min(textHeight + 2 * note->YOffset + note->ShadowSize, W.height());
        form.resize(clientWidth, clientHeight);
        // Taken from the form, which does not shrink below its minimum of 25 by 25.
        note->setGeometry(form.rect());
        QPoint topLeft = anchor;
        // A given coordinate is the note's left or top edge, while on a centred axis the anchor is
        // its middle.
        if (X == -1)
            topLeft.rx() -= clientWidth / 2;
        if (Y == -1)
            topLeft.ry() -= clientHeight / 2;
        topLeft = KeepOnWorkArea(topLeft, form.size(), W);
        RunPopUp(form, CurrentNote, topLeft.x(), topLeft.y(), TimeLimit);
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}

bool ShowPopUpImage(const QRect& PageRect, int X, int Y, int TimeLimit, const QString& FileName,
    const QString& Effect, const QString& EffectOptions)
{
    // A picture already open counts as success; the new one is not shown.
    if (CurrentImage)
        return true;
    qint32 w = 0;
    qint32 h = 0;
    bool alpha = false;
    // The size is checked before the image is loaded, so an unreadable or empty one ends here with
    // false.
    if (!GetImageInfo(FileName, w, h, alpha) || w <= 0 || h <= 0)
        return false;
    try {
        TPopUpImageForm form;
        TVLImageView* image = nullptr;
        QRegion mask;
        const bool transparent = TextEqualsNoCase(Effect, QStringLiteral("Transparent"));
        if (!GetCachedImage(FileName, image, transparent ? clDefault : clNone, -1, -1, mask) || !image)
            return false;
        // A copy of the form's own, so the cached image can be given back before the pop-up waits
        // for the user. What the mask leaves out stays white.
        QImage picture(image->ImageWidth(), image->ImageHeight(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        {
            QPainter p(&picture);
            if (!mask.isEmpty())
                p.setClipRegion(mask);
            image->DrawToXY(p, nullptr, 0, 0, 255);
        }
        ReleaseCachedImage(image);
        // A picture larger than the screen shows its top-left part.
        const QRect W = WorkAreaAt(PageRect.center());
        form.Picture = picture;
        form.Effect = Effect;
        form.EffectOptions = EffectOptions;
        form.resize(std::min(picture.width(), W.width()), std::min(picture.height(), W.height()));
        if (transparent && !mask.isEmpty()) {
            form.Mask = mask;
            // Cuts the window itself to the opaque pixels, so the page shows through elsewhere.
            form.setMask(mask);
        }
        // Worked out within the page, whose corner is added below. On a page 800 wide at x 100, a
        // picture of 300 gets 400 - 150 = 250 and so stands at 350.
        if (X == -1)
            X = PageRect.width() / 2 - form.width() / 2;
        if (Y == -1)
            Y = PageRect.height() / 2 - form.height() / 2;
        const QPoint topLeft = KeepOnWorkArea(QPoint(X + PageRect.left(), Y + PageRect.top()), form.size(),
            WorkAreaAt(QPoint(X + PageRect.left(), Y + PageRect.top())));
        RunPopUp(form, CurrentImage, topLeft.x(), topLeft.y(), TimeLimit);
    } catch (const std::exception& e) {
        ReportException(&e);
        return false;
    }
    // True means the picture was shown, however it was closed.
    return true;
}

void ShowBalloon(int X, int Y, const QString& Text, int TimeLimit)
{
    if (CurrentBalloon)
        return;
    try {
        TPopUpPalette form;
        form.setFont(InterfaceFont());
        auto* balloon = new TVelloraBalloon(&form);
        balloon->Alignment = Qt::AlignHCenter;
        balloon->BackgroundColor = ToQColor(0xF0FBFF);
        balloon->XOffset = 8;
        balloon->YOffset = 8;
        balloon->StemPos = spBottom;
        balloon->StemSize = 16;
        balloon->Caption = Text;
        const QPoint cursor = QCursor::pos();
        // X and Y are the screen point the balloon belongs to; a -1 takes that coordinate from the
        // mouse pointer.
        if (X == -1)
            X = cursor.x();
        if (Y == -1)
            Y = cursor.y();
        const QRect W = WorkAreaAt(QPoint(X, Y));
        QRect text = MeasureText(form.font(), Text);
        if (text.width() + 2 * balloon->XOffset > W.width())
            text = MeasureText(form.font(), Text, W.width() - 2 * balloon->XOffset);
        // The lower bound of 25 is the form's minimum width, so the width used in the sums below
        // is the one the window really has.
        const int clientWidth = std::min(W.width(), std::max(25, text.width() + 2 * balloon->XOffset));
        const int clientHeight = std::min(W.height(),
            std::max(text.height(), form.fontMetrics().height()) + 2 * balloon->YOffset + balloon->StemSize);
        form.resize(clientWidth, clientHeight);
        balloon->setGeometry(form.rect());
        int top = Y - clientHeight;
        // The balloon normally stands above the point with its stem at the bottom. A height of 80
        // at Y 50 would start at -30, so on a screen starting at 0 it is placed at the top edge
        // with the stem upwards.
        if (top < W.top()) {
            balloon->StemPos = spTop;
            top = W.top();
        } else if (top + clientHeight > W.bottom() + 1) {
            top = W.bottom() + 1 - clientHeight;
        }
        int left = X - clientWidth / 2;
        left = std::max(left, W.left());
        if (left + clientWidth > W.right() + 1)
            left = std::max(W.left(), W.right() + 1 - clientWidth);
        // Makes up for the shift at a screen edge, so the stem still points at X. With X 10 and a
        // width of 100, left goes from -40 to 0 and the offset is 10 - 0 - 50 = -40, which puts
        // the tip at 10.
        balloon->SetStemOffset(X - left - clientWidth / 2);
        // Last, as the region depends on the stem's side and offset.
        form.setMask(balloon->Shape());
        RunPopUp(form, CurrentBalloon, left, top, TimeLimit);
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}
