// The player's web, media, script engine and network modules: carried inside the player's own
// file and loaded on first use, so the player links neither the web engine, Qt Multimedia, Qt Qml
// nor Qt Network, and a publication copied away from the build still shows its web pages, plays
// its sounds, runs its JavaScript functions and knows the network state. libcurl, libzip,
// libcrypto, libjpeg, libasound and the X test and shape extensions too are opened on their
// first use only.

#include "objects/MCIDevice.h"
#include "platform/MediaDevice.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <utility>
#include <vector>

using namespace shelltest;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

// The libraries an ELF file names as needed (its DT_NEEDED entries); empty when it is none.
QStringList NeededLibraries(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.readAll();
    // Offsets are read from the file itself, so the check subtracts instead of adding: Offset +
    // Size could wrap round and look small. In an image of 100 bytes, offset 90 with size 20 fails
    // because only 10 bytes are left.
    const auto at = [&image](quint64 Offset, quint64 Size) {
        return Offset <= quint64(image.size()) && Size <= quint64(image.size()) - Offset;
    };
    if (!at(0, sizeof(Elf64_Ehdr)) || !image.startsWith(ELFMAG))
        return {};
    Elf64_Ehdr header;
    // Copied out instead of read through a cast pointer, since nothing aligns the image's bytes
    // for the structure; the segment and dynamic entries below are copied for the same reason.
    std::memcpy(&header, image.constData(), sizeof(header));
    std::vector<Elf64_Phdr> segments;
    for (int i = 0; i < header.e_phnum; ++i) {
        // With the table at 64 and headers of 56 bytes, the third header (i = 2) starts at 64 + 2
        // * 56 = 176.
        const quint64 offset = header.e_phoff + quint64(i) * sizeof(Elf64_Phdr);
        if (!at(offset, sizeof(Elf64_Phdr)))
            return {};
        Elf64_Phdr segment;
        std::memcpy(&segment, image.constData() + offset, sizeof(segment));
        segments.push_back(segment);
    }
    // The string table is named by its address: the file offset of the segment that loads it.
    const auto fileOffset = [&segments](quint64 Address) -> qint64 {
        // A segment with p_vaddr 0x1000 and p_offset 0x400 turns address 0x1010 into file offset
        // 0x410. The range ends at p_filesz because memory beyond it has no bytes in the file.
        for (const Elf64_Phdr& s : segments)
            if (s.p_type == PT_LOAD && Address >= s.p_vaddr && Address < s.p_vaddr + s.p_filesz)
                return qint64(Address - s.p_vaddr + s.p_offset);
        return -1;
    };
    // A needed entry holds an offset into the string table, and the entry naming that table may
    // come after it. The offsets are therefore gathered first and turned into text once the walk
    // is over.
    QList<quint64> names;
    qint64 strings = -1;
    for (const Elf64_Phdr& s : segments) {
        if (s.p_type != PT_DYNAMIC)
            continue;
        for (quint64 offset = s.p_offset; offset + sizeof(Elf64_Dyn) <= s.p_offset + s.p_filesz;
             offset += sizeof(Elf64_Dyn)) {
            if (!at(offset, sizeof(Elf64_Dyn)))
                return {};
            Elf64_Dyn entry;
            std::memcpy(&entry, image.constData() + offset, sizeof(entry));
            // DT_NULL ends the dynamic table even where the segment has room for more entries.
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED)
                names << entry.d_un.d_val;
            else if (entry.d_tag == DT_STRTAB)
                strings = fileOffset(entry.d_un.d_ptr);
        }
    }
    QStringList libraries;
    // When no string table was found, no name is returned. Checking a single byte is enough:
    // QByteArray keeps a zero behind its last byte, so a name without its own end stops at the end
    // of the image.
    for (quint64 name : names)
        if (strings >= 0 && at(quint64(strings) + name, 1))
            libraries << QString::fromLatin1(image.constData() + strings + name);
    return libraries;
}

// Looks every 20 ms until the file exists or the hang bound has passed. The further 100 ms give
// the player, which may just have created the file, time to fill it before the test reads it.
bool WaitForFile(const QString& Path)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(Path) && clock.elapsed() < testsupport::HangBoundMs)
        QThread::msleep(20);
    QThread::msleep(100);
    return QFileInfo::exists(Path);
}

// A file that cannot be opened reads as empty, so a comparison with the expected text fails
// instead of stopping the test. Trimming also removes the blank left where "[LastError]" was
// empty.
QByteArray Contents(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

// Reads the player's own ELF entries instead of running it, so a library linked by mistake is
// found even on a machine that has it installed.
TEST(PlayerModules, ThePlayerLinksNoneOfTheLibrariesItOpensOnFirstUse)
{
    const QStringList needed = NeededLibraries(testsupport::playerPath());
    // The helper returns an empty list when it cannot read the file, and the loop below would then
    // pass without checking anything. A library the player must link shows that the list is real.
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Widgets.so.6"))) << needed.join(u' ').toStdString();
    // Parts of names are compared, so a match does not depend on the version number at the end of
    // the library's name.
    for (const QString& library : needed)
        EXPECT_FALSE(library.contains(QLatin1String("WebEngine")) || library.contains(QLatin1String("WebChannel"))
            || library.contains(QLatin1String("Multimedia")) || library.contains(QLatin1String("Qml"))
            || library.contains(QLatin1String("kavorin")) || library.contains(QLatin1String("curl"))
            || library.contains(QLatin1String("libzip")) || library.contains(QLatin1String("libcrypto"))
            || library.contains(QLatin1String("libjpeg")) || library.contains(QLatin1String("libasound")) || library.contains(QLatin1String("libXtst"))
            || library.contains(QLatin1String("libXext")) || library.contains(QLatin1String("Network")))
            << library.toStdString();
}

// Runs two publications with unusable libraries in front of the real ones. Each startup action
// under test is followed by a FileWrite of [LastError] to its own file, so the messages can be
// checked one by one after the player has ended.
TEST(PlayerModules, WithoutAUsableLibraryTheCommandsThatNeedItFailWithAClearError)
{
    UserFolders folders;
    TempDir dir;
    // Found first on the library path, and no library at all.
    dir.write(QStringLiteral("lib/libcurl.so.4"), QByteArray());
    // The loader finds these names but no ELF header in them, so opening them fails even where the
    // real library is installed.
    for (const char* library : { "libQt6Qml.so.6", "libzip.so.4", "libcrypto.so.3", "libjpeg.so.62", "libasound.so.2" })
        dir.write(QStringLiteral("lib/") + QLatin1String(library), QByteArray());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString jpeg = dir.file(QStringLiteral("red.jpg"));
    // The picture is saved by the test process, which does not have the changed library path, so
    // its own JPEG support still works.
    ASSERT_TRUE(red.save(jpeg, "JPEG"));
    const QString get = dir.file(QStringLiteral("get.txt"));
    const QString mail = dir.file(QStringLiteral("mail.txt"));
    const QString script = dir.file(QStringLiteral("script.txt"));
    const QString hash = dir.file(QStringLiteral("hash.txt"));
    const QString zip = dir.file(QStringLiteral("zip.txt"));
    // An end of central directory record alone, 4 signature bytes and 18 zeros, is a complete zip
    // archive without entries. The file is therefore no reason for ZipGetComment to fail; the
    // library is.
    const QString archive = dir.write(QStringLiteral("a.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const QString function = dir.write(QStringLiteral("f.js"),
        "{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\nPublication.vlSetVar('ran', 'yes');");
    // The bytes C2 B6 are the UTF-8 paragraph sign between two actions. The literal is closed
    // right after them because a following F or C, as in FileWrite or Call, would be read as
    // another digit of the hex escape.
    const QString pub = WritePublication(dir, QStringLiteral("NoCurl"),
        "TITLE=NoCurl\nNEWPAGE=One\nOBJECTTYPE=4\nNAME=Red\nX=10\nY=10\nW=8\nH=8\nFILENAME=!" + jpeg.toUtf8()
        + "\nSTARTUPACTION=InternetGet \"http://127.0.0.1:9/\" \"Text\" \"HideProgress\"\xC2\xB6"
        "FileWrite \"" + get.toUtf8() + "\" \"1\" \"[LastError]\"\xC2\xB6"
        "SetVar \"[MailServer]\" \"127.0.0.1\"\xC2\xB6"
        "SendMail \"a@example.org\" \"\" \"Subject\" \"Text\" \"\" \"HideProgress\"\xC2\xB6"
        "FileWrite \"" + mail.toUtf8() + "\" \"1\" \"[LastError]\"\xC2\xB6"
        "Call \"" + function.toUtf8() + "\"\xC2\xB6"
        "FileWrite \"" + script.toUtf8() + "\" \"1\" \"[LastError]\"\xC2\xB6"
        "HashString \"MD5\" \"text\" \"digest\"\xC2\xB6"
        "FileWrite \"" + hash.toUtf8() + "\" \"1\" \"[LastError]\"\xC2\xB6"
        "ZipGetComment \"" + archive.toUtf8() + "\" \"\" \"comment\"\xC2\xB6"
        "FileWrite \"" + zip.toUtf8() + "\" \"1\" \"[LastError]\"\n");
    QMap<QString, QString> environment = TraceEnvironment(folders);
    // Set for the player alone; the test's own environment stays as it is.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), dir.file(QStringLiteral("lib")));
    PlayerSession player(pub, {}, environment);
    // The zip result is written by the last startup action, so once it is there the earlier ones
    // have had their turn.
    EXPECT_TRUE(WaitForFile(zip));
    const auto result = player.Terminate();
    EXPECT_FALSE(result.crashed);
    // The transfer and the mail both depend on libcurl and must give the same message.
    for (const QString& file : { get, mail })
        EXPECT_TRUE(Contents(file).startsWith("The Internet library libcurl.so.4 cannot be loaded:"))
            << Contents(file).constData() << result.standardError.constData();
    const std::pair<QString, const char*> failures[] = {
        { script, "The script engine for JScript cannot be loaded:" },
        { hash, "The cryptography library libcrypto.so.3 cannot be loaded:" },
        { zip, "The zip library libzip.so.4 cannot be loaded:" },
    };
    for (const auto& [file, text] : failures)
        EXPECT_TRUE(Contents(file).startsWith(text)) << Contents(file).constData() << result.standardError.constData();
    // The picture shows as unreadable, and the player says why once.
    EXPECT_EQ(result.standardError.count("The JPEG library libjpeg.so.62 cannot be loaded:"), 1)
        << result.standardError.constData();

    // Without Qt Network the state cannot be had, and a transfer, which asks for it first, says so.
    TempDir network;
    network.write(QStringLiteral("lib/libQt6Network.so.6"), QByteArray());
    const QString state = network.file(QStringLiteral("state.txt"));
    const QString transfer = network.file(QStringLiteral("transfer.txt"));
    const QString offline = WritePublication(network, QStringLiteral("NoNetwork"),
        "TITLE=NoNetwork\nNEWPAGE=One\nSTARTUPACTION=CheckInternetConnection \"Up\"\xC2\xB6"
        "FileWrite \"" + state.toUtf8() + "\" \"1\" \"[Up] [LastError]\"\xC2\xB6"
        "InternetGet \"http://127.0.0.1:9/\" \"Text\" \"HideProgress\"\xC2\xB6"
        "FileWrite \"" + transfer.toUtf8() + "\" \"1\" \"[LastError]\"\n");
    // Replaces the first folder in the map, so the empty libraries used above are out of the way
    // and Qt Network is the one that fails.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), network.file(QStringLiteral("lib")));
    PlayerSession second(offline, {}, environment);
    EXPECT_TRUE(WaitForFile(transfer));
    const auto secondResult = second.Terminate();
    EXPECT_FALSE(secondResult.crashed);
    // The file holds "[Up] [LastError]": the state variable reads False, followed by the reason.
    EXPECT_TRUE(Contents(state).startsWith("False The network library cannot be loaded:"))
        << Contents(state).constData() << secondResult.standardError.constData();
    EXPECT_TRUE(Contents(transfer).startsWith("The network library cannot be loaded:"))
        << Contents(transfer).constData() << secondResult.standardError.constData();
}

// The positive counterpart of the tests above: four features that need a module opened on first
// use run from a publication that has left its build folder.
TEST(PlayerModules, APublicationCopiedAwayShowsItsWebPagePlaysItsSoundAndRunsItsFunction)
{
    UserFolders folders;
    // The publication is built in one folder and run from the other. The sound, the function file
    // and the result files are in the second folder from the start.
    TempDir built, away;
    const QString web = away.file(QStringLiteral("web.txt"));
    const QString sound = away.file(QStringLiteral("sound.txt"));
    const QString script = away.file(QStringLiteral("script.txt"));
    const QString network = away.file(QStringLiteral("network.txt"));
    const QString wav = away.write(QStringLiteral("tone.wav"), testsupport::WavBytes(100));
    const QString function = away.write(QStringLiteral("f.js"),
        "{Vellora Function}\r\nLanguage=JScript\r\n{End}\r\nPublication.vlSetVar('ran', 'yes');");
    testsupport::PublicationBuilder builder;
    // The startup actions write the sound, script and network results in turn, while the web
    // result is written by the web object's own NAVCOMPACTION. With no error, "played [LastError]"
    // is read back as "played" and "[ran][LastError]" as "yes".
    builder.realPlayer().publication("TITLE=Modules\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                     "STARTUPACTION=PlaySoundFile \"!" + wav.toUtf8() + "\" \"\"\xC2\xB6"
                                     "FileWrite \"" + sound.toUtf8() + "\" \"1\" \"played [LastError]\"\xC2\xB6"
                                     "Call \"" + function.toUtf8() + "\"\xC2\xB6"
                                     "FileWrite \"" + script.toUtf8() + "\" \"1\" \"[ran][LastError]\"\xC2\xB6"
                                     "CheckInternetConnection \"Up\"\xC2\xB6"
                                     "FileWrite \"" + network.toUtf8() + "\" \"1\" \"known [LastError]\"\n"
                                     "OBJECTTYPE=14\nNAME=Web\nX=10\nY=10\nW=320\nH=240\nFILENAME=start.htm\n"
                                     "NAVCOMPACTION=FileWrite \"" + web.toUtf8() + "\" \"1\" \"loaded\"\n");
    builder.add(QStringLiteral("start.htm"), "<html><head><title>Library page</title></head><body>x</body></html>");
    const QString pub = away.file(QStringLiteral("Modules"));
    const QString written = builder.writeTo(built.file(QStringLiteral("Modules")));
    ASSERT_TRUE(QFile::copy(written, pub));
    // The copy is started as a program, so it needs the execute permission of the file it came
    // from.
    QFile::setPermissions(pub, QFile::permissions(written));

    PlayerSession player(pub, {}, TraceEnvironment(folders));
    // Each file is waited for, since the page finishes loading independently of the startup
    // actions and may come before or after them.
    EXPECT_TRUE(WaitForFile(web));
    EXPECT_TRUE(WaitForFile(sound));
    EXPECT_TRUE(WaitForFile(script));
    EXPECT_TRUE(WaitForFile(network));
    const auto result = player.Terminate();
    EXPECT_EQ(Contents(web), "loaded") << result.standardError.constData();
    // The sound opened: no LastError after the play began but the notice of a machine that
    // has no audio output.
    const QByteArray played = AudioOutputPresent() ? QByteArray("played") : "played " + NoAudioOutputText().toUtf8();
    EXPECT_EQ(Contents(sound), played) << result.standardError.constData();
    EXPECT_EQ(Contents(script), "yes") << result.standardError.constData();
    EXPECT_EQ(Contents(network), "known") << result.standardError.constData();
    // The messages for a module or library that did not load contain "cannot be loaded", so this
    // one word covers them.
    EXPECT_FALSE(result.standardError.contains("cannot")) << result.standardError.constData();
    EXPECT_FALSE(result.crashed);
}
