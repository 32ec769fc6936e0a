// Background jobs, downloads and e-mail in the player's main window, against local servers.

#include "platform/RegistryStore.h"
#include "script/ActionEvaluator.h"
#include "script/HTTPClient.h"
#include "script/VelHTTPAsync.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TestServers.h"
#include "windows/MailProgress.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;
using testsupport::TestHTTPServer;
using testsupport::TestSMTPOptions;
using testsupport::TestSMTPServer;

namespace {

QString RunScript(const QString& Script)
{
    (new TActionEval(Script, QStringLiteral("Test"), OT_PublicationScript, 0, 0))->Execute();
    return GetVariable(QStringLiteral("LastError"));
}

QString Var(const char* Name)
{
    return GetVariable(QLatin1String(Name));
}

// Completions go to the next page, errors to the last; each page's enter script keeps what it saw.
const QByteArray JobPages = "TITLE=Net Title\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
                            "L_OK=OK\nL_CANCEL=Cancel\nL_SENDEMAIL=Send e-mail\nL_MAILSERVER=Mail server:\n"
                            "NEWPAGE=Start\n"
                            "NEWPAGE=Done\nPGENTERACTION=SetVar \"[Seen]\" \"done [HTTPResponseStatus] [HTTPResponseSuccess]\"\n"
                            "NEWPAGE=Failed\nPGENTERACTION=SetVar \"[Seen]\" \"failed [HTTPResponseError] [HTTPResponseSuccess]\"\n";

// Scripts the main window starts run for real.
void RunScriptsForReal()
{
    PlayActionScriptHook = [](const QString& Script, int Source, int Options, const QString& Sender) {
        PlayActionScript(Script, Sender, quint8(Source), quint8(Options));
    };
}

QByteArray Base64Of(const QByteArray& Text)
{
    return Text.toBase64();
}

// The message's base64 parts joined without their line breaks, to look for encoded content.
QByteArray Unfolded(const QByteArray& Message)
{
    QByteArray m = Message;
    return m.replace("\r\n", "");
}

} // namespace

TEST(InternetEndToEnd, BackgroundJobsPostTheirScriptsToTheMainWindow)
{
    TestHTTPServer server;
    TWorkFormFixture f(JobPages);
    RunScriptsForReal();
    f.form->Page_Goto(1, true);
    SetVariable(QStringLiteral("url"), server.url(QStringLiteral("/bytes?n=10")));
    EXPECT_EQ(RunScript(R"(HTTPAsyncStart "GET" "[url]" "" "" "" "" "[Id]" "" "GotoNextPage" "GotoLastPage")"), QString());
    EXPECT_EQ(Var("Id").size(), 36);
    ASSERT_TRUE(WaitUntil([&] { return !Var("Seen").isEmpty(); }));
    EXPECT_EQ(Var("Seen"), QStringLiteral("done 200 True"));
    EXPECT_EQ(Var("HTTPResponse"), QStringLiteral("0123456789"));
    EXPECT_EQ(Var("HTTPResponseRequestID"), Var("Id"));
    EXPECT_EQ(f.page(), 2);

    // A cancelled job reports through its error script.
    f.form->Page_Goto(1, true);
    SetVariable(QStringLiteral("Seen"), QString());
    SetVariable(QStringLiteral("url"), server.url(QStringLiteral("/never")));
    RunScript(R"(HTTPAsyncStart "GET" "[url]" "" "" "" "[HTTPResponse]" "[Id]" "" "GotoNextPage" "GotoLastPage"
HTTPAsyncActiveCount "[count]"
HTTPAsyncCancelAll)");
    EXPECT_EQ(Var("count"), QStringLiteral("1"));
    ASSERT_TRUE(WaitUntil([&] { return !Var("Seen").isEmpty(); }));
    EXPECT_EQ(Var("Seen"), QStringLiteral("failed HTTP request cancelled False"));
    EXPECT_EQ(f.page(), 3);
}

TEST(InternetEndToEnd, ClosingThePublicationEndsItsJobsWithoutTheirScripts)
{
    TestHTTPServer server;
    {
        TWorkFormFixture f(JobPages);
        f.form->Page_Goto(1, true);
        SetVariable(QStringLiteral("url"), server.url(QStringLiteral("/never")));
        for (int i = 0; i < 3; ++i)
            RunScript(R"(HTTPAsyncStart "GET" "[url]" "" "" "" "" "[Id]" "" "GotoNextPage" "GotoLastPage")");
        EXPECT_EQ(HTTPAsyncJobCount(), 3);
        QElapsedTimer clock;
        clock.start();
        f.form.reset();
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(HTTPAsyncJobCount(), 0);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(HTTPAsyncJobCount(), 0);
}

TEST(InternetEndToEnd, DownloadsShowTheProgressWindowAndNameThePublicationAsAgent)
{
    TestHTTPServer server;
    TWorkFormFixture f(JobPages);
    ResetScripting();
    testsupport::TempDir dir;
    SetVariable(QStringLiteral("url"), server.url(QStringLiteral("/bytes?n=300000&chunk=10000&delay=10")));
    SetVariable(QStringLiteral("file"), dir.file(QStringLiteral("f.bin")));
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shown = shown || MailProgressForm(); });
    probe.start(20);
    EXPECT_EQ(RunScript(R"(DownloadFile "[url]" "[file]" "")"), QString());
    EXPECT_TRUE(shown);
    EXPECT_EQ(MailProgressForm(), nullptr);
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("f.bin"))).size(), 300000);
    EXPECT_EQ(TestHTTPServer::header(server.requests().last(), QStringLiteral("User-Agent")), QStringLiteral("Net Title"));
}

class MailTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScripting(); }
    void Send(TestSMTPServer& Server, const QString& Script)
    {
        SetVariable(QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
        SetVariable(QStringLiteral("MailPort"), QString::number(Server.port()));
        error = RunScript(Script);
    }
    TWorkFormFixture f { JobPages };
    testsupport::TempDir dir;
    QString error;
};

TEST_F(MailTest, AMessageArrivesWithItsHeadersBodyAndAttachments)
{
    TestSMTPServer server;
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data += char(i * 7);
    SetVariable(QStringLiteral("att"), dir.write(QStringLiteral("Bild ä.bin"), data) + "|" + dir.write(QStringLiteral("n.txt"), ".\r\n."));
    Send(server, R"(SendMail "Ann <ann@example.com>|bob@example.com" "Zoë Sender <zoe@example.com>" "Grüße" "Line one|.Line two ü" "[att]" "HideProgress")");
    EXPECT_EQ(error, QString());
    ASSERT_EQ(server.messages().size(), 1);
    const QByteArray m = server.messages()[0];
    const QByteArray flat = Unfolded(m);
    const QJsonObject env = server.envelope(1);
    EXPECT_EQ(env.value(QStringLiteral("from")).toString(), QStringLiteral("<zoe@example.com>"));
    EXPECT_EQ(env.value(QStringLiteral("to")).toArray().size(), 2);
    EXPECT_TRUE(m.contains("From: =?UTF-8?B?" + Base64Of("Zoë Sender") + "?= <zoe@example.com>\r\n"));
    EXPECT_TRUE(m.contains("To: \"Ann\" <ann@example.com>,\r\n <bob@example.com>\r\n"));
    EXPECT_TRUE(m.contains("Subject: =?UTF-8?B?" + Base64Of("Grüße") + "?=\r\n"));
    EXPECT_TRUE(m.contains("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64"));
    EXPECT_TRUE(flat.contains(Base64Of("Line one\r\n.Line two ü")));
    EXPECT_TRUE(flat.contains(Base64Of(data)));
    EXPECT_TRUE(m.contains("filename*=UTF-8''Bild%20%C3%A4.bin"));
    EXPECT_TRUE(flat.contains(Base64Of(".\r\n.")));
    EXPECT_EQ(Var("MailProgress"), QString());

    Send(server, R"(SendMail "bob@example.com" "" "Plain" "<html><b>hi</b></html>" "" "HideProgress")");
    EXPECT_EQ(error, QString());
    ASSERT_EQ(server.messages().size(), 2);
    EXPECT_TRUE(server.messages()[1].contains("Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<html><b>hi</b></html>"));
}

TEST_F(MailTest, LoginsGoOverTlsOnly)
{
    TestSMTPServer secure({ true, QStringLiteral("mailer"), QStringLiteral("s3cret") });
    SetTrustedCertificatesFile(secure.certificate());
    SetVariable(QStringLiteral("MailUserID"), QStringLiteral("mailer"));
    SetVariable(QStringLiteral("MailUserPassword"), QStringLiteral("s3cret"));
    Send(secure, R"(SendMail "bob@example.com" "a@example.com" "S" "M" "" "HideProgress")");
    EXPECT_EQ(error, QString());
    EXPECT_EQ(secure.envelope(1).value(QStringLiteral("auth")).toString(), QStringLiteral("mailer"));
    EXPECT_TRUE(secure.envelope(1).value(QStringLiteral("tls")).toBool());

    SetVariable(QStringLiteral("MailUserPassword"), QStringLiteral("wrong"));
    Send(secure, R"(SendMail "bob@example.com" "a@example.com" "S" "M" "" "HideProgress")");
    EXPECT_EQ(error, QStringLiteral("Access denied!"));
    SetTrustedCertificatesFile(QString());

    // A server without encryption never sees the password.
    TestSMTPServer plain({ false, QStringLiteral("mailer"), QStringLiteral("s3cret") });
    SetVariable(QStringLiteral("MailUserPassword"), QStringLiteral("s3cret"));
    Send(plain, R"(SendMail "bob@example.com" "a@example.com" "S" "M" "" "HideProgress")");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(plain.messages().isEmpty());
}

// Port 465 is submission over TLS from the first byte, its certificate checked as for
// STARTTLS.
TEST_F(MailTest, Port465SpeaksTlsFromItsFirstByte)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may listen on port 465";
    TestSMTPOptions options { true, QStringLiteral("mailer"), QStringLiteral("s3cret") };
    options.ImplicitTls = true;
    options.Port = 465;
    TestSMTPServer server(options);
    ASSERT_EQ(server.port(), 465);
    SetVariable(QStringLiteral("MailUserID"), QStringLiteral("mailer"));
    SetVariable(QStringLiteral("MailUserPassword"), QStringLiteral("s3cret"));
    SetTrustedCertificatesFile(server.certificate());
    Send(server, R"(SendMail "bob@example.com" "a@example.com" "Over TLS" "M" "" "HideProgress")");
    SetTrustedCertificatesFile(QString());
    EXPECT_EQ(error, QString());
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].contains("Subject: Over TLS"));
    EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("auth")).toString(), QStringLiteral("mailer"));

    // A certificate nobody trusts is refused before anything is sent.
    Send(server, R"(SendMail "bob@example.com" "a@example.com" "Untrusted" "M" "" "HideProgress")");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(server.messages().size(), 1);
}

TEST_F(MailTest, FailuresGoIntoLastError)
{
    TestSMTPServer server({ false, {}, {}, 5 });
    SetVariable(QStringLiteral("subject"), QStringLiteral("Hi\r\nBcc: all@example.com"));
    Send(server, R"(SendMail "bob@example.com" "" "[subject]" "M" "" "HideProgress")");
    EXPECT_EQ(error, QStringLiteral("Mail header contains a line break"));

    // A cancel from a script during the send.
    QByteArray big(40000, 'x');
    for (qsizetype i = 80; i < big.size(); i += 81)
        big[i] = '\n';
    SetVariable(QStringLiteral("att"), dir.write(QStringLiteral("big.txt"), big));
    QTimer::singleShot(300, [] { SetVariable(QStringLiteral("MailProgress"), QStringLiteral("cancel")); });
    Send(server, R"(SendMail "bob@example.com" "" "S" "M" "[att]" "HideProgress")");
    EXPECT_EQ(error, QStringLiteral("SendMail Canceled."));

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    SetVariable(QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
    SetVariable(QStringLiteral("MailPort"), QString::number(port));
    EXPECT_EQ(RunScript(R"(SendMail "bob@example.com" "" "S" "M" "" "HideProgress")"),
        QStringLiteral("Unable to connect to email host: 127.0.0.1"));
    EXPECT_EQ(Var("MailServer"), QString());
}

// Without a server of the publication's, the default mail account's is offered once in the
// input box and used; "DETECT" takes it without asking.
TEST_F(MailTest, TheDefaultAccountsServerIsOfferedOnceAndUsed)
{
    TestSMTPServer server;
    const QString accounts = QStringLiteral("Software\\Microsoft\\Internet Account Manager");
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::CurrentUser, accounts, QStringLiteral("Default Mail Account"),
        RegValue::fromString(QStringLiteral("00000002"))));
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::CurrentUser, accounts + QStringLiteral("\\Accounts\\00000002"),
        QStringLiteral("SMTP Server"), RegValue::fromString(QStringLiteral("127.0.0.1"))));
    const auto cleanup = qScopeGuard([&] { RegistryStore::DeleteKey(RegRoot::CurrentUser, accounts); });
    SetVariable(QStringLiteral("MailPort"), QString::number(server.port()));
    SetVariable(QStringLiteral("MailServer"), QString());
    testsupport::DialogAnswers answers;
    answers.press(QStringLiteral("OK"));
    QString offered;
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        if (const auto* edit = Q.Dialog->findChild<QLineEdit*>())
            offered = edit->text();
    };
    const QString send = QStringLiteral(R"(SendMail "bob@example.com" "a@example.com" "S" "M" "" "HideProgress")");
    EXPECT_EQ(RunScript(send), QString());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].question.Kind, QStringLiteral("input"));
    EXPECT_EQ(offered, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server.messages().size(), 1);
    // Confirmed once, the server is not asked for again.
    EXPECT_EQ(RunScript(send), QString());
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(server.messages().size(), 2);

    SetVariable(QStringLiteral("MailServer"), QStringLiteral("detect"));
    EXPECT_EQ(RunScript(send), QString());
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(server.messages().size(), 3);
    EXPECT_EQ(Var("MailServer"), QStringLiteral("127.0.0.1"));
}

// Unless asked not to, a send shows the progress window (the publication's title, the send
// text, the bar and Cancel) until it ends; its Cancel button cancels the send.
TEST_F(MailTest, TheProgressWindowShowsTheSendAndItsCancelButtonEndsIt)
{
    TestSMTPServer server({ false, {}, {}, 5 });
    SetVariable(QStringLiteral("att"), dir.write(QStringLiteral("a.txt"), QByteArray("line\n").repeated(200)));
    int shownAt = -1;
    QString caption, prompt;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        TMailProgressForm* w = MailProgressForm();
        if (w && w->isVisible() && shownAt < 0) {
            shownAt = Var("MailProgress").toInt();
            caption = w->windowTitle();
            prompt = w->Prompt->text();
            EXPECT_TRUE(w->CancelBtn->isVisible());
        }
    });
    probe.start(10);
    Send(server, R"(SendMail "bob@example.com" "" "S" "M" "[att]" "")");
    EXPECT_EQ(error, QString());
    EXPECT_GE(shownAt, 0);
    EXPECT_EQ(caption, QStringLiteral("Net Title"));
    EXPECT_EQ(prompt, QStringLiteral("Send e-mail"));
    EXPECT_EQ(MailProgressForm(), nullptr);
    EXPECT_EQ(server.messages().size(), 1);

    // A reader's click on Cancel, with more to send than the connection's buffers hold.
    QByteArray big(8 << 20, 'x');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    SetVariable(QStringLiteral("att"), dir.write(QStringLiteral("b.bin"), big));
    QObject::disconnect(&probe, nullptr, nullptr, nullptr);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (TMailProgressForm* w = MailProgressForm(); w && w->isVisible() && Var("MailProgress").toInt() > 0)
            QTest::mouseClick(w->CancelBtn, Qt::LeftButton);
    });
    Send(server, R"(SendMail "bob@example.com" "" "S" "M" "[att]" "")");
    EXPECT_EQ(error, QStringLiteral("SendMail Canceled."));
    EXPECT_EQ(MailProgressForm(), nullptr);
    EXPECT_EQ(server.messages().size(), 1);
}
