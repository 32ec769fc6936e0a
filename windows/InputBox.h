#pragma once
// The input box (a prompt, one edit line, OK and Cancel), plain or masked for passwords, laid
// out by the query dialog's rules; and the folder picker.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class TInputBoxForm : public QDialog {
    Q_OBJECT
public:
    TInputBoxForm(QWidget* Parent, const QString& Caption, const QString& Prompt, const QString& Default,
        const QString& OkText, const QString& CancelText, bool Password);

    QScrollArea* PromptArea = nullptr;
    QLabel* Prompt = nullptr;
    QLineEdit* EditBox = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// Result is cleared and receives the edit text only when the box closes with OK; Ok tells
// which button closed it. Prompt uses "|" for line breaks.
void ShowInputBoxForm(const QString& Caption, const QString& Prompt, const QString& Default, const QString& OkText,
    const QString& CancelText, bool Password, bool& Ok, QString& Result);
// The same without a password; Result is empty after Cancel.
void ShowInputBox(const QString& Caption, const QString& Prompt, const QString& Default, const QString& OkText,
    const QString& CancelText, QString& Result);

// The folder picker: Directory preselected and, after Execute answered true, the chosen folder.
class TFolderBrowse {
public:
    QString Directory;
    QString Title;
    bool NewFolderBtn = false;
    bool Execute();
};
