// The kvpack tool writes a publication that the library reader opens.

#include "library/RT_Lib.h"

#include "script/CryptoAPI.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <iterator>

#include <gtest/gtest.h>

// Packs with the tool in a process of its own, then opens the result in this one through
// OpenLibrary, so the bytes kvpack writes and the bytes the reader expects are checked against
// each other.
TEST(RT_LibKvpack, WritesAnExecutablePublication)
{
    testsupport::TempDir dir;
    const QString player = dir.write(QStringLiteral("player"), QByteArray(1000, 'P'));
    const QString pub = dir.write(QStringLiteral("runtime.txt"), "[PUB]\r\nTITLE=Packed\r\n");
    // Width and height differ so that swapped values would show, and the ARGB32 format supplies
    // the alpha channel that logo->Alpha is checked for below.
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    ASSERT_TRUE(image.save(dir.file(QStringLiteral("logo.png"))));
    const QString plugin = dir.write(QStringLiteral("plug.so"), "plug-in bytes");

    // Each --file value has the form name=path, with an optional :kind behind the path. The name
    // on the left is what lookups in the library use; the path on the right is read only while
    // packing.
    const testsupport::ProcessResult result = testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
        { QStringLiteral("--player"), player, QStringLiteral("--out"), dir.file(QStringLiteral("Demo")),
            QStringLiteral("--pub"), pub, QStringLiteral("--compress"), QStringLiteral("--single-instance"),
            QStringLiteral("--kind"), QStringLiteral("tray"), QStringLiteral("--splash"), QStringLiteral("logo.png"),
            QStringLiteral("--file"), QStringLiteral("pics\\logo.png=") + dir.file(QStringLiteral("logo.png")) + QStringLiteral(":image"),
            QStringLiteral("--file"), QStringLiteral("plug.dll=") + plugin + QStringLiteral(":plugin") });
    ASSERT_EQ(result.exitCode, 0) << result.standardError.constData();
    const QString written = dir.file(QStringLiteral("Demo"));
    EXPECT_TRUE(QFile::permissions(written) & QFileDevice::ExeOwner);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The player bytes come first and unchanged; the library is appended behind them.
    EXPECT_EQ(file.read(1000), QByteArray(1000, 'P'));

    ASSERT_EQ(OpenLibrary(written), 0) << LibraryErrorText().toStdString();
    EXPECT_EQ(PubKind, 2);
    EXPECT_TRUE(SingleInstanceFlag);
    EXPECT_EQ(SplashFile, QStringLiteral("logo.png"));
    // No option above sets splash flags, so 3 is what kvpack writes by itself, seen through a
    // reader that keeps only the low two bits.
    EXPECT_EQ(SplashFlags, 3);
    // Packed with a backslash, looked up with a forward slash: both spell the same entry.
    const LibPtr logo = FindLibraryFile(QStringLiteral("pics/logo.png"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->FileType, ftImage);
    EXPECT_EQ(logo->W, 5);
    EXPECT_EQ(logo->H, 3);
    EXPECT_TRUE(logo->Alpha);
    // A non-zero OrigSize marks a compressed entry, so this shows that --compress reached the
    // picture too.
    EXPECT_GT(logo->OrigSize, 0);
    // The lookups skip RUNTIME.PUB while this flag is true. It is a global shared with the other
    // tests, so it has to go back to true once the text has been compared.
    HidePublicationEntry = false;
    QByteArray text;
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("RUNTIME.PUB"), text), 0);
    EXPECT_EQ(text, "[PUB]\r\nTITLE=Packed\r\n");
    HidePublicationEntry = true;

    // A plug-in entry carries its SHA-256 text right behind its data.
    const LibPtr plug = FindLibraryFile(QStringLiteral("plug.dll"));
    ASSERT_NE(plug, nullptr);
    QIODevice* stream = LibraryFileStream();
    // Offset + Len is the first byte behind the entry's data. The cast makes the sum 64 bits wide,
    // so a large offset cannot wrap.
    ASSERT_TRUE(stream->seek(qint64(plug->Offset) + plug->Len));
    QString expected;
    HashBuffer(HASH_SHA256, "plug-in bytes", expected);
    EXPECT_EQ(ReadLibString(*stream), expected);
    CloseLibrary(false);

    // This call names no output and no publication text and asks for the kind \"dialog\". Only a
    // non-zero exit code and some message are required, not a particular wording.
    const testsupport::ProcessResult bad = testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
        { QStringLiteral("--player"), player, QStringLiteral("--kind"), QStringLiteral("dialog") });
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_FALSE(bad.standardError.isEmpty());
}

// Pictures are read as the player reads them: a TIFF packs with its size, bytes that are no
// picture are refused by name.
TEST(RT_LibKvpack, PicturesPackWhenThePlayerReadsThem)
{
    testsupport::TempDir dir;
    const QString player = dir.write(QStringLiteral("player"), QByteArray(100, 'P'));
    const QString pub = dir.write(QStringLiteral("runtime.txt"), "[PUB]\r\nTITLE=Packed\r\n");
    // A 3 x 2 grey TIFF, one uncompressed strip.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // Appends the low byte first, as the \"II\" byte order mark demands: 259 becomes 03 01.
    const auto put16 = [&tiff](quint16 V) { tiff.append(char(V & 0xFF)).append(char(V >> 8)); };
    const auto put32 = [&put16](quint32 V) { put16(quint16(V & 0xFFFF)); put16(quint16(V >> 16)); };
    // TIFF wants its tags in ascending order. The strip offset in tag 273 is counted out by hand:
    // 8 header bytes, 2 for the tag count, 8 tags of 12 bytes and 4 for the next directory give
    // 110, where the pixels start. Adding a tag moves that offset, so the 8 in the sum must change
    // with the table.
    const std::pair<quint16, quint32> tags[] = { { 256, 3 }, { 257, 2 }, { 258, 8 }, { 259, 1 }, { 262, 1 },
        { 273, 8 + 2 + 8 * 12 + 4 }, { 278, 2 }, { 279, 6 } };
    put16(quint16(std::size(tags)));
    for (const auto& [tag, value] : tags) {
        put16(tag);
        // Type 4 is a 32-bit value and type 3 a 16-bit one. Both can be written with put32 below,
        // because in little-endian order a short value already sits in the first two bytes of the
        // field.
        put16(tag == 273 || tag == 279 ? 4 : 3);
        put32(1);
        put32(value);
    }
    // A next-directory offset of 0 ends the chain after this one picture.
    put32(0);
    // 3 x 2 pixels at one byte each give 6. The length is passed because the data starts with a
    // zero byte, which would otherwise end the string at once.
    tiff.append("\x00\x80\xFF\xFF\x80\x00", 6);
    const QString tiffFile = dir.write(QStringLiteral("scan.tif"), tiff);
    const QString junk = dir.write(QStringLiteral("junk.png"), "not a picture");
    const auto pack = [&](const QString& Entry) {
        return testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
            { QStringLiteral("--player"), player, QStringLiteral("--out"), dir.file(QStringLiteral("Book")),
                QStringLiteral("--pub"), pub, QStringLiteral("--file"), Entry });
    };
    const testsupport::ProcessResult packed = pack(QStringLiteral("scan.tif=") + tiffFile + QStringLiteral(":image"));
    ASSERT_EQ(packed.exitCode, 0) << packed.standardError.constData();
    ASSERT_EQ(OpenLibrary(dir.file(QStringLiteral("Book"))), 0) << LibraryErrorText().toStdString();
    const LibPtr scan = FindLibraryFile(QStringLiteral("scan.tif"));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->W, 3);
    EXPECT_EQ(scan->H, 2);
    CloseLibrary(false);

    // The same output name is used again, which is why the library was closed first.
    const testsupport::ProcessResult refused = pack(QStringLiteral("junk.png=") + junk + QStringLiteral(":image"));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.standardError.contains("junk.png")) << refused.standardError.constData();
}

// kvpack reads the text as the player would and says, by line, what the player would skip,
// misread or not find; --strict makes that a failure that writes nothing.
TEST(RT_LibKvpack, WarnsWithLineNumbersAndStrictFails)
{
    testsupport::TempDir dir;
    const QString player = dir.write(QStringLiteral("player"), QByteArray(100, 'P'));
    const QString logo = dir.write(QStringLiteral("logo.bin"), "x");
    // Removes the previous output before each run, so that whether \"out\" exists afterwards tells
    // about this run alone. Without that, the strict run would find the file left by the one
    // before it.
    auto pack = [&](const QByteArray& Text, const QStringList& Extra) {
        const QString pub = dir.write(QStringLiteral("pub.txt"), Text);
        QFile::remove(dir.file(QStringLiteral("out")));
        return testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
            QStringList { QStringLiteral("--player"), player, QStringLiteral("--out"), dir.file(QStringLiteral("out")),
                QStringLiteral("--pub"), pub, QStringLiteral("--file"), QStringLiteral("pics\\logo.png=") + logo }
                + Extra);
    };
    const QByteArray text = "TITLE=Checked\r\n"
                            "SCREENWIDTH=640px\n"
                            "NEWPAGE=One\n"
                            "PAGECOLOR=red\n"
                            "OBJECTTYPE=4\n"
                            "FILENAME=pics/LOGO.png\n"
                            "FILENAME=pics\\missing.png\n"
                            "VISIBLE=true\n"
                            "COLOUR=255\n"
                            "OBJECTTYPE=99\n"
                            "OBJECTTYPE=14\n"
                            "FILENAME=start.htm\n"
                            "ENABLED=no\n"
                            "OBJACTION=Goto \"[Page]\"\n";
    const auto warned = pack(text, {});
    EXPECT_EQ(warned.exitCode, 0) << warned.standardError.constData();
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("out"))));
    const QString err = QString::fromUtf8(warned.standardError);
    const char* const expected[] = {
        "pub.txt:2: warning: \"640px\" is not a whole number",
        "pub.txt:4: warning: \"red\" is not a whole number",
        "pub.txt:7: warning: FILENAME= names \"pics\\missing.png\", which the library does not hold",
        "pub.txt:8: warning: \"true\" is neither Yes nor No",
        "pub.txt:9: warning: unknown key \"COLOUR=\"",
        "pub.txt:10: warning: unknown object type 99",
    };
    for (const char* line : expected)
        EXPECT_TRUE(err.contains(QString::fromUtf8(line))) << line << "\n" << err.toStdString();
    // A name the library holds in another case or with the other slash, a web address, "no".
    EXPECT_EQ(err.count(u'\n'), qsizetype(std::size(expected))) << err.toStdString();

    const auto strict = pack(text, { QStringLiteral("--strict") });
    EXPECT_NE(strict.exitCode, 0);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("out"))));

    // Strict mode must not fail a text that gives no warnings.
    const auto clean = pack("TITLE=Clean\nNEWPAGE=One\nOBJECTTYPE=4\nFILENAME=pics\\logo.png\n", { QStringLiteral("--strict") });
    EXPECT_EQ(clean.exitCode, 0) << clean.standardError.constData();
    EXPECT_TRUE(clean.standardError.isEmpty()) << clean.standardError.constData();

    // Any other text gets one word, not one per line.
    const auto notPub = pack("# notes\nsome words\nmore words\n", {});
    // Compares only the end of the output, since the message may begin with the temporary
    // directory's path.
    EXPECT_TRUE(notPub.standardError.endsWith(
        "pub.txt:1: warning: this is not a publication text: no line has a key the player knows\n"))
        << notPub.standardError.constData();
    EXPECT_EQ(notPub.standardError.count('\n'), 1);
}
