/*
 * Checks helpers for text, numbers, sound, windows, files, the registry and drawing, mostly by
 * running tables of cases against exact results. File tests build a temporary folder of their own
 * and then look at the disk, because a return code alone doesn't show whether a file was harmed or
 * something was left behind. The codes follow Windows, with 0 for success, 2 for a missing file, 3
 * for a missing path and 5 for access denied. Drawing tests paint into an image and read its
 * pixels back. Some tests change state shared by the whole process, such as the default locale,
 * the current folder or the sound output, and have to put it back before they end.
 */
#include "base/VelWin.h"

#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include <unistd.h>

using namespace testsupport;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from an empty one, so a comparison with
    // expected content fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, not the calling test, and it compiles only because the
// function returns void.
void SetModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

QStringList Entries(const QString& folder)
{
    // Hidden entries are listed too, so a leftover file whose name starts with a dot would be
    // noticed. Sorting by name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A folder with "f.txt" (5 bytes) and the empty folder "sub".
struct FileFixture {
    // Must stay the first member: members are initialised in order of declaration, and the two
    // below create their entries inside this folder.
    TempDir dir;
    QString file = dir.write(QStringLiteral("f.txt"), "12345");
    QString sub = [this] {
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        return dir.file(QStringLiteral("sub"));
    }();
    // Only joins the text and creates nothing, so it also serves for names that must not exist.
    QString at(const QString& name) const { return dir.path() + u'/' + name; }
};

// Changes the current folder of the whole process for the length of a scope. The old folder is
// stored before the change and set again by the destructor, even when an ASSERT returns from the
// test early.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const QString& path) : m_old(QDir::currentPath()) { QDir::setCurrent(path); }
    ~ScopedCurrentDir() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

} // namespace

// ---- Numbers and text ----

TEST(VelWinText, JoinPath)
{
    // A closing slash or backslash counts as a separator and gets no second one. Otherwise "/" is
    // added, even after a Windows path, and an empty folder gives the bare name instead of a path
    // from the root.
    struct Case {
        const char* dir;
        const char* name;
        const char* expected;
    };
    for (const Case& c : {
             Case { "C:\\Temp\\", "a.txt", "C:\\Temp\\a.txt" },
             Case { "C:\\Temp", "a.txt", "C:\\Temp/a.txt" },
             Case { "", "a.txt", "a.txt" },
             Case { "/tmp/", "a.txt", "/tmp/a.txt" },
             Case { "/tmp", "a.txt", "/tmp/a.txt" },
         })
        EXPECT_EQ(JoinPath(QString::fromUtf8(c.dir), QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.dir;
}

// The width is a minimum and includes the sign: -5 in width 3 gets one zero, not two. Longer
// numbers are never cut. The smallest int is tested because its positive counterpart doesn't fit
// into an int.
TEST(VelWinText, IntToStrZeroPadKeepsSignAndEveryDigit)
{
    struct Case {
        int value;
        int width;
        const char* expected;
    };
    for (const Case& c : {
             Case { 5, 3, "005" },
             Case { -5, 3, "-05" },
             Case { -123, 3, "-123" },
             Case { -5, 1, "-5" },
             Case { 1234, 2, "1234" },
             Case { 0, 0, "0" },
             Case { std::numeric_limits<int>::min(), 4, "-2147483648" },
         })
        EXPECT_EQ(IntToStrZeroPad(c.value, c.width), QString::fromUtf8(c.expected)) << c.value << " " << c.width;
}

// The separator is always a comma, and the sign doesn't count as a digit, so -1234 becomes -1,234.
// The smallest value can't be negated within 64 bits, yet must come out whole.
TEST(VelWinText, IntToStrGrouped)
{
    struct Case {
        qint64 value;
        const char* expected;
    };
    for (const Case& c : {
             Case { 0, "0" },
             Case { 999, "999" },
             Case { 1000, "1,000" },
             Case { 1234567, "1,234,567" },
             Case { -1234, "-1,234" },
             Case { std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808" },
         })
        EXPECT_EQ(IntToStrGrouped(c.value), QString::fromUtf8(c.expected)) << c.value;
}

// Either sign is taken as the decimal point, and text after the number is ignored. Two points or a
// minus sign inside make the whole text count as 0, so "1-2" is not read as 1.
TEST(VelWinText, StrToFloatLenientTakesCommaAndPointInAnyLocale)
{
    // The default locale applies to the whole process. It is kept here and set again at the end so
    // that later tests don't run in German.
    const QLocale before;
    // In German the comma marks the decimals and the point groups the digits, the reverse of the C
    // locale. Both spellings must still give 1.5 under each.
    for (const QLocale& locale : { QLocale::c(), QLocale(QLocale::German, QLocale::Germany) }) {
        QLocale::setDefault(locale);
        struct Case {
            const char* text;
            double expected;
        };
        for (const Case& c : {
                 Case { "1,5", 1.5 },
                 Case { "1.5", 1.5 },
                 Case { "12 kg", 12 },
                 Case { "-3,25 EUR", -3.25 },
                 Case { "1.234.5", 0 },
                 Case { "", 0 },
                 Case { "abc", 0 },
                 Case { "1-2", 0 },
             })
            EXPECT_DOUBLE_EQ(StrToFloatLenient(QString::fromUtf8(c.text)), c.expected)
                << c.text << " in " << locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

// Only blanks are removed, and only up to the first other character. A tab stops the trimming and
// stays, unlike with QString::trimmed.
TEST(VelWinText, TrimSpacesOnlyBlanks)
{
    EXPECT_EQ(TrimSpaces(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(TrimSpaces(QStringLiteral(" \ta\t ")), QStringLiteral("\ta\t"));
    EXPECT_EQ(TrimSpaces(QStringLiteral("   ")), QString());
}

// Tokens count from 1 and are parted by runs of blanks, commas and semicolons, with leading ones
// skipped. Quotes are dropped and protect the separators between them, even in the middle of a
// token: x"y,z"w is the single token xy,zw. An empty quoted token gives the default but keeps its
// place, so in a "" b the "b" is still number 3. Numbers outside the range give the default.
TEST(VelWinText, GetNthToken)
{
    struct Case {
        const char* text;
        int n;
        const char* expected;
    };
    for (const Case& c : {
             Case { "10, 20 ,\"30 40\";50", 3, "30 40" },
             Case { "10, 20 ,\"30 40\";50", 4, "50" },
             Case { "10, 20 ,\"30 40\";50", 6, "def" },
             Case { "10, 20 ,\"30 40\";50", 0, "def" },
             Case { " ,;10", 1, "10" },
             Case { "a \"\" b", 2, "def" },
             Case { "a \"\" b", 3, "b" },
             Case { "x\"y,z\"w", 1, "xy,zw" },
             Case { "", 1, "def" },
         })
        EXPECT_EQ(GetNthToken(QString::fromUtf8(c.text), c.n, QStringLiteral("def")), QString::fromUtf8(c.expected))
            << c.text << " #" << c.n;
}

TEST(VelWinText, MinMax)
{
    const double nan = std::nan("");
    EXPECT_EQ(IntMin(-3, 2), -3);
    EXPECT_EQ(IntMax(-3, 2), 2);
    EXPECT_EQ(FloatMin(1.5, 2.5), 1.5);
    EXPECT_EQ(FloatMax(1.5, 2.5), 2.5);
    // Any comparison with NaN is false, and then the second argument is the result. NaN is
    // therefore dropped as the first argument but returned as the second, so swapping the
    // arguments is not harmless.
    EXPECT_EQ(FloatMin(nan, 2.0), 2.0);
    EXPECT_EQ(FloatMin(1.0, 2.0), 1.0);
    EXPECT_TRUE(std::isnan(FloatMin(1.0, nan)));
}

// ---- Sound and timing ----

TEST(VelWinSound, BeepsAndTonesGoToTheInstalledOutput)
{
    // Stands in for the real output and notes each call, so nothing has to be heard to check it.
    struct Recorder : TVelSoundOutput {
        int beeps = 0;
        std::vector<std::pair<quint16, quint32>> tones;
        void Beep() override { ++beeps; }
        void Tone(quint16 f, quint32 ms) override { tones.emplace_back(f, ms); }
    } recorder;
    // The previous output is returned, and none may be installed at this point. A test that left
    // one behind would make this check fail.
    EXPECT_EQ(SetSoundOutput(&recorder), nullptr);
    DefaultBeep();
    BeepTone(440);
    BeepTone(65535);
    // Taken out again before the recorder goes out of scope, or the global pointer would outlive
    // the object.
    EXPECT_EQ(SetSoundOutput(nullptr), &recorder);
    EXPECT_EQ(recorder.beeps, 1);
    // Each tone lasts 150 ms, and the frequency arrives unchanged up to 65535, the largest value
    // of its type.
    const std::vector<std::pair<quint16, quint32>> expected { { 440, 150 }, { 65535, 150 } };
    EXPECT_EQ(recorder.tones, expected);
}

TEST(VelWinSound, DelayMsWaitsAtLeastItsTimeAndOneStepForZero)
{
    using Clock = std::chrono::steady_clock;
    // Zero still waits one step of at least 1 ms, which the lower bound below expects through
    // max(ms, 1).
    for (quint32 ms : { 0u, 30u }) {
        const Clock::time_point start = Clock::now();
        DelayMs(ms);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(std::max(ms, 1u))) << ms;
        // Far above its time only when it waits in the wrong unit; a busy machine wakes it late.
        EXPECT_LT(elapsed, std::chrono::milliseconds(ms + 10000)) << ms;
    }
}

// ---- Windows and icons ----

TEST(VelWinWindows, ForceForegroundWindowActivatesTheWindow)
{
    QWidget first, second;
    first.show();
    second.show();
    // The first window is made active beforehand, so the later check can't pass just because the
    // second was shown last.
    first.activateWindow();
    QApplication::processEvents();
    ForceForegroundWindow(&second);
    // Activation takes effect through events, so they have to be processed before the active
    // window is asked for.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &second);
    // Null must be accepted; the check is simply that the call returns.
    ForceForegroundWindow(nullptr);
}

TEST(VelWinWindows, GetFileSmallIconReadsPicturesOnly)
{
    // The content decides, not the extension: a text file named "fake.png" gives a null icon, as
    // do a missing file and a program.
    TempDir dir;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString png = dir.file(QStringLiteral("icon.png"));
    ASSERT_TRUE(image.save(png));
    const QString text = dir.write(QStringLiteral("fake.png"), "not a picture");

    EXPECT_FALSE(GetFileSmallIcon(png).isNull());
    EXPECT_TRUE(GetFileSmallIcon(text).isNull());
    EXPECT_TRUE(GetFileSmallIcon(dir.file(QStringLiteral("missing.ico"))).isNull());
    EXPECT_TRUE(GetFileSmallIcon(playerPath()).isNull());
}

// ---- Files and folders ----

TEST(VelWinFiles, FileAndFolderTests)
{
    // Names are found regardless of case, and both kinds of slash work. With wildcards the first
    // match in name order decides the file test, so "s*" fails because it finds only the folder.
    // An empty path is neither file nor folder, while "C:" always counts as a folder.
    FileFixture fx;
    struct Case {
        QString path;
        bool file;
        bool folder;
    };
    for (const Case& c : {
             Case { fx.file, true, false },
             Case { fx.at(QStringLiteral("F.TXT")), true, false },
             // A folder test with wildcards tests the folder part.
             Case { fx.at(QStringLiteral("f*.t?t")), true, true },
             Case { fx.at(QStringLiteral("*")), true, true }, // "f.txt" sorts before "sub"
             Case { fx.at(QStringLiteral("s*")), false, true },
             Case { fx.sub, false, true },
             Case { fx.sub + u'/', false, true },
             Case { fx.sub + u'\\', false, true },
             Case { fx.at(QStringLiteral("sub/a*.exe")), false, true },
             Case { fx.at(QStringLiteral("nope")), false, false },
             Case { fx.at(QStringLiteral("nope/*.txt")), false, false },
             Case { QString(), false, false },
             Case { QStringLiteral("C:"), false, true },
             Case { QStringLiteral("C:\\"), false, true },
             Case { QStringLiteral("/"), false, true },
         }) {
        EXPECT_EQ(FileExistsPlain(c.path), c.file) << c.path.toStdString();
        EXPECT_EQ(DirectoryExistsEx(c.path), c.folder) << c.path.toStdString();
    }
}

TEST(VelWinFiles, ShortRelativeNamesAreFoldersNotDrives)
{
    FileFixture fx;
    // Declared after the fixture and so destroyed before it: the process has left the temporary
    // folder by the time the fixture is torn down.
    ScopedCurrentDir cwd(fx.dir.path());
    EXPECT_TRUE(DirectoryExistsEx(QStringLiteral("sub")));
    // A three-letter name is about as short as a drive, so it must be looked up on disk. It
    // doesn't exist until the next call creates it.
    EXPECT_FALSE(DirectoryExistsEx(QStringLiteral("abc")));
    EXPECT_EQ(ForceDirectoriesCode(QStringLiteral("abc")), 0);
    EXPECT_TRUE(QFileInfo(fx.at(QStringLiteral("abc"))).isDir());
}

// Only the form is tested, a letter in either case followed by a colon. Server paths, digits and
// empty text are refused.
TEST(VelWinFiles, DriveExistsForAnyLetter)
{
    EXPECT_TRUE(DriveExists(QStringLiteral("c:\\x")));
    EXPECT_TRUE(DriveExists(QStringLiteral("Z:")));
    EXPECT_FALSE(DriveExists(QStringLiteral("1:")));
    EXPECT_FALSE(DriveExists(QStringLiteral("\\\\server")));
    EXPECT_FALSE(DriveExists(QString()));
}

TEST(VelWinFiles, GetFileSize64)
{
    FileFixture fx;
    struct Case {
        QString path;
        int code;
        qint64 size;
    };
    // A folder succeeds with size 0. A missing file gives 2 if its folder exists and 3 if the
    // folder is missing too. A pattern without a match counts as a missing file.
    for (const Case& c : {
             Case { fx.file, 0, 5 },
             Case { fx.sub, 0, 0 },
             Case { fx.at(QStringLiteral("nope.txt")), 2, -1 },
             Case { fx.at(QStringLiteral("nope/x.txt")), 3, -1 },
             Case { fx.at(QStringLiteral("*.none")), 2, -1 },
         }) {
        // Starts at a value no row expects, which proves that the size is written in every case,
        // as -1 on failure.
        qint64 size = 99;
        EXPECT_EQ(GetFileSize64(c.path, size), c.code) << c.path.toStdString();
        EXPECT_EQ(size, c.size) << c.path.toStdString();
    }
}

TEST(VelWinFiles, GetFileDateGivesThePackedDosForm)
{
    FileFixture fx;
    // The high half is (2021 - 1980) << 9 | 3 << 5 | 4 = 0x5264, and the low half is 5 << 11 | 6
    // << 5 | 4 = 0x28C4. Seconds are stored halved, so 9.7 becomes 4 and reads back as 8.
    SetModified(fx.file, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 9, 700)));
    quint32 dos = 1;
    EXPECT_TRUE(GetFileDate(fx.file, dos));
    EXPECT_EQ(dos, 0x526428C4u); // 2021-03-04 05:06:08

    // DOS dates begin in 1980. An earlier date still counts as success but gives 0, so callers
    // have to look at the return value to recognise a failure.
    SetModified(fx.file, QDateTime(QDate(1975, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(GetFileDate(fx.file, dos));
    EXPECT_EQ(dos, 0u);

    EXPECT_FALSE(GetFileDate(fx.at(QStringLiteral("nope")), dos));
    EXPECT_EQ(dos, 0u);
}

TEST(VelWinFiles, ForceDirectoriesCode)
{
    FileFixture fx;
    struct Case {
        QString dir;
        int code;
    };
    // Missing parents are created along the way, and a backslash parts folders like a slash. A
    // folder that already exists is a success, while an empty name or a file in the middle of the
    // path gives 3.
    for (const Case& c : {
             Case { QString(), 3 },
             Case { fx.at(QStringLiteral("a/b/c/")), 0 },
             Case { fx.at(QStringLiteral("x\\y")), 0 },
             Case { fx.sub, 0 },
             Case { fx.at(QStringLiteral("f.txt/inside")), 3 },
         })
        EXPECT_EQ(ForceDirectoriesCode(c.dir), c.code) << c.dir.toStdString();
    EXPECT_TRUE(QFileInfo(fx.at(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(QFileInfo(fx.at(QStringLiteral("x/y"))).isDir());
}

TEST(VelWinFiles, MoveFileCodeNeverReplaces)
{
    FileFixture fx;
    const QString other = fx.dir.write(QStringLiteral("other.txt"), "other");
    // An existing destination is refused with 5, and both files keep their content.
    EXPECT_EQ(MoveFileCode(fx.file, other), 5);
    EXPECT_EQ(ReadAll(fx.file), "12345");
    EXPECT_EQ(ReadAll(other), "other");

    EXPECT_EQ(MoveFileCode(fx.file, fx.at(QStringLiteral("sub/moved.txt"))), 0);
    EXPECT_FALSE(QFileInfo::exists(fx.file));
    EXPECT_EQ(ReadAll(fx.at(QStringLiteral("sub/moved.txt"))), "12345");

    // Folders move with their content. This relies on the step above, which put "moved.txt" into
    // "sub".
    EXPECT_EQ(MoveFileCode(fx.sub, fx.at(QStringLiteral("folder"))), 0);
    EXPECT_EQ(ReadAll(fx.at(QStringLiteral("folder/moved.txt"))), "12345");

    // A missing source gives 5 here, not the 2 that the other file functions use.
    EXPECT_EQ(MoveFileCode(fx.at(QStringLiteral("nope")), fx.at(QStringLiteral("x"))), 5);
}

TEST(VelWinFiles, DeleteFileRetry)
{
    FileFixture fx;
    DeleteFileRetry(fx.file);
    EXPECT_FALSE(QFileInfo::exists(fx.file));

    // Without the second argument a failure is raised as EInOutError; with true it is returned as
    // a code, as the calls below show.
    try {
        DeleteFileRetry(fx.file);
        ADD_FAILURE() << "no error for a missing file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 2);
    }
    EXPECT_EQ(DeleteFileRetry(fx.at(QStringLiteral("nope/x.txt")), true), 3);
    // A folder is refused with 5 and stays, even though it is empty.
    EXPECT_EQ(DeleteFileRetry(fx.sub, true), 5);
    EXPECT_TRUE(QFileInfo(fx.sub).isDir());

    const QString readOnly = fx.dir.write(QStringLiteral("ro.txt"), "x");
    // Write permission is taken away first: a read-only file must still be deleted, and with
    // success.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    EXPECT_EQ(DeleteFileRetry(readOnly, true), 0);
    EXPECT_FALSE(QFileInfo::exists(readOnly));
}

TEST(VelWinFiles, CopyFileWithDateCopiesContentAndDosDate)
{
    FileFixture fx;
    // Two whole MiB and an uneven rest, so a copy made in blocks also has to handle a partly
    // filled last one.
    QByteArray big(2 * 1048576 + 12345, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which divides no power of two, so a block that was
    // swapped or written twice would change the content.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    const QString source = fx.dir.write(QStringLiteral("big.bin"), big);
    SetModified(source, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 9, 700)));
    // The destination exists already, with shorter content: unlike a move, a copy replaces it.
    const QString dest = fx.dir.write(QStringLiteral("sub/copy.bin"), "old content");

    EXPECT_EQ(CopyFileWithDate(source, dest), 0);
    EXPECT_EQ(ReadAll(dest), big);
    // The date passes through the DOS form, which drops the fraction and the odd second: 06:09.7
    // becomes 06:08.
    EXPECT_EQ(QFileInfo(dest).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
    // Nothing but the copy may be in the folder, so no temporary file has stayed behind.
    EXPECT_EQ(Entries(fx.sub), QStringList { QStringLiteral("copy.bin") });

    // A date before the DOS years is kept as it is.
    const QDateTime early(QDate(1975, 1, 1), QTime(0, 0, 3));
    SetModified(fx.file, early);
    EXPECT_EQ(CopyFileWithDate(fx.file, fx.at(QStringLiteral("early.txt"))), 0);
    EXPECT_EQ(QFileInfo(fx.at(QStringLiteral("early.txt"))).lastModified(), early);
}

TEST(VelWinFiles, CopyFileWithDateRefusesTheSameFileUnderAnyName)
{
    FileFixture fx;
    // The first is a hard link, a second name for the same data, and the next a symbolic link.
    // Comparing paths alone would not recognise the hard link.
    ASSERT_EQ(::link(QFile::encodeName(fx.file).constData(), QFile::encodeName(fx.at(QStringLiteral("hard.txt"))).constData()), 0);
    ASSERT_TRUE(QFile::link(fx.file, fx.at(QStringLiteral("soft.txt"))));
    for (const QString& dest : {
             fx.at(QStringLiteral("F.TXT")),
             fx.at(QStringLiteral("hard.txt")),
             fx.at(QStringLiteral("soft.txt")),
             fx.at(QStringLiteral("./f.txt")),
             fx.at(QStringLiteral("sub/../f.txt")),
         }) {
        // Opening the destination for writing would empty the source if both are the same file, so
        // the content is checked along with the code 10003.
        EXPECT_EQ(CopyFileWithDate(fx.file, dest), 10003) << dest.toStdString();
        EXPECT_EQ(ReadAll(fx.file), "12345") << dest.toStdString();
    }
    // The link as source, the file as destination.
    EXPECT_EQ(CopyFileWithDate(fx.at(QStringLiteral("soft.txt")), fx.file), 10003);
    EXPECT_EQ(ReadAll(fx.file), "12345");
}

TEST(VelWinFiles, CopyFileWithDateCopiesBetweenNamesThatDifferInCase)
{
    // Here "F.TXT" exists as a file of its own, and the exact name wins over one that differs in
    // case. In the test before, the same name led to "f.txt" because nothing else matched.
    FileFixture fx;
    const QString upper = fx.dir.write(QStringLiteral("F.TXT"), "other");
    EXPECT_EQ(CopyFileWithDate(fx.file, upper), 0);
    EXPECT_EQ(ReadAll(upper), "12345");
    EXPECT_EQ(ReadAll(fx.file), "12345");
}

TEST(VelWinFiles, CopyFileWithDateFailuresLeaveNothingBehind)
{
    FileFixture fx;
    const QString dest = fx.dir.write(QStringLiteral("dest.txt"), "keep");
    // The listing taken before the calls must be the same after each one, which catches partial
    // copies and temporary files.
    const QStringList before = Entries(fx.dir.path());
    struct Case {
        QString source;
        QString dest;
        int code;
    };
    // A missing source gives 2 or 3, depending on whether its folder exists. Every problem with
    // the destination gives 5, even when its folder is missing.
    for (const Case& c : {
             Case { fx.at(QStringLiteral("nope.txt")), dest, 2 },
             Case { fx.at(QStringLiteral("nope/x.txt")), dest, 3 },
             Case { fx.sub, dest, 5 }, // a folder has no content to copy
             Case { fx.file, fx.at(QStringLiteral("missing/dest.txt")), 5 },
             Case { fx.file, fx.at(QStringLiteral("f.txt/dest.txt")), 5 },
             Case { fx.file, fx.sub, 5 }, // a folder is not replaced by a file
         }) {
        EXPECT_EQ(CopyFileWithDate(c.source, c.dest), c.code) << c.source.toStdString() << " -> " << c.dest.toStdString();
        EXPECT_EQ(ReadAll(dest), "keep");
        EXPECT_EQ(Entries(fx.dir.path()), before);
        EXPECT_TRUE(Entries(fx.sub).isEmpty());
    }
}

TEST(VelWinFiles, CreateUniqueTempFileNamesAfterTheDosTime)
{
    TempDir dir;
    QString first, second;
    const QDate today = QDate::currentDate();
    ASSERT_TRUE(CreateUniqueTempFile(dir.path(), QStringLiteral("$$$"), first));
    // Called again at once, most likely within the same DOS time step, so the names differ only if
    // a name already taken is skipped.
    ASSERT_TRUE(CreateUniqueTempFile(dir.path(), QStringLiteral("$$$"), second));
    EXPECT_NE(first, second);
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}\\.\\$\\$\\$$"));
    for (const QString& path : { first, second }) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), dir.path());
        EXPECT_TRUE(form.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
    // Undo the offset: the high half is today's DOS date.
    const quint32 stamp = QFileInfo(first).baseName().toUInt(nullptr, 16) - 1000033037u;
    // The date is packed as in GetFileDate, with the year from bit 9, the month from bit 5 and the
    // day below. The subtraction above is unsigned and wraps around, so it undoes the offset even
    // if adding it went past 32 bits. Only the first name is used, since the second may have been
    // moved on to stay unique.
    const quint32 dosDate = quint32(today.year() - 1980) << 9 | quint32(today.month()) << 5 | quint32(today.day());
    EXPECT_EQ(stamp >> 16, dosDate);

    // On failure the output keeps its old value instead of being emptied.
    QString untouched = QStringLiteral("unchanged");
    EXPECT_FALSE(CreateUniqueTempFile(dir.file(QStringLiteral("missing")), QStringLiteral("tmp"), untouched));
    EXPECT_EQ(untouched, QStringLiteral("unchanged"));
}

TEST(VelWinFiles, GetFileVersionTextIsEmpty)
{
    EXPECT_EQ(GetFileVersionText(playerPath()), QString());
}

TEST(VelWinRegistry, ReadHKLMString)
{
    UserFolders folders;
    const QString key = QStringLiteral("SOFTWARE\\Vendor\\App");
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::LocalMachine, key, QStringLiteral("Path"), RegValue::fromString(QStringLiteral("/opt/app"))));
    // An expandable string comes back as stored: %HOME% isn't replaced.
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::LocalMachine, key, QStringLiteral("Home"), RegValue::fromExpandString(QStringLiteral("%HOME%/x"))));
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::LocalMachine, key, QStringLiteral("Count"), RegValue::fromDWord(3)));
    // Written under the other root, to show that the lookup below doesn't fall back to the user's
    // values.
    ASSERT_TRUE(RegistryStore::WriteValue(RegRoot::CurrentUser, key, QStringLiteral("User"), RegValue::fromString(QStringLiteral("u"))));

    EXPECT_EQ(ReadHKLMString(key, QStringLiteral("Path")), QStringLiteral("/opt/app"));
    EXPECT_EQ(ReadHKLMString(key, QStringLiteral("Home")), QStringLiteral("%HOME%/x"));
    EXPECT_EQ(ReadHKLMString(key, QStringLiteral("Missing")), QString());
    EXPECT_EQ(ReadHKLMString(key, QStringLiteral("User")), QString());
    EXPECT_EQ(ReadHKLMString(QStringLiteral("SOFTWARE\\Nope"), QStringLiteral("Path")), QString());
    // A missing key or value gives empty text, but a value of the wrong type is an error and
    // raises.
    EXPECT_THROW(ReadHKLMString(key, QStringLiteral("Count")), ERegistryException);
}

// ---- Drawing ----

namespace {

// The colour of each pixel along the gradient's direction as (red, green, blue).
std::vector<std::array<int, 3>> Painted(const QSize& size, const QRect& rect, int from, int to, TGradientAngles dir)
{
    QImage image(size, QImage::Format_RGB32);
    // Blue marks what was not painted, so a test can tell untouched pixels from painted ones.
    image.fill(Qt::blue);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        GradientFill(p, rect, from, to, dir);
    }
    std::vector<std::array<int, 3>> line;
    // Reads one line through the middle, downwards for a vertical gradient and to the right
    // otherwise. This takes the other direction as uniform.
    const int count = dir == G_Vert ? size.height() : size.width();
    for (int i = 0; i < count; ++i) {
        const QColor c = dir == G_Vert ? image.pixelColor(size.width() / 2, i) : image.pixelColor(i, size.height() / 2);
        line.push_back({ c.red(), c.green(), c.blue() });
    }
    return line;
}

} // namespace

TEST(VelWinDrawing, GradientFillHundredLinesBlackToRed)
{
    // Step 2.55: red climbs to 252 on the last line; green reaches 10.2 after four lines
    // and then alternates with 7.65.
    QImage image(6, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        QPainter p(&image);
        // Colours hold red in the lowest byte, so 0x000AFF is red 255 and green 10. The largest
        // difference, 255 over 100 lines, sets one step for all channels, and a channel that has
        // passed its target steps back: green goes from 10.2 to 7.65 and up again.
        GradientFill(p, image.rect(), 0x000000, 0x000AFF, G_Vert);
    }
    struct Row {
        int y, red, green;
    };
    for (const Row& r : { Row { 0, 0, 0 }, Row { 1, 3, 3 }, Row { 2, 5, 5 }, Row { 3, 8, 8 }, Row { 4, 10, 10 },
             Row { 5, 13, 8 }, Row { 6, 15, 10 }, Row { 7, 18, 8 }, Row { 98, 250, 10 }, Row { 99, 252, 8 } }) {
        // The first and last columns show that each line spans the full width.
        for (int x : { 0, 5 })
            EXPECT_EQ(image.pixelColor(x, r.y), QColor(r.red, r.green, 0)) << "row " << r.y << " x " << x;
    }
    for (int y = 4; y < 100; ++y)
        EXPECT_EQ(image.pixelColor(3, y).green(), y % 2 == 0 ? 10 : 8) << y;
}

TEST(VelWinDrawing, GradientFillDirectionsRoundingAndBounds)
{
    using Line = std::vector<std::array<int, 3>>;
    // Horizontal, white to black: 255, 191.25, 127.5, 63.75.
    EXPECT_EQ(Painted({ 4, 3 }, QRect(0, 0, 4, 3), 0xFFFFFF, 0x000000, G_Horz),
        (Line { { 255, 255, 255 }, { 191, 191, 191 }, { 128, 128, 128 }, { 64, 64, 64 } }));
    // Halves round to even: 0, then 0.5 drawn as 0.
    EXPECT_EQ(Painted({ 1, 2 }, QRect(0, 0, 1, 2), 0x000000, 0x000001, G_Vert), (Line { { 0, 0, 0 }, { 0, 0, 0 } }));
    // Equal colours fill the whole rectangle; only the rectangle is painted.
    EXPECT_EQ(Painted({ 1, 4 }, QRect(0, 1, 1, 2), 0x102030, 0x102030, G_Vert),
        (Line { { 0, 0, 255 }, { 0x30, 0x20, 0x10 }, { 0x30, 0x20, 0x10 }, { 0, 0, 255 } }));
    // No line: nothing drawn.
    EXPECT_EQ(Painted({ 1, 2 }, QRect(0, 0, 1, 0), 0x000000, 0xFFFFFF, G_Vert), (Line { { 0, 0, 255 }, { 0, 0, 255 } }));
}

TEST(VelWinDrawing, SystemColoursResolveToTheDesktopPalette)
{
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // The top byte FF marks a system colour, with its number in the low byte. As an int the value
    // is negative, so it must be resolved before its bytes are used as red, green and blue.
    const int clHighlight = int(0xFF00000Du);
    EXPECT_EQ(ColorToRGB(clHighlight), highlight.red() | highlight.green() << 8 | highlight.blue() << 16);
    // A plain colour passes through unchanged.
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);

    // The fill resolves system colours by itself, so callers can pass them directly.
    EXPECT_EQ(Painted({ 1, 1 }, QRect(0, 0, 1, 1), clHighlight, clHighlight, G_Vert),
        (std::vector<std::array<int, 3>> { { highlight.red(), highlight.green(), highlight.blue() } }));
}

// ---- Image control ----

TEST(VelWinImage, TileSwitchesAutoSizeOff)
{
    TVelloraImage image;
    EXPECT_FALSE(image.Tile());
    EXPECT_TRUE(image.LoResResource().isEmpty());
    // Switched on first, so that the check below shows SetTile(true) turning it off.
    image.SetAutoSize(true);
    image.SetTile(true);
    EXPECT_TRUE(image.Tile());
    EXPECT_FALSE(image.AutoSize());
    // Switching the tiling off leaves the automatic size alone; only switching it on has the side
    // effect.
    image.SetAutoSize(true);
    image.SetTile(false);
    EXPECT_TRUE(image.AutoSize());

    // Automatic size is still on from the step above, so the control takes the size of its new
    // picture.
    QPixmap picture(20, 10);
    picture.fill(Qt::green);
    image.SetPicture(picture);
    EXPECT_EQ(image.size(), QSize(20, 10));
}
