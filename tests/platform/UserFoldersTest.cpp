/*
 * Points the XDG variables, HOME and TMPDIR at chosen values, asks UserFolders for its folders,
 * and compares the returned paths and the permission bits found on disk. The path tests work on
 * environment values alone, while the privacy tests create folders, links and files under
 * temporary locations and read their modes back through ModeOf. Environment changes are held by
 * scoped objects, so these must outlive the calls that depend on them. A refused folder shows up
 * as an empty QString, or as false from MakePrivateFolder.
 */
#include "platform/UserFolders.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

int ModeOf(const QString& path)
{
    // lstat reports on a link itself, so a link to a 0700 folder is not mistaken for a private
    // folder. A failed lookup gives -1, which no real mode can equal.
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: a folder's 040700
    // becomes 0700, while 041700 stays visible as 01700.
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace

TEST(UserFolders, XdgVariablesAndTheirFallbacks)
{
    struct Case {
        const char* variable;
        const char* value; // nullptr: unset
        const char* home;  // nullptr: unset
        // A function pointer lets one table drive all three folder functions.
        QString (*folder)();
        QString expected;
    };
    const Case cases[] = {
        { "XDG_DATA_HOME", "/x/data", "/h", &UserFolders::LocalAppDataFolder, QStringLiteral("/x/data/") },
        { "XDG_DATA_HOME", "/x/data/", "/h", &UserFolders::LocalAppDataFolder, QStringLiteral("/x/data/") },
        { "XDG_DATA_HOME", nullptr, "/h", &UserFolders::LocalAppDataFolder, QStringLiteral("/h/.local/share/") },
        { "XDG_DATA_HOME", "", "/h/", &UserFolders::LocalAppDataFolder, QStringLiteral("/h/.local/share/") },
        // Relative values are not base folders.
        { "XDG_DATA_HOME", "rel/data", "/h", &UserFolders::LocalAppDataFolder, QStringLiteral("/h/.local/share/") },
        { "XDG_CONFIG_HOME", "/x/config", "/h", &UserFolders::ConfigFolder, QStringLiteral("/x/config/") },
        { "XDG_CONFIG_HOME", nullptr, "/h", &UserFolders::ConfigFolder, QStringLiteral("/h/.config/") },
        { "TMPDIR", "/x/tmp", "/h", &UserFolders::TempFolder, QStringLiteral("/x/tmp/") },
        { "TMPDIR", nullptr, "/h", &UserFolders::TempFolder, QStringLiteral("/tmp/") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variable << "=" << (c.value ? c.value : "(unset)"));
        // Both objects need names: a temporary would be gone at the end of its own statement,
        // before c.folder() reads the environment.
        const ScopedEnv variable = c.value ? ScopedEnv(c.variable, c.value) : ScopedEnv(c.variable);
        const ScopedEnv home = c.home ? ScopedEnv("HOME", c.home) : ScopedEnv("HOME");
        EXPECT_EQ(c.folder(), c.expected);
    }
}

TEST(UserFolders, WithoutHomeThePasswordDatabaseNamesIt)
{
    const ScopedEnv data("XDG_DATA_HOME");
    const ScopedEnv home("HOME");
    const QString folder = UserFolders::LocalAppDataFolder();
    // The result depends on the account that runs the test, so only its ending can be checked; an
    // account without a usable home may give an empty path.
    EXPECT_TRUE(folder.isEmpty() || folder.endsWith(QStringLiteral("/.local/share/"))) << folder.toStdString();
    // An empty home joined to the suffix would give exactly this path at the file system root, and
    // it would pass the endsWith check above.
    EXPECT_NE(folder, QStringLiteral("/.local/share/"));
}

TEST(UserFolders, RuntimeFoldersAreMadePrivate)
{
    const testsupport::UserFolders folders;
    const QString data = folders.dataHome() + QStringLiteral("/KavorinWin/");

    // Without the argument the call only names the folder. The existence check has to come before
    // the call with true, which creates it.
    EXPECT_EQ(UserFolders::RuntimeDataFolder(), data);
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(UserFolders::RuntimeDataFolder(true), data);
    EXPECT_EQ(ModeOf(data), 0700);

    const QString run = folders.runtimeDir() + QStringLiteral("/KavorinWin/");
    EXPECT_EQ(UserFolders::PrivateRuntimeFolder(), run);
    EXPECT_EQ(ModeOf(run), 0700);

    const QString extract = UserFolders::PrivateExtractionFolder(QStringLiteral("My Pub"));
    EXPECT_EQ(extract, data + QStringLiteral("extract/My Pub/"));
    EXPECT_EQ(ModeOf(extract), 0700);
    // The parent made on the way must be as closed as the folder asked for.
    EXPECT_EQ(ModeOf(data + QStringLiteral("extract")), 0700);

    // One of ours left open to others is closed again.
    ASSERT_EQ(chmod(QFile::encodeName(run).constData(), 0755), 0);
    EXPECT_EQ(UserFolders::PrivateRuntimeFolder(), run);
    EXPECT_EQ(ModeOf(run), 0700);

    // Without a runtime folder the sockets go under the per-user data.
    const ScopedEnv noRuntime("XDG_RUNTIME_DIR");
    EXPECT_EQ(UserFolders::PrivateRuntimeFolder(), data + QStringLiteral("run/"));
    EXPECT_EQ(ModeOf(data + QStringLiteral("run")), 0700);
}

TEST(UserFolders, FoldersThatCannotBePrivateAreRefused)
{
    const testsupport::UserFolders folders;
    const TempDir elsewhere;
    const QString run = folders.runtimeDir() + QStringLiteral("/KavorinWin");
    // The link takes the very name the runtime folder would have, so it must exist before the
    // first call. The path has no trailing slash here because a link cannot be created under a
    // name that ends in one.
    ASSERT_TRUE(QFile::link(elsewhere.path(), run));
    EXPECT_EQ(UserFolders::PrivateRuntimeFolder(), QString());

    const QString data = UserFolders::RuntimeDataFolder(true);
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("extract")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), data + QStringLiteral("extract/linked")));
    EXPECT_EQ(UserFolders::PrivateExtractionFolder(QStringLiteral("linked")), QString());

    // ".." would resolve to the data folder, "." to extract itself, and "a/b" would nest a level
    // deeper. A backslash is an ordinary file name character on Linux, yet a name holding one is
    // refused too.
    for (const QString& bad : { QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"), QStringLiteral("..\\x") }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(UserFolders::PrivateExtractionFolder(bad), QString());
    }

    // GTEST_SKIP leaves the test at once, so the part that needs root stays last and the checks
    // above run for every user.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const QString foreign = data + QStringLiteral("extract/foreign");
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_EQ(UserFolders::PrivateExtractionFolder(QStringLiteral("foreign")), QString());
}

TEST(UserFolders, MakePrivateFolderCreatesParentsAndReportsFailure)
{
    const TempDir dir;
    const QString deep = dir.path() + QStringLiteral("/a/b/c/");
    EXPECT_TRUE(UserFolders::MakePrivateFolder(deep));
    EXPECT_EQ(ModeOf(dir.path() + QStringLiteral("/a")), 0700);
    EXPECT_EQ(ModeOf(dir.path() + QStringLiteral("/a/b/c")), 0700);
    EXPECT_TRUE(UserFolders::MakePrivateFolder(deep));

    // A folder that already exists keeps its mode.
    ASSERT_TRUE(QDir().mkdir(dir.path() + QStringLiteral("/open")));
    // The mode of a plain mkdir depends on the umask, so it is measured rather than written as a
    // number.
    const int before = ModeOf(dir.path() + QStringLiteral("/open"));
    EXPECT_TRUE(UserFolders::MakePrivateFolder(dir.path() + QStringLiteral("/open/inner")));
    EXPECT_EQ(ModeOf(dir.path() + QStringLiteral("/open")), before);

    const QString file = dir.write(QStringLiteral("plain"), "x");
    // Three failures: the path is a file, a parent of the path is a file, and the path is empty.
    EXPECT_FALSE(UserFolders::MakePrivateFolder(file));
    EXPECT_FALSE(UserFolders::MakePrivateFolder(file + QStringLiteral("/sub")));
    EXPECT_FALSE(UserFolders::MakePrivateFolder(QString()));
}

TEST(UserFolders, ExecutableIsTheRunningBinary)
{
    const QString path = UserFolders::ExecutablePath();
    EXPECT_EQ(path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The name is that of the test binary, so renaming the build target means changing this line
    // and the next.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/test_platform")));
    EXPECT_EQ(UserFolders::ExecutableFolder() + QStringLiteral("test_platform"), path);
}
