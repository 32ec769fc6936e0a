#pragma once
// The query dialog: the runtime's own message box with a title, a prompt, a picture at its
// left and rows of buttons whose captions the caller gives. Its sizing helpers serve the
// input box too.

#include <QDialog>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;

// The font of the runtime's own dialogs: the publication's interface font, 9 points when it
// gives no size.
QFont InterfaceFont();

// N scaled from 96 pixels per inch to Dialog's screen.
int DialogScale(const QWidget& Dialog, int N);
// The work area of the monitor of the active window, or of Dialog when none is active.
QRect DialogWorkArea(const QWidget& Dialog);
// Places Dialog centred on R, kept inside R when it is larger.
void CenterInRect(QWidget& Dialog, const QRect& R);
// A text label of the dialogs: Text as written (no "&" handling), inside a frameless scroll
// area that scrolls only when the text is taller than the dialog may grow.
QScrollArea* DialogPrompt(QWidget* Parent, const QString& Text, QLabel*& Label);
// A dialog's message as its label shows it: "|", CR LF and a lone CR each break the line.
QString DialogPromptText(const QString& Prompt);

class TQueryForm : public QDialog {
    Q_OBJECT
public:
    // Builds and lays out the dialog; Buttons is a "|" list of at most 50 captions.
    TQueryForm(QWidget* Parent, const QString& Title, const QString& Prompt, const QString& Buttons,
        const QString& ImageFile);

    // The 1-based number of the button that closed the dialog.
    quint16 RetCode = 0;
    int BtnCount = 0;
    // The caller's picture, or empty when the built-in icon is drawn.
    QString FImage;
    QWidget* ImagePanel = nullptr;
    QScrollArea* PromptArea = nullptr;
    QLabel* Prompt = nullptr;
    QList<QPushButton*> Buttons;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QPixmap FIcon;
};

// Shows the dialog modally. Prompt uses "|" for line breaks. The result is the 1-based number
// of the pressed button, 0 when the dialog was closed without one or could not be built. On
// the offscreen platform without a dialog answerer nobody can answer: the title and prompt go
// to standard error and the result is the first button (0 without buttons).
quint16 ShowQueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag);
quint16 QueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& ImageFile);
// The desktop's own message box with the error icon and an OK button (its answerer's kind
// "error"); on the offscreen platform without an answerer the title and text go to standard
// error.
void ShowErrorMessageBox(const QString& Title, const QString& Text);
// Flag changes nothing.
quint16 QueryDialogEx(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag);
