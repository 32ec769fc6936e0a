// The slide show of the real main window (start, timer, pause, loop, stop and its subroutine,
// page scripts that stop or replace the show while it advances), the subroutine list, the
// page list and the help file.

#include "script/ActionEvaluator.h"
#include "tests/shell/WorkFormFixture.h"

#include <QUrl>

#include <gtest/gtest.h>

using shelltest::LetEventsIn;
using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// Three pages with enter scripts, and a subroutine script whose labels count their runs.
const QByteArray ShowPub = "TITLE=Show\n"
                           "NEWPAGE=One\nPGENTERACTION=enter1\n"
                           "NEWPAGE=Two\nPGENTERACTION=enter2\n"
                           "NEWPAGE=Three\nPGENTERACTION=enter3\n"
                           "SUBROUTINEACTION=:Done\xC2\xB6SetVar \"Ended\" \"[Ended]x\"\xC2\xB6Return\xC2\xB6"
                           "   :Other\xC2\xB6Return\xC2\xB6"
                           ":Web\xC2\xB6SetVar \"Ended\" \"web\"\xC2\xB6" "FileErase \"x\"\xC2\xB6SetVar \"Ended\" \"erased\"\n";

struct TShowFixture : TWorkFormFixture {
    TShowFixture() : TWorkFormFixture(ShowPub) { SetVariable(QStringLiteral("LastError"), QString()); }
    QStringList entered() const
    {
        QStringList pages;
        for (const QString& line : log)
            if (line.startsWith(u"run enter"))
                pages << line.mid(9, 1);
        return pages;
    }
    static QString var(const char* Name) { return GetVariable(QLatin1String(Name)); }
};

} // namespace

TEST(SlideShow, AllPagesOnTheTimerThenTheSubroutine)
{
    TShowFixture f;
    ASSERT_EQ(f.page(), 1);
    // The first name is the current page: no change, no enter script.
    f.form->SlideShow_Start(QStringLiteral("all"), QStringLiteral("Done"), 20, false);
    ASSERT_NE(f.form->SlideShowData, nullptr);
    EXPECT_TRUE(f.form->SlideShowData->Running);
    EXPECT_TRUE(f.entered().isEmpty());
    ASSERT_TRUE(WaitUntil([&f] { return f.form->SlideShowData == nullptr; }));
    EXPECT_EQ(f.entered(), (QStringList { "2", "3" }));
    EXPECT_EQ(f.page(), 3);
    EXPECT_EQ(f.var("Ended"), QStringLiteral("x"));
}

TEST(SlideShow, TheSubroutineOfAWebPageScriptsShowKeepsItsFlag)
{
    TShowFixture f;
    f.form->SlideShow_Start(QStringLiteral("One|Two"), QStringLiteral("Web"), 20, false, AEO_FromWebPage);
    ASSERT_TRUE(WaitUntil([&f] { return f.form->SlideShowData == nullptr; }));
    EXPECT_EQ(f.var("Ended"), QStringLiteral("web"));
    EXPECT_TRUE(f.var("LastError").endsWith(u"cannot originate from a Web Browser link."));
}

TEST(SlideShow, LoopsPausesResumesAtOnceAndStopsWithoutSubroutineWhenPaused)
{
    TShowFixture f;
    f.form->SlideShow_Start(QStringLiteral("Two|Three|"), QStringLiteral("Done"), 60000, true);
    EXPECT_EQ(f.page(), 2);
    EXPECT_EQ(f.form->SlideShowData->Pages, (QStringList { "Two", "Three" })); // a trailing "|" adds nothing
    f.form->SlideshowTimerTimer();
    f.form->SlideshowTimerTimer();
    EXPECT_EQ(f.page(), 2); // looped back to the first name
    EXPECT_EQ(f.form->SlideShowData->PageIndex, 0);

    f.form->SlideShow_Pause();
    EXPECT_FALSE(f.form->SlideShowData->Running);
    f.form->SlideShow_Pause(); // resuming advances at once, without waiting for the delay
    EXPECT_TRUE(f.form->SlideShowData->Running);
    EXPECT_EQ(f.page(), 3);

    f.form->SlideShow_Pause();
    f.form->SlideShow_Stop();
    EXPECT_EQ(f.form->SlideShowData, nullptr);
    EXPECT_EQ(f.var("Ended"), QString());
    // A running show that is replaced ends first and runs its subroutine.
    f.form->SlideShow_Start(QStringLiteral("One"), QStringLiteral("Done"), 60000, false);
    f.form->SlideShow_Start(QStringLiteral("Two"), QString(), 60000, false);
    EXPECT_EQ(f.var("Ended"), QStringLiteral("x"));
}

TEST(SlideShow, MissingPagesAndSubroutines)
{
    TShowFixture f;
    const QString text246 = QStringLiteral("This page does not exist.");
    // A missing first page (or the master page) stops the show at once.
    for (const char* pages : { "Nowhere|Two", "" }) {
        f.form->SlideShow_Start(QString::fromLatin1(pages), QStringLiteral("Done"), 20, false);
        EXPECT_EQ(f.form->SlideShowData, nullptr) << pages;
        const QString first = QString::fromLatin1(pages).section(u'|', 0, 0);
        EXPECT_EQ(f.var("LastError"), u'"' + first + QStringLiteral("\"\r") + text246);
        EXPECT_EQ(f.var("Ended"), QString()); // never running: no subroutine
    }
    // A missing later page stops the timer but keeps the show, which can still be stopped.
    f.form->SlideShow_Start(QStringLiteral("Two|Gone|Three"), QStringLiteral("Done"), 20, false);
    ASSERT_TRUE(WaitUntil([&] { return f.var("LastError") == QStringLiteral("\"Gone\"\r") + text246; }));
    LetEventsIn(150);
    ASSERT_NE(f.form->SlideShowData, nullptr);
    EXPECT_EQ(f.page(), 2);
    f.form->SlideShow_Stop();
    EXPECT_EQ(f.var("Ended"), QStringLiteral("x"));
    // An end subroutine that does not exist: text 240.
    f.form->SlideShow_Start(QStringLiteral("One"), QStringLiteral("NoSuchLabel"), 20, false);
    f.form->SlideShow_Stop();
    EXPECT_EQ(f.var("LastError"), QStringLiteral("Action references a subroutine that does not exist."));
}

// The page shown by an advance may stop, pause or replace the show in its enter script; the
// advance must go on with whatever show exists afterwards.
TEST(SlideShow, EnterScriptChangesTheShowDuringAnAdvance)
{
    TShowFixture f;
    f.onScript = [&f](const QString& Script) {
        if (Script == u"enter2")
            f.form->SlideShow_Stop();
    };
    f.form->SlideShow_Start(QStringLiteral("One|Two|Three"), QStringLiteral("Done"), 20, false);
    ASSERT_TRUE(WaitUntil([&f] { return f.page() == 2; }));
    EXPECT_EQ(f.form->SlideShowData, nullptr);
    LetEventsIn(150);
    EXPECT_EQ(f.page(), 2);
    EXPECT_EQ(f.var("Ended"), QStringLiteral("x"));

    // Stopped by the first page's own enter script: the start leaves the show alone.
    f.onScript = [&f](const QString& Script) {
        if (Script == u"enter3")
            f.form->SlideShow_Stop();
    };
    f.form->SlideShow_Start(QStringLiteral("Three|One"), QString(), 20, false);
    EXPECT_EQ(f.form->SlideShowData, nullptr);
    EXPECT_EQ(f.page(), 3);

    // Paused: the timer is not started again.
    f.onScript = [&f](const QString& Script) {
        if (Script == u"enter2")
            f.form->SlideShow_Pause();
    };
    f.form->SlideShow_Start(QStringLiteral("One|Two|Three"), QString(), 60000, false);
    f.form->SlideshowTimerTimer();
    ASSERT_NE(f.form->SlideShowData, nullptr);
    EXPECT_FALSE(f.form->SlideShowData->Running);
    f.form->SlideShow_Stop();

    // Replaced by a new show: the new one runs on by itself.
    f.log.clear();
    f.onScript = [&f](const QString& Script) {
        if (Script == u"enter2")
            f.form->SlideShow_Start(QStringLiteral("Three|One"), QString(), 20, false);
    };
    f.form->SlideShow_Start(QStringLiteral("One|Two"), QString(), 20, false);
    ASSERT_TRUE(WaitUntil([&f] { return f.form->SlideShowData == nullptr; }));
    EXPECT_EQ(f.entered(), (QStringList { "1", "2", "3", "1" }));
}

TEST(SlideShow, CloseQueryStopsTheShow)
{
    TShowFixture f;
    f.form->SlideShow_Start(QStringLiteral("One|Two"), QStringLiteral("Done"), 60000, false);
    EXPECT_TRUE(f.form->FormCloseQuery());
    EXPECT_EQ(f.form->SlideShowData, nullptr);
    EXPECT_EQ(f.var("Ended"), QStringLiteral("x"));
}

TEST(SubroutineList, LabelsListedAndFoundIgnoringCase)
{
    TShowFixture f;
    EXPECT_EQ(f.form->SubRoutineList, (QStringList { "Done", "Other", "Web" }));
    EXPECT_TRUE(f.form->FindSubroutine(QStringLiteral("other")));
    EXPECT_FALSE(f.form->FindSubroutine(QStringLiteral("SetVar")));
    QStringList items { "kept" };
    f.form->GetSubroutineList(items);
    EXPECT_EQ(items, (QStringList { "Done", "Other", "Web" }));
    f.form->Page_CreateList(items);
    EXPECT_EQ(items, (QStringList { "One", "Two", "Three" }));
}

TEST(PubHelp, OpensTheHelpFileWithTheDesktopHandler)
{
    auto builder = TWorkFormFixture::Builder("TITLE=Help\nNEWPAGE=One\nHELPFILE=guide.chm\n");
    builder.add(QStringLiteral("guide.chm"), "help bytes", ftHelp);
    TWorkFormFixture f(builder);
    QList<QUrl> opened;
    const auto saved = OpenHelpUrlHook;
    OpenHelpUrlHook = [&opened](const QUrl& Url) {
        opened << Url;
        return true;
    };
    // From the library, extracted on first use: the contents, then a topic.
    f.form->ShowPubHelp(QString());
    f.form->ShowPubHelp(QStringLiteral("intro.htm"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
    EXPECT_EQ(opened[1].fragment(), QStringLiteral("intro.htm"));

    // With a variable: a disk path as it stands.
    SetVariable(QStringLiteral("HelpDir"), f.dir.path());
    f.form->PubHelpFile = QStringLiteral("[HelpDir]/manual.html");
    f.form->ShowPubHelp(QString());
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[2].toLocalFile(), f.dir.file(QStringLiteral("manual.html")));

    // No help file, or one that is nowhere: nothing opens.
    for (const char* name : { "", "missing.chm" }) {
        f.form->PubHelpFile = QString::fromLatin1(name);
        f.form->ShowPubHelp(QString());
    }
    EXPECT_EQ(opened.size(), 3);
    OpenHelpUrlHook = saved;
}
