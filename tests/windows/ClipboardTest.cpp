// Pictures and file lists through the desktop's clipboard, by the clipboard commands.

#include "windows/VelModernClipboard.h"

#include "commands/PlayerCommands.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/script/ScriptTestRun.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The base set-up comes first and the player's commands are installed after it; the scripts below
// call them by name.
class Clipboard : public scripttest::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        InstallPlayerCommands();
    }
};

// The tests read the script's variables right after this returns.
void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

// A file that cannot be opened gives no bytes, so comparing it with an expected signature fails
// plainly.
QByteArray Head(const QString& File, int N)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.read(N) : QByteArray();
}

} // namespace

// Sets a picture once and then saves it under several names, so the later saves also show that
// saving leaves the clipboard as it was.
TEST_F(Clipboard, PictureGoesOnTheClipboardAndIsSavedByItsExtension)
{
    testsupport::TempDir dir;
    // Sides of different length would reveal swapped dimensions, and a single colour makes the
    // pixel that is checked below arbitrary.
    QImage source(12, 8, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    const QString file = dir.file(QStringLiteral("pic.png"));
    ASSERT_TRUE(source.save(file));
    SetLastErrorVar(QStringLiteral("left over"));
    RunScript(QStringLiteral("ClipboardSetImage \"%1\", \"Ok\", \"Err\"").arg(file));
    EXPECT_EQ(Var("Ok"), QStringLiteral("True"));
    EXPECT_EQ(Var("Err"), QString());
    // A success clears what an earlier command left.
    EXPECT_EQ(Var("LastError"), QString());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasImage());
    const QImage onClipboard = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(onClipboard.size(), QSize(12, 8));
    EXPECT_EQ(QColor(onClipboard.pixel(3, 3)), QColor(10, 200, 30));

    // The expected format is told by the first bytes: 0x89 "PNG" for PNG, FF D8 for JPEG and "BM"
    // for BMP. The extension's case does not matter, and an unhandled extension such as .gif, or
    // none at all, falls back to BMP.
    struct Case {
        const char* Name;
        QByteArray Magic;
    } cases[] = {
        { "copy.PNG", QByteArray("\x89PNG", 4) },
        { "copy.JPG", QByteArray("\xFF\xD8", 2) },
        { "copy.jpeg", QByteArray("\xFF\xD8", 2) },
        { "copy.gif", QByteArray("BM") },
        { "copy", QByteArray("BM") },
    };
    for (const Case& c : cases) {
        const QString target = dir.file(QString::fromLatin1(c.Name));
        RunScript(QStringLiteral("ClipboardSaveImage \"%1\", \"Ok\"").arg(target));
        EXPECT_EQ(Var("Ok"), QStringLiteral("True")) << c.Name;
        EXPECT_EQ(Head(target, int(c.Magic.size())), c.Magic) << c.Name;
        // Qt also recognises a picture by its content, so the BMP data under the name copy.gif
        // still loads.
        EXPECT_EQ(QImage(target).size(), QSize(12, 8)) << c.Name;
    }
}

// Two failures: nothing suitable to save, and a file that is no picture. Both have to report
// through the command's own variables and through LastError.
TEST_F(Clipboard, ImageErrorsGoToTheVariablesAndLastError)
{
    testsupport::TempDir dir;
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    RunScript(QStringLiteral("ClipboardSaveImage \"%1\", \"Ok\", \"Err\"").arg(dir.file(QStringLiteral("x.png"))));
    EXPECT_EQ(Var("Ok"), QStringLiteral("False"));
    EXPECT_EQ(Var("Err"), QStringLiteral("The clipboard does not contain an image."));
    EXPECT_EQ(Var("LastError"), QStringLiteral("The clipboard does not contain an image."));
    // A failed save must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("x.png"))));

    const QString broken = dir.write(QStringLiteral("broken.png"), "not a picture");
    RunScript(QStringLiteral("ClipboardSetImage \"%1\", \"Ok\", \"Err\"").arg(broken));
    EXPECT_EQ(Var("Ok"), QStringLiteral("False"));
    // The wording is left open here; what counts is that there is a text and that LastError
    // carries the same one.
    EXPECT_FALSE(Var("Err").isEmpty());
    EXPECT_EQ(Var("LastError"), Var("Err"));
    // The clipboard keeps what it had.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("only text"));
}

TEST_F(Clipboard, FileListsRoundTripInTheFileManagersFormats)
{
    testsupport::TempDir dir;
    const QString saved = QDir::currentPath();
    // The script gives relative names, which are resolved against the current folder.
    QDir::setCurrent(dir.path());
    // Blanks around a name are trimmed and the blank entry is dropped, so " a.txt | | sub/b.txt "
    // counts as 2. Neither file is created, so the command has to accept names that do not exist.
    RunScript(QStringLiteral("ClipboardSetFiles \" a.txt | | sub/b.txt \", \"Count\", \"Err\""));
    EXPECT_EQ(Var("Count"), QStringLiteral("2"));
    EXPECT_EQ(Var("Err"), QString());
    const QString a = QDir(dir.path()).absoluteFilePath(QStringLiteral("a.txt"));
    const QString b = QDir(dir.path()).absoluteFilePath(QStringLiteral("sub/b.txt"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl> { QUrl::fromLocalFile(a), QUrl::fromLocalFile(b) }));
    // This format starts with the operation on a line of its own, followed by one encoded URL per
    // line, with no line break at the end.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + QUrl::fromLocalFile(a).toEncoded() + "\n" + QUrl::fromLocalFile(b).toEncoded());

    // Only the variable given: the names joined by "|".
    RunScript(QStringLiteral("ClipboardGetFiles \"Files\""));
    EXPECT_EQ(Var("Files"), a + u'|' + b);
    RunScript(QStringLiteral("ClipboardGetFiles \"Files\", \";\", \"N\""));
    EXPECT_EQ(Var("Files"), a + u';' + b);
    EXPECT_EQ(Var("N"), QStringLiteral("2"));

    // A list that another program put on the clipboard in the copied-files format only.
    auto* foreign = new QMimeData();
    // The data has no URL list, so the command must parse this format itself: skip the "copy" line
    // and decode %20 to a blank. The clipboard takes ownership of the object.
    foreign->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///tmp/one%20two.txt");
    QGuiApplication::clipboard()->setMimeData(foreign);
    RunScript(QStringLiteral("ClipboardGetFiles \"Files\", \"\", \"N\""));
    EXPECT_EQ(Var("Files"), QStringLiteral("/tmp/one two.txt"));
    EXPECT_EQ(Var("N"), QStringLiteral("1"));
    QDir::setCurrent(saved);
}

// Errors in both directions: a list with nothing but blank entries, and a clipboard that holds
// text.
TEST_F(Clipboard, FileListErrors)
{
    RunScript(QStringLiteral("ClipboardSetFiles \" | \", \"Count\", \"Err\""));
    EXPECT_EQ(Var("Count"), QStringLiteral("0"));
    EXPECT_EQ(Var("Err"), QStringLiteral("No files were supplied."));
    EXPECT_EQ(Var("LastError"), QStringLiteral("No files were supplied."));

    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    // The old value shows that a failed read empties the variable instead of leaving stale names
    // in it.
    SetVariable(QStringLiteral("Files"), QStringLiteral("old"));
    RunScript(QStringLiteral("ClipboardGetFiles \"Files\", \"\", \"N\", \"Err\""));
    EXPECT_EQ(Var("Files"), QString());
    EXPECT_EQ(Var("N"), QStringLiteral("0"));
    EXPECT_EQ(Var("Err"), QStringLiteral("The clipboard does not contain files."));
    EXPECT_EQ(Var("LastError"), QStringLiteral("The clipboard does not contain files."));
}
