// The dialog answerer: typing and pressing on a live dialog, asking again while a press leaves
// it open, and closing it on an empty or impossible answer.

#include "objects/DialogAnswerer.h"

#include "tests/support/DialogAnswers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using testsupport::DialogAnswers;

namespace {

// A dialog with a field and the buttons "&Yes" (done 7, only with text in the field), "No"
// (done 8) and "Stay" (does nothing).
struct TSmallDialog {
    // Declared before the field, whose initialiser takes it as the parent. The dialog owns the
    // field, the buttons and the layout, so nothing here deletes them.
    QDialog dialog;
    QLineEdit* field = new QLineEdit(&dialog);
    TSmallDialog()
    {
        dialog.setWindowTitle(QStringLiteral("Ask"));
        auto* row = new QHBoxLayout(&dialog);
        row->addWidget(field);
        auto* yes = new QPushButton(QStringLiteral("&Yes"), &dialog);
        auto* no = new QPushButton(QStringLiteral("No"), &dialog);
        row->addWidget(yes);
        row->addWidget(no);
        row->addWidget(new QPushButton(QStringLiteral("Stay"), &dialog));
        // Ignoring the press while the field is empty gives the tests a button whose effect
        // depends on what was typed before.
        QObject::connect(yes, &QPushButton::clicked, &dialog, [this] {
            if (!field->text().isEmpty())
                dialog.done(7);
        });
        QObject::connect(no, &QPushButton::clicked, &dialog, [this] { dialog.done(8); });
    }
};

} // namespace

// The answer is queued first because ExecDialog() returns only when the dialog is done. "yes" has
// to find "&Yes", so case and the mnemonic mark are ignored.
TEST(DialogAnswerer, TypesThenPressesTheNamedButton)
{
    DialogAnswers answers;
    answers.type(QStringLiteral("hello"), QStringLiteral("yes"));
    TSmallDialog small;
    // The result 7 also proves the order: a press before the typing would have found the field
    // empty and left the dialog open.
    EXPECT_EQ(ExecDialog(small.dialog, QStringLiteral("input"), QStringLiteral("Say")), 7);
    EXPECT_EQ(small.field->text(), QStringLiteral("hello"));
    ASSERT_EQ(answers.seen.size(), 1u);
    const TDialogQuestion& q = answers.seen[0].question;
    EXPECT_EQ(q.Kind, QStringLiteral("input"));
    EXPECT_EQ(q.Title, QStringLiteral("Ask"));
    EXPECT_EQ(q.Text, QStringLiteral("Say"));
    EXPECT_EQ(q.Buttons, (QStringList { "Yes", "No", "Stay" }));
    // The question comes with a picture of the dialog.
    EXPECT_FALSE(answers.seen[0].image.isNull());
    EXPECT_FALSE(small.dialog.isVisible());
}

TEST(DialogAnswerer, AsksAgainWhileThePressLeavesTheDialogOpen)
{
    DialogAnswers answers;
    // Yes does nothing while the field is empty and Stay has no handler, so both leave the dialog
    // open. No then ends it with 8, after three questions for three answers.
    answers.press(QStringLiteral("Yes")).press(QStringLiteral("Stay")).press(QStringLiteral("No"));
    TSmallDialog small;
    EXPECT_EQ(ExecDialog(small.dialog, QStringLiteral("query"), QString()), 8);
    EXPECT_EQ(answers.seen.size(), 3u);
}

TEST(DialogAnswerer, EmptyOrUnknownAnswersRejectAndNoAnswererOffscreenRejects)
{
    {
        DialogAnswers answers;
        // No button has this name; the dialog must be rejected rather than asked about again
        // without end.
        answers.press(QStringLiteral("Maybe"));
        TSmallDialog small;
        EXPECT_EQ(ExecDialog(small.dialog, QStringLiteral("query"), QString()), int(QDialog::Rejected));
        EXPECT_FALSE(small.dialog.isVisible());
    }
    {
        DialogAnswers answers; // nothing queued
        TSmallDialog small;
        EXPECT_EQ(ExecDialog(small.dialog, QStringLiteral("query"), QString()), int(QDialog::Rejected));
    }
    // Both scopes above have ended, and no answerer is left installed. The last case relies on
    // that.
    EXPECT_EQ(DialogAnswerer(), nullptr);
    TSmallDialog small;
    // With nobody to answer, the call has to return instead of waiting for a user.
    EXPECT_EQ(ExecDialog(small.dialog, QStringLiteral("query"), QStringLiteral("nobody")), int(QDialog::Rejected));
}
