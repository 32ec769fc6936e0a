// Archives as other programs write them, read through the ZIP commands: WinZip AES (AE-1 and
// AE-2) and ZipCrypto from 7-Zip, and archives behind a program (a self-extractor's stub),
// with and without moved offsets.

#include "ScriptTestRun.h"

#include "script/MimeStreams.h"
#include "script/ZipLayout.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <zlib.h>

using scripttest::ScriptTest;

namespace {

quint32 GetLE(const QByteArray& Bytes, qsizetype At, int Size)
{
    quint32 value = 0;
    for (int i = Size - 1; i >= 0; --i)
        value = (value << 8) | quint8(Bytes[At + i]);
    return value;
}

void SetLE(QByteArray& Bytes, qsizetype At, quint32 Value, int Size)
{
    for (int i = 0; i < Size; ++i)
        Bytes[At + i] = char((Value >> (8 * i)) & 0xFF);
}

quint32 Crc(const QByteArray& Data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(Data.constData()), uInt(Data.size())));
}

// The local header of entry Name in Archive, and where its stored data begin.
struct TLocal {
    qsizetype Header = -1;
    qsizetype Data = -1;
};

TLocal LocalEntry(const QByteArray& Archive, const QByteArray& Name)
{
    for (qsizetype at = Archive.indexOf("PK\x03\x04"); at >= 0; at = Archive.indexOf("PK\x03\x04", at + 1)) {
        const qsizetype nameSize = GetLE(Archive, at + 26, 2);
        if (Archive.mid(at + 30, nameSize) == Name)
            return { at, at + 30 + nameSize + qsizetype(GetLE(Archive, at + 28, 2)) };
    }
    ADD_FAILURE() << "no entry " << Name.constData();
    return {};
}

// Turns 7-Zip's AE-2 entries into AE-1 ones, as WinZip writes them for larger files: the
// version in each AES field becomes 1 and the CRC fields get Crc.
QByteArray AsAe1(QByteArray Archive, quint32 Crc)
{
    for (qsizetype at = Archive.indexOf(QByteArray("\x01\x99\x07\x00\x02\x00" "AE", 8)); at >= 0;
         at = Archive.indexOf(QByteArray("\x01\x99\x07\x00\x02\x00" "AE", 8), at + 1))
        Archive[at + 4] = 1;
    for (qsizetype at = Archive.indexOf("PK\x03\x04"); at >= 0; at = Archive.indexOf("PK\x03\x04", at + 1))
        SetLE(Archive, at + 14, Crc, 4);
    for (qsizetype at = Archive.indexOf("PK\x01\x02"); at >= 0; at = Archive.indexOf("PK\x01\x02", at + 1))
        SetLE(Archive, at + 16, Crc, 4);
    return Archive;
}

// Archive behind Stub with its offsets moved past it, as `zip -A` leaves a self-extractor.
QByteArray BehindWithMovedOffsets(const QByteArray& Stub, const QByteArray& Archive)
{
    QByteArray bytes = Stub + Archive;
    const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
    const quint32 central = GetLE(bytes, end + 16, 4);
    for (qsizetype at = Stub.size() + central; at < end && bytes.mid(at, 4) == "PK\x01\x02";
         at += 46 + GetLE(bytes, at + 28, 2) + GetLE(bytes, at + 30, 2) + GetLE(bytes, at + 32, 2))
        SetLE(bytes, at + 42, GetLE(bytes, at + 42, 4) + quint32(Stub.size()), 4);
    SetLE(bytes, end + 16, central + quint32(Stub.size()), 4);
    return bytes;
}

// Bytes that compress, with a bit of everything in them.
QByteArray Sample(int Size)
{
    QByteArray bytes;
    quint32 x = 12345;
    for (int i = 0; i < Size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes.append(i % 3 ? char('a' + (x >> 16) % 26) : char(x >> 24));
    }
    return bytes;
}

class ZipForeignArchivesTest : public ScriptTest {
protected:
    testsupport::TempDir dir;
    const QByteArray big = Sample(200000);
    const QByteArray text = "A text entry of more than a few bytes, as scripts read them.";

    QString RunIn(const QString& Script) { return Run(QString(Script).replace(QStringLiteral("{}"), dir.path())); }

    static QByteArray ReadFile(const QString& Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Runs 7-Zip in the temporary folder; its output, or a failure.
    QByteArray SevenZip(const QStringList& Arguments)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("7z"));
        EXPECT_FALSE(program.isEmpty()) << "7z is missing: tools/setup.sh installs p7zip-full";
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(program, Arguments);
        EXPECT_TRUE(process.waitForFinished(300000));
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 0) << output.constData();
        return output;
    }

    // An archive 7-Zip writes of big.bin and text.txt with Options (password "pw").
    QByteArray SevenZipArchive(const QString& Name, const QStringList& Options)
    {
        dir.write(QStringLiteral("src/big.bin"), big);
        dir.write(QStringLiteral("src/text.txt"), text);
        QFile::remove(dir.file(Name));
        SevenZip(QStringList { QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-ppw"), dir.file(Name),
                     dir.file(QStringLiteral("src/big.bin")), dir.file(QStringLiteral("src/text.txt")) }
            + Options);
        return ReadFile(dir.file(Name));
    }

    // Reads the archive at Designation with Password through the three reading commands;
    // LastError of the first that fails, empty when all give the entries back byte for byte.
    // A failing command leaves no file and no variable with content.
    QString ReadBack(const QString& Designation, const QString& Password)
    {
        QDir(dir.file(QStringLiteral("out"))).removeRecursively();
        SetVariable(QStringLiteral("LastError"), QString());
        RunIn(QStringLiteral(R"(UnZipToFiles "%1" "{}/out" "" "" "%2" "ok")").arg(Designation, Password));
        const QString files = Var("LastError");
        if (Var("ok") != QStringLiteral("1")) {
            EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/big.bin"))));
            EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out/text.txt"))));
        } else {
            EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/big.bin"))), big);
            EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out/text.txt"))), text);
        }
        SetVariable(QStringLiteral("LastError"), QString());
        RunIn(QStringLiteral(R"(UnZipToString "%1" "text.txt" "%2" "read")").arg(Designation, Password));
        const QString string = Var("LastError");
        EXPECT_EQ(Var("read"), string.isEmpty() ? QString::fromLatin1(text) : QString());
        SetVariable(QStringLiteral("LastError"), QString());
        RunIn(QStringLiteral(R"(UnZipToMimeStream "%1" "big.bin" "%2" "ok")").arg(Designation, Password));
        const QString stream = Var("LastError");
        EXPECT_EQ(Var("ok"), stream.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(MimeStreamDecode(Var("big.bin.MimeStreamContent")), stream.isEmpty() ? big : QByteArray());
        // Each command tells the same story.
        EXPECT_EQ(files.isEmpty(), stream.isEmpty()) << files.toStdString() << " / " << stream.toStdString();
        return !files.isEmpty() ? files : !string.isEmpty() ? string : stream;
    }
};

// 7-Zip's AES (AE-2: no CRC, an HMAC instead) and ZipCrypto, deflated and stored, and the
// AE-1 form that keeps a CRC as well: the right password gives every byte back; a wrong one
// says so; a changed byte of the data says that the data are damaged; none leaves a file.
TEST_F(ZipForeignArchivesTest, EncryptedArchivesOf7ZipReadByteForByte)
{
    const struct {
        const char* Name;
        QStringList Options;
        bool Ae1;
        const char* Damaged; // what a changed byte of big.bin gives
    } cases[] = {
        { "aes128.zip", { QStringLiteral("-mem=AES128") }, false, "authentication code does not match" },
        { "aes192.zip", { QStringLiteral("-mem=AES192"), QStringLiteral("-mx=0") }, false, "authentication code does not match" },
        { "aes256.zip", { QStringLiteral("-mem=AES256") }, false, "authentication code does not match" },
        { "aes256s.zip", { QStringLiteral("-mem=AES256"), QStringLiteral("-mx=0") }, false, "authentication code does not match" },
        { "ae1.zip", { QStringLiteral("-mem=AES256") }, true, "authentication code does not match" },
        { "zipcrypto.zip", { QStringLiteral("-mem=ZipCrypto") }, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        QByteArray archive = SevenZipArchive(name, c.Options);
        if (c.Ae1) {
            // One CRC for both entries: big.bin's is checked, text.txt's fails on purpose.
            archive = AsAe1(archive, Crc(big));
            dir.write(name, archive);
        }
        const QString path = dir.file(name);
        SetVariable(QStringLiteral("LastError"), QString());
        if (c.Ae1) {
            EXPECT_EQ(RunIn(QStringLiteral(R"(UnZipToMimeStream "%1" "big.bin" "pw" "ok")").arg(path)), QString());
            EXPECT_EQ(MimeStreamDecode(Var("big.bin.MimeStreamContent")), big);
            EXPECT_EQ(RunIn(QStringLiteral(R"(UnZipToString "%1" "text.txt" "pw" "read")").arg(path)), QStringLiteral("CRC error"));
            EXPECT_EQ(Var("read"), QString());
        } else {
            EXPECT_EQ(ReadBack(path, QStringLiteral("pw")), QString());
        }
        // A wrong password is told by a check value in front of the data: two bytes for AES,
        // one for ZipCrypto, so now and then one passes and the data themselves fail.
        int told = 0;
        for (const char* wrong : { "wrong", "Wrong", "wr0ng" }) {
            const QString error = ReadBack(path, QLatin1String(wrong));
            EXPECT_NE(error, QString()) << wrong;
            told += error == QStringLiteral("Wrong password provided");
        }
        EXPECT_GE(told, 1);
        EXPECT_EQ(ReadBack(path, QString()), QStringLiteral("No password provided"));

        QByteArray changed = archive;
        const qsizetype at = LocalEntry(changed, "big.bin").Data + 5000;
        changed[at] = char(changed[at] ^ 0x20);
        dir.write(QStringLiteral("changed.zip"), changed);
        // An old file of the same name keeps its content.
        dir.write(QStringLiteral("out2/big.bin"), "old");
        RunIn(QStringLiteral(R"(UnZipToFiles "{}/changed.zip" "{}/out2" "big.bin" "" "pw" "ok")"));
        EXPECT_EQ(Var("ok"), QStringLiteral("0"));
        EXPECT_NE(Var("LastError"), QString());
        EXPECT_TRUE(Var("LastError").contains(QLatin1String(c.Damaged))) << Var("LastError").toStdString();
        EXPECT_EQ(ReadFile(dir.file(QStringLiteral("out2/big.bin"))), QByteArray("old"));
        SetVariable(QStringLiteral("LastError"), QString());
        RunIn(QStringLiteral(R"(UnZipToMimeStream "{}/changed.zip" "big.bin" "pw" "ok")"));
        EXPECT_EQ(Var("ok"), QStringLiteral("0"));
        EXPECT_TRUE(Var("LastError").contains(QLatin1String(c.Damaged))) << Var("LastError").toStdString();
    }
}

// Hostile AES entries: sizes that lie and codes that were changed give their own errors,
// and nothing of the entry is kept.
TEST_F(ZipForeignArchivesTest, HostileAesEntries)
{
    const QByteArray archive = SevenZipArchive(QStringLiteral("aes.zip"), { QStringLiteral("-mem=AES256") });
    const TLocal entry = LocalEntry(archive, "big.bin");
    const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_EQ(archive.mid(central + 46, 7), QByteArray("big.bin"));
    const quint32 packed = GetLE(archive, entry.Header + 18, 4);
    // Sets the stored (At 18/20) or plain (22/24) size of big.bin in both of its headers.
    const auto withSize = [&](int LocalAt, quint32 Value) {
        QByteArray bytes = archive;
        SetLE(bytes, entry.Header + LocalAt, Value, 4);
        SetLE(bytes, central + LocalAt + 2, Value, 4);
        return bytes;
    };
    QByteArray code = archive;
    code[entry.Data + qsizetype(packed) - 1] = char(code[entry.Data + qsizetype(packed) - 1] ^ 1);
    QByteArray salt = archive;
    salt[entry.Data] = char(salt[entry.Data] ^ 1);
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Message;
    } cases[] = {
        { "stored size below the header", withSize(18, 20), "too short for their encryption" },
        { "stored size past the file", withSize(18, 0x7FFFFFFF), "" },
        { "plain size too small", withSize(22, 100), "more than its declared 100 bytes" },
        { "plain size too large", withSize(22, quint32(big.size() + 10)), "not the declared" },
        { "changed authentication code", code, "authentication code does not match" },
        { "changed salt", salt, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.write(QStringLiteral("hostile.zip"), c.Bytes);
        for (const char* script : { R"(UnZipToFiles "{}/hostile.zip" "{}/h" "big.bin" "" "pw" "ok")",
                 R"(UnZipToMimeStream "{}/hostile.zip" "big.bin" "pw" "ok")" }) {
            SetVariable(QStringLiteral("LastError"), QString());
            RunIn(QString::fromLatin1(script));
            EXPECT_EQ(Var("ok"), QStringLiteral("0")) << script;
            EXPECT_NE(Var("LastError"), QString()) << script;
            EXPECT_TRUE(Var("LastError").contains(QLatin1String(c.Message))) << script << ": " << Var("LastError").toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("h"))));
        EXPECT_EQ(Var("big.bin.MimeStreamContent"), QString());
    }
}

// The same entries through a MIME stream, and the player's own AES archives in 7-Zip.
TEST_F(ZipForeignArchivesTest, AesArchivesBetweenThePlayerAnd7Zip)
{
    WriteMimeStream(QStringLiteral("in.zip"), SevenZipArchive(QStringLiteral("m.zip"), { QStringLiteral("-mem=AES256") }));
    EXPECT_EQ(ReadBack(QStringLiteral("mimestream:\\\\\\in.zip"), QStringLiteral("pw")), QString());

    for (const char* method : { "AES_128", "AES_192", "AES_256" }) {
        SCOPED_TRACE(method);
        QFile::remove(dir.file(QStringLiteral("own.zip")));
        SetVariable(QStringLiteral("body"), QString::fromLatin1(text.repeated(50)));
        EXPECT_EQ(RunIn(QStringLiteral(R"(ZipString "{}/own.zip" "t.txt" "[body]" "6" "pw" "%1" "ok")" "\n"
                                       R"(ZipString "{}/own.zip" "s.txt" "tiny" "0" "pw" "%1" "ok")")
                            .arg(QLatin1String(method))),
            QString());
        const QByteArray listing = SevenZip({ QStringLiteral("t"), QStringLiteral("-ppw"), dir.file(QStringLiteral("own.zip")) });
        EXPECT_TRUE(listing.contains("Everything is Ok")) << listing.constData();
        SevenZip({ QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-ppw"), QStringLiteral("-o") + dir.file(QStringLiteral("x")),
            dir.file(QStringLiteral("own.zip")) });
        EXPECT_EQ(ReadFile(dir.file(QStringLiteral("x/t.txt"))), text.repeated(50));
        EXPECT_EQ(ReadFile(dir.file(QStringLiteral("x/s.txt"))), QByteArray("tiny"));
    }
}

// Archives behind a program: with offsets counted from the archive (a plain append) and moved
// past the program (`zip -A`), on disk and in a MIME stream. The reading commands read them;
// the changing ones refuse them and leave every byte as it was.
TEST_F(ZipForeignArchivesTest, ArchivesBehindAProgram)
{
    WriteMimeStream(QStringLiteral("big.bin"), big);
    EXPECT_EQ(RunIn(QStringLiteral(R"(ZipString "{}/inner.zip" "text.txt" "%1" "9" "" "" "ok")" "\n"
                                   R"(ZipMimeStream "{}/inner.zip" "big.bin" "mimestream:\\\big.bin" "0" "" "" "ok")" "\n"
                                   R"(ZipSetComment "{}/inner.zip" "" "the comment" "ok")")
                        .arg(QString::fromLatin1(text))),
        QString());
    const QByteArray inner = ReadFile(dir.file(QStringLiteral("inner.zip")));
    const QByteArray stub = QByteArray("\x7f" "ELF") + Sample(3000);
    const QByteArray aes = SevenZipArchive(QStringLiteral("aes.zip"), { QStringLiteral("-mem=AES256") });
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Password;
        const char* Comment;
    } cases[] = {
        { "appended.exe", stub + inner, "", "the comment" },
        { "moved.exe", BehindWithMovedOffsets(stub, inner), "", "the comment" },
        { "aes.exe", stub + aes, "pw", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.write(QString::fromLatin1(c.Name), c.Bytes);
        WriteMimeStream(QStringLiteral("sfx.exe"), c.Bytes);
        for (const QString& designation : { dir.file(QString::fromLatin1(c.Name)), QStringLiteral("mimestream:\\\\\\sfx.exe") }) {
            SCOPED_TRACE(designation.toStdString());
            EXPECT_EQ(ReadBack(designation, QLatin1String(c.Password)), QString());
            SetVariable(QStringLiteral("comment"), QStringLiteral("old"));
            EXPECT_EQ(RunIn(QStringLiteral(R"(ZipFileList "%1" "" "" "" "list" "count")" "\n"
                                           R"(ZipGetComment "%1" "" "comment")")
                                .arg(designation)),
                QString());
            EXPECT_EQ(Var("count"), QStringLiteral("2"));
            EXPECT_EQ(Var("comment"), QLatin1String(c.Comment));

            for (const char* change : {
                     R"(ZipString "%1" "new.txt" "x" "0" "" "" "ok")",
                     R"(ZipFiles "%1" "{}/src" "*.txt" "" "0" "" "" "ok")",
                     R"(ZipMimeStream "%1" "new.bin" "mimestream:\\\big.bin" "0" "" "" "ok")",
                     R"(ZipRenameFile "%1" "text.txt" "renamed.txt" "ok")",
                     R"(ZipDeleteFiles "%1" "text.txt" "" "ok")",
                     R"(ZipSetComment "%1" "" "changed" "ok")",
                 }) {
                SetVariable(QStringLiteral("LastError"), QString());
                RunIn(QString::fromLatin1(change).arg(designation));
                EXPECT_EQ(Var("ok"), QStringLiteral("0")) << change;
                EXPECT_TRUE(Var("LastError").contains(QLatin1String("stands behind a program"))) << change;
            }
            EXPECT_EQ(ReadFile(dir.file(QString::fromLatin1(c.Name))), c.Bytes);
            EXPECT_EQ(MimeStreamDecode(Var("sfx.exe.MimeStreamContent")), c.Bytes);
        }
    }
    // 7-Zip reads the appended archive as the player does.
    const QByteArray listing = SevenZip({ QStringLiteral("l"), dir.file(QStringLiteral("appended.exe")) });
    EXPECT_TRUE(listing.contains("big.bin") && listing.contains("text.txt")) << listing.constData();
}

// Where an archive begins, from what the end of a file says, hostile ends included: none may
// send a reader outside the file or make it take more than the file.
TEST(ZipLayout, WhereAnArchiveBegins)
{
    const auto end = [](quint32 CentralSize, quint32 CentralOffset, quint16 CommentSize) {
        QByteArray bytes("PK\x05\x06", 4);
        bytes.append(8, '\0');
        QByteArray fields(10, '\0');
        SetLE(fields, 0, CentralSize, 4);
        SetLE(fields, 4, CentralOffset, 4);
        SetLE(fields, 8, CommentSize, 2);
        return bytes + fields;
    };
    const QByteArray central = QByteArray("PK\x01\x02", 4) + QByteArray(42, '\0');
    const QByteArray local = QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0');
    const QByteArray archive = local + central + end(46, 30, 0);
    const QByteArray stub(1000, 'S');
    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Found;
        qint64 Start;
        bool Prefixed;
    } cases[] = {
        { "plain", archive, true, 0, false },
        { "appended", stub + archive, true, 1000, true },
        { "moved", stub + local + central + end(46, 1030, 0), true, 0, true },
        { "empty", end(0, 0, 0), true, 0, false },
        { "empty appended", stub + end(0, 0, 0), true, 1000, true },
        { "with a comment", archive.chopped(2) + QByteArray("\x03\x00" "abc", 5), true, 0, false },
        { "comment longer than the file", stub + local + central + end(46, 30, 500), false, 0, false },
        { "no end record", stub, false, 0, false },
        { "offsets past the end", stub + end(0xFFFFFFF0u, 0xFFFFFFF0u, 0), true, 0, true },
        { "no central directory where it says", stub + local + QByteArray(46, 'x') + end(46, 30, 0), true, 0, true },
        { "Zip64 locator without its record", stub + QByteArray("PK\x06\x07", 4) + QByteArray(16, '\xFF') + end(0xFFFFFFFFu, 0xFFFFFFFFu, 0),
            true, 0, true },
        { "nothing", QByteArray(), false, 0, false },
    };
    for (const auto& c : cases) {
        qint64 asked = 0;
        const TZipLayout layout = FindZipLayout(c.Bytes.size(), [&](qint64 Offset, qint64 Length) {
            EXPECT_GE(Offset, 0) << c.Name;
            EXPECT_LE(Length, c.Bytes.size()) << c.Name;
            asked += Length;
            return Offset < 0 ? QByteArray() : c.Bytes.mid(qsizetype(Offset), qsizetype(Length));
        });
        EXPECT_EQ(layout.Found, c.Found) << c.Name;
        EXPECT_EQ(layout.Start, c.Start) << c.Name;
        EXPECT_EQ(layout.Prefixed, c.Prefixed) << c.Name;
        EXPECT_LE(asked, 2 * c.Bytes.size() + 200) << c.Name;
    }
}

} // namespace
