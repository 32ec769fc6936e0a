/*
 * Builds publications around the real player and runs them as child processes for the tests. A
 * test writes a publication, takes the trace environment and starts a session; the constructor
 * launches the process at once. Output read while waiting is kept in m_output, which Finish
 * completes and returns, so nothing read earlier is lost.
 */
#include "tests/shell/PlayerSession.h"

#include "tests/support/PublicationBuilder.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

namespace shelltest {

QString WritePublication(const testsupport::TempDir& Dir, const QString& Name, const QByteArray& Text,
    bool SingleInstance)
{
    testsupport::PublicationBuilder builder;
    builder.realPlayer().publication(Text);
    // The flag is part of the header, so it must be set before writeTo puts the file on disk.
    builder.header().SingleInstance = SingleInstance ? 1 : 0;
    return builder.writeTo(Dir.file(Name));
}

QMap<QString, QString> TraceEnvironment(const testsupport::UserFolders& Folders)
{
    QMap<QString, QString> env = Folders.environment();
    env.insert(QStringLiteral("KAVORIN_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

PlayerSession::PlayerSession(const QString& Program, const QStringList& Arguments,
    const QMap<QString, QString>& Environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = Environment.begin(); it != Environment.end(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.start(Program, Arguments);
    // The player sees the end of its standard input at once and cannot block on it.
    m_process.closeWriteChannel();
}

PlayerSession::~PlayerSession()
{
    // Reached when a test returns early, for example after a failed ASSERT, so no player outlives
    // its session.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool PlayerSession::WaitForOutput(const QByteArray& Text, int TimeoutMs)
{
    const QDeadlineTimer deadline(TimeoutMs);
    for (;;) {
        m_output += m_process.readAllStandardOutput();
        if (m_output.contains(Text))
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Waits in slices of at most 100 ms, so the deadline and the process state are looked at
        // again.
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

testsupport::ProcessResult PlayerSession::Terminate(int TimeoutMs)
{
    m_process.terminate();
    return Finish(TimeoutMs);
}

testsupport::ProcessResult PlayerSession::Finish(int TimeoutMs)
{
    testsupport::ProcessResult result;
    if (!m_process.waitForFinished(TimeoutMs)) {
        result.timedOut = true;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += m_process.readAllStandardOutput();
    result.standardOutput = m_output;
    result.standardError = m_process.readAllStandardError();
    // QProcess also reports death by an unhandled signal as a crash, so after Terminate a false
    // value means the player dealt with SIGTERM and exited by itself.
    result.crashed = !result.timedOut && m_process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.timedOut || result.crashed ? -1 : m_process.exitCode();
    return result;
}

} // namespace shelltest
