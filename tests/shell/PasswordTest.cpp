// The start and exit password: the dialog's layout and OK button, the comparison, the results
// of typing, cancelling and escaping, and the main window's start and close with a password.
// The dialog is answered through the dialog answerer, like every modal dialog.

#include "windows/Password.h"

#include "shell/RT_SS.h"

#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include <gtest/gtest.h>

using shelltest::KeyClick;
using shelltest::KeyClicks;
using shelltest::TWorkFormFixture;
using testsupport::DialogAnswers;

namespace {

const QByteArray Texts = "L_OK=Fine\nL_CANCEL=Leave\nL_PWORDTITLE=Locked\nL_PWORDMSG=This one|is protected\n"
                         "L_PWORDPROMPT=Word:\nL_PWORDERROR=Wrong word\n";

// Answers password dialogs through the dialog answerer and keeps what the live dialog showed
// before it was answered.
struct TPasswordAnswers : DialogAnswers {
    TPasswordAnswers()
    {
        onQuestion = [this](const TDialogQuestion& Q) {
            auto* form = qobject_cast<TPasswordEntryForm*>(Q.Dialog);
            if (!form)
                return;
            ++Seen;
            OkEnabledBeforeTyping = form->OkBtn->isEnabled();
            Masked = form->Password->echoMode() == QLineEdit::Password;
            if (OnForm)
                OnForm(*form);
        };
    }
    int Seen = 0;
    bool OkEnabledBeforeTyping = true;
    bool Masked = false;
    std::function<void(TPasswordEntryForm&)> OnForm;
};

// The main window with the fixture's interface texts and nothing else.
struct TPasswordFixture : TWorkFormFixture {
    TPasswordFixture() : TWorkFormFixture("TITLE=Pw\nNEWPAGE=One\n" + Texts) { }
};

} // namespace

TEST(PasswordCompare, IgnoresCaseLikeTheNameComparison)
{
    const char* const pairs[][2] = { { "Secret", "sECRET" }, { "Secret", "Secre" }, { "", "" }, { "a", "" },
        { "\xC3\x84rger", "\xC3\xA4RGER" }, { "abc", "abd" }, { "ab", "abc" } };
    for (const auto& p : pairs) {
        const QString a = QString::fromUtf8(p[0]);
        const QString b = QString::fromUtf8(p[1]);
        EXPECT_EQ(PasswordTextEquals(a, b), TextEqualsNoCase(a, b)) << p[0] << " " << p[1];
    }
}

TEST(PasswordDialog, LayoutFollowsTheTextsAndOkNeedsText)
{
    const struct {
        QString message;
        QString ok;
    } cases[] = { { QStringLiteral("Short"), QStringLiteral("OK") },
        { QString(200, u'W'), QStringLiteral("A very long caption of the first button") } };
    for (const auto& c : cases) {
        TPasswordEntryForm form;
        form.SetTexts(QStringLiteral("T"), c.message, QStringLiteral("P:"), c.ok, QStringLiteral("Cancel"));
        const int f = std::max(form.fontMetrics().horizontalAdvance(c.ok),
                          form.fontMetrics().horizontalAdvance(QStringLiteral("Cancel"))) + 16;
        const int a = 32 + form.Msg->width() + 32;
        const int w = form.width();
        EXPECT_GE(w, 2 * f + 24);
        EXPECT_GE(w, a);
        EXPECT_EQ(form.OkBtn->width(), f);
        EXPECT_EQ(form.OkBtn->x(), w / 2 - f - 4);
        EXPECT_EQ(form.CancelBtn->x(), w / 2 + 4);
        EXPECT_EQ(form.Password->x(), form.Prompt->x() + form.Prompt->width() + 4);
        EXPECT_EQ(form.height(), form.LockImage->height() + form.PasswordPanel->height() + form.BtnPanel->height() + 24);
        EXPECT_FALSE(form.OkBtn->isEnabled());
        KeyClicks(form.Password, QStringLiteral("x"));
        EXPECT_TRUE(form.OkBtn->isEnabled());
        KeyClick(form.Password, Qt::Key_Backspace);
        EXPECT_FALSE(form.OkBtn->isEnabled());
    }
    // Long texts widen the dialog.
    TPasswordEntryForm narrow, wide;
    narrow.SetTexts(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("P"), QStringLiteral("OK"), QStringLiteral("C"));
    wide.SetTexts(QStringLiteral("T"), QString(120, u'M'), QStringLiteral("P"), QStringLiteral("OK"), QStringLiteral("C"));
    EXPECT_GT(wide.width(), narrow.width());
}

TEST(PasswordDialog, AnswersMatchMismatchCancelAndEscape)
{
    TPasswordFixture f;
    {
        TPasswordAnswers answers;
        answers.type(QStringLiteral("oPEN sESAME"), QStringLiteral("Fine"));
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrYes);
        EXPECT_EQ(answers.Seen, 1);
        EXPECT_FALSE(answers.OkEnabledBeforeTyping);
        EXPECT_TRUE(answers.Masked);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].question.Kind, QStringLiteral("password"));
        EXPECT_EQ(answers.seen[0].question.Title, QStringLiteral("Locked"));
        EXPECT_EQ(answers.seen[0].question.Buttons, (QStringList { "Fine", "Leave" }));
    }
    {
        // A wrong word: the error text once, titled with the dialog's title; never the password.
        TPasswordAnswers answers;
        answers.type(QStringLiteral("guess"), QStringLiteral("Fine")).press(QStringLiteral("Fine"));
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrNo);
        ASSERT_EQ(answers.seen.size(), 2u);
        EXPECT_EQ(answers.seen[1].question.Kind, QStringLiteral("query"));
        EXPECT_EQ(answers.seen[1].question.Title, QStringLiteral("Locked"));
        EXPECT_EQ(answers.seen[1].question.Text, QStringLiteral("Wrong word"));
        for (const auto& seen : answers.seen)
            EXPECT_FALSE(seen.question.Text.contains(QStringLiteral("Sesame")));
    }
    // Cancel, Escape, and closing the dialog without a button.
    const struct {
        QString button;
        bool escape;
    } finishes[] = { { QStringLiteral("Leave"), false }, { QString(), true }, { QString(), false } };
    for (const auto& finish : finishes) {
        TPasswordAnswers answers;
        if (finish.escape)
            answers.OnForm = [](TPasswordEntryForm& Form) { KeyClick(Form.Password, Qt::Key_Escape); };
        answers.type(QStringLiteral("Open Sesame"), finish.button);
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrCancel) << finish.button.toStdString();
        EXPECT_EQ(answers.Seen, 1);
    }
    // Nobody to answer on a headless screen: the dialog counts as cancelled.
    EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrCancel);
}

TEST(PasswordMainWindow, ExitPasswordDecidesTheCloseQuery)
{
    TPasswordFixture f;
    f.form->ExitPassword = QStringLiteral("Bye");
    {
        TPasswordAnswers answers;
        answers.type(QStringLiteral("hello"), QStringLiteral("Fine"));
        EXPECT_FALSE(f.form->FormCloseQuery());
    }
    {
        TPasswordAnswers answers;
        answers.type(QStringLiteral("BYE"), QStringLiteral("Fine"));
        EXPECT_TRUE(f.form->FormCloseQuery());
        EXPECT_EQ(answers.Seen, 1);
    }
}

TEST(PasswordMainWindow, StartPasswordLoadsButShowsTheWindowOnlyOnAMatch)
{
    const bool savedShow = ApplicationShowMainForm;
    const struct {
        const char* typed;
        bool shown;
    } cases[] = { { "GATE", true }, { "fence", false } };
    for (const auto& c : cases) {
        // Answering starts with the publication's load, after the window's own start.
        std::optional<TPasswordAnswers> answers;
        TWorkFormFixture f(TWorkFormFixture::Builder("TITLE=Start\nSTARTPASSWORD=gate\nNEWPAGE=One\nNEWPAGE=Two\n" + Texts),
            [&] {
                ApplicationShowMainForm = true;
                answers.emplace().type(QString::fromLatin1(c.typed), QStringLiteral("Fine"));
            });
        EXPECT_EQ(answers->Seen, 1) << c.typed;
        EXPECT_EQ(ApplicationShowMainForm, c.shown) << c.typed;
        EXPECT_EQ(f.form->PageList->GetPageCount(), 3) << c.typed; // the publication was read either way
    }
    ApplicationShowMainForm = savedShow;
}

// A refusal before the shut-down script stands, whatever that script leaves in ShutdownStatus;
// without a refusal the script decides.
TEST(PasswordMainWindow, NoShutdownScriptOverturnsAnEarlierRefusal)
{
    TPasswordFixture f;
    f.form->ShutDownAction = QStringLiteral("SetVar \"Ran\" \"yes\"");
    const auto savedCheck = ScreenSaverPasswordCheck;
    const quint8 savedMode = ScreenSaverMode;
    const auto reset = [&] {
        f.form->FSendingEMail = false;
        f.form->ExitPassword.clear();
        ScreenSaverMode = 0;
        ScreenSaverPasswordCheck = [] { return true; };
    };
    // Offscreen, the e-mail question answers with its first button: keep the publication open.
    reset();
    f.form->FSendingEMail = true;
    EXPECT_FALSE(f.form->FormCloseQuery()) << "e-mail veto";
    reset();
    ScreenSaverMode = 3;
    ScreenSaverPasswordCheck = [] { return false; };
    EXPECT_FALSE(f.form->FormCloseQuery()) << "screen-saver verification";
    reset();
    f.form->ExitPassword = QStringLiteral("Bye");
    {
        TPasswordAnswers answers;
        answers.type(QStringLiteral("wrong"), QStringLiteral("Fine"));
        EXPECT_FALSE(f.form->FormCloseQuery()) << "wrong exit password";
    }
    EXPECT_EQ(f.log.size(), 3) << f.log.join(u'\n').toStdString(); // the script still ran each time
    // The script's own answer still keeps the window open.
    reset();
    f.onScript = [](const QString&) { SetVariable(QStringLiteral("ShutdownStatus"), QStringLiteral("false")); };
    EXPECT_FALSE(f.form->FormCloseQuery());
    ScreenSaverPasswordCheck = savedCheck;
    ScreenSaverMode = savedMode;
}
