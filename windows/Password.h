#pragma once
// The start and exit password dialog: one modal question whose texts come from the
// publication's interface texts. The typed text is compared without regard to case; a wrong
// password is reported once and counts as a refusal. Neither password is ever logged or shown.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Modal results of AskPassword.
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

class TPasswordEntryForm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordEntryForm(QWidget* AOwner = nullptr);

    // Sets the texts and lays the dialog out from their sizes.
    void SetTexts(const QString& Title, const QString& Message, const QString& PromptText, const QString& OkText,
        const QString& CancelText);
    // OkBtn is enabled exactly while Password holds text.
    void PasswordChange();
    // Compares and closes the dialog: mrYes on a match, mrNo (after the error text) otherwise.
    void OkBtnClick();

    QLabel* LockImage = nullptr;
    QLabel* Msg = nullptr;
    QWidget* PasswordPanel = nullptr;
    QLabel* Prompt = nullptr;
    QLineEdit* Password = nullptr;
    QWidget* BtnPanel = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // The password expected.
    QString WhatPassword;
    // Shown when the typed text does not match, titled with the dialog's title.
    QString ErrorText;
    QString ErrorOkText;
    QString ErrorImageFile;

private:
    void LayOut();
};

// Asks for Password: mrYes when the typed text matched, mrNo when it did not, mrCancel when
// the dialog was cancelled or could not be shown.
int AskPassword(const QString& Password);

// Texts equal ignoring case, in a time that depends on their lengths only.
bool PasswordTextEquals(const QString& Typed, const QString& Expected);
