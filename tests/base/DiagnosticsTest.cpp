/*
 * Checks the diagnostic log from the outside: where its path falls for given environment
 * variables, the exact form of a line, how lines are appended, when the log is rotated, and what
 * reporting does when the log cannot be written. The path test sets the environment itself; the
 * others share a fixture whose temporary user folders must stand before the path is asked for.
 * They write through WriteDiagnosticLine or ReportException and then judge by what lies on disk or
 * reaches the error handler.
 */
#include "base/Diagnostics.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace testsupport;

namespace {

// A file that cannot be opened reads as empty, so a missing log fails in the caller's comparison
// and not here.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// There is one fixed name beside the log, so a rotation replaces the copy left by the rotation
// before.
QString RotatedPath(const QString& logPath)
{
    return QFileInfo(logPath).path() + QStringLiteral("/KavorinWin.old.log");
}

// The log lies in the temporary per-user data folder.
class DiagnosticsLog : public ::testing::Test {
protected:
    // Members are made in this order: the folders must be in place before the log's path is
    // computed from them.
    UserFolders folders;
    QString log = DiagnosticLogPath();
};

} // namespace

TEST(DiagnosticsPath, BaseFolderFallbacks)
{
    // An unset XDG_DATA_HOME and a relative one both fall back to HOME, and the trailing slash of
    // "/h/" is not doubled.
    const struct {
        std::optional<QByteArray> dataHome, home, tmpDir;
        const char* path;
    } cases[] = {
        { "/d", "/h", "/t", "/d/KavorinWin/Logs/KavorinWin.log" },
        { std::nullopt, "/h", "/t", "/h/.local/share/KavorinWin/Logs/KavorinWin.log" },
        { "relative/d", "/h/", "/t", "/h/.local/share/KavorinWin/Logs/KavorinWin.log" },
    };
    for (const auto& c : cases) {
        // The vector holds the row's settings until the path has been compared and releases them
        // before the next row.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        const auto set = [&](const char* name, const std::optional<QByteArray>& value) {
            env.push_back(value ? std::make_unique<ScopedEnv>(name, *value) : std::make_unique<ScopedEnv>(name));
        };
        set("XDG_DATA_HOME", c.dataHome);
        set("HOME", c.home);
        set("TMPDIR", c.tmpDir);
        EXPECT_EQ(DiagnosticLogPath(), QString::fromLatin1(c.path));
    }
}

TEST_F(DiagnosticsLog, LineWithoutException)
{
    // Stops the test before its first write if the path lies outside the temporary folder.
    ASSERT_TRUE(log.startsWith(folders.dataHome()));
    WriteDiagnosticLine(nullptr, QStringLiteral("26.9.30"));
    const QString text = QString::fromLatin1(ReadAll(log));
    static const QRegularExpression line(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\| Version=26\\.9\\.30 \\| Language=English"
        " \\| Exception=\\(unknown\\) \\| Message=\\(no message\\) \\| HeapAllocated=\\d+ \\| HeapFree=\\d+"
        " \\| HeapAddressSpace=\\d+ \\| Executable=(.*)\r\n$"));
    const QRegularExpressionMatch m = line.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp is local time in whole seconds; a minute either way allows for a slow run.
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(m.captured(2).endsWith(QStringLiteral("/test_base"))) << m.captured(2).toStdString();
}

TEST_F(DiagnosticsLog, ExceptionLinesAppendAsTheyStand)
{
    const std::runtime_error multiLine("first\r\nsecond \xC3\xA9\xE2\x82\xAC\xE2\x9C\x93");
    WriteDiagnosticLine(&multiLine, QStringLiteral("1.0"));
    // The log takes the exception's own message, here empty, and not the text that belongs to code
    // 5.
    const EInOutError ioError(5, QStringLiteral(""));
    ReportException(&ioError);

    const QByteArray bytes = ReadAll(log);
    // ANSI text: "é" and "€" have bytes, a check mark does not.
    EXPECT_TRUE(bytes.contains(" | Version=1.0 | Language=English | Exception=std::runtime_error"
                               " | Message=first\r\nsecond \xE9\x80? | HeapAllocated="))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(" | Version=26.9.30 | Language=English | Exception=EInOutError | Message= | "))
        << bytes.toStdString();
    // One break lies inside the first message and one ends each of the two lines.
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
}

TEST_F(DiagnosticsLog, RotatesOnlyAboveOneMebibyte)
{
    const struct {
        qint64 size;
        // The limit is 1024 * 1024 = 1048576 bytes, and it is the size before the new line that
        // counts: a log exactly at the limit still takes the line and grows past it.
        bool rotated;
    } cases[] = { { 1048576, false }, { 1048577, true } };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
        const QByteArray full(c.size, 'x');
        QFile::remove(log);
        QFile::remove(RotatedPath(log));
        {
            // The block closes both files, so their bytes are on disk before the log's size is
            // looked at.
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(full);
            QFile old(RotatedPath(log));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("older copy");
        }
        WriteDiagnosticLine(nullptr, QStringLiteral("v"));
        const QByteArray now = ReadAll(log);
        const QByteArray old = ReadAll(RotatedPath(log));
        if (c.rotated) {
            EXPECT_EQ(old, full);
            EXPECT_TRUE(now.contains("Exception=(unknown)"));
            EXPECT_EQ(now.count("\r\n"), 1);
        } else {
            EXPECT_EQ(old, QByteArray("older copy"));
            EXPECT_TRUE(now.startsWith(full));
            EXPECT_TRUE(now.mid(c.size).contains("Exception=(unknown)"));
        }
    }
    // Nothing to rotate: nothing happens.
    QFile::remove(log);
    RotateDiagnosticLog(log);
    EXPECT_FALSE(QFileInfo::exists(log));
}

TEST_F(DiagnosticsLog, UnwritableLogIsDroppedQuietly)
{
    const QString logs = QFileInfo(log).path();
    const QString runtime = QFileInfo(logs).path();
    const std::runtime_error error("shown anyway");
    const auto reportAndCheck = [&](const char* obstacle, bool noLogExpected) {
        QStringList shown;
        OnGlobalError = [&](const QString& msg) { shown << msg; };
        ReportException(&error);
        OnGlobalError = nullptr;
        EXPECT_EQ(shown, QStringList { QStringLiteral("shown anyway") }) << obstacle;
        if (noLogExpected) {
            // Asks for a regular file, because in the second case a folder bears the log's name.
            EXPECT_FALSE(QFileInfo(log).isFile()) << obstacle;
        }
    };

    // The log folder cannot be made: a file stands in its place.
    ASSERT_TRUE(QDir().mkpath(runtime));
    {
        QFile f(logs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    reportAndCheck("Logs is a file", true);
    QFile::remove(logs);

    // The log cannot be opened: a folder has its name.
    ASSERT_TRUE(QDir().mkpath(log));
    reportAndCheck("log is a folder", true);
    // Removes only the folder standing in for the log; its parent stays for the next case.
    QDir(log).removeRecursively();

    // A read-only log folder (which binds everyone but the superuser).
    ASSERT_TRUE(QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    reportAndCheck("read-only folder", geteuid() != 0);
    QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
