// The demo publication as a newcomer meets it: its text packs without a warning, and every
// page can be reached from the first by its buttons.

#include "library/PubTextCheck.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file can't be opened, so both tests must treat empty text as a
// failure and not as a publication without faults.
QByteArray DemoText()
{
    QFile file(QStringLiteral(KAVORIN_SOURCE_DIR "/demo/publication.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DemoText, NamesOnlyFilesItsLibraryHoldsAndWarnsOfNothing)
{
    const QByteArray text = DemoText();
    ASSERT_FALSE(text.isEmpty());
    // What tools/run.sh packs: the demo's folders, and the media tools/make_demo_media.py makes.
    QStringList names = { QStringLiteral("media\\narration.wav"), QStringLiteral("media\\spinner.gif"),
        QStringLiteral("media\\bee.car"), QStringLiteral("media\\hello.swf"), QStringLiteral("media\\clip.avi") };
    // Each name is folder, backslash and file name, as with "media\clip.avi" above. Files directly
    // in a folder are listed; those in subfolders are not.
    for (const char* folder : { "pics", "texts", "web" })
        for (const QString& file : QDir(QStringLiteral(KAVORIN_SOURCE_DIR "/demo/") + QLatin1String(folder)).entryList(QDir::Files))
            names << QString::fromLatin1(folder) + u'\\' + file;
    for (const TPubTextWarning& w : CheckPublicationText(text, names))
        ADD_FAILURE() << "line " << w.Line << ": " << w.Text.toStdString();
}

TEST(DemoText, EveryPageIsReachedByButtonsFromTheFirst)
{
    const QString text = QString::fromUtf8(DemoText());
    QStringList pages;
    QMap<QString, QSet<QString>> links;
    // Captures the name between the quotes; an empty name doesn't match.
    static const QRegularExpression gotoPage(QStringLiteral("GotoPage \"([^\"]+)\""));
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("NEWPAGE=")))
            pages << line.mid(8).trimmed();
        else if (!pages.isEmpty() && line.startsWith(QLatin1String("OBJACTION=")))
            for (auto it = gotoPage.globalMatch(line); it.hasNext();)
                links[pages.last()].insert(it.next().captured(1));
    }
    ASSERT_GT(pages.size(), 1);
    // Breadth-first walk from the first page. A page is marked when it is queued, so it is queued
    // once and pages linking to each other in a circle still let the loop end.
    QSet<QString> reached { pages.first() };
    QStringList todo { pages.first() };
    while (!todo.isEmpty())
        for (const QString& next : links.value(todo.takeFirst()))
            if (!reached.contains(next)) {
                reached.insert(next);
                todo << next;
            }
    // Names are compared exactly, case included, so a link written in another case doesn't count
    // as reaching the page.
    for (const QString& page : pages)
        EXPECT_TRUE(reached.contains(page)) << page.toStdString();
}
