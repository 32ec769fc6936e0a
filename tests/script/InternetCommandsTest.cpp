// The classic transfers and the request commands as scripts use them, against a local server.

#include "script/VelHTTPAsync.h"
#include "tests/script/ScriptTestRun.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using scripttest::ScriptTest;
using testsupport::TestHTTPServer;

namespace {

// Whole groups of ten digits are added until N is reached and the surplus is cut off: for N = 25
// the text grows to 30 and is cut to 25. The content differs from place to place, so lost or
// repeated bytes mostly show.
QByteArray Pattern(int N)
{
    QByteArray b;
    while (b.size() < N)
        b += "0123456789";
    return b.left(N);
}

// The marker keeps a missing file apart from an empty one.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One server serves the whole suite, so its list of requests keeps growing from test to test.
// Tests that expect no request therefore compare the count with the one they took at their start.
// The folder and the progress list are new for each test.
class InternetCommandsTest : public ScriptTest {
protected:
    static void SetUpTestSuite() { server = new TestHTTPServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Collects each value given to DownloadProgress in order. The hook receives the name in
        // brackets, and it holds this fixture by pointer, so it must not outlive it.
        VariableChangedHook = [this](const QString& Name, const QString& Value) {
            if (Name.compare(QStringLiteral("[DownloadProgress]"), Qt::CaseInsensitive) == 0)
                progress << Value;
        };
    }
    void TearDown() override
    {
        // Cleared first, so that no later change of a variable calls into a fixture that is gone.
        VariableChangedHook = nullptr;
        ScriptTest::TearDown();
    }
    static void SetUrl(const QString& Path) { SetVariable(QStringLiteral("url"), server->url(Path)); }
    // Needs at least one request to have reached the server, since last() may not be called on an
    // empty list.
    static QJsonObject LastRequest() { return server->requests().last(); }

    static TestHTTPServer* server;
    testsupport::TempDir dir;
    QStringList progress;
};

TestHTTPServer* InternetCommandsTest::server = nullptr;

} // namespace

TEST_F(InternetCommandsTest, DownloadsWriteTheWholeFileAndReportProgress)
{
    // Ten chunks of 10000 bytes with pauses between them, so that progress is reported on the way
    // and not only at the end.
    SetUrl(QStringLiteral("/bytes?n=100000&chunk=10000&delay=5"));
    SetVariable(QStringLiteral("file"), dir.file(QStringLiteral("got.bin")));
    SetVariable(QStringLiteral("HTTPAgent"), QStringLiteral("Agent/1"));
    SetVariable(QStringLiteral("HTTPReferrer"), QStringLiteral("http://from.example/"));
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "hideprogress")"), QString());
    EXPECT_EQ(ReadAll(dir.file(QStringLiteral("got.bin"))), Pattern(100000));
    const QJsonObject request = LastRequest();
    EXPECT_EQ(request.value(QStringLiteral("version")).toString(), QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(TestHTTPServer::header(request, QStringLiteral("User-Agent")), QStringLiteral("Agent/1"));
    EXPECT_EQ(TestHTTPServer::header(request, QStringLiteral("Referer")), QStringLiteral("http://from.example/"));
    // Stops the test here if too few values came, because first() and last() need a list that is
    // not empty.
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), QStringLiteral("0"));
    EXPECT_EQ(progress.last(), QStringLiteral("100"));
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].toInt(), progress[i].toInt());

    // Without a length the progress is the byte count; the text lands in the variable.
    progress.clear();
    SetUrl(QStringLiteral("/bytes?n=30000&length=0&chunk=10000"));
    // Even with Async among the options the text is complete when Run returns, which the next line
    // relies on.
    EXPECT_EQ(Run(R"(InternetGet "[url]" "[text]" "HideProgress+Async")"), QString());
    EXPECT_EQ(Var("text").toLatin1(), Pattern(30000));
    EXPECT_EQ(progress.last(), QStringLiteral("30000"));
}

TEST_F(InternetCommandsTest, AFailedDownloadLeavesTheTargetAsItWas)
{
    const QString target = dir.write(QStringLiteral("keep.txt"), "old content");
    SetVariable(QStringLiteral("file"), target);
    // An empty Error asks only that there is some message. A status without a reason phrase, as in
    // the second case, gets the fixed text "File not found!".
    struct Case {
        const char* Path;
        QString Error;
    } cases[] = {
        { "/status?code=404&reason=Not+Found", QStringLiteral("404 Not Found") },
        { "/status?code=500&reason=", QStringLiteral("File not found!") },
        { "/truncated?n=100000&send=5000", QString() }, // the client's message
        { "/badstatus", QString() },
    };
    for (const Case& c : cases) {
        SetUrl(QLatin1String(c.Path));
        const QString error = Run(R"(DownloadFile "[url]" "[file]" "HideProgress")");
        if (c.Error.isEmpty())
            EXPECT_FALSE(error.isEmpty()) << c.Path;
        else
            EXPECT_EQ(error, c.Error) << c.Path;
        EXPECT_EQ(ReadAll(target), "old content") << c.Path;
    }
    // The old file is the only one left, so no partly written working file stays beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("keep.txt") });
}

TEST_F(InternetCommandsTest, DownloadProgressCancelStopsTheDownload)
{
    // The body is cut into 200 chunks (2000000 / 10000) with pauses, so the transfer is still
    // under way when the timer fires after 300 ms.
    SetUrl(QStringLiteral("/bytes?n=2000000&chunk=10000&delay=20"));
    SetVariable(QStringLiteral("file"), dir.file(QStringLiteral("part.bin")));
    // A script running meanwhile (as from a timer) asks to stop, in any letter case.
    QTimer::singleShot(300, [] { SetVariable(QStringLiteral("DownloadProgress"), QStringLiteral("cAnCeL")); });
    QElapsedTimer clock;
    clock.start();
    // The timer can fire only because the action keeps handling events while it waits. Stopping on
    // request is not an error, so LastError stays empty.
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "HideProgress")"), QString());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("part.bin"))));
    // Neither the target nor a working file under another name may remain.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(InternetCommandsTest, OnlyOneInternetActionAtATime)
{
    SetUrl(QStringLiteral("/bytes?n=200000&chunk=10000&delay=20"));
    QString secondError;
    // Fires inside the first Run and starts a nested one on the same thread. The lambda holds
    // secondError by reference, which is valid because the outer Run is still waiting in this
    // function.
    QTimer::singleShot(100, [&] {
        SetVariable(QStringLiteral("url2"), server->url(QStringLiteral("/echo")));
        secondError = Run(R"(InternetGet "[url2]" "[other]" "HideProgress")");
    });
    // The first call's LastError is the second's: the variable is shared.
    Run(R"(InternetGet "[url]" "[text]" "HideProgress")");
    EXPECT_EQ(secondError, QStringLiteral("Only one Internet action is allowed at a time."));
    // The refused second action did not disturb the first, which still delivers all its bytes.
    EXPECT_EQ(Var("text").size(), 200000);
}

TEST_F(InternetCommandsTest, SizeAndExistenceQueries)
{
    // A size of -1 stands for a failed request, while 0 with an error stands for an answer that
    // gave no length. Existence is judged by a size above 0, so an empty file that is there still
    // gives "False".
    struct Case {
        const char* Path;
        const char* Size;
        const char* Exists;
        bool SizeError;
    } cases[] = {
        { "/bytes?n=12345", "12345", "True", false },
        { "/bytes?n=0", "0", "False", false },
        { "/bytes?n=500&length=0", "0", "False", true },
        { "/status?code=404&reason=Not+Found", "-1", "False", true },
    };
    for (const Case& c : cases) {
        SetUrl(QLatin1String(c.Path));
        EXPECT_EQ(Run(R"(InternetFileSize "[url]" "size")").isEmpty(), !c.SizeError) << c.Path;
        EXPECT_EQ(Var("size"), QLatin1String(c.Size)) << c.Path;
        // The size query before it may have left an error, so the empty result shows that this
        // action clears LastError and tells of a missing file only through "False".
        EXPECT_EQ(Run(R"(InternetFileExists "[url]" "exists")"), QString()) << c.Path;
        EXPECT_EQ(Var("exists"), QLatin1String(c.Exists)) << c.Path;
    }
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number has to be read before close(), after
    // which serverPort() gives 0, and once closed nobody answers there.
    closed.listen(QHostAddress::LocalHost, 0);
    SetVariable(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
    closed.close();
    EXPECT_FALSE(Run(R"(InternetFileSize "[url]" "size")").isEmpty());
    EXPECT_EQ(Var("size"), QStringLiteral("-1"));
}

TEST_F(InternetCommandsTest, PostsSendTheFormAndKeepTheAnswer)
{
    SetUrl(QStringLiteral("/echo"));
    // The form text is sent as given: "%C3%A9" must arrive neither decoded nor encoded a second
    // time. The answer is stored by the time Run returns, despite "async".
    EXPECT_EQ(Run(R"(InternetPost "[url]" "a=1&b=caf%C3%A9" "answer" "async")"), QString());
    // The server answers with a description of the request it received, so the checks below look
    // at what really went over the wire.
    const QJsonObject echo = QJsonDocument::fromJson(Var("answer").toUtf8()).object();
    EXPECT_EQ(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(echo.value(QStringLiteral("version")).toString(), QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(echo.value(QStringLiteral("body")).toString(), QStringLiteral("a=1&b=caf%C3%A9"));
    EXPECT_EQ(TestHTTPServer::header(echo, QStringLiteral("Content-Type")),
        QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(InternetCommandsTest, TuningVariablesShapeTheTransfer)
{
    // HTTPPort replaces the address's port; the login goes to the server that asks for it.
    SetVariable(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/auth?user=u&password=s3cret"));
    SetVariable(QStringLiteral("HTTPPort"), QString::number(server->port()));
    SetVariable(QStringLiteral("HTTPUserID"), QStringLiteral("u"));
    SetVariable(QStringLiteral("HTTPUserPassword"), QStringLiteral("s3cret"));
    EXPECT_EQ(Run(R"(InternetGet "[url]" "text" "HideProgress")"), QString());
    EXPECT_EQ(Var("text"), QStringLiteral("welcome"));

    SetVariable(QStringLiteral("HTTPTimeOut"), QStringLiteral("300"));
    // HTTPPort from above still applies, which does no harm here because it names the port of this
    // same server.
    SetUrl(QStringLiteral("/never"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Run(R"(InternetGet "[url]" "text" "HideProgress")").isEmpty());
    EXPECT_LT(clock.elapsed(), 30000) << "the server holds the request for two minutes";
}

TEST_F(InternetCommandsTest, ScriptsFromWebPagesStartNoTransfer)
{
    SetUrl(QStringLiteral("/echo"));
    const int before = int(server->requests().size());
    // One line for each action that would reach the network, the asynchronous start and the mail
    // included. The arguments are otherwise filled in, so that the refusal is about where the
    // script came from.
    for (const char* line : {
             R"(DownloadFile "[url]" "x" "HideProgress")", R"(InternetGet "[url]" "x" "")",
             R"(InternetPost "[url]" "a=1" "x")", R"(InternetFileSize "[url]" "x")",
             R"(HTTPRequest "GET" "[url]" "" "" "" "" "" "" "x")",
             R"(HTTPAsyncStart "GET" "[url]" "" "" "" "x" "id" "" "" "")",
             R"(SendMail "a@b.c" "" "s" "m" "")",
         }) {
        EXPECT_TRUE(Run(QString::fromUtf8(line), AEO_FromWebPage).contains(QStringLiteral("cannot originate")))
            << line;
    }
    // No job was queued and the server saw nothing new, so the refusal comes before any work is
    // started.
    EXPECT_EQ(HTTPAsyncJobCount(), 0);
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(InternetCommandsTest, HTTPRequestFillsItsFamilyOfVariables)
{
    SetUrl(QStringLiteral("/redirect?to=/echo"));
    // The method is trimmed and put in capitals, "|" parts the header lines, and "No" keeps the
    // client from following the redirect. The brackets around the result name are dropped, so the
    // variables start with "Resp".
    EXPECT_EQ(Run(R"(HTTPRequest " get " "[url]" "X-A: 1|X-B: 2" "" "" "" "No" "" "[Resp]")"), QString());
    EXPECT_EQ(Var("RespStatus"), QStringLiteral("302"));
    EXPECT_EQ(Var("RespStatusText"), QStringLiteral("Found"));
    EXPECT_EQ(Var("Resp"), QStringLiteral("moved"));
    EXPECT_TRUE(Var("RespHeaders").contains(QStringLiteral("Location: /echo")));
    // A 302 is a complete answer, so there is no error text, yet only the request that ends in 200
    // below counts as a success.
    EXPECT_EQ(Var("RespSuccess"), QStringLiteral("False"));
    EXPECT_EQ(Var("RespError"), QString());

    // "Sí" counts as yes as well, so the redirect is followed this time and the variables of the
    // first answer are overwritten.
    EXPECT_EQ(Run(R"(HTTPRequest "GET" "[url]" "X-A: 1|X-B: 2" "" "" "abc" "Sí" "" "Resp")"), QString());
    EXPECT_EQ(Var("RespStatus"), QStringLiteral("200"));
    EXPECT_EQ(Var("RespSuccess"), QStringLiteral("True"));
    const QJsonObject echo = QJsonDocument::fromJson(Var("Resp").toUtf8()).object();
    EXPECT_EQ(TestHTTPServer::header(echo, QStringLiteral("X-B")), QStringLiteral("2"));

    SetUrl(QStringLiteral("/bytes?n=500"));
    // The limit is 100 bytes and the body has 500. The status is then 0 although the server did
    // answer, so a script cannot mistake the cut answer for a usable one.
    EXPECT_EQ(Run(R"(HTTPRequest "GET" "[url]" "" "" "" "" "" "100" "Big")"),
        QStringLiteral("HTTP response exceeds configured size limit"));
    EXPECT_EQ(Var("BigError"), QStringLiteral("HTTP response exceeds configured size limit"));
    EXPECT_EQ(Var("BigStatus"), QStringLiteral("0"));

    // A response header beyond what the client takes is a response too large, not lack of memory.
    SetUrl(QStringLiteral("/bigheader?n=204800"));
    EXPECT_EQ(Run(R"(HTTPRequest "GET" "[url]" "" "" "" "" "" "" "Huge")"),
        QStringLiteral("HTTP response exceeds configured size limit"));

    // An unknown identifier is reported twice, as an error and as "False" in the result variable.
    EXPECT_EQ(Run(R"(HTTPAsyncCancel "no-such-id" "found")"), QStringLiteral("HTTP request identifier not found"));
    EXPECT_EQ(Var("found"), QStringLiteral("False"));
}

TEST_F(InternetCommandsTest, HTTPRequestRefusesAMethodThatIsNotOneToken)
{
    SetUrl(QStringLiteral("/echo"));
    const qsizetype before = server->requests().size();
    // Each text breaks the rule in another way: line breaks that would add a header or a second
    // request line, a blank, a tab, a colon, brackets and a letter outside ASCII.
    for (const char16_t* method : { u"GET\r\nX-Injected: 1", u"GET /other HTTP/1.1\n", u"GE T", u"G\tET", u"GET:",
             u"GET(1)", u"G\u00c9T" }) {
        // Passed through a variable, so that the line breaks stay inside the argument and do not
        // split the script into lines.
        SetVariable(QStringLiteral("method"), QString::fromUtf16(method));
        EXPECT_EQ(Run(R"(HTTPRequest "[method]" "[url]" "" "" "" "" "" "" "Resp")"), QStringLiteral("Invalid HTTP method"))
            << QString::fromUtf16(method).toStdString();
        // The variables are filled even when nothing is sent, so no status of an earlier request
        // is left to be read.
        EXPECT_EQ(Var("RespStatus"), QStringLiteral("0"));
    }
    EXPECT_EQ(server->requests().size(), before);
    // Trimmed and in capitals, a token goes out.
    EXPECT_EQ(Run(R"(HTTPRequest " patch " "[url]" "" "" "" "" "" "" "Resp")"), QString());
    EXPECT_EQ(QJsonDocument::fromJson(Var("Resp").toUtf8()).object().value(QStringLiteral("method")).toString(),
        QStringLiteral("PATCH"));
}

TEST_F(InternetCommandsTest, ADownloadNeverReplacesWhatIsNotAPlainFile)
{
    // The size matters for the pipe below: 70000 bytes are more than the 65536 a Linux pipe holds
    // by default.
    SetUrl(QStringLiteral("/bytes?n=70000"));
    const QByteArray fifo = QFile::encodeName(dir.file(QStringLiteral("pipe")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    struct stat st {};

    // No reader at the pipe: refused at once, the pipe stays.
    SetVariable(QStringLiteral("file"), QString::fromLocal8Bit(fifo));
    // ENXIO is what opening a pipe for writing without waiting gives when nobody reads it. An open
    // that waits would hang here.
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "HideProgress")"), QString::fromLocal8Bit(std::strerror(ENXIO)));
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // With a reader, the bytes go through the pipe. The reader holds it open for writing too,
    // so it is there before the download opens it.
    const int readEnd = ::open(fifo.constData(), O_RDWR);
    ASSERT_GE(readEnd, 0);
    QByteArray piped;
    // Run occupies this thread until the transfer ends, and the pipe cannot hold the whole body,
    // so the bytes have to be taken out meanwhile on another thread.
    std::thread reader([&] {
        char buffer[8192];
        pollfd p { readEnd, POLLIN, 0 };
        // The reader's own descriptor can write too, so the pipe never reports its end: the loop
        // has to stop by the byte count, or when nothing comes for 20 seconds.
        while (piped.size() < 70000 && ::poll(&p, 1, 20000) > 0) {
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            piped.append(buffer, n);
        }
    });
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "HideProgress")"), QString());
    // piped belongs to the reader thread until this returns, so it may be compared only
    // afterwards, and the descriptor may be closed only then.
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(piped, Pattern(70000));
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A file with a second name keeps both names and its content.
    const QString first = dir.write(QStringLiteral("first.txt"), "shared content");
    const QString second = dir.file(QStringLiteral("second.txt"));
    // Both names now lead to the same content. Putting a new file in place of one name would part
    // them and leave the other with the old text.
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
    SetVariable(QStringLiteral("file"), second);
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "HideProgress")"),
        QStringLiteral("The file has other names (hard links): it is not replaced."));
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    // Two names still share one file, and the content read through the first name is unchanged.
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(ReadAll(first), "shared content");

    // A device node (the null device's numbers, made here as root can) stays a device.
    const QByteArray device = QFile::encodeName(dir.file(QStringLiteral("null")));
    // Making a device node takes special rights. This part comes last, so a skip here leaves out
    // none of the checks above.
    if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node is not permitted here: " << std::strerror(errno);
    SetVariable(QStringLiteral("file"), QString::fromLocal8Bit(device));
    EXPECT_EQ(Run(R"(DownloadFile "[url]" "[file]" "HideProgress")"), QString());
    ASSERT_EQ(::stat(device.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The type alone would not show that the node is the same device, so its numbers are compared
    // as well.
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

TEST_F(InternetCommandsTest, ClassicTransfersConnectDirectlyWhateverTheProxySettings)
{
    // A proxy that is nowhere, for every address: a transfer that went through it would fail.
    const char* names[] = { "http_proxy", "all_proxy", "no_proxy", "NO_PROXY" };
    // Holds the values in the order of names, and its size and both loops have to follow if a name
    // is added. An unset variable is kept as a null array, which differs from one that is set but
    // empty.
    QByteArray saved[4];
    for (int i = 0; i < 4; ++i)
        saved[i] = qgetenv(names[i]);
    qputenv("http_proxy", "http://127.0.0.1:1");
    qputenv("all_proxy", "http://127.0.0.1:1");
    // An exception list in the surrounding environment could name the local address and hide a use
    // of the proxy, so both spellings are removed.
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    SetUrl(QStringLiteral("/bytes?n=100"));
    EXPECT_EQ(Run(R"(InternetGet "[url]" "[text]" "HideProgress")"), QString());
    EXPECT_EQ(Var("text").toLatin1(), Pattern(100));
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // dead proxy. The EXPECT checks above do not leave the function on failure, so this is reached
    // then too.
    for (int i = 0; i < 4; ++i)
        saved[i].isNull() ? void(qunsetenv(names[i])) : void(qputenv(names[i], saved[i]));
}
