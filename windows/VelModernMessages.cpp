/*
 * Runs a modal message dialog and a set of toast windows that live on their own. The keyword
 * functions turn script words into fixed English names, which pick icon, colour and buttons.
 * ShowToast adds a toast to the shared Toasts list, LayoutToasts gives it a place, and from then
 * on its own timer drives it through waiting, entering, visible and leaving. The order of Toasts
 * is the stacking order, so each toast that comes or goes has to be followed by a new layout. A
 * toast leaves the list before the closed handler hears of it.
 */
#include "windows/VelModernMessages.h"

#include "objects/VelTimer.h"
#include "objects/DialogAnswerer.h"
#include "windows/UserDialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Only A to Z are folded, by adding 32 to the code; accented capitals keep their case. Default
// goes through the same folding, so callers may pass it in mixed case, and " YesNo " becomes
// "yesno".
QString NormaliseKeyword(const QString& Keyword, const QString& Default)
{
    QString k = Keyword.trimmed();
    if (k.isEmpty())
        k = Default.trimmed();
    for (QChar& c : k)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    return k;
}

// An unknown word ends as "information", like an empty one. Each name returned here maps to
// itself, so a result can be passed in again.
QString KindIconName(const QString& Kind)
{
    const QString k = NormaliseKeyword(Kind, QStringLiteral("information"));
    // The third spelling is "éxito" read in the wrong code page, as scripts have it.
    if (k == u"success" || k == u"exito" || k == QStringLiteral("\u00C3\u00A9xito"))
        return QStringLiteral("success");
    if (k == u"warning" || k == u"advertencia")
        return QStringLiteral("warning");
    if (k == u"error")
        return QStringLiteral("error");
    if (k == u"question" || k == u"pregunta")
        return QStringLiteral("question");
    if (k == u"none" || k == u"ninguno")
        return QStringLiteral("none");
    return QStringLiteral("information");
}

// Goes through KindIconName, so every spelling of a kind shares its colour. "none" has no colour
// of its own and takes the information blue.
QColor KindAccentColor(const QString& Kind)
{
    const QString icon = KindIconName(Kind);
    if (icon == u"success")
        return QColor(16, 137, 62);
    if (icon == u"warning")
        return QColor(229, 157, 0);
    if (icon == u"error")
        return QColor(196, 43, 28);
    if (icon == u"question")
        return QColor(111, 66, 193);
    return QColor(0, 120, 212);
}

// The names serve both as the captions on the buttons and as the answer given back, so Spanish
// keywords also lead to English names. An unknown keyword gives a lone OK button.
QStringList ButtonSetNames(const QString& Buttons)
{
    const QString k = NormaliseKeyword(Buttons, QStringLiteral("ok"));
    if (k == u"okcancel" || k == u"aceptarcancelar")
        return { QStringLiteral("OK"), QStringLiteral("Cancel") };
    if (k == u"yesno" || k == u"sino")
        return { QStringLiteral("Yes"), QStringLiteral("No") };
    if (k == u"yesnocancel" || k == u"sinocancelar")
        return { QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel") };
    if (k == u"retrycancel" || k == u"reintentarcancelar")
        return { QStringLiteral("Retry"), QStringLiteral("Cancel") };
    if (k == u"close" || k == u"cerrar")
        return { QStringLiteral("Close") };
    return { QStringLiteral("OK") };
}

// A wish counts only if Set has that button: "no" with OK and Cancel gives "OK". The word "ok"
// needs no branch, since it falls through to the search below, where OK comes first.
QString DefaultButtonName(const QString& DefaultButton, const QStringList& Set)
{
    const QString k = NormaliseKeyword(DefaultButton, QString());
    QString wanted;
    if (k == u"yes" || k == u"si")
        wanted = QStringLiteral("Yes");
    else if (k == u"no")
        wanted = QStringLiteral("No");
    else if (k == u"cancel" || k == u"cancelar")
        wanted = QStringLiteral("Cancel");
    else if (k == u"retry" || k == u"reintentar")
        wanted = QStringLiteral("Retry");
    else if (k == u"close" || k == u"cerrar")
        wanted = QStringLiteral("Close");
    if (!wanted.isEmpty() && Set.contains(wanted))
        return wanted;
    // The order is the priority. Every set from ButtonSetNames holds one of these four, so
    // "Cancel" is left for other sets, such as an empty one.
    for (const char* name : { "OK", "Yes", "Retry", "Close" })
        if (Set.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QStringLiteral("Cancel");
}

namespace {

// Icon must already be a name from KindIconName, because it is compared exactly. A null pixmap
// means that no icon is wanted.
QPixmap KindIcon(const QWidget& Dialog, const QString& Icon)
{
    if (Icon == u"none")
        return {};
    if (Icon == u"success") {
        // A white tick on a green shield.
        QPixmap pixmap(32, 32);
        // A new QPixmap has undefined content, so it is cleared before the shield is painted;
        // otherwise the corners could show garbage.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shield;
        shield.moveTo(16, 1);
        shield.lineTo(29, 6);
        shield.cubicTo(29, 20, 23, 27, 16, 31);
        shield.cubicTo(9, 27, 3, 20, 3, 6);
        shield.closeSubpath();
        p.fillPath(shield, QColor(16, 137, 62));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygon({ QPoint(10, 16), QPoint(15, 21), QPoint(23, 11) }));
        return pixmap;
    }
    QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
    if (Icon == u"warning")
        kind = QStyle::SP_MessageBoxWarning;
    else if (Icon == u"error")
        kind = QStyle::SP_MessageBoxCritical;
    else if (Icon == u"question")
        kind = QStyle::SP_MessageBoxQuestion;
    QPixmap pixmap = Dialog.style()->standardIcon(kind).pixmap(32, 32);
    // A style may have no question icon; the information icon then stands in, so that the box does
    // not lose its picture.
    if (pixmap.isNull() && kind == QStyle::SP_MessageBoxQuestion)
        pixmap = Dialog.style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32);
    return pixmap;
}

} // namespace

void ShowModernMessageBox(QWidget* Parent, const QString& Title, const QString& Message, const QString& Kind,
    const QString& Buttons, const QString& DefaultButton, const QString& Details, QString& Result)
{
    // Set before anything can fail, and replaced only after a button press, so Escape, the
    // window's close button and an exception all leave "Cancel".
    Result = QStringLiteral("Cancel");
    try {
        QDialog dialog(Parent);
        const QString appTitle = QApplication::applicationDisplayName();
        // The application's name takes the caption when there is one. Title is shown inside the
        // box as the heading in either case.
        dialog.setWindowTitle(appTitle.trimmed().isEmpty() ? Title : appTitle);
        dialog.setObjectName(QStringLiteral("ModernMessageBox"));
        auto* layout = new QVBoxLayout(&dialog);
        // The dialog keeps to its layout's size hint. This lets it grow and shrink when the
        // details are toggled, and stops the user from resizing it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* top = new QHBoxLayout;
        auto* icon = new QLabel(&dialog);
        icon->setObjectName(QStringLiteral("Icon"));
        const QString iconName = KindIconName(Kind);
        icon->setPixmap(KindIcon(dialog, iconName));
        icon->setProperty("kind", iconName);
        icon->setVisible(iconName != u"none");
        top->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* instruction = new QLabel(Title, &dialog);
        instruction->setObjectName(QStringLiteral("Instruction"));
        QFont big = dialog.font();
        big.setPointSizeF(big.pointSizeF() * 1.3);
        instruction->setFont(big);
        instruction->setStyleSheet(QStringLiteral("color: #003399"));
        auto* content = new QLabel(Message, &dialog);
        content->setObjectName(QStringLiteral("Content"));
        const QRect work = DialogWorkArea(dialog);
        // Plain text keeps Qt from reading markup in the texts. The width limit lies between 240
        // and 560: a work area 1920 wide gives 560, one 600 wide gives 480 and one 300 wide gives
        // 240.
        for (QLabel* label : { instruction, content }) {
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setMaximumWidth(std::max(240, std::min(560, work.width() - 120)));
        }
        // A message taller than the screen is cut at the screen's height.
        content->setMaximumHeight(std::max(60, work.height() - 200));
        instruction->setMaximumHeight(std::max(40, work.height() / 4));
        instruction->setVisible(!Title.isEmpty());
        texts->addWidget(instruction);
        texts->addWidget(content);
        top->addLayout(texts, 1);
        layout->addLayout(top);

        auto* row = new QHBoxLayout;
        QPlainTextEdit* details = nullptr;
        if (!Details.trimmed().isEmpty()) {
            auto* expand = new QToolButton(&dialog);
            expand->setObjectName(QStringLiteral("Details"));
            expand->setText(QStringLiteral("Details"));
            expand->setCheckable(true);
            expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            expand->setArrowType(Qt::RightArrow);
            details = new QPlainTextEdit(Details, &dialog);
            details->setReadOnly(true);
            details->setVisible(false);
            // A quarter of the work area, kept within 60 to 160: a height of 400 gives 100, a
            // height of 1040 gives 160.
            details->setFixedHeight(std::min(160, std::max(60, work.height() / 4)));
            // With details as the context object, the connection ends when that widget is
            // destroyed.
            QObject::connect(expand, &QToolButton::toggled, details, [expand, details](bool On) {
                expand->setArrowType(On ? Qt::DownArrow : Qt::RightArrow);
                details->setVisible(On);
            });
            row->addWidget(expand);
        }
        row->addStretch();
        const QStringList names = ButtonSetNames(Buttons);
        const QString defaultName = DefaultButtonName(DefaultButton, names);
        // The button handlers hold this by reference, so it has to stay in scope while the dialog
        // runs.
        QString pressed;
        for (const QString& name : names) {
            auto* button = new QPushButton(name, &dialog);
            button->setObjectName(name);
            row->addWidget(button);
            // Every button accepts the dialog, Cancel included. The dialog's code only tells that
            // a button was used; pressed tells which one.
            QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &pressed, name] {
                pressed = name;
                dialog.accept();
            });
            if (name == defaultName) {
                // In a dialog the focused push button answers Enter, so default and focus are put
                // on the same button.
                button->setDefault(true);
                button->setFocus();
            }
        }
        layout->addLayout(row);
        // Added after the button row, so that opening the details extends the box downwards and
        // the buttons stay above them.
        if (details)
            layout->addWidget(details);
        // An accept that came without a button click leaves pressed empty, and the answer stays
        // "Cancel".
        if (ExecDialog(dialog, QStringLiteral("message"), Message) == QDialog::Accepted && !pressed.isEmpty())
            Result = pressed;
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}

namespace {

// Holds the toasts in creation order. Each toast takes itself out when it is destroyed, so no dead
// pointer stays behind.
QList<TVelToastForm*> Toasts;
TToastClosedHandler ClosedHandler;

constexpr int ToastWidth = 400;
// Length of the slide in and of the slide out, in the units of TimerTickCount().
constexpr quint32 SlideTime = 220;
constexpr int SlideDistance = 40;

// The screen under the centre of Parent decides. Without a parent, or with its centre off every
// screen, the primary screen is used, and a fixed rectangle if there is no screen at all.
QRect ToastWorkArea(QWidget* Parent)
{
    const QScreen* screen = Parent ? QGuiApplication::screenAt(Parent->geometry().center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QLabel* ToastLabel(QWidget* Parent, const QString& Text, const QString& Family, int Points, bool Bold)
{
    auto* label = new QLabel(Text, Parent);
    QFont font(Family);
    font.setPointSize(Points);
    font.setBold(Bold);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The toast has no Qt parent, so AParentWindow does not own it; that window only decides the
// screen. The flags and the attribute below keep a new toast from taking the focus from the window
// in use.
TVelToastForm::TVelToastForm(QWidget* AParentWindow, const QString& ATitle, const QString& AMessage,
    const QString& AKind, const QString& APosition, quint32 ADuration, quint32 ADelay, const QString& AEasing,
    const QString& AToastID, const QString& AClickCallback, const QString& ACloseCallback)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , FParentWindow(AParentWindow)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    setFont(font);
    // The window is shown before its delay has passed, so it starts fully transparent and fades in
    // while entering.
    setWindowOpacity(0.0);
    FToastID = AToastID.trimmed();
    FClickCallback = AClickCallback.trimmed();
    FCloseCallback = ACloseCallback.trimmed();
    FPositionName = APosition.trimmed().isEmpty() ? QStringLiteral("BottomRight") : APosition.trimmed();
    FEasingName = AEasing.trimmed().isEmpty() ? QStringLiteral("EaseOutCubic") : AEasing.trimmed();
    FDuration = ADuration == 0 ? 4000 : ADuration;
    FDelay = ADelay;
    // The width has to be set before the children are placed, since their positions come from
    // width(). The height is provisional until the message is measured.
    resize(ToastWidth, 94);

    FAccent = new QWidget(this);
    FAccent->setObjectName(QStringLiteral("Accent"));
    FAccent->setAutoFillBackground(true);
    QPalette accent = FAccent->palette();
    accent.setColor(QPalette::Window, KindAccentColor(AKind));
    FAccent->setPalette(accent);

    FCloseLabel = ToastLabel(this, QStringLiteral("\u00D7"), QStringLiteral("Segoe UI"), 14, false);
    FCloseLabel->setAlignment(Qt::AlignCenter);
    QPalette closePal = FCloseLabel->palette();
    closePal.setColor(QPalette::WindowText, QColor(96, 96, 96));
    FCloseLabel->setPalette(closePal);
    FCloseLabel->setGeometry(width() - 39, 7, 28, 28);
    FCloseLabel->setCursor(Qt::PointingHandCursor);
    // Labels receive their own mouse events, so the toast watches this one and the title through
    // eventFilter.
    FCloseLabel->installEventFilter(this);

    FTitleLabel = ToastLabel(this, ATitle, QStringLiteral("Segoe UI Semibold"), 12, true);
    FTitleLabel->setWordWrap(true);
    FTitleLabel->setGeometry(28, 18, width() - 76, 26);
    FTitleLabel->installEventFilter(this);

    FMessageLabel = ToastLabel(this, AMessage, QStringLiteral("Segoe UI"), 10, false);
    FMessageLabel->setWordWrap(true);
    FMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int messageWidth = width() - 56;
    const QRect measured = QFontMetrics(FMessageLabel->font())
                               .boundingRect(QRect(0, 0, messageWidth, 0), Qt::TextWordWrap, AMessage);
    // The message gets 22 to 126 pixels. With 22 the sum below is 90 and the minimum of 94
    // applies; with 126 the toast is 194 high. Longer text is cut off.
    const int messageHeight = std::clamp(measured.height(), 22, 126);
    FMessageLabel->setGeometry(28, 47, messageWidth, messageHeight);
    resize(ToastWidth, std::max(94, 47 + messageHeight + 21));
    // Placed last, because the stripe runs down the final height.
    FAccent->setGeometry(0, 0, 7, height());

    FTimer = new QTimer(this);
    FTimer->setInterval(16);
    connect(FTimer, &QTimer::timeout, this, &TVelToastForm::TimerTick);
    // The delay counts from creation, not from the first show.
    FCreatedTick = TimerTickCount();
    FState = vtsWaiting;
}

// Covers a toast deleted from outside. After FinishClose or CloseAllToasts it is no longer in the
// list and this does nothing.
TVelToastForm::~TVelToastForm()
{
    Toasts.removeOne(this);
}

// Without Animate the toast is put at its starting point beside the target. With it, a visible
// toast jumps to the new place, while one still waiting or entering only takes the new target,
// which the next steps of TimerTick head for.
void TVelToastForm::SetTarget(int Left, int Top, bool Animate)
{
    FTargetLeft = Left;
    FTargetTop = Top;
    if (Animate) {
        if (FState == vtsVisible)
            move(Left, Top);
        return;
    }
    // Left positions slide in from the left and all others, centred ones too, from the right: a
    // target of 16 starts at -24, a target of 1504 at 1544.
    const bool left = FPositionName.toLower().contains(u"left");
    FStartLeft = left ? Left - SlideDistance : Left + SlideDistance;
    move(FStartLeft, Top);
}

// Each curve gives 0 at 0 and 1 at 1, so a slide starts and ends exactly in place. Halfway,
// easeoutquad gives 0.75 and the cubic curve, used for unknown names too, gives 0.875.
double TVelToastForm::Ease(double X) const
{
    X = std::clamp(X, 0.0, 1.0);
    const QString name = FEasingName.toLower();
    if (name == u"linear")
        return X;
    if (name == u"easeoutquad")
        return 1 - (1 - X) * (1 - X);
    if (name == u"easeinoutquad")
        return X < 0.5 ? 2 * X * X : 1 - (2 - 2 * X) * (2 - 2 * X) / 2;
    return 1 - (1 - X) * (1 - X) * (1 - X);
}

bool TVelToastForm::IsMouseOver() const
{
    if (MouseOver)
        return MouseOver();
    return frameGeometry().contains(QCursor::pos());
}

void TVelToastForm::TimerTick()
{
    const quint32 now = TimerTickCount();
    switch (FState) {
    case vtsWaiting:
        // Unsigned subtraction stays right when the tick counter wraps: 5 minus 4294967290 gives
        // 11.
        if (now - FCreatedTick >= FDelay) {
            FState = vtsEntering;
            FStateTick = now;
        }
        break;
    case vtsEntering: {
        // Halfway through a cubic slide from 1544 to 1504, p is 0.5 and e is 0.875, so the toast
        // stands at 1509 with an opacity of 223/255.
        const double p = std::clamp(double(now - FStateTick) / SlideTime, 0.0, 1.0);
        const double e = Ease(p);
        if (p >= 1) {
            move(FTargetLeft, FTargetTop);
            setWindowOpacity(1.0);
            FState = vtsVisible;
            FStateTick = now;
        } else {
            move(int(std::lround(FStartLeft + (FTargetLeft - FStartLeft) * e)), FTargetTop);
            setWindowOpacity(std::lround(e * 255) / 255.0);
        }
        break;
    }
    case vtsVisible:
        // Hovering restarts the whole display time, so the toast stays for the full FDuration
        // after the mouse has left.
        if (IsMouseOver())
            FStateTick = now;
        else if (now - FStateTick >= FDuration)
            BeginClose(QStringLiteral("Timeout"), FCloseCallback);
        break;
    case vtsLeaving: {
        const double p = std::clamp(double(now - FStateTick) / SlideTime, 0.0, 1.0);
        const double e = Ease(p);
        const int away = FPositionName.toLower().contains(u"left") ? -SlideDistance : SlideDistance;
        // Starts from where the toast stood when closing began, which may be midway in, and ends
        // 40 pixels to the side of the target.
        move(int(std::lround(FStartLeft + e * (FTargetLeft + away - FStartLeft))), y());
        setWindowOpacity((255 - std::lround(e * 255)) / 255.0);
        if (p >= 1)
            FinishClose();
        break;
    }
    }
}

void TVelToastForm::BeginClose(const QString& Status, const QString& CallbackName)
{
    // The first reason to close wins. A later click or timeout must not replace the status and
    // callback or restart the slide.
    if (FState == vtsLeaving)
        return;
    FCloseStatus = Status;
    FCallbackName = CallbackName;
    FState = vtsLeaving;
    FStateTick = TimerTickCount();
    FStartLeft = x();
}

void TVelToastForm::ToastClick()
{
    BeginClose(QStringLiteral("Clicked"), FClickCallback);
}

void TVelToastForm::CloseClick()
{
    BeginClose(QStringLiteral("Closed"), FCloseCallback);
}

void TVelToastForm::FinishClose()
{
    // The handler called below could lead back here, and a toast must report its end only once.
    if (FClosingNow)
        return;
    FClosingNow = true;
    FTimer->stop();
    // Copied so that the handler's arguments do not depend on the members of this toast.
    const QString id = FToastID;
    const QString callback = FCallbackName;
    const QString status = FCloseStatus;
    // Out of the list before the layout, so that the others close the gap, and before the handler,
    // so that a CloseAllToasts called from it does not delete this toast while it is still
    // running.
    Toasts.removeOne(this);
    hide();
    LayoutToasts();
    if (ClosedHandler)
        ClosedHandler(id, callback, status);
    // This runs inside the toast's own timer signal, so the deletion has to wait for the event
    // loop.
    deleteLater();
}

// The mask is cut from the final size, and the timer starts only here: a toast that is never shown
// never leaves the waiting state.
void TVelToastForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 6, 6);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    FTimer->start();
}

void TVelToastForm::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton)
        ToastClick();
}

// Returning true consumes the release, so it does not travel on to mouseReleaseEvent. The close
// label has to be told apart here, because it reports another status and callback than the rest of
// the toast.
bool TVelToastForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (Watched == FCloseLabel) {
            CloseClick();
            return true;
        }
        if (Watched == FTitleLabel) {
            ToastClick();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// The toast must be in the list before the layout and hidden during it, as LayoutToasts takes a
// hidden toast for a new one. The pointer returned is good only until the toast closes, since it
// then deletes itself.
TVelToastForm* ShowToast(QWidget* ParentWnd, const QString& Title, const QString& Message, const QString& Kind,
    const QString& Position, quint32 Duration, quint32 Delay, const QString& Easing, const QString& ToastID,
    const QString& ClickCallback, const QString& CloseCallback)
{
    auto* toast = new TVelToastForm(ParentWnd, Title, Message, Kind, Position, Duration, Delay, Easing, ToastID,
        ClickCallback, CloseCallback);
    Toasts << toast;
    // The new toast starts aside of its place; the others move at once.
    LayoutToasts();
    toast->show();
    return toast;
}

void CloseAllToasts()
{
    // Taken out before the delete, so the destructor finds nothing to remove and the loop always
    // sees a current list.
    while (!Toasts.isEmpty())
        delete Toasts.takeLast();
}

void LayoutToasts()
{
    for (qsizetype i = 0; i < Toasts.size(); ++i) {
        TVelToastForm* toast = Toasts[i];
        const QString P = NormaliseKeyword(toast->PositionName(), QStringLiteral("BottomRight"));
        // Counts the earlier toasts with the same position name, which gives this one's place in
        // the stack.
        int N = 0;
        for (qsizetype j = 0; j < i; ++j)
            if (Toasts[j]->PositionName().compare(toast->PositionName(), Qt::CaseInsensitive) == 0)
                ++N;
        const QRect W = ToastWorkArea(toast->ParentWindow());
        const int H = toast->height();
        // right() and bottom() of a QRect lie one pixel inside the edge, hence the + 1. On a work
        // area of 1920 x 1040 at the origin, toasts 94 high get X 1504 and Y 930, then 826.
        // Unknown position names also end up in this corner.
        int X = W.right() + 1 - toast->width() - 16;
        if (P.contains(u"left"))
            X = W.left() + 16;
        else if (P.contains(u"center"))
            X = W.left() + (W.width() - toast->width()) / 2;
        int Y = W.bottom() + 1 - H - 16 - N * (H + 10);
        if (P.contains(u"top"))
            Y = W.top() + 16 + N * (H + 10);
        else if (P == u"center")
            Y = W.top() + (W.height() - H) / 2 + N * (H + 10);
        toast->SetTarget(X, Y, toast->isVisible());
    }
}

// This is the live list, not a copy: it changes whenever a toast opens or closes, so do not hold
// an iterator over such a call.
const QList<TVelToastForm*>& OpenToasts()
{
    return Toasts;
}

// There is one handler for all toasts. A new one replaces the old, and an empty one turns the
// reports off.
void SetToastClosedHandler(TToastClosedHandler Handler)
{
    ClosedHandler = std::move(Handler);
}
