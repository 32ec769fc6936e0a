// The README's section for readers, run as it stands: its commands play a publication whose
// image is another program's, pack one that runs by itself and end both; the folders it names
// are where the player writes.

#include "tests/shell/PlayerSession.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;
using testsupport::TempDir;
using testsupport::UserFolders;

namespace {

QString ReadmeText()
{
    QFile file(QStringLiteral(KAVORIN_SOURCE_DIR "/README.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The readers' section: from its heading to the next one.
QString ReadersSection()
{
    const QString text = ReadmeText();
    const qsizetype start = text.indexOf(QStringLiteral("\n## Playing a publication\n"));
    if (start < 0)
        return QString();
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The command lines of the section's shell block, without their comments.
QStringList SectionCommands()
{
    const QString section = ReadersSection();
    const qsizetype open = section.indexOf(QStringLiteral("```sh\n"));
    const qsizetype close = section.indexOf(QStringLiteral("\n```"), open + 1);
    QStringList commands;
    if (open < 0 || close < 0)
        return commands;
    for (QString line : section.mid(open + 6, close - open - 6).split(u'\n')) {
        line = line.section(u'#', 0, 0).trimmed();
        if (!line.isEmpty())
            commands << line;
    }
    return commands;
}

// The README's command whose first word is Program, split as a shell splits it.
QStringList Command(const QString& Program)
{
    for (const QString& line : SectionCommands()) {
        const QStringList words = QProcess::splitCommand(line);
        if (!words.isEmpty() && words[0] == Program)
            return words;
    }
    return {};
}

// The README's words with its names for the build and the reader's files turned into this run's.
QStringList Mapped(QStringList Words, const QMap<QString, QString>& Names)
{
    const QString build = QFileInfo(testsupport::playerPath()).absolutePath() + u'/';
    for (QString& word : Words) {
        if (Names.contains(word))
            word = Names[word];
        else if (word.startsWith(QStringLiteral("build/tools/")))
            word = QStringLiteral(KAVORIN_TOOLS_DIR "/") + word.mid(12);
        else if (word.startsWith(QStringLiteral("build/")))
            word = build + word.mid(6);
    }
    return Words;
}

// The folder the README names after Label in its list of what a publication writes.
QString NamedFolder(const QString& Label, const UserFolders& Folders)
{
    const QRegularExpression item(QStringLiteral("\n- ") + QRegularExpression::escape(Label) + QStringLiteral(":\\s*`([^`]+)`"));
    QString folder = item.match(ReadersSection()).captured(1);
    folder.replace(QStringLiteral("$XDG_CONFIG_HOME"), Folders.configHome());
    folder.replace(QStringLiteral("$XDG_DATA_HOME"), Folders.dataHome());
    return folder;
}

const QByteArray Book = "TITLE=Played elsewhere\n"
                        "NEWPAGE=One\n"
                        "PGENTERACTION=RegistryWrite \"HKEY_CURRENT_USER\", \"Software\\Readme\\Seen\", \"yes\"\xC2\xB6"
                        "IniWrite \"book.ini\", \"Run\", \"Seen\", \"yes\"\n";

// Runs the README's stop line for the process named Name and waits for the session to end by it.
void StopAsTheReadmeSays(PlayerSession& Session, const QString& Name)
{
    const QStringList stop = Mapped(Command(QStringLiteral("pkill")), { { QStringLiteral("mybook"), Name } });
    ASSERT_FALSE(stop.isEmpty()) << "the README names no pkill line";
    const auto killed = testsupport::runProcess(stop[0], stop.mid(1), {});
    EXPECT_EQ(killed.exitCode, 0) << stop.join(u' ').toStdString();
    const auto result = Session.Finish();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_FALSE(result.crashed);
}

} // namespace

TEST(Readme, TheGenericPlayerPlaysAPublicationWhoseImageIsAnotherProgram)
{
    UserFolders folders;
    TempDir dir;
    // A few hundred kilobytes of another executable stand in front of the library.
    QFile other(QStringLiteral("/bin/bash"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QByteArray image = other.read(300 * 1024);
    ASSERT_EQ(image.size(), 300 * 1024);
    const QString book = testsupport::PublicationBuilder().player(image).publication(Book).writeTo(dir.file(QStringLiteral("mybook.exe")));

    const QStringList play = Mapped(Command(QStringLiteral("build/ZORave")), { { QStringLiteral("mybook.exe"), book } });
    ASSERT_EQ(play.size(), 3) << "the README names no generic player line";
    PlayerSession session(play[0], play.mid(1), TraceEnvironment(folders));
    ASSERT_TRUE(session.WaitForOutput("shown"));
    // The INI file is the enter script's last write.
    const QString ini = NamedFolder(QStringLiteral("INI files named without a folder"), folders) + QStringLiteral("book.ini");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ini); }, testsupport::HangBoundMs)) << ini.toStdString();
    EXPECT_TRUE(QFileInfo(NamedFolder(QStringLiteral("the registry store"), folders)).isDir());
    // The generic player runs under its own name, which other sessions share: it ends by its id.
    const auto result = session.Terminate();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_FALSE(result.crashed);
}

TEST(Readme, APublicationPackedHereRunsByItself)
{
    UserFolders folders;
    TempDir dir;
    const QString text = dir.write(QStringLiteral("publication.txt"), Book);
    // A name of its own (at most 15 characters, the length of a process name) that no other
    // session's publication bears, since the README's stop line matches the name.
    const QString name = QStringLiteral("mybook%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
    const QString out = dir.file(name);
    const QMap<QString, QString> names = { { QStringLiteral("publication.txt"), text }, { QStringLiteral("mybook"), out },
        { QStringLiteral("./mybook"), out } };

    const QStringList pack = Mapped(Command(QStringLiteral("build/tools/kvpack")), names);
    ASSERT_FALSE(pack.isEmpty()) << "the README names no kvpack line";
    const auto packed = testsupport::runProcess(pack[0], pack.mid(1));
    ASSERT_EQ(packed.exitCode, 0) << packed.standardError.constData();

    const QStringList run = Mapped(Command(QStringLiteral("./mybook")), names);
    ASSERT_EQ(run, QStringList { out });
    PlayerSession session(run[0], {}, TraceEnvironment(folders));
    ASSERT_TRUE(session.WaitForOutput("title=Played elsewhere"));
    StopAsTheReadmeSays(session, name);
}

TEST(Readme, NamesTheRuntimePackagesOfTheSetupScript)
{
    QFile setup(QStringLiteral(KAVORIN_SOURCE_DIR "/tools/setup.sh"));
    ASSERT_TRUE(setup.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(setup.readAll());
    const QString list = QRegularExpression(QStringLiteral("\nruntime=\\(([^)]*)\\)")).match(script).captured(1);
    const QStringList packages = list.simplified().split(u' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(packages.isEmpty());
    // The names in backquotes after the colon of the paragraph that begins "At run time".
    const QString section = ReadersSection();
    const qsizetype start = section.indexOf(QStringLiteral("At run time"));
    ASSERT_GE(start, 0);
    const QString paragraph = section.mid(start, section.indexOf(QStringLiteral("\n\n"), start) - start);
    QStringList named;
    auto names = QRegularExpression(QStringLiteral("`([^`]+)`")).globalMatch(paragraph.mid(paragraph.indexOf(u':')));
    while (names.hasNext())
        named << names.next().captured(1);
    EXPECT_EQ(named, packages);
}
