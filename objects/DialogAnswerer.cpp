/*
 * Runs a dialog either for a person or for the answerer held in one file-wide pointer. With an
 * answerer, ExecDialog shows the dialog without blocking and goes round a loop: it gathers the
 * visible buttons, asks, types the text, then clicks. The same button list serves the question and
 * the press. The loop ends when the dialog closes, when the answer names no button to be found, or
 * at the round limit.
 */
#include "objects/DialogAnswerer.h"

#include "platform/TextCompare.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTextStream>

#include <algorithm>

namespace {

TDialogAnswerer* CurrentAnswerer = nullptr;

// A dialog answered by a press that never closes it must not loop forever.
constexpr int MaxAnswers = 100;

QString Caption(const QAbstractButton& Button)
{
    QString text = Button.text();
    text.remove(QLatin1Char('&'));
    return text;
}

QList<QAbstractButton*> VisibleButtons(QDialog& Dialog)
{
    QList<QAbstractButton*> buttons;
    for (auto* button : Dialog.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&Dialog))
            buttons << button;
    // Sorted by place, not by order of creation: buttons at (80,10), (10,40), (10,10) come out as
    // (10,10), (80,10), (10,40). Positions are mapped to the dialog because buttons may sit in
    // nested containers.
    std::stable_sort(buttons.begin(), buttons.end(), [&Dialog](QAbstractButton* A, QAbstractButton* B) {
        const QPoint a = A->mapTo(&Dialog, QPoint());
        const QPoint b = B->mapTo(&Dialog, QPoint());
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    return buttons;
}

QLineEdit* TextField(QDialog& Dialog)
{
    if (auto* focused = qobject_cast<QLineEdit*>(Dialog.focusWidget()))
        return focused;
    for (auto* edit : Dialog.findChildren<QLineEdit*>())
        if (edit->isVisibleTo(&Dialog))
            return edit;
    return nullptr;
}

} // namespace

void SetDialogAnswerer(TDialogAnswerer* Answerer)
{
    // Only the pointer is stored, so the answerer must outlive its use here or be taken out with
    // nullptr.
    CurrentAnswerer = Answerer;
}

TDialogAnswerer* DialogAnswerer()
{
    return CurrentAnswerer;
}

int ExecDialog(QDialog& Dialog, const QString& Kind, const QString& Text)
{
    if (!CurrentAnswerer) {
        if (QGuiApplication::platformName() != u"offscreen")
            return Dialog.exec();
        QTextStream(stderr) << Dialog.windowTitle() << ": " << Text << Qt::endl;
        Dialog.reject();
        return Dialog.result();
    }
    // A dialog used before may still carry its old result, which show() does not clear.
    Dialog.setResult(QDialog::Rejected);
    Dialog.show();
    for (int n = 0; n < MaxAnswers && Dialog.isVisible(); ++n) {
        TDialogQuestion question { Kind, Dialog.windowTitle(), Text, {}, &Dialog };
        const auto buttons = VisibleButtons(Dialog);
        for (auto* button : buttons)
            question.Buttons << Caption(*button);
        // Typing comes before the press, since the press may close the dialog and have the field
        // read.
        const TDialogAnswer answer = CurrentAnswerer->Answer(question);
        if (answer.TypeText)
            if (auto* field = TextField(Dialog))
                field->setText(answer.Text);
        if (answer.Button.isEmpty())
            break;
        // Both captions lose their "&", so "ok" finds "&OK". Of two buttons with one caption, the
        // first in reading order is pressed.
        const auto pressed = std::find_if(buttons.begin(), buttons.end(),
            [&answer](QAbstractButton* B) { return TextEqualsNoCase(Caption(*B), QString(answer.Button).remove(u'&')); });
        if (pressed == buttons.end()) {
            QTextStream(stderr) << "No button " << answer.Button << " in " << Dialog.windowTitle() << Qt::endl;
            break;
        }
        (*pressed)->click();
    }
    if (Dialog.isVisible())
        Dialog.reject();
    return Dialog.result();
}
