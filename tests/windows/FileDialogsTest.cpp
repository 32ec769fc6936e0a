// The modern open, save and folder dialogs, answered through the dialog answerer, and their
// filter and extension rules.

#include "windows/VelModernFileDialogs.h"

#include "tests/support/DialogAnswers.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

// Checks the filter helpers directly on strings, and runs the open, save and folder dialogs with
// answers set beforehand. A question callback copies facts from the live dialog into locals, which
// are compared, with the returned path and the shown flag, once the call is back. Each answer has
// to be set before the call it is meant for. Both dialog tests work in a temporary folder of their
// own.
TEST(FileDialogFilters, PairsAndDefaultExtensions)
{
    struct Case {
        const char* Filter;
        QStringList Names;
    } cases[] = {
        { "", { "All files" } },
        { "Text files|*.txt|Pictures|*.png;*.jpg", { "Text files", "Pictures" } },
        // An odd field count: the incomplete pair is left out.
        { "Text files|*.txt|Pictures", { "Text files" } },
        // The first pair with an empty field ends the list.
        { "Text|*.txt||*.x|More|*.m", { "Text" } },
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const TFilterPair& p : ParseFilterPairs(QString::fromLatin1(c.Filter)))
            names << p.Name;
        EXPECT_EQ(names, c.Names) << c.Filter;
    }
    // The loop compares names only, so the mask of the fallback pair is checked here, with a null
    // string.
    EXPECT_EQ(ParseFilterPairs(QString()).first().Mask, QStringLiteral("*.*"));

    // Only the first mask counts, trimmed and with its case kept: " *.TXT ; *.doc" gives ".TXT". A
    // wildcard in the extension, or text before the star as in "a*.txt", gives none.
    const std::pair<const char*, const char*> extensions[] = {
        { "*.txt", ".txt" }, { " *.TXT ; *.doc", ".TXT" }, { "*.*", "" }, { "*.t?t", "" }, { "a*.txt", "" },
        { "*.tar.gz", ".tar.gz" },
    };
    for (const auto& [mask, extension] : extensions)
        EXPECT_EQ(MaskDefaultExtension(QString::fromLatin1(mask)), QString::fromLatin1(extension)) << mask;
}

TEST(FileDialogs, OpenStartsInTheFolderAndReturnsTheChosenFiles)
{
    testsupport::TempDir dir;
    const QString a = dir.write(QStringLiteral("a.txt"), "a");
    const QString b = dir.write(QStringLiteral("b.txt"), "b");
    testsupport::DialogAnswers answers;
    QStringList filters;
    QString folder;
    // A failed assertion leaves only this lambda, which is enough to keep a null dialog from being
    // used below it.
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        auto* dialog = qobject_cast<QFileDialog*>(Q.Dialog);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
    };
    answers.type(QStringLiteral("a.txt"), QStringLiteral("Open"));
    QString name;
    bool shown = false;
    EXPECT_TRUE(ModernOpenFileDialog(QStringLiteral("Pick"), QStringLiteral("Texts|*.txt|All|*.*"), dir.path() + u'/',
        false, name, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(name, a);
    // The mask "*.*" reaches the dialog as "*", which also matches names without a dot.
    EXPECT_EQ(filters, (QStringList { QStringLiteral("Texts (*.txt)"), QStringLiteral("All (*)") }));
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(answers.seen.at(0).question.Kind, QStringLiteral("open"));
    EXPECT_EQ(answers.seen.at(0).question.Title, QStringLiteral("Pick"));

    // Several files: the paths joined with ";"; a multi-selection of one has no ";".
    answers.type(QStringLiteral("\"a.txt\" \"b.txt\""), QStringLiteral("Open"));
    // The fourth argument, true, allows several files; each name is typed in its own quotes.
    EXPECT_TRUE(ModernOpenFileDialog(QStringLiteral("Pick"), QString(), dir.path(), true, name, shown));
    EXPECT_EQ(name, a + u';' + b);
    answers.type(QStringLiteral("b.txt"), QStringLiteral("Open"));
    EXPECT_TRUE(ModernOpenFileDialog(QStringLiteral("Pick"), QString(), dir.path(), true, name, shown));
    EXPECT_EQ(name, b);
    // Cancelled: shown, nothing chosen.
    answers.press(QStringLiteral("Cancel"));
    // The variable still holds the path of b.txt from the call before, so the empty string below
    // shows that cancelling clears it.
    EXPECT_FALSE(ModernOpenFileDialog(QStringLiteral("Pick"), QString(), dir.path(), false, name, shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(name, QString());
}

TEST(FileDialogs, SaveAddsTheTypesExtensionAndFolderReturnsTheFolder)
{
    testsupport::TempDir dir;
    testsupport::DialogAnswers answers;
    QString preset;
    // Stays in place for the folder dialog too and overwrites the preset, so the preset is
    // compared before the next dialog runs. The list is tested first because first() needs an
    // element.
    answers.onQuestion = [&](const TDialogQuestion& Q) {
        if (auto* dialog = qobject_cast<QFileDialog*>(Q.Dialog); dialog && !dialog->selectedFiles().isEmpty())
            preset = dialog->selectedFiles().first();
    };
    QString name;
    bool shown = false;
    // A typed name ending in a dot takes the selected type's extension instead.
    answers.type(QStringLiteral("report."), QStringLiteral("Save"));
    EXPECT_TRUE(ModernSaveFileDialog(QStringLiteral("Save"), QStringLiteral("Text|*.txt"),
        dir.file(QStringLiteral("first.txt")), name, shown));
    EXPECT_EQ(name, dir.file(QStringLiteral("report.txt")));
    // The initial path's file part was offered in the name box.
    EXPECT_EQ(preset, dir.file(QStringLiteral("first.txt")));
    // "*.*" adds nothing.
    answers.type(QStringLiteral("plain"), QStringLiteral("Save"));
    // An empty filter falls back to "*.*", whose default extension is empty, so "plain" keeps its
    // name.
    EXPECT_TRUE(ModernSaveFileDialog(QStringLiteral("Save"), QString(), dir.path(), name, shown));
    EXPECT_EQ(name, dir.file(QStringLiteral("plain")));

    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    answers.press(QStringLiteral("Choose"));
    QString folder;
    // Nothing is typed, so the starting folder itself is chosen; it comes back without the
    // trailing slash.
    EXPECT_TRUE(ModernFolderDialog(QStringLiteral("Folder"), dir.file(QStringLiteral("sub")) + u'/', folder, shown));
    EXPECT_EQ(folder, dir.file(QStringLiteral("sub")));
    EXPECT_EQ(answers.seen.back().question.Kind, QStringLiteral("folder"));
}
