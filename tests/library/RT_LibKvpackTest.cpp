// The kvpack tool writes a publication that the library reader opens.

#include "library/RT_Lib.h"

#include "script/CryptoAPI.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(RT_LibKvpack, WritesAnExecutablePublication)
{
    testsupport::TempDir dir;
    const QString player = dir.write(QStringLiteral("player"), QByteArray(1000, 'P'));
    const QString pub = dir.write(QStringLiteral("runtime.txt"), "[PUB]\r\nTITLE=Packed\r\n");
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    ASSERT_TRUE(image.save(dir.file(QStringLiteral("logo.png"))));
    const QString plugin = dir.write(QStringLiteral("plug.so"), "plug-in bytes");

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
    EXPECT_EQ(file.read(1000), QByteArray(1000, 'P'));

    ASSERT_EQ(OpenLibrary(written), 0) << LibraryErrorText().toStdString();
    EXPECT_EQ(PubKind, 2);
    EXPECT_TRUE(SingleInstanceFlag);
    EXPECT_EQ(SplashFile, QStringLiteral("logo.png"));
    EXPECT_EQ(SplashFlags, 3);
    const LibPtr logo = FindLibraryFile(QStringLiteral("pics/logo.png"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->FileType, ftImage);
    EXPECT_EQ(logo->W, 5);
    EXPECT_EQ(logo->H, 3);
    EXPECT_TRUE(logo->Alpha);
    EXPECT_GT(logo->OrigSize, 0);
    HidePublicationEntry = false;
    QByteArray text;
    EXPECT_EQ(LibraryFileToStream(QStringLiteral("RUNTIME.PUB"), text), 0);
    EXPECT_EQ(text, "[PUB]\r\nTITLE=Packed\r\n");
    HidePublicationEntry = true;

    // A plug-in entry carries its SHA-256 text right behind its data.
    const LibPtr plug = FindLibraryFile(QStringLiteral("plug.dll"));
    ASSERT_NE(plug, nullptr);
    QIODevice* stream = LibraryFileStream();
    ASSERT_TRUE(stream->seek(qint64(plug->Offset) + plug->Len));
    QString expected;
    HashBuffer(HASH_SHA256, "plug-in bytes", expected);
    EXPECT_EQ(ReadLibString(*stream), expected);
    CloseLibrary(false);

    const testsupport::ProcessResult bad = testsupport::runProcess(QStringLiteral(KAVORIN_TOOLS_DIR "/kvpack"),
        { QStringLiteral("--player"), player, QStringLiteral("--kind"), QStringLiteral("dialog") });
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_FALSE(bad.standardError.isEmpty());
}
