#pragma once
// Runs the player binary (or a publication made from it) as a child process that a test can
// watch line by line and end with SIGTERM, the way the session manager ends it.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace shelltest {

// Writes the real player with the publication text behind it as Name inside Dir; its path.
QString WritePublication(const testsupport::TempDir& Dir, const QString& Name, const QByteArray& Text,
    bool SingleInstance = false);

// The private per-user folders of Folders, with the runtime's trace lines switched on.
QMap<QString, QString> TraceEnvironment(const testsupport::UserFolders& Folders);

class PlayerSession {
public:
    PlayerSession(const QString& Program, const QStringList& Arguments, const QMap<QString, QString>& Environment);
    ~PlayerSession();

    // True once standard output holds Text; false when the player ends or time runs out first.
    bool WaitForOutput(const QByteArray& Text, int TimeoutMs = testsupport::HangBoundMs);
    // Sends SIGTERM and waits for the end.
    testsupport::ProcessResult Terminate(int TimeoutMs = testsupport::HangBoundMs);
    // Waits for the end without a signal.
    testsupport::ProcessResult Finish(int TimeoutMs = testsupport::HangBoundMs);

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace shelltest
