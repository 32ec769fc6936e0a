#pragma once
// The tests' dialog answerer: answers dialogs from a queue, in order, and keeps what each
// dialog showed (with its picture, rendered off screen). Set for its lifetime; an empty queue
// closes the dialog without a button.

#include "objects/DialogAnswerer.h"

#include <QImage>

#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

class DialogAnswers : public TDialogAnswerer {
public:
    DialogAnswers();
    explicit DialogAnswers(std::deque<TDialogAnswer> Answers);
    ~DialogAnswers() override;
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // Presses Button; with Text, types it first.
    DialogAnswers& press(const QString& Button);
    DialogAnswers& type(const QString& Text, const QString& Button);
    // Closes the next dialog without a button.
    DialogAnswers& close();

    TDialogAnswer Answer(const TDialogQuestion& Question) override;

    struct Seen {
        // As asked, without the dialog (gone once answered: look at it in onQuestion).
        TDialogQuestion question;
        // The dialog as drawn when it was asked.
        QImage image;
    };
    std::vector<Seen> seen;
    // Runs on each question before it is answered (to look at the live dialog).
    std::function<void(const TDialogQuestion&)> onQuestion;

private:
    std::deque<TDialogAnswer> m_answers;
    TDialogAnswerer* m_saved;
};

} // namespace testsupport
