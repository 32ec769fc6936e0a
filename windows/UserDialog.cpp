/*
 * Builds and runs the runtime's own query dialog and its error box. A query call first turns the
 * prompt's breaks into plain line feeds, then constructs the form, whose constructor measures and
 * places everything at once, and runs it modally. A button click stores its number in RetCode
 * before accepting, and that number becomes the call's result; closing by Escape gives 0. The
 * picture is painted by an event filter on its panel, not by a widget class of its own. The
 * helpers for font, scaling, work area and prompt label come first because the layout rests on
 * them.
 */
#include "windows/UserDialog.h"

#include "base/Global.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "objects/DialogAnswerer.h"

#include <QApplication>
#include <QMessageBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextStream>

#include <algorithm>
#include <cmath>

QFont InterfaceFont()
{
    // A size of zero or below is replaced, since Qt rejects point sizes that are not positive.
    QFont font(CustomFontName);
    font.setPointSize(CustomFontSize > 0 ? CustomFontSize : 9);
    font.setBold(CustomFontStyle.Contains(fsBold));
    font.setItalic(CustomFontStyle.Contains(fsItalic));
    font.setUnderline(CustomFontStyle.Contains(fsUnderline));
    font.setStrikeOut(CustomFontStyle.Contains(fsStrikeOut));
    return font;
}

// Turns layout lengths written for 96 ppi into pixels of the dialog's screen: at 120 ppi, 16
// becomes 20 and 8 becomes 10. Without any screen the factor is 1.
int DialogScale(const QWidget& Dialog, int N)
{
    const QScreen* screen = Dialog.screen() ? Dialog.screen() : QGuiApplication::primaryScreen();
    const int ppi = screen ? qRound(screen->logicalDotsPerInchX()) : 96;
    // Rounded half away from zero, as MulDiv does.
    return int(std::lround(double(N) * ppi / 96.0));
}

// The monitor is the one under the centre of the window, so a window across two monitors counts
// for the one holding its middle. When the centre lies off every screen, the window's own screen
// is taken, then the primary one; the fixed rectangle serves when there is no screen.
QRect DialogWorkArea(const QWidget& Dialog)
{
    const QWidget* active = QApplication::activeWindow();
    const QWidget& of = active ? *active : Dialog;
    const QScreen* screen = QGuiApplication::screenAt(of.geometry().center());
    if (!screen)
        screen = of.screen() ? of.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Reads the dialog's current size, so the size must be final before the call. With an area 1000
// wide, a dialog of 400 starts 300 from its left edge; one of 1200 would start at -100 and is held
// at the edge instead.
void CenterInRect(QWidget& Dialog, const QRect& R)
{
    const int left = R.left() + (R.width() - Dialog.width()) / 2;
    const int top = R.top() + (R.height() - Dialog.height()) / 2;
    // A dialog larger than the area keeps its title bar and left edge on it.
    Dialog.move(std::max(left, R.left()), std::max(top, R.top()));
}

QScrollArea* DialogPrompt(QWidget* Parent, const QString& Text, QLabel*& Label)
{
    auto* area = new QScrollArea(Parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area leaves the label's size alone, so the caller must resize the label itself, as
    // TQueryForm does once it has measured the text. The horizontal bar is off, so a label wider
    // than the area is cut.
    area->setWidgetResizable(false);
    area->setBackgroundRole(QPalette::Window);
    Label = new QLabel(Text);
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the label here; the pointer handed out through Label is
    // valid as long as the area lives.
    area->setWidget(Label);
    return area;
}

namespace {

constexpr int MaxButtons = 50;

// The built-in icons: the alert for at most one button, the question for more.
QPixmap BuiltInIcon(const QWidget& Dialog, int Buttons)
{
    const auto icon = Buttons <= 1 ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion;
    return Dialog.style()->standardIcon(icon).pixmap(32, 32);
}

} // namespace

// Lays out by hand in a fixed order: captions and button width, picture size, prompt width and
// height, client width, then the button rows below. Each step uses the numbers of the ones before
// it, so moving one means checking those that follow.
TQueryForm::TQueryForm(QWidget* Parent, const QString& Title, const QString& PromptText, const QString& ButtonList,
    const QString& ImageFile)
    : QDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(InterfaceFont());
    const QFontMetrics fm(font());
    const auto S = [this](int N) { return DialogScale(*this, N); };
    const QRect W = DialogWorkArea(*this);
    const int a = S(16);
    const int b = S(8);
    // M is the widest the client area may become. At 96 ppi a work area of 1024 gives 760, one of
    // 700 gives 652, and one of 300 still gives 320, because the lower bound wins.
    const int M = std::max(S(320), std::min(S(760), W.width() - S(48)));

    QStringList captions;
    QString caption;
    // List items count from 1, and the first missing one ends the loop. An empty list is tested
    // separately, so it yields a dialog without buttons.
    for (int n = 1; n <= MaxButtons && !ButtonList.isEmpty() && GetListItem(ButtonList, n, caption); ++n)
        captions << caption;
    BtnCount = int(captions.size());
    // One width serves all buttons, that of the widest caption plus padding, so the rows form even
    // columns.
    int BW = S(72);
    const int BH = std::max(S(28), fm.height() + S(8));
    for (const QString& c : captions)
        BW = std::max(BW, fm.horizontalAdvance(c) + S(24));
    // A caption wider than the dialog may grow is cut to fit.
    BW = std::min(BW, M - 2 * a);

    FIcon = BuiltInIcon(*this, BtnCount);
    // The unscaled 32 by 32 matches the pixmap size asked for in BuiltInIcon. It stays in force,
    // and FImage stays empty, when the picture's size cannot be read.
    QSize panel(32, 32);
    qint32 w = 0;
    qint32 h = 0;
    bool alpha = false;
    if (!ImageFile.isEmpty() && GetImageInfo(ImageFile, w, h, alpha) && w > 0 && h > 0) {
        FImage = ImageFile;
        // A huge picture is shown at most as large as the work area leaves room for.
        panel = QSize(std::min<int>(w, M / 2), std::min<int>(h, W.height() / 2));
    }

    setWindowTitle(Title);
    ImagePanel = new QWidget(this);
    ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
    ImagePanel->installEventFilter(this);
    PromptArea = DialogPrompt(this, PromptText, Prompt);

    ImagePanel->setGeometry(a, a, panel.width(), panel.height());
    const int promptLeft = a + panel.width() + b;
    int T = std::max(S(120), M - promptLeft - a);
    const QRect unwrapped = fm.boundingRect(QRect(0, 0, T, 0), Qt::TextExpandTabs, PromptText);
    T = std::min(T, unwrapped.width());
    const int promptWidth = std::max(S(80), T);
    const QRect wrapped
        = fm.boundingRect(QRect(0, 0, promptWidth, 0), Qt::TextExpandTabs | Qt::TextWordWrap, PromptText);
    // An empty prompt still takes the height of one line.
    const int textHeight = std::max(fm.height(), wrapped.height());
    // A text taller than the screen scrolls inside the dialog.
    const int rows = BtnCount == 0 ? 0 : (BtnCount + 1) / 2;
    // The button rows are not known yet, so their height is estimated at two buttons a row and at
    // most four rows.
    const int maxPromptHeight = std::max(fm.height(), W.height() - 2 * a - S(24) - S(64) - std::min(rows, 4) * BH);
    int promptHeight = std::min(textHeight, maxPromptHeight);
    int promptTop = a;
    int panelTop = a;
    // The lower of picture and prompt is centred against the taller one, which stays at the top
    // margin. With a 32 high icon and a 16 high text, promptTop is 16 + 16 - 8 = 24; with a text
    // 100 high, panelTop is 16 + 50 - 16 = 50.
    if (promptHeight < panel.height())
        promptTop = panelTop + panel.height() / 2 - promptHeight / 2;
    else
        panelTop = a + promptHeight / 2 - panel.height() / 2;
    // The scroll bar gets its own width beside the text, so the wrapping measured above still
    // holds.
    const int scrollWidth = textHeight > promptHeight ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;

    int R = promptLeft + promptWidth + scrollWidth + a;
    const int rowWidth = BtnCount == 0 ? 0 : BtnCount * BW + (BtnCount - 1) * b + 2 * a;
    const int clientWidth = std::min(M, std::max(S(320), std::max(R, std::min(M, rowWidth))));
    // When the minimum width or the button row makes the dialog wider than picture and prompt
    // need, both move right together: R = 200 in a client width of 320 gives a shift of 60.
    int shift = R < clientWidth ? (clientWidth - R) / 2 : 0;
    ImagePanel->move(a + shift, panelTop);
    Prompt->resize(promptWidth, textHeight);
    PromptArea->setGeometry(promptLeft + shift, promptTop, promptWidth + scrollWidth, promptHeight);
    const int C = std::max(panelTop + panel.height(), promptTop + promptHeight);

    int clientHeight = C + a;
    if (BtnCount > 0) {
        // n buttons need n * BW + (n - 1) * b, hence the extra b in the division. Ten buttons 72
        // wide in a client width of 760 give P = (760 - 32 + 8) / 80 = 9 and Q = (10 + 8) / 9 = 2,
        // so rows of nine and one. P is at least 1, which also keeps the division for Q valid.
        const int P = std::max(1, (clientWidth - 2 * a + b) / (BW + b));
        const int Q = (BtnCount + P - 1) / P;
        const int Y0 = C + S(24);
        for (int r = 0; r < Q; ++r) {
            const int first = r * P + 1;
            const int n = std::min(P, BtnCount - first + 1);
            // Every row is centred by its own count, so a shorter last row sits in the middle.
            int x = (clientWidth - n * BW - (n - 1) * b) / 2;
            for (int k = 0; k < n; ++k) {
                const int number = first + k;
                auto* button = new QPushButton(captions[number - 1], this);
                button->setAutoDefault(false);
                button->setGeometry(x, r * (b + BH) + Y0, BW, BH);
                // The number is captured by value because the loop variable is gone when the click
                // comes. RetCode is set before accept() so that it is in place when the modal loop
                // ends.
                connect(button, &QPushButton::clicked, this, [this, number] {
                    RetCode = quint16(number);
                    accept();
                });
                Buttons << button;
                x += b + BW;
            }
        }
        clientHeight = Q * BH + Y0 + (Q - 1) * b + a;
    }
    // The size must be fixed before centring, which reads it.
    setFixedSize(clientWidth, clientHeight);
    CenterInRect(*this, W);
    if (!Buttons.isEmpty())
        Buttons.front()->setFocus();
}

// Escape rejects, so the query's result is 0. Enter is consumed even when no button has the focus;
// passing it on would let QDialog apply its own handling.
void TQueryForm::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused button; there is no default button.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        return;
    default:
        QDialog::keyPressEvent(Event);
    }
}

// Draws the panel's content in place of its own paint event; returning true keeps that event from
// the panel. Other objects and events go on to QDialog.
bool TQueryForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != ImagePanel || Event->type() != QEvent::Paint)
        return QDialog::eventFilter(Watched, Event);
    QPainter painter(ImagePanel);
    TVLImageView* image = nullptr;
    QRegion mask;
    // The cached image is borrowed for this one paint and given back right after drawing. If it
    // cannot be had, the built-in icon is drawn, even in a panel sized for the picture.
    if (!FImage.isEmpty() && GetCachedImage(FImage, image, clDefault, -1, -1, mask) && image) {
        if (!mask.isEmpty())
            painter.setClipRegion(mask);
        image->DrawToXY(painter, nullptr, 0, 0, 255);
        ReleaseCachedImage(image);
    } else {
        painter.drawPixmap(0, 0, FIcon);
    }
    return true;
}

QString DialogPromptText(const QString& Prompt)
{
    QString text = Prompt;
    PipesToLineBreaks(text);
    // Pairs must go before the lone CR: in the other order "a\r\nb" would end up with two line
    // breaks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Qt's labels draw a lone CR as nothing; the messages of plug-ins and scripts break lines with it.
    text.replace(u'\r', u'\n');
    return text;
}

quint16 ShowQueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag)
{
    const QString text = DialogPromptText(Prompt);
    // With nobody to answer, a modal dialog would wait for ever, so this returns before any widget
    // is made.
    if (!DialogAnswerer() && QGuiApplication::platformName() == u"offscreen") {
        QTextStream(stderr) << Title << ": " << text << Qt::endl;
        QString first;
        return !Buttons.isEmpty() && GetListItem(Buttons, 1, first) ? 1 : 0;
    }
    try {
        // A minimised parent is restored first, as the form is made its child.
        if (auto* main = QApplication::activeWindow(); main && main->isMinimized())
            main->showNormal();
        TQueryForm form(QApplication::activeWindow(), Title, text, Buttons, ImageFile);
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const int result = ExecDialog(form, QStringLiteral("query"), text);
        QApplication::restoreOverrideCursor();
        // Any way of closing other than acceptance counts as no answer, whatever RetCode holds.
        return result == QDialog::Accepted ? form.RetCode : 0;
    } catch (const std::exception& e) {
        // Failures while building or running the form are reported here and look like a closed
        // dialog to the caller.
        ReportException(&e);
        return 0;
    }
}

void ShowErrorMessageBox(const QString& Title, const QString& Text)
{
    if (!DialogAnswerer() && QGuiApplication::platformName() == u"offscreen") {
        QTextStream(stderr) << Title << ": " << Text << Qt::endl;
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title, Text, QMessageBox::Ok, QApplication::activeWindow());
    // Plain text keeps Qt from reading markup in a message that happens to contain tags. Unlike
    // the query prompt, the text is not passed through DialogPromptText.
    box.setTextFormat(Qt::PlainText);
    ExecDialog(box, QStringLiteral("error"), Text);
}

quint16 QueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& ImageFile)
{
    return ShowQueryDialog(Title, Prompt, Buttons, ImageFile, false);
}

quint16 QueryDialogEx(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag)
{
    return ShowQueryDialog(Title, Prompt, Buttons, ImageFile, Flag);
}
