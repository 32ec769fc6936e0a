#include "platform/RegularFile.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

using RegularFile::TReadStatus;

// Every name that is not an ordinary file is refused at once with its reason; an ordinary one
// is read no further than its size, so even a file that reports none cannot feed a reader.
TEST(RegularFile, OnlyOrdinaryFilesAreReadAndNeverPastTheirSize)
{
    testsupport::TempDir dir;
    const QString pipe = dir.file(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString system = [](int Code) { return QString::fromLocal8Bit(std::strerror(Code)); }(ENOENT);
    const struct {
        QString Path;
        qint64 Budget;
        TReadStatus Status;
        QByteArray Bytes;
        QString Error;
    } cases[] = {
        { dir.write(QStringLiteral("a.txt"), "abc"), 3, TReadStatus::Ok, "abc", {} },
        { dir.write(QStringLiteral("b.txt"), "abcd"), 3, TReadStatus::TooLarge, {}, {} },
        { dir.write(QStringLiteral("empty"), ""), 0, TReadStatus::Ok, {}, {} },
        { QStringLiteral("/proc/self/status"), 1 << 20, TReadStatus::Ok, {}, {} }, // reports no size
        { pipe, 1 << 20, TReadStatus::Failed, {}, RegularFile::NotAFileText() },
        { QStringLiteral("/dev/zero"), 1 << 20, TReadStatus::Failed, {}, RegularFile::NotAFileText() },
        { QStringLiteral("/dev/null"), 1 << 20, TReadStatus::Failed, {}, RegularFile::NotAFileText() },
        { dir.path(), 1 << 20, TReadStatus::Failed, {}, QString::fromLocal8Bit(std::strerror(EISDIR)) },
        { dir.file(QStringLiteral("missing")), 1 << 20, TReadStatus::Failed, {}, system },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        QByteArray bytes("old");
        QString error;
        EXPECT_EQ(RegularFile::ReadAll(c.Path, c.Budget, bytes, &error), c.Status);
        EXPECT_EQ(bytes, c.Bytes);
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(RegularFile::CheckReadable(c.Path), c.Error.isEmpty());
    }
}
