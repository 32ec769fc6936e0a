#pragma once
// The one place where our modal dialogs wait for a person. When an answerer is set (tests set
// one), a dialog is shown, the answerer is told what it shows and says which button to press
// and what to type; nothing waits. Without an answerer the dialog runs modally as usual.

#include <QString>
#include <QStringList>

class QDialog;

// What a dialog shows its answerer.
struct TDialogQuestion {
    // The kind of dialog: "query", "input", "password", "folder", "message", "open", "save"...
    QString Kind;
    QString Title;
    // The prompt or message text.
    QString Text;
    // The captions of the dialog's visible buttons, top to bottom and left to right, "&" removed.
    QStringList Buttons;
    // The live dialog, shown and laid out (for looking at its widgets or pixels).
    QDialog* Dialog = nullptr;
};

// How the answerer answers.
struct TDialogAnswer {
    // Caption of the button to press (case and "&" ignored); empty closes the dialog without
    // one, as Escape does.
    QString Button;
    // With TypeText, Text is typed into the dialog's text field (the focused line edit, else
    // the first one) before the press.
    QString Text;
    bool TypeText = false;
};

class TDialogAnswerer {
public:
    virtual ~TDialogAnswerer() = default;
    virtual TDialogAnswer Answer(const TDialogQuestion& Question) = 0;
};

// Sets the answerer (nullptr: a person answers); the caller keeps ownership.
void SetDialogAnswerer(TDialogAnswerer* Answerer);
TDialogAnswerer* DialogAnswerer();

// Runs Dialog modally and returns its result. With an answerer set the dialog is shown, asked,
// typed into and pressed; a press that leaves it open asks again, and an empty answer rejects
// it. Without an answerer on the offscreen platform nobody can answer: the title and text go
// to standard error and the dialog is rejected.
int ExecDialog(QDialog& Dialog, const QString& Kind, const QString& Text);
