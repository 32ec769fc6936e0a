/*
 * Checks how paths written with backslashes, drive letters or the wrong case become paths of the
 * local file system, and the helpers that split a path at either separator. The fixture builds a
 * small tree in a temporary folder; its tests pass in paths spelled differently and expect the
 * spelling on disk. The drive letter test works against the machine's real root, and the split
 * helpers are judged on text alone.
 */
#include "platform/NativePath.h"

#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace NativePath;
using namespace testsupport;
using namespace Qt::StringLiterals;

namespace {

// A tree with mixed case: Data/Sub Folder/File.TXT, Data/readme.md, and two entries
// that differ only in case (Twin, twin).
class NativePathTree : public testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        dir.write(QStringLiteral("Data/Sub Folder/File.TXT"), "x");
        dir.write(QStringLiteral("Data/readme.md"), "x");
        // These two files can exist side by side only where the file system tells case apart;
        // elsewhere the second write would land in the first file.
        dir.write(QStringLiteral("Twin"), "upper");
        dir.write(QStringLiteral("twin"), "lower");
    }
    TempDir dir;
    QString root;
};

} // namespace

TEST_F(NativePathTree, ComponentsMatchExistingEntriesWithoutRegardToCase)
{
    struct Case {
        QString written;
        QString expected;
    };
    // The absolute root with its separators turned round, so that /tmp/x is written \tmp\x and the
    // leading backslash has to count as the root.
    const QString winRoot = QString(root).replace(u'/', u'\\');
    const Case cases[] = {
        { winRoot + u"\\data\\sub folder\\file.txt"_s, root + u"/Data/Sub Folder/File.TXT"_s },
        { root + u"/DATA\\SUB FOLDER/File.txt"_s, root + u"/Data/Sub Folder/File.TXT"_s },
        { root + u"/Data/Sub Folder/File.TXT"_s, root + u"/Data/Sub Folder/File.TXT"_s },
        // Folders keep their final separator.
        { winRoot + u"\\data\\"_s, root + u"/Data/"_s },
        // A missing component and everything below it stay as written.
        { winRoot + u"\\DATA\\New\\Readme.MD"_s, root + u"/Data/New/Readme.MD"_s },
        { root + u"/data/nothing.txt"_s, root + u"/Data/nothing.txt"_s },
        // "." and ".." are kept and matching goes on past them.
        { root + u"/data/../DATA/./README.MD"_s, root + u"/Data/../Data/./readme.md"_s },
        { root + u"//data\\\\readme.MD"_s, root + u"/Data/readme.md"_s },
        // Entries that exist exactly are never swapped for a case twin.
        { root + u"/twin"_s, root + u"/twin"_s },
        { root + u"/Twin"_s, root + u"/Twin"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        EXPECT_EQ(ToNative(c.written), c.expected);
    }
}

TEST_F(NativePathTree, RelativePathsStayRelative)
{
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECTs, which carry on after a failure and so still reach that line.
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(ToNative(QStringLiteral("data\\SUB FOLDER\\file.txt")), QStringLiteral("Data/Sub Folder/File.TXT"));
    // Only Data exists and takes its case from disk; "missing" stays as written, and the final
    // backslash still becomes a slash.
    EXPECT_EQ(ToNative(QStringLiteral("DATA\\missing\\")), QStringLiteral("Data/missing/"));
    EXPECT_EQ(ToNative(QStringLiteral("Data")), QStringLiteral("Data"));
    QDir::setCurrent(before);
}

TEST(NativePath, DriveLettersMapToTheRoot)
{
    struct Case {
        QString written;
        QString expected;
    };
    // The drive letter is dropped whatever it is, and matching then starts at the root: C:\TMP
    // becomes /TMP, which finds the existing /tmp.
    const Case cases[] = {
        { QStringLiteral("C:\\"), QStringLiteral("/") },
        { QStringLiteral("C:"), QStringLiteral("/") },
        { QStringLiteral("d:/"), QStringLiteral("/") },
        { QStringLiteral("C:\\TMP"), QStringLiteral("/tmp") },
        { QStringLiteral("C:\\NoSuchFolderHere\\x.txt"), QStringLiteral("/NoSuchFolderHere/x.txt") },
        { QString(), QString() },
        // Not a drive: the colon is part of the name.
        { QStringLiteral("1:x"), QStringLiteral("1:x") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        EXPECT_EQ(ToNative(c.written), c.expected);
    }
}

TEST(NativePath, SplitHelpersAcceptBothSeparators)
{
    struct Case {
        QString path;
        int last;
        QString folder;
        QString name;
    };
    // The index is that of the last separator of either kind: in /a/b\c the backslash at 4 wins
    // over the slash at 2. The folder keeps that separator, so folder and name joined give the
    // path again.
    const Case cases[] = {
        { QStringLiteral("data\\file.txt"), 4, QStringLiteral("data\\"), QStringLiteral("file.txt") },
        { QStringLiteral("/a/b\\c"), 4, QStringLiteral("/a/b\\"), QStringLiteral("c") },
        { QStringLiteral("a\\b/"), 3, QStringLiteral("a\\b/"), QString() },
        { QStringLiteral("file"), -1, QString(), QStringLiteral("file") },
        { QString(), -1, QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(LastSeparator(c.path), c.last);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
    }
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("/a/")), QStringLiteral("/a/"));
    // A backslash already counts as a trailing separator, so no slash is added after it.
    EXPECT_EQ(IncludeTrailingSeparator(QStringLiteral("a\\")), QStringLiteral("a\\"));
    // An empty path stays empty, since a slash added to it would name the root folder.
    EXPECT_EQ(IncludeTrailingSeparator(QString()), QString());
}
