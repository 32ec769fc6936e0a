// The start and exit password: the dialog's layout and OK button, the comparison, the results
// of typing, cancelling and escaping, and the main window's start and close with a password.
// The dialog is a real modal dialog, driven by key and mouse events while it runs.

#include "windows/Password.h"

#include "shell/RT_SS.h"

#include "tests/shell/WorkFormFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using shelltest::KeyClick;
using shelltest::KeyClicks;
using shelltest::MouseClick;
using shelltest::TWorkFormFixture;

namespace {

const QByteArray Texts = "L_OK=Fine\nL_CANCEL=Leave\nL_PWORDTITLE=Locked\nL_PWORDMSG=This one|is protected\n"
                         "L_PWORDPROMPT=Word:\nL_PWORDERROR=Wrong word\n";

// Answers the next password dialog that opens: Keys typed into the field, then Finish.
class TDialogAnswer {
public:
    explicit TDialogAnswer(QString Keys, std::function<void(TPasswordEntryForm&)> Finish = ClickOk)
        : FKeys(std::move(Keys)), FFinish(std::move(Finish))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            auto* form = qobject_cast<TPasswordEntryForm*>(QApplication::activeModalWidget());
            if (!form)
                return;
            FPoll.stop();
            Seen = true;
            OkEnabledBeforeTyping = form->OkBtn->isEnabled();
            Title = form->windowTitle();
            KeyClicks(form->Password, FKeys);
            EchoedText = form->Password->displayText();
            FFinish(*form);
        });
        FPoll.start(10);
    }
    static void ClickOk(TPasswordEntryForm& Form) { MouseClick(Form.OkBtn); }

    bool Seen = false;
    bool OkEnabledBeforeTyping = true;
    QString Title;
    QString EchoedText;

private:
    QString FKeys;
    std::function<void(TPasswordEntryForm&)> FFinish;
    QTimer FPoll;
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
        TDialogAnswer answer(QStringLiteral("oPEN sESAME"));
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrYes);
        EXPECT_TRUE(answer.Seen);
        EXPECT_FALSE(answer.OkEnabledBeforeTyping);
        EXPECT_EQ(answer.Title, QStringLiteral("Locked"));
        EXPECT_EQ(answer.EchoedText, QString(11, u'*'));
    }
    {
        // A wrong word: the error text once, titled with the dialog's title; never the password.
        testing::internal::CaptureStderr();
        TDialogAnswer answer(QStringLiteral("guess"));
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrNo);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Locked: Wrong word"), std::string::npos) << err;
        EXPECT_EQ(err.find("Sesame"), std::string::npos) << err;
    }
    const std::function<void(TPasswordEntryForm&)> finishes[] = {
        [](TPasswordEntryForm& Form) { MouseClick(Form.CancelBtn); },
        [](TPasswordEntryForm& Form) { KeyClick(Form.Password, Qt::Key_Escape); },
        [](TPasswordEntryForm& Form) { Form.close(); },
    };
    for (const auto& finish : finishes) {
        TDialogAnswer answer(QStringLiteral("Open Sesame"), finish);
        EXPECT_EQ(AskPassword(QStringLiteral("Open Sesame")), mrCancel);
        EXPECT_TRUE(answer.Seen);
    }
}

TEST(PasswordMainWindow, ExitPasswordDecidesTheCloseQuery)
{
    TPasswordFixture f;
    f.form->ExitPassword = QStringLiteral("Bye");
    {
        TDialogAnswer answer(QStringLiteral("hello"));
        EXPECT_FALSE(f.form->FormCloseQuery());
    }
    {
        TDialogAnswer answer(QStringLiteral("BYE"));
        EXPECT_TRUE(f.form->FormCloseQuery());
        EXPECT_TRUE(answer.Seen);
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
        TDialogAnswer answer(QString::fromLatin1(c.typed));
        TWorkFormFixture f(TWorkFormFixture::Builder("TITLE=Start\nSTARTPASSWORD=gate\nNEWPAGE=One\nNEWPAGE=Two\n" + Texts),
            [] { ApplicationShowMainForm = true; });
        EXPECT_TRUE(answer.Seen) << c.typed;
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
        TDialogAnswer answer(QStringLiteral("wrong"));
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
