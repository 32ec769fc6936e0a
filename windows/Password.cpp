/*
 * Asks for a password in a modal dialog and reduces the outcome to mrYes, mrNo or mrCancel.
 * AskPassword builds the form on the stack, gives it its texts, the error texts and the expected
 * password, and then runs it. OkBtnClick compares what was typed through PasswordTextEquals and
 * ends the dialog with the result. The texts have to be set before the dialog runs, since the
 * layout is computed from their sizes and the window then gets a fixed size.
 */
#include "windows/Password.h"

#include "base/Global.h"
#include "objects/DialogAnswerer.h"
#include "script/ScriptHost.h"
#include "windows/UserDialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace {

// Indexes of the interface texts the dialog uses.
constexpr size_t L_OK = 0;
constexpr size_t L_CANCEL = 1;
constexpr size_t L_PWORDTITLE = 11;
constexpr size_t L_PWORDMSG = 12;
constexpr size_t L_PWORDPROMPT = 13;
constexpr size_t L_PWORDERROR = 14;

// The edit field's width as the dialog was designed.
constexpr int PasswordFieldWidth = 150;
constexpr int LockSize = 32;

// A padlock in the window text colour.
QPixmap LockPicture(const QColor& Color)
{
    QPixmap picture(LockSize, LockSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Color, 3));
    QPainterPath shackle;
    shackle.moveTo(10, 16);
    // The arc's box spans x 10 to 22 and y 3 to 17, so the arc starts at its left end (10, 10),
    // goes clockwise over the top and ends at (22, 10), where the right leg goes on down.
    shackle.lineTo(10, 10);
    shackle.arcTo(10, 3, 12, 14, 180, -180);
    shackle.lineTo(22, 16);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(Color);
    // The body starts at y 15, one pixel above the ends of the legs at 16, so no gap shows between
    // them.
    p.drawRoundedRect(6, 15, 20, 15, 2, 2);
    return picture;
}

int TextWidth(const QWidget& W, const QString& Text)
{
    return W.fontMetrics().horizontalAdvance(Text);
}

QString LanguageText(size_t Index)
{
    return ScriptHost().LanguageText(int(Index));
}

} // namespace

TPasswordEntryForm::TPasswordEntryForm(QWidget* AOwner) : QDialog(AOwner)
{
    // CustomizeWindowHint drops the default decorations, so the title, the system menu and the
    // close button have to be asked for by name.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(InterfaceFont());
    LockImage = new QLabel(this);
    LockImage->setAlignment(Qt::AlignCenter);
    LockImage->setPixmap(LockPicture(palette().color(QPalette::WindowText)));
    Msg = new QLabel(this);
    Msg->setTextFormat(Qt::PlainText);
    PasswordPanel = new QWidget(this);
    Prompt = new QLabel(PasswordPanel);
    Prompt->setTextFormat(Qt::PlainText);
    Password = new QLineEdit(PasswordPanel);
    Password->setEchoMode(QLineEdit::Password);
    // One "*" per typed character, whatever the desktop's style shows.
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    BtnPanel = new QWidget(this);
    Bevel1 = new QFrame(BtnPanel);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    OkBtn = new QPushButton(BtnPanel);
    OkBtn->setDefault(true);
    OkBtn->setEnabled(false);
    CancelBtn = new QPushButton(BtnPanel);
    connect(Password, &QLineEdit::textChanged, this, &TPasswordEntryForm::PasswordChange);
    connect(OkBtn, &QPushButton::clicked, this, &TPasswordEntryForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TPasswordEntryForm::SetTexts(const QString& Title, const QString& Message, const QString& PromptText,
    const QString& OkText, const QString& CancelText)
{
    setWindowTitle(Title);
    QString message = Message;
    PipesToLineBreaks(message);
    Msg->setText(message.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Prompt->setText(PromptText);
    OkBtn->setText(OkText);
    CancelBtn->setText(CancelText);
    // Must come last: it measures the texts just set.
    LayOut();
}

void TPasswordEntryForm::LayOut()
{
    const QSize msg = Msg->sizeHint();
    const QSize prompt = Prompt->sizeHint();
    const int passwordHeight = Password->sizeHint().height();
    // The top row: a margin of 12, the lock, a gap of 8, the message and a margin of 12, so 32
    // besides the lock and the message.
    const int a = LockSize + msg.width() + 32;
    const int b = prompt.width() + PasswordFieldWidth + 4;
    // Both buttons get the width of the longer text, so they stay equal in any language.
    const int f = std::max(TextWidth(*this, OkBtn->text()), TextWidth(*this, CancelBtn->text())) + 16;
    const int g = std::max(25, fontMetrics().height() + 4);
    const int btnPanelHeight = g + 24;
    const int passwordPanelHeight = passwordHeight + 36;
    const int lockHeight = std::max(LockSize, msg.height());
    // The widest row decides. With a message of 200, a prompt of 60 and buttons of 70, the rows
    // need 264, 238 and 164, so the dialog is 264 wide.
    const int width = std::max({ a, b + 24, 2 * f + 24 });
    const int height = lockHeight + passwordPanelHeight + btnPanelHeight + 24;

    LockImage->setGeometry(12, 12, LockSize, lockHeight);
    Msg->setGeometry(12 + LockSize + 8, 12, msg.width(), lockHeight);
    BtnPanel->setGeometry(0, height - btnPanelHeight, width, btnPanelHeight);
    PasswordPanel->setGeometry(0, height - btnPanelHeight - passwordPanelHeight, width, passwordPanelHeight);
    const int promptLeft = width / 2 - b / 2;
    Prompt->setGeometry(promptLeft, (passwordPanelHeight - prompt.height()) / 2, prompt.width(), prompt.height());
    Password->setGeometry(promptLeft + prompt.width() + 4, 18, PasswordFieldWidth, passwordHeight);
    Bevel1->setGeometry(0, 0, width, 2);
    OkBtn->setGeometry(width / 2 - f - 4, 12, f, g);
    CancelBtn->setGeometry(width / 2 + 4, 12, f, g);
    setFixedSize(width, height);
}

void TPasswordEntryForm::PasswordChange()
{
    OkBtn->setEnabled(!Password->text().isEmpty());
}

void TPasswordEntryForm::OkBtnClick()
{
    const bool match = PasswordTextEquals(Password->text(), WhatPassword);
    // Emptied after the comparison and before the error message. This fires textChanged, so
    // PasswordChange also disables OK.
    Password->clear();
    if (match) {
        done(mrYes);
        return;
    }
    setResult(mrNo);
    QueryDialogEx(windowTitle(), ErrorText, ErrorOkText, ErrorImageFile, false);
    // A wrong password is not asked again.
    done(mrNo);
}

bool PasswordTextEquals(const QString& Typed, const QString& Expected)
{
    // Every position is compared, so the time does not tell how much of the text matched.
    const qsizetype length = std::max(Typed.size(), Expected.size());
    // A difference in length counts by itself, because the shorter text is padded with zeros below
    // and a trailing zero character would otherwise match. "Ab" and "aB" fold to the same units
    // and leave 0; "ab" and "abc" start at 1.
    char16_t diff = Typed.size() == Expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t typed = i < Typed.size() ? QChar::toCaseFolded(Typed[i].unicode()) : 0;
        const char16_t expected = i < Expected.size() ? QChar::toCaseFolded(Expected[i].unicode()) : 0;
        diff |= char16_t(typed ^ expected);
    }
    return diff == 0;
}

int AskPassword(const QString& Password)
{
    try {
        TPasswordEntryForm form(QApplication::activeWindow());
        // Falls back to a built-in text, as a button without a caption could not be understood.
        const QString ok = LanguageText(L_OK).isEmpty() ? LoadNumberedText(202) : LanguageText(L_OK);
        form.SetTexts(LanguageText(L_PWORDTITLE), LanguageText(L_PWORDMSG), LanguageText(L_PWORDPROMPT), ok,
            LanguageText(L_CANCEL));
        form.ErrorText = LanguageText(L_PWORDERROR);
        form.ErrorOkText = ok;
        form.ErrorImageFile = ScriptHost().AlertBoxImage();
        form.WhatPassword = Password;
        const int result = ExecDialog(form, QStringLiteral("password"), form.Msg->text());
        // Escape and the title bar's close button end a QDialog with its own code 0; any such
        // result counts as a cancel.
        return result == mrYes || result == mrNo ? result : mrCancel;
    } catch (const std::exception& E) {
        ReportException(&E);
    }
    return mrCancel;
}
