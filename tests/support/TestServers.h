#pragma once
// The local servers of the internet tests (tests/support/test_servers.py), each a child
// process on 127.0.0.1 and an ephemeral port, stopped with the object.

#include "tests/support/TestSupport.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>

namespace testsupport {

// A self-signed certificate for 127.0.0.1, made with openssl in Dir.
struct TestCertificate {
    QString CertFile;
    QString KeyFile;
    explicit TestCertificate(const QString& Dir);
};

class LocalServer {
public:
    ~LocalServer();
    int port() const { return m_port; }

protected:
    void start(const QStringList& Arguments);

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

class TestHTTPServer : public LocalServer {
public:
    // With Tls the server speaks HTTPS with a certificate made for the test.
    explicit TestHTTPServer(bool Tls = false);
    QString url(const QString& Path) const;
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;
    // The certificate a client must trust (empty without Tls).
    QString certificate() const;
    // The value of the first header Name (case ignored) in a logged request.
    static QString header(const QJsonObject& Request, const QString& Name);

private:
    TempDir m_dir;
    bool m_tls;
    std::unique_ptr<TestCertificate> m_cert;
};

struct TestSMTPOptions {
    bool Tls = false;
    QString User, Password; // logins offered and checked when User is set
    int SlowMs = 0;          // wait after every line of a message
    bool ImplicitTls = false; // TLS from the first byte instead of STARTTLS (with Tls)
    int Port = 0;             // the port to listen on; 0 takes a free one
};

class TestSMTPServer : public LocalServer {
public:
    explicit TestSMTPServer(const TestSMTPOptions& Options = {});
    // The messages received so far, as sent after DATA (dot-stuffing undone).
    QList<QByteArray> messages() const;
    // The envelope of message N (1-based): from, to, auth, tls, ehlo.
    QJsonObject envelope(int N) const;
    QString certificate() const;

private:
    TempDir m_dir;
    std::unique_ptr<TestCertificate> m_cert;
};

} // namespace testsupport
