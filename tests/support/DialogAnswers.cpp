/*
 * Installs itself as the dialog answerer on construction and hands the place back to the former
 * one on destruction. Nested instances must therefore end in reverse order.
 */
#include "tests/support/DialogAnswers.h"

#include <QDialog>

namespace testsupport {

DialogAnswers::DialogAnswers() : m_saved(DialogAnswerer())
{
    SetDialogAnswerer(this);
}

DialogAnswers::DialogAnswers(std::deque<TDialogAnswer> Answers) : DialogAnswers()
{
    m_answers = std::move(Answers);
}

DialogAnswers::~DialogAnswers()
{
    SetDialogAnswerer(m_saved);
}

DialogAnswers& DialogAnswers::press(const QString& Button)
{
    m_answers.push_back({ Button, QString(), false });
    return *this;
}

DialogAnswers& DialogAnswers::type(const QString& Text, const QString& Button)
{
    m_answers.push_back({ Button, Text, true });
    return *this;
}

DialogAnswers& DialogAnswers::close()
{
    // An empty answer holds its place in the queue, so later answers still go to later dialogs.
    m_answers.push_back({});
    return *this;
}

TDialogAnswer DialogAnswers::Answer(const TDialogQuestion& Question)
{
    if (onQuestion)
        onQuestion(Question);
    // The dialog is gone once it has been answered.
    TDialogQuestion kept = Question;
    kept.Dialog = nullptr;
    // The picture comes from Question, as kept has lost its dialog; without a dialog the image is
    // null.
    seen.push_back({ kept, Question.Dialog ? Question.Dialog->grab().toImage() : QImage() });
    if (m_answers.empty())
        return {};
    TDialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace testsupport
