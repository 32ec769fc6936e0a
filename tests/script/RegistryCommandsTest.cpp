/*
 * Runs the registry commands as scripts against RegistryStore and checks what they leave in script
 * variables and in the store. Tests put values in place through the store itself, run a script,
 * then read its variables with Var and, where the type matters, the stored value, because a script
 * sees only text. Run returns the error text, empty when there is none. Variables are often given
 * a value beforehand, so that a command that clears one can be told from a command that leaves it
 * alone. Several tests count on starting with an empty store.
 */
#include "ScriptTestRun.h"

#include "base/Global.h"
#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

using scripttest::ScriptTest;

namespace {

class RegistryCommandsTest : public ScriptTest {
protected:
    testsupport::UserFolders folders;

    // ASSERT_TRUE needs a function that returns void. When it fails it leaves only this helper,
    // and the calling test goes on with the failure recorded.
    static void Store(RegRoot Root, const char* Name, const RegValue& Value)
    {
        ASSERT_TRUE(RegistryStore::WriteValue(Root, QStringLiteral("Software\\Kv"), QLatin1String(Name), Value));
    }
    // A missing value comes back as a default RegValue, so the comparison fails in the normal way
    // and no empty optional is dereferenced.
    static RegValue Stored(RegRoot Root, const char* Name)
    {
        return RegistryStore::ReadValue(Root, QStringLiteral("Software\\Kv"), QLatin1String(Name)).value_or(RegValue {});
    }
};

TEST_F(RegistryCommandsTest, ValuesKeepTheirTypesThroughWriteAndRead)
{
    Store(RegRoot::CurrentUser, "Count", RegValue::fromDWord(7));
    // The explicit length keeps the zero byte and the B behind it, where a plain C string would
    // end after the A.
    Store(RegRoot::CurrentUser, "Blob", RegValue::fromBinary(QByteArray("A\0B", 3)));
    Store(RegRoot::CurrentUser, "Path", RegValue::fromExpandString(QStringLiteral("%HOME%\\x")));

    // The type already stored decides how the new text is kept: a DWORD stays one as long as the
    // text is a number or empty, binary stays binary, an expandable string becomes a plain one,
    // and a new value is a string. The rows build on each other, so Count goes from 7 to -12, then
    // 0, and must still be a DWORD when "12px" arrives.
    const struct {
        const char* Name;
        const char* Written;
        RegValue Expected;
        const char* ReadBack;
    } cases[] = {
        { "Count", "-12", RegValue::fromDWord(quint32(-12)), "-12" },
        { "Count", "", RegValue::fromDWord(0), "0" },
        { "Blob", "xyz", RegValue::fromBinary("xyz"), "xyz" },
        { "Blob", "", RegValue::fromBinary(QByteArray(1, '\0')), "" },
        { "Path", "plain", RegValue::fromString(QStringLiteral("plain")), "plain" },
        { "Fresh", "new", RegValue::fromString(QStringLiteral("new")), "new" },
        // Text that is no number turns the DWORD into a string.
        { "Count", "12px", RegValue::fromString(QStringLiteral("12px")), "12px" },
    };
    for (const auto& c : cases) {
        const QString name = QLatin1String(c.Name);
        // Without this, a read that wrote nothing could pass the row that expects empty text.
        SetVariable(QStringLiteral("v"), QStringLiteral("before"));
        // The write has spaces around the root and the path while the read has none, so both must
        // be trimmed to reach the same value. Passing both texts to one arg call keeps a % in the
        // second from being taken for a placeholder.
        EXPECT_EQ(Run(QStringLiteral(R"(RegistryWrite " HKEY_CURRENT_USER " " Software\Kv\%1 " "%2")").arg(name, QLatin1String(c.Written)) +
                      QStringLiteral("\n") + QStringLiteral(R"(RegistryRead "HKEY_CURRENT_USER" "Software\Kv\%1" "v")").arg(name)),
            QString()) << c.Name << c.Written;
        EXPECT_EQ(Stored(RegRoot::CurrentUser, c.Name), c.Expected) << c.Name << c.Written;
        EXPECT_EQ(Var("v"), QLatin1String(c.ReadBack)) << c.Name << c.Written;
    }
}

TEST_F(RegistryCommandsTest, AFailedWriteIsReportedAndTheOldValueStays)
{
    Store(RegRoot::CurrentUser, "Name", RegValue::fromString(QStringLiteral("old")));
    SetVariable(QStringLiteral("big"), QString(4000, u'x'));
    QString error;
    {
        const testsupport::FileSizeLimit limit(600);
        error = Run(QStringLiteral(R"(RegistryWrite "HKEY_CURRENT_USER" "Software\Kv\Name" "[big]")"));
    }
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be written"))) << error.toStdString();
    EXPECT_EQ(Run(QStringLiteral(R"(RegistryRead "HKEY_CURRENT_USER" "Software\Kv\Name" "v")")), QString());
    EXPECT_EQ(Var("v"), QStringLiteral("old"));
}

TEST_F(RegistryCommandsTest, ReadingMissingKeysAndValues)
{
    Store(RegRoot::CurrentUser, "Here", RegValue::fromString(QStringLiteral("x")));
    SetVariable(QStringLiteral("LastError"), QStringLiteral("stale"));
    SetVariable(QStringLiteral("v"), QStringLiteral("kept"));
    // A missing value in an existing key empties v and is no error. A missing key, tested next,
    // reports text 253 and leaves v alone.
    EXPECT_EQ(Run(QStringLiteral(R"(RegistryRead "" "Software\Kv\Missing" "v")")), QString());
    EXPECT_EQ(Var("v"), QString());

    SetVariable(QStringLiteral("v"), QStringLiteral("kept"));
    EXPECT_EQ(Run(QStringLiteral(R"(RegistryRead "" "Software\Nowhere\Name" "v")")), LoadNumberedText(253));
    EXPECT_EQ(Var("v"), QStringLiteral("kept"));

    // An empty path reads nothing and reports nothing.
    EXPECT_EQ(Run(QStringLiteral(R"(RegistryRead "" "" "v")")), QString());
    EXPECT_EQ(Var("v"), QStringLiteral("kept"));
}

TEST_F(RegistryCommandsTest, RootsByTheirFullNamesOnly)
{
    Store(RegRoot::LocalMachine, "Where", RegValue::fromString(QStringLiteral("machine")));
    Store(RegRoot::CurrentUser, "Where", RegValue::fromString(QStringLiteral("user")));
    // Each root holds a different text under the same name, so the result tells which one was
    // read. Only the full name, in any case, selects the local machine. The short form HKLM falls
    // back to the current user, just as an unknown word does.
    const struct {
        const char* Root;
        const char* Expected;
    } cases[] = {
        { "hkey_local_machine", "machine" },
        { "HKEY_LOCAL_MACHINE", "machine" },
        { "HKLM", "user" },
        { "HKEY_CURRENT_USER", "user" },
        { "anything", "user" },
    };
    for (const auto& c : cases) {
        Run(QStringLiteral(R"(RegistryRead "%1" "Software\Kv\Where" "v")").arg(QLatin1String(c.Root)));
        EXPECT_EQ(Var("v"), QLatin1String(c.Expected)) << c.Root;
        Run(QStringLiteral(R"(RegistryReadKeyList "%1" "Software\Kv" "list")").arg(QLatin1String(c.Root)));
        EXPECT_EQ(Var("list"), QStringLiteral("Where\r\n")) << c.Root;
    }
}

TEST_F(RegistryCommandsTest, ListsEndEveryNameWithCrLf)
{
    Store(RegRoot::CurrentUser, "A", RegValue::fromString(QStringLiteral("1")));
    Store(RegRoot::CurrentUser, "B", RegValue::fromDWord(2));
    ASSERT_TRUE(RegistryStore::CreateKey(RegRoot::CurrentUser, QStringLiteral("Software\\Kv\\One")));
    // Creating Deep also creates Two above it. The list names direct subkeys only, so Deep must
    // not appear.
    ASSERT_TRUE(RegistryStore::CreateKey(RegRoot::CurrentUser, QStringLiteral("Software\\Kv\\Two\\Deep")));

    Run(QStringLiteral(R"(RegistryReadKeyList "HKEY_CURRENT_USER" "Software\Kv" "values")") + u'\n' +
        QStringLiteral(R"(RegistryReadSectionList "HKEY_CURRENT_USER" "Software\Kv" "keys")"));
    EXPECT_EQ(Var("values"), QStringLiteral("A\r\nB\r\n"));
    EXPECT_EQ(Var("keys"), QStringLiteral("One\r\nTwo\r\n"));

    // For a missing key both list commands empty their variable, whereas RegistryRead keeps the
    // old value.
    SetVariable(QStringLiteral("values"), QStringLiteral("old"));
    SetVariable(QStringLiteral("keys"), QStringLiteral("old"));
    Run(QStringLiteral(R"(RegistryReadKeyList "" "Software\Nowhere" "values")") + u'\n' +
        QStringLiteral(R"(RegistryReadSectionList "" "Software\Nowhere" "keys")"));
    EXPECT_EQ(Var("values"), QString());
    EXPECT_EQ(Var("keys"), QString());
}

TEST_F(RegistryCommandsTest, KeyDelRemovesOneValueAndToleratesMissingOnes)
{
    Store(RegRoot::CurrentUser, "A", RegValue::fromString(QStringLiteral("1")));
    Store(RegRoot::CurrentUser, "B", RegValue::fromString(QStringLiteral("2")));
    SetVariable(QStringLiteral("LastError"), QStringLiteral("stale"));
    // The second path repeats the first, so its value is already gone. After it come a key that
    // does not exist and an empty path, and all four report 1.
    const char* paths[] = { R"(Software\Kv\A)", R"(Software\Kv\A)", R"(Software\Nowhere\A)", "" };
    for (const char* path : paths) {
        // Cleared each time so that the 1 from the previous path cannot pass for a new result.
        SetVariable(QStringLiteral("ok"), QString());
        Run(QStringLiteral(R"(RegistryKeyDel "HKEY_CURRENT_USER" "%1" "ok")").arg(QLatin1String(path)));
        EXPECT_EQ(Var("ok"), QStringLiteral("1")) << path;
    }
    EXPECT_EQ(RegistryStore::ValueNames(RegRoot::CurrentUser, QStringLiteral("Software\\Kv")), QStringList { QStringLiteral("B") });
    // Success does not clear an earlier error.
    EXPECT_EQ(Var("LastError"), QStringLiteral("stale"));
}

} // namespace

// A damaged store does not make later writes fail: the script learns of it, by the file's
// name, and the value it writes is kept in a new store.
TEST_F(RegistryCommandsTest, ADamagedStoreIsReportedAndWritesGoOn)
{
    const QString path = RegistryStore::StoreFolder() + QStringLiteral("HKEY_CURRENT_USER.json");
    ASSERT_TRUE(QDir().mkpath(RegistryStore::StoreFolder()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ broken");
    file.close();
    const QString error = Run(QStringLiteral(R"(RegistryWrite "HKEY_CURRENT_USER" "Software\Kv\Name" "new")"));
    EXPECT_TRUE(error.contains(path + QStringLiteral(" is damaged"))) << error.toStdString();
    EXPECT_EQ(Run(QStringLiteral(R"(RegistryRead "HKEY_CURRENT_USER" "Software\Kv\Name" "v")")), QString());
    EXPECT_EQ(Var("v"), QStringLiteral("new"));
    // The broken file is set aside under a new name. Exactly one such copy shows that the read
    // after the write found a good store and did not set another aside.
    EXPECT_EQ(QDir(RegistryStore::StoreFolder()).entryList({ QStringLiteral("HKEY_CURRENT_USER.damaged-*.json") }).size(), 1);
}
