/*
 * Exercises a registry-like store that keeps each root in a JSON file of its own below the user's
 * configuration folder. The fixture points that folder at a temporary place, so its tests begin
 * without store files. They work through the store's functions and touch the files directly where
 * names, permissions, damage or failed writes matter. A write that fails must leave the old file
 * as it was, and a damaged file must be set aside before a new root starts. StoreFolder follows
 * XDG_CONFIG_HOME, which lets two tests switch to another store midway.
 */
#include "platform/RegistryStore.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

using namespace RegistryStore;
using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture object for each test, so keys written by one test are not there
// for the next.
class Registry : public testing::Test {
protected:
    // StoreFolder ends in a separator and is asked on each call, so the result follows a change of
    // XDG_CONFIG_HOME.
    QString rootFile(RegRoot root) const { return StoreFolder() + RootName(root) + u".json"_s; }
    // A file that cannot be opened reads as empty, the same as an empty file.
    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    testsupport::UserFolders folders;
};

} // namespace

TEST_F(Registry, EveryValueTypeRoundTrips)
{
    QByteArray binary;
    for (int b = 0; b < 256; ++b)
        binary.append(static_cast<char>(b));
    // After the 256 different bytes come 0x00 and 0xFF once more, 258 in all, so a zero byte
    // neither ends the data nor gets trimmed near its end.
    binary.append('\0').append('\xFF');
    const std::pair<QString, RegValue> values[] = {
        { u"Text"_s, RegValue::fromString(u"caf\u00E9 \u65E5\r\nline two"_s) },
        { u"Empty"_s, RegValue::fromString(QString()) },
        { u"Path"_s, RegValue::fromExpandString(u"%TEMP%\\x"_s) },
        { u"Bytes"_s, RegValue::fromBinary(binary) },
        { u"Zeros"_s, RegValue::fromBinary(QByteArray(3, '\0')) },
        { u"NoBytes"_s, RegValue::fromBinary(QByteArray()) },
        { u"Small"_s, RegValue::fromDWord(0) },
        { u"Large"_s, RegValue::fromDWord(0xFFFFFFFFu) },
        { QString(), RegValue::fromString(u"default value"_s) },
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"Software\\Test"_s, name, value)) << name.toStdString();
    // Reading starts only after the last write, so a write that disturbed an earlier value would
    // show here.
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<RegValue> read = ReadValue(RegRoot::CurrentUser, u"Software\\Test"_s, name);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
    }
    EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"Software\\Test"_s, u"Missing"_s), std::nullopt);
    EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"Software\\Nothing"_s, u"Text"_s), std::nullopt);

    // The values survive being read by another session from the same files.
    const testsupport::TempDir copy;
    // The copy goes under a second configuration folder, so the values have to come from the
    // file's contents and not from anything remembered for the first path.
    const QString copied = copy.path() + u"/KavorinWin/registry/"_s;
    ASSERT_TRUE(QDir().mkpath(copied));
    ASSERT_TRUE(QFile::copy(rootFile(RegRoot::CurrentUser), copied + u"HKEY_CURRENT_USER.json"_s));
    // Declared after copy and so destroyed before it: the variable is put back before the
    // temporary folder goes.
    const testsupport::ScopedEnv otherConfig("XDG_CONFIG_HOME", QFile::encodeName(copy.path()));
    ASSERT_EQ(StoreFolder(), copied);
    // The key is spelled in lower case here, so ignoring case must also work on a tree read from a
    // file.
    for (const auto& [name, value] : values)
        EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"software\\test"_s, name), value) << name.toStdString();
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirCreatedCase)
{
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"Software\\MyApp"_s, u"Width"_s, RegValue::fromDWord(640)));
    // This has to find the value written above and replace 640 with 800. The names stay Software,
    // MyApp and Width, as first written.
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"SOFTWARE\\myapp"_s, u"WIDTH"_s, RegValue::fromDWord(800)));
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"software\\MYAPP"_s, u"Height"_s, RegValue::fromString(u"x"_s)));
    ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, u"SOFTWARE\\Other"_s));

    EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"software\\myapp"_s, u"width"_s), RegValue::fromDWord(800));
    // An empty path means the root itself; three spellings of Software must have left a single key
    // there.
    EXPECT_EQ(SubKeyNames(RegRoot::CurrentUser, QString()), QStringList { u"Software"_s });
    EXPECT_EQ(SubKeyNames(RegRoot::CurrentUser, u"software"_s), (QStringList { u"MyApp"_s, u"Other"_s }));
    EXPECT_EQ(ValueNames(RegRoot::CurrentUser, u"Software\\MyApp"_s), (QStringList { u"Width"_s, u"Height"_s }));
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"sOfTwArE\\MYAPP"_s));
    // Case folding goes beyond ASCII, as the Windows registry's does.
    ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, u"\u00C9t\u00E9"_s));
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"\u00E9T\u00C9"_s));
}

TEST_F(Registry, KeysAreCreatedAndDeletedWithTheirSubtrees)
{
    // The root counts as existing before anything has been written to it.
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, QString()));
    EXPECT_FALSE(KeyExists(RegRoot::CurrentUser, u"A"_s));
    ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, u"A\\B\\C"_s));
    // Empty parts (leading, trailing, doubled backslashes) name no key.
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"\\A\\\\B\\"_s));
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"A\\B\\C"_s));
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"A\\B\\C"_s, u"v"_s, RegValue::fromDWord(1)));

    // The roots are separate.
    EXPECT_FALSE(KeyExists(RegRoot::LocalMachine, u"A"_s));
    ASSERT_TRUE(CreateKey(RegRoot::LocalMachine, u"A"_s));
    EXPECT_TRUE(QFile::exists(rootFile(RegRoot::LocalMachine)));

    QString error;
    // Deleting A\B takes C and its value along but leaves the parent A, and the key of the same
    // name under the other root.
    EXPECT_TRUE(DeleteKey(RegRoot::CurrentUser, u"a\\b"_s, &error)) << error.toStdString();
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"A"_s));
    EXPECT_FALSE(KeyExists(RegRoot::CurrentUser, u"A\\B"_s));
    EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"A\\B\\C"_s, u"v"_s), std::nullopt);
    EXPECT_TRUE(KeyExists(RegRoot::LocalMachine, u"A"_s));

    // Emptied so that text left from an earlier call cannot satisfy the check below. Unlike a
    // missing value, a missing key makes its deletion fail.
    error.clear();
    EXPECT_FALSE(DeleteKey(RegRoot::CurrentUser, u"A\\B"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    // The empty path names the root, which cannot be deleted.
    EXPECT_FALSE(DeleteKey(RegRoot::CurrentUser, QString(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Registry, DeletingAValueThatIsNotThereIsNoFailure)
{
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"K"_s, u"A"_s, RegValue::fromString(u"1"_s)));
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"K"_s, u"B"_s, RegValue::fromString(u"2"_s)));
    EXPECT_TRUE(DeleteValue(RegRoot::CurrentUser, u"k"_s, u"a"_s));
    EXPECT_EQ(ValueNames(RegRoot::CurrentUser, u"K"_s), QStringList { u"B"_s });
    EXPECT_TRUE(DeleteValue(RegRoot::CurrentUser, u"K"_s, u"A"_s));
    // Success here must not come from creating the key on the way, which the next line checks.
    EXPECT_TRUE(DeleteValue(RegRoot::CurrentUser, u"NoSuchKey"_s, u"A"_s));
    EXPECT_FALSE(KeyExists(RegRoot::CurrentUser, u"NoSuchKey"_s));
}

TEST_F(Registry, WritesReplaceTheFileAndLeaveNothingElse)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"K"_s, u"V%1"_s.arg(i), RegValue::fromDWord(i)));
    ASSERT_TRUE(DeleteValue(RegRoot::CurrentUser, u"K"_s, u"V0"_s));
    // Hidden entries are listed too, so a temporary file left by any of the six changes would show
    // up.
    EXPECT_EQ(QDir(StoreFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"HKEY_CURRENT_USER.json"_s });

    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(rootFile(RegRoot::CurrentUser)).constData(), &info), 0);
    // Only the owner may read or write the file, and below, only the owner may enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(StoreFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Registry, ChangesFromSeveralWritersAtOnceAreAllKept)
{
    constexpr int kWriters = 4;
    constexpr int kValues = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writers use different names under one key, but all of them change the same root
        // file. If two read the same old contents, the later one to write would drop the other's
        // value, so each change has to be read and written as one step.
        writers.emplace_back([w] {
            for (int i = 0; i < kValues; ++i)
                WriteValue(RegRoot::CurrentUser, u"K"_s, u"W%1-%2"_s.arg(w).arg(i), RegValue::fromDWord(i));
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // A lost or failed write shows up as a missing name: 4 writers with 20 values each must give
    // 80.
    EXPECT_EQ(ValueNames(RegRoot::CurrentUser, u"K"_s).size(), kWriters * kValues);
}

TEST_F(Registry, DamagedFilesAreSetAsideAndANewRootStarts)
{
    // The rows go from text that is no JSON, through JSON cut short and an unknown format, to
    // well-formed files with one bad entry: g is no hex digit, -1 and 4294967296 lie just outside
    // the 32-bit range of 0 to 4294967295, and 7 is no key object.
    const QByteArray damaged[] = {
        "not json at all",
        "{\"format\":\"KavorinWin registry 1\",\"key\":{\"name\":\"\",\"values\":[",
        "{\"format\":\"something else\",\"key\":{\"name\":\"\",\"values\":[],\"keys\":[]}}",
        "{\"format\":\"KavorinWin registry 1\",\"key\":{\"name\":\"\",\"values\":"
        "[{\"name\":\"b\",\"type\":\"binary\",\"data\":\"0g\"}],\"keys\":[]}}",
        "{\"format\":\"KavorinWin registry 1\",\"key\":{\"name\":\"\",\"values\":"
        "[{\"name\":\"d\",\"type\":\"dword\",\"data\":-1}],\"keys\":[]}}",
        "{\"format\":\"KavorinWin registry 1\",\"key\":{\"name\":\"\",\"values\":"
        "[{\"name\":\"d\",\"type\":\"dword\",\"data\":4294967296}],\"keys\":[]}}",
        "{\"format\":\"KavorinWin registry 1\",\"key\":{\"name\":\"\",\"values\":[],\"keys\":[7]}}",
    };
    // Creates the store folder and the root file, which the loop then overwrites. The key also
    // shows later that its old contents are no longer served.
    ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, u"Keep"_s));
    const QString path = rootFile(RegRoot::CurrentUser);
    const auto asideFiles = [&] {
        return QDir(StoreFolder()).entryList({ u"HKEY_CURRENT_USER.damaged-*.json"_s }, QDir::Files);
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the files set aside in the round before, so the count of one below belongs to
        // this round.
        for (const QString& aside : asideFiles())
            QFile::remove(StoreFolder() + aside);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        // Reads made before the recovery see an empty root, and they must not use up the report
        // that is asked for next.
        EXPECT_FALSE(KeyExists(RegRoot::CurrentUser, u"Keep"_s));
        EXPECT_TRUE(ValueNames(RegRoot::CurrentUser, QString()).isEmpty());
        // The report names the file and where it went; the damaged bytes stay there whole,
        // and the new root takes writes.
        const QString report = RecoverDamagedRoot(RegRoot::CurrentUser);
        EXPECT_TRUE(report.contains(path + u" is damaged"_s)) << report.toStdString();
        ASSERT_EQ(asideFiles().size(), 1);
        EXPECT_TRUE(report.contains(StoreFolder() + asideFiles()[0])) << report.toStdString();
        EXPECT_EQ(readFile(StoreFolder() + asideFiles()[0]), bytes);
        // The damage is reported once; with the file out of the way there is nothing left to tell.
        EXPECT_EQ(RecoverDamagedRoot(RegRoot::CurrentUser), QString());
        EXPECT_TRUE(WriteValue(RegRoot::CurrentUser, u"Keep"_s, u"v"_s, RegValue::fromDWord(1)));
        EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"Keep"_s, u"v"_s), RegValue::fromDWord(1));
    }
    // A write alone sets a damaged file aside too.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    EXPECT_TRUE(CreateKey(RegRoot::CurrentUser, u"New"_s));
    EXPECT_TRUE(KeyExists(RegRoot::CurrentUser, u"New"_s));
    // One file is left from the last round of the loop and one comes from the write just made, so
    // the second must not overwrite the first.
    EXPECT_EQ(asideFiles().size(), 2);
    // A pipe in the root file's place is set aside the same way, without waiting on it.
    QFile::remove(path);
    // The path had to be cleared first, as mkfifo fails on an existing name. A plain blocking open
    // for reading would wait here for a writer that never comes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_TRUE(RecoverDamagedRoot(RegRoot::CurrentUser).contains(path));
    EXPECT_TRUE(WriteValue(RegRoot::CurrentUser, u"K"_s, u"v"_s, RegValue::fromDWord(2)));
    // Another root is not affected.
    EXPECT_TRUE(WriteValue(RegRoot::Users, u"K"_s, u"v"_s, RegValue::fromDWord(1)));
}

TEST_F(Registry, AWriteThatFailsHalfwayKeepsTheOldFile)
{
    ASSERT_TRUE(WriteValue(RegRoot::CurrentUser, u"Software\\App"_s, u"Name"_s, RegValue::fromString(u"old"_s)));
    const QString path = rootFile(RegRoot::CurrentUser);
    // Kept to compare byte for byte, and its size sets the limit below: 100 bytes more than the
    // old file cannot hold a value of 4000 characters.
    const QByteArray before = readFile(path);
    QString error;
    {
        // The new file would be far larger than the old one: its writing stops halfway.
        const testsupport::FileSizeLimit limit(quint64(before.size()) + 100);
        EXPECT_FALSE(WriteValue(RegRoot::CurrentUser, u"Software\\App"_s, u"Name"_s,
            RegValue::fromString(QString(4000, u'x')), &error));
    }
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(ReadValue(RegRoot::CurrentUser, u"Software\\App"_s, u"Name"_s), RegValue::fromString(u"old"_s));
    // The half-written new file must be gone as well.
    EXPECT_EQ(QDir(StoreFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"HKEY_CURRENT_USER.json"_s });
}

TEST_F(Registry, AStoreThatCannotBeWrittenReportsAnError)
{
    const testsupport::TempDir dir;
    // A regular file stands where the configuration folder should be, so no folder can be made
    // below it. Unlike missing permissions, this also stops a test run as root.
    const QString blocker = dir.write(u"config"_s, "a file where the folder should be");
    const testsupport::ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    QString error;
    EXPECT_FALSE(WriteValue(RegRoot::CurrentUser, u"K"_s, u"v"_s, RegValue::fromDWord(1), &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(CreateKey(RegRoot::CurrentUser, u"K"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    // Reading from a store that cannot exist just finds no key.
    EXPECT_FALSE(KeyExists(RegRoot::CurrentUser, u"K"_s));
}

TEST(RegistryRoots, NamesAndAbbreviations)
{
    // Case is ignored, but the name must match as a whole: a trailing space is enough to refuse
    // it.
    const std::pair<const char*, std::optional<RegRoot>> cases[] = {
        { "HKEY_LOCAL_MACHINE", RegRoot::LocalMachine },
        { "hkey_local_machine", RegRoot::LocalMachine },
        { "HKLM", RegRoot::LocalMachine },
        { "HKEY_CURRENT_USER", RegRoot::CurrentUser },
        { "hkcu", RegRoot::CurrentUser },
        { "HKEY_CLASSES_ROOT", RegRoot::ClassesRoot },
        { "HKEY_USERS", RegRoot::Users },
        { "HKEY_CURRENT_CONFIG", RegRoot::CurrentConfig },
        { "HKEY_PERFORMANCE_DATA", RegRoot::PerformanceData },
        { "HKEY_DYN_DATA", RegRoot::DynData },
        { "HKEY_LOCAL_MACHINE ", std::nullopt },
        { "", std::nullopt },
        { "Software", std::nullopt },
    };
    for (const auto& [name, root] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RootFromName(QString::fromLatin1(name)), root);
        if (root) {
            // The full name of a root must lead back to the same root, also when it was found by
            // its abbreviation.
            EXPECT_EQ(RootFromName(RootName(*root)), root);
        }
    }
}
