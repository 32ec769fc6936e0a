/*
 * Checks the support code that other tests can build on: the temporary XDG folders, the process
 * runner and the start of the player binary.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace testsupport;

TEST(Harness, UserFoldersPointXdgAtTemporaryFolders)
{
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    {
        UserFolders folders;
        EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_HOME"), folders.configHome());
        EXPECT_TRUE(QDir(folders.dataHome()).exists());
    }
    // The destructor of folders has run by now and must have put the variable back; qgetenv gives
    // an equal, empty array whether it was unset or empty.
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), before);
}

TEST(Harness, RunProcessReportsExitCodeOutputAndTimeLimit)
{
    const auto ok = runProcess(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("echo hi; exit 3") });
    EXPECT_EQ(ok.exitCode, 3);
    EXPECT_EQ(ok.standardOutput, "hi\n");
    EXPECT_FALSE(ok.timedOut);

    const auto slow = runProcess(QStringLiteral("/bin/sleep"), { QStringLiteral("10") }, {}, 300);
    EXPECT_TRUE(slow.timedOut);
}

TEST(Harness, PlayerBinaryStarts)
{
    ASSERT_TRUE(QFile::exists(playerPath()));
    const auto run = runPlayer({}, {});
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.crashed);
}
