/*
 * Runs the HTTP and SMTP servers that tests talk to as python3 child processes on the local
 * machine, and reads back what they recorded. A server's constructor turns its options into
 * command-line arguments, makes a certificate first when TLS is asked for, and then calls start(),
 * which returns once the child has printed its port. After that, the test and the child share a
 * temporary folder: the accessors open the files there afresh on each call, so a result is a
 * snapshot of what has arrived so far. A failed start or certificate throws from the constructor.
 */
#include "tests/support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace testsupport {

namespace {

// The source folder is a macro joined to the path by literal concatenation, so it has to expand to
// a string literal.
QString ServerScript()
{
    return QStringLiteral(KAVORIN_SOURCE_DIR "/tests/support/test_servers.py");
}

} // namespace

TestCertificate::TestCertificate(const QString& Dir)
    : CertFile(Dir + QStringLiteral("/cert.pem"))
    , KeyFile(Dir + QStringLiteral("/key.pem"))
{
    // -nodes leaves the key without a passphrase, so nothing prompts for one. The address goes
    // into subjectAltName as an IP entry because TLS clients match an address against that and not
    // against the common name. runProcess() waits for openssl to end, so both files are complete
    // when the constructor returns.
    const ProcessResult r = runProcess(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
            KeyFile, QStringLiteral("-out"), CertFile });
    // The exit code is -1 when openssl could not be started, crashed or ran out of time, so this
    // one test covers those cases too.
    if (r.exitCode != 0)
        throw std::runtime_error("openssl could not make a test certificate: " + r.standardError.toStdString());
}

LocalServer::~LocalServer()
{
    // The pointer is still null when making the certificate threw before start() ran.
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void LocalServer::start(const QStringList& Arguments)
{
    m_process = std::make_unique<QProcess>();
    // Errors of the script go straight to the test's own output; standard output stays a pipe,
    // since the port line is read from it.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("python3"), QStringList { ServerScript() } + Arguments);
    // Its line comes once it listens, or never when it ends first.
    const QDeadlineTimer deadline(HangBoundMs);
    for (;;) {
        // Lines already buffered are drained before the state is looked at, so a port printed just
        // before the process ended still counts. Other lines are skipped; "PORT 40123" gives
        // 40123.
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                return;
            }
        }
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            break;
        // Waiting in slices of at most a second also keeps the remaining time within an int.
        m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    throw std::runtime_error("the test server did not start");
}

TestHTTPServer::TestHTTPServer(bool Tls)
    : m_tls(Tls)
{
    QStringList args { QStringLiteral("http"), QStringLiteral("--log"), m_dir.file(QStringLiteral("log")) };
    if (Tls) {
        m_cert = std::make_unique<TestCertificate>(m_dir.path());
        args << QStringLiteral("--cert") << m_cert->CertFile << QStringLiteral("--key") << m_cert->KeyFile;
    }
    start(args);
}

QString TestHTTPServer::url(const QString& Path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? u"https" : u"http").arg(port()).arg(Path);
}

QList<QJsonObject> TestHTTPServer::requests() const
{
    QList<QJsonObject> list;
    QFile f(m_dir.file(QStringLiteral("log")));
    // No log yet counts as no requests.
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

QString TestHTTPServer::certificate() const
{
    return m_cert ? m_cert->CertFile : QString();
}

QString TestHTTPServer::header(const QJsonObject& Request, const QString& Name)
{
    // Headers are logged as an array of name and value pairs, which keeps repeated names and their
    // order. A name that is not there gives a null string.
    for (const QJsonValue& h : Request.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = h.toArray();
        if (pair.at(0).toString().compare(Name, Qt::CaseInsensitive) == 0)
            return pair.at(1).toString();
    }
    return QString();
}

TestSMTPServer::TestSMTPServer(const TestSMTPOptions& Options)
{
    QStringList args { QStringLiteral("smtp"), QStringLiteral("--dir"), m_dir.path() };
    if (Options.Tls) {
        m_cert = std::make_unique<TestCertificate>(m_dir.path());
        args << QStringLiteral("--cert") << m_cert->CertFile << QStringLiteral("--key") << m_cert->KeyFile;
    }
    if (!Options.User.isEmpty())
        args << QStringLiteral("--user") << Options.User << QStringLiteral("--password") << Options.Password;
    if (Options.SlowMs > 0)
        args << QStringLiteral("--slow") << QString::number(Options.SlowMs);
    if (Options.ImplicitTls)
        args << QStringLiteral("--implicit-tls");
    // With 0 the option is left out; start() learns the port from the child's line in both cases.
    if (Options.Port > 0)
        args << QStringLiteral("--port") << QString::number(Options.Port);
    start(args);
}

QList<QByteArray> TestSMTPServer::messages() const
{
    QList<QByteArray> list;
    // Messages are files numbered from 1, and the first number that cannot be opened ends the
    // list. Entry n - 1 here therefore belongs to envelope(n).
    for (int n = 1;; ++n) {
        QFile f(m_dir.file(QStringLiteral("%1.eml").arg(n)));
        if (!f.open(QIODevice::ReadOnly))
            return list;
        list << f.readAll();
    }
}

QJsonObject TestSMTPServer::envelope(int N) const
{
    QFile f(m_dir.file(QStringLiteral("%1.json").arg(N)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString TestSMTPServer::certificate() const
{
    return m_cert ? m_cert->CertFile : QString();
}

} // namespace testsupport
