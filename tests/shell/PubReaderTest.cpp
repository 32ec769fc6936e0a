// The publication text reader, in process: texts read into a main window (whose library is
// absent, so only the page container and page 0 exist), with stand-in objects from a factory.

#include "shell/PubReader.h"

#include "library/PubV2Format.h"
#include "library/RT_Lib.h"
#include "objects/VelloraObjects.h"
#include "shell/RT_Main.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "windows/RT_Splash.h"
#include "tests/shell/PlayerSession.h"
#include "tests/support/PublicationBuilder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include "objects/VelloraProgressBar.h"

#include <memory>

namespace {

// A page object standing in for the classes that have not landed: records the class keys.
class TFakeObj : public TVelloraObj {
public:
    using TVelloraObj::TVelloraObj;
    // Values the registered key handler took for this object, in text order; the tests compare the
    // list to see which lines reached the class.
    QStringList Keys;
};

// Kept outside the fixture because gtest builds a new fixture for every test, while the
// registration made in SetUp lasts for the whole process and is wanted once.
bool FakeClassRegistered = false;

// Gives each test a new window, an object factory that makes TFakeObj and empty menus. A test
// calls read() on a text and then looks at form, at the pages through surface() and objects(), and
// at the type codes in created. Several read() calls in one test go into the same window, so later
// values land on top of earlier ones.
struct ReaderFixture : ::testing::Test {
    void SetUp() override
    {
        form = std::make_unique<TWorkForm>();
        PubObjectFactory = [this](quint8 type, QWidget* parent) -> TVelloraObj* {
            // Noted before the check for 5, so the list also holds a code for which no object was
            // made.
            created << type;
            if (type == 5) // a code that creates nothing
                return nullptr;
            auto* obj = new TFakeObj(parent);
            obj->FObjType = type;
            return obj;
        };
        if (!FakeClassRegistered) {
            FakeClassRegistered = true;
            // Stands for a class taking "TEXT=" only.
            RegisterPubClassKeys(
                1, [](const TVelloraObj& o) { return dynamic_cast<const TFakeObj*>(&o) != nullptr; },
                [](TVelloraObj& o, const TPubRecord& r) {
                    // False tells the reader that the key is not one of this class; an INTERVAL
                    // line on a fake object therefore leaves nothing in Keys.
                    if (r.Code != 26)
                        return false;
                    // The static cast relies on the predicate registered beside this handler,
                    // which accepts TFakeObj and its descendants.
                    static_cast<TFakeObj&>(o).Keys << r.Value;
                    return true;
                });
        }
        // The menus are globals that outlive the window. Without the reset, a menu read by an
        // earlier test would still have Present set and break the checks that no such menu was
        // read.
        PubMainMenu = {};
        PubTrayMenu = {};
    }
    void TearDown() override
    {
        // The factory lambda holds this fixture's pointer, and gtest deletes the fixture after
        // TearDown, so the global must let go of it here.
        PubObjectFactory = nullptr;
        form.reset();
    }

    // Reads the text; "" or the message of the failure.
    std::string read(const QByteArray& text)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        // The reader reports failure by throwing; turning that into a string lets a test compare
        // with "" for success or with the exact message.
        try {
            ReadPublicationText(*form, buffer, text.size());
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Page 0 is the master page; pages made by NEWPAGE count from 1.
    TVelloraBackground* surface(int page) const { return form->PageList->GetPage(page)->Surface(); }
    // Returns the fake objects directly on the page. Objects inside a group are not among them and
    // are reached through the group's own Components().
    QList<TFakeObj*> objects(int page) const
    {
        QList<TFakeObj*> result;
        for (TVelloraObj* o : surface(page)->Components())
            if (auto* f = dynamic_cast<TFakeObj*>(o))
                result << f;
        return result;
    }

    std::unique_ptr<TWorkForm> form;
    // Type codes the factory was asked for, in order; codes the reader turns down by itself do not
    // appear.
    QList<int> created;
};

} // namespace

// One text covers the value forms of the settings: encoded text, empty values, numbers out of
// range, hexadecimal numbers, yes/no words and multi-line actions.
TEST_F(ReaderFixture, PublicationSettingsAndDecoding)
{
    // Set beforehand so that an empty AUTHOR line can be told from one that clears the value.
    form->PubAuthor = QStringLiteral("kept");
    const QByteArray text = "Title =~KRU8:C5A16B6F6461\r\n" // mixed case, blank before "=", UTF-8 value
                            "AUTHOR=\r\n"                     // empty value changes nothing
                            "PUBVERSION=1\r2\n"               // a CR inside a line is kept
                            "NOSUCHKEY=1\n"
                            "SCREENCOLORS=24\n"
                            "CACHESIZE=0\n"
                            "ALLOWESC=yes\n"
                            "ALLOWPAGEUPDN=Y\n"
                            "RETURNTIME=$1E\n"
                            "STARTUPACTION=Line1\xB6Line2\n"
                            "EXITPASSWORD=a\xB6" "b\n"        // not a "lines" text: the pilcrow stays
                            "L_CANCEL=Abbrechen\n"
                            "WINDOWPROPS=65\n"
                            "SCREENWIDTH=800\n"
                            "SCREENHEIGHT=600"; // no final line feed
    ASSERT_EQ(read(text), "");
    // After the ~KRU8: mark the value is UTF-8 in hex: C5 A1 is the first letter and 6B 6F 64 61
    // is "koda".
    EXPECT_EQ(form->PubTitle, QString::fromUtf8("\xC5\xA1koda"));
    EXPECT_EQ(form->PubAuthor, QStringLiteral("kept"));
    EXPECT_EQ(form->PubVersion, QStringLiteral("1\r2"));
    // 24 is not kept as a count and ends as 0, while 65536 in the next test is stored as it
    // stands.
    EXPECT_EQ(form->ColorCount, 0);
    EXPECT_EQ(form->ImageCacheSize, 1);
    // "yes" counts in lower case, but the bare "Y" of the next setting does not.
    EXPECT_TRUE(form->AllowESCToExit);
    EXPECT_FALSE(form->AllowPageUpDown);
    // The dollar sign marks hexadecimal: 1E is 16 + 14 = 30.
    EXPECT_EQ(form->IdleEventInterval, 30);
    EXPECT_EQ(form->StartUpAction, QStringLiteral("Line1\r\nLine2"));
    EXPECT_EQ(form->ExitPassword, QStringLiteral("a\u00B6b"));
    EXPECT_EQ(form->LanguageElements[1], QStringLiteral("Abbrechen"));
    // 65 is 64 + 1, so two bits are set and the set has two members.
    EXPECT_EQ(form->PubWindowProperties, TVelloraWindowProperties({ WP_Title, WP_MenuBar }));
    EXPECT_EQ(form->PageRect, QRect(0, 0, 800, 600));
    // Without a NEWPAGE line there is still page 0, hence one page.
    EXPECT_EQ(form->PageList->GetPageCount(), 1);
}

// LF and CR LF must give the same values, with no CR left at the end, also when a line spans
// several reads. The three texts go into one window, each TITLE replacing the one before.
TEST_F(ReaderFixture, LineEndingsGiveTheSameRecords)
{
    ASSERT_EQ(read("SCREENCOLORS=65536\nTITLE=lf\n"), "");
    EXPECT_EQ(form->ColorCount, 65536);
    EXPECT_EQ(form->PubTitle, QStringLiteral("lf"));
    ASSERT_EQ(read("TITLE=crlf\r\n"), "");
    EXPECT_EQ(form->PubTitle, QStringLiteral("crlf"));
    // Lines longer than a read, and a CR read apart from its LF (the text is read 2048
    // bytes at a time): the last line needs no line end.
    const QByteArray author(4088, 'x'), title(3000, 'y');
    ASSERT_EQ(read("AUTHOR=" + author + "\r\nTITLE=" + title + "\r\nPUBVERSION=v"), "");
    EXPECT_EQ(form->PubAuthor, QString::fromLatin1(author));
    EXPECT_EQ(form->PubTitle, QString::fromLatin1(title));
    EXPECT_EQ(form->PubVersion, QStringLiteral("v"));
}

// The encoding is settled by the text as a whole, not line by line, so short values that could be
// read either way follow the lines before them.
TEST_F(ReaderFixture, CodePageIsRememberedAcrossLines)
{
    // The first line is clearly Shift-JIS; the second alone would read as ANSI.
    ASSERT_EQ(read("TITLE=\x82\xA0\x82\xA2\x82\xA4\nAUTHOR=\x83\x41\n"), "");
    EXPECT_EQ(form->PubTitle, QStringLiteral("\u3042\u3044\u3046"));
    // 83 41 is one Shift-JIS character; taken alone as ANSI it would give two, the second a plain
    // "A".
    EXPECT_EQ(form->PubAuthor, QStringLiteral("\u30A2"));
}

// Page keys apply to the page named last, with MASTERPAGE choosing page 0. The two pages both
// called Intro also show how a repeated caption is handled.
TEST_F(ReaderFixture, PagesMasterPageAndPalette)
{
    const QByteArray text = "PAGECOLOR=255\n" // before any page: ignored
                            "MASTERPAGE\n"
                            "PAGECOLOR=1\n"
                            "NEWPAGE=Intro\n"
                            "PAGECOLOR=2\n"
                            "PAGESTYLE=257\n" // low byte
                            "PGENTERACTION=a\xB6" "b\n"
                            "PAGEPALETTE=255 65280 junk \n"
                            "NEWPAGE=Intro\n"
                            "PAGEPALETTE=16711680\n" // the last number needs its blank
                            "SHOWMASTERPAGE=No\n";
    ASSERT_EQ(read(text), "");
    ASSERT_EQ(form->PageList->GetPageCount(), 3);
    EXPECT_EQ(surface(0)->Color, 1);
    EXPECT_EQ(surface(1)->Color, 2);
    // 257 is 256 + 1; the low byte 1 is what picks the gradient.
    EXPECT_EQ(surface(1)->BackgroundStyle, pbGradient);
    EXPECT_EQ(surface(1)->EnterAction, QStringLiteral("a\r\nb"));
    EXPECT_EQ(form->PageList->GetPage(1)->Caption(), QStringLiteral("Intro"));
    EXPECT_NE(form->PageList->GetPage(2)->Caption(), QStringLiteral("Intro")); // made unique
    const TPaletteEntries& p = surface(1)->Palette;
    // Palette numbers carry red in the lowest byte: 255 is pure red, and 65280, which is 255 *
    // 256, is pure green.
    EXPECT_EQ(p[0], (TPaletteEntry { 255, 0, 0, PC_NOCOLLAPSE }));
    EXPECT_EQ(p[1], (TPaletteEntry { 0, 255, 0, PC_NOCOLLAPSE }));
    // A word that is no number still takes up an entry, as black; entries past the list, up to
    // 255, are black as well.
    EXPECT_EQ(p[2], (TPaletteEntry { 0, 0, 0, PC_NOCOLLAPSE }));
    EXPECT_EQ(p[255], (TPaletteEntry { 0, 0, 0, PC_NOCOLLAPSE }));
    // 16711680 would be pure blue, but with no blank after it the number is dropped and the entry
    // stays black.
    EXPECT_EQ(surface(2)->Palette[0], (TPaletteEntry { 0, 0, 0, PC_NOCOLLAPSE }));
    EXPECT_FALSE(surface(2)->ShowMasterPage());
    EXPECT_FALSE(form->AutoPalette);
}

// Follows which object is current while types are refused, groups open and close, and one type
// yields no object. Lines for which there is no current object must be passed over without
// upsetting the nesting.
TEST_F(ReaderFixture, ObjectsNestingAndBadObjectText)
{
    // An origin other than 0,0 makes the page offset visible: objects on the page are moved by 5
    // and 7, those in a group are not.
    form->PageRect = QRect(5, 7, 640, 480);
    const QByteArray text = "OBJECTTYPE=3\n" // before any page: ignored
                            "NEWPAGE=P\n"
                            "X=1\n" // no object yet: ignored
                            "OBJECTTYPE=3\n"
                            "NAME=Button1\n"
                            "X=10\nY=20\nW=30\nH=40\n"
                            "TEXT=Go\xB6Now\n"
                            "INTERVAL=5\n" // not a key of this class
                            "OBJECTTYPE=1\nOBJECTTYPE=33\nOBJECTTYPE=-3\n"
                            "W=31\n" // still the button
                            "X=abc\n"
                            "VISIBLE=No\n"
                            "OBJECTTYPE=20\n"
                            "NAME=Group1\n"
                            "GROUPBEGIN\n"
                            "OBJECTTYPE=8\n"
                            "NAME=Inner\n"
                            "X=10\n"
                            "OBJECTTYPE=5\n" // creates nothing
                            "NAME=Ghost\n"
                            "GROUPEND\n" // no current object: ignored, the level stays open
                            "OBJECTTYPE=8\n"
                            "NAME=Inner2\n"
                            "GROUPEND\n"
                            "OBJECTTYPE=8\n"
                            "NAME=After\n"
                            "CONTAINEREND\n" // stray at page level: the rest is still read
                            "NEWPAGE=Q\n"
                            "GROUPBEGIN=1\n"; // not a key
    ASSERT_EQ(read(text), "");
    // The 3 before any page and the codes 1, 33 and -3 never reached the factory, so one 3 is
    // listed; the 5 was asked for and gave nothing.
    EXPECT_EQ(created, (QList<int> { 3, 20, 8, 5, 8, 8 }));
    ASSERT_EQ(form->PageList->GetPageCount(), 3);
    const auto page = objects(1);
    ASSERT_EQ(page.size(), 3);
    TFakeObj* button = page[0];
    EXPECT_EQ(button->Name(), QStringLiteral("Button1"));
    // The refused types left the button current, so W=31 replaced 30. The other sides come from
    // Y=20 and H=40.
    EXPECT_EQ(button->geometry(), QRect(0 + 5, 20 + 7, 31, 40)); // "X=abc" gives 0
    EXPECT_TRUE(button->isHidden());
    // Class text reaches the handler with its pilcrow unchanged, unlike the action texts, where it
    // becomes a line break.
    EXPECT_EQ(button->Keys, QStringList { QStringLiteral("Go\u00B6Now") });
    TFakeObj* group = page[1];
    EXPECT_EQ(group->Name(), QStringLiteral("Group1"));
    // The GROUPEND after Ghost had no object to act on, so Inner2 still went into the group; the
    // next GROUPEND closed it and After landed on the page.
    ASSERT_EQ(group->Components().size(), 2);
    EXPECT_EQ(group->Components()[0]->Name(), QStringLiteral("Inner"));
    EXPECT_EQ(group->Components()[0]->x(), 10); // within the group: no page offset
    EXPECT_EQ(group->Components()[1]->Name(), QStringLiteral("Inner2"));
    EXPECT_EQ(page[2]->Name(), QStringLiteral("After"));
}

// The splash window's bar runs from 0 to the text's size as the chunks are read.
TEST_F(ReaderFixture, ReadingDrivesTheSplashProgress)
{
    QByteArray text = "NEWPAGE=P\n";
    // Lines of 37 bytes after the first 10 end at 5005 bytes: more than two reads of 2048 and
    // fewer than three.
    while (text.size() < 5000)
        text += "AUTHOR=Someone who writes long lines\n";
    QList<int> seen;
    ShowSplash(false, true, false);
    ASSERT_TRUE(SplashScreenForm && SplashScreenForm->ProgressBar());
    // Connected after the splash is set up and before the read, so the list holds the reader's
    // steps alone: 2056, 4104 and 5005.
    QObject::connect(SplashScreenForm->ProgressBar(), &TVelloraProgressBar::PositionChanged, [&seen](int v) { seen << v; });
    ASSERT_EQ(read(text), "");
    EXPECT_EQ(SplashScreenForm->ProgressBar()->Max(), text.size());
    // The first eight bytes are read ahead to tell a container from the text.
    EXPECT_EQ(seen, (QList<int> { 8 + 2048, 8 + 4096, int(text.size()) }));
    CloseSplash();
}

// Reading runs without the event loop: the shown bar is painted at each step.
TEST_F(ReaderFixture, TheShownSplashBarIsPaintedAtEachStep)
{
    QByteArray text = "NEWPAGE=P\n";
    while (text.size() < 5000)
        text += "AUTHOR=Someone who writes long lines\n";
    ShowSplash(true, true, false);
    ASSERT_TRUE(SplashScreenForm && SplashScreenForm->ProgressBar());
    TVelloraProgressBar* bar = SplashScreenForm->ProgressBar();
    ASSERT_TRUE(bar->isVisible());
    QList<int> painted;
    // Event filter that notes the bar's position at every paint event it receives. It returns
    // false, so the bar still handles the event and paints itself.
    struct TPaintSpy : QObject {
        TVelloraProgressBar* Bar;
        QList<int>& Painted;
        TPaintSpy(TVelloraProgressBar* B, QList<int>& P) : Bar(B), Painted(P) { }
        bool eventFilter(QObject*, QEvent* E) override
        {
            if (E->type() == QEvent::Paint)
                Painted << Bar->Position();
            return false;
        }
    } spy(bar, painted);
    bar->installEventFilter(&spy);
    ASSERT_EQ(read(text), "");
    bar->removeEventFilter(&spy);
    // QWidget::update() would leave the painting to the event loop, which does not run here. One
    // entry per step means the bar was painted within the read, after its position had moved.
    EXPECT_EQ(painted, (QList<int> { 8 + 2048, 8 + 4096, int(text.size()) }));
    SplashScreenForm->OkToClose = true;
    CloseSplash();
}

TEST_F(ReaderFixture, NestingIsBoundedWithAClearMessage)
{
    // Builds a page with the given number of groups inside one another and an object in the
    // innermost; the groups are closed or left open, and a last object follows.
    const auto nested = [](int Levels, bool Closed) {
        QByteArray text = "NEWPAGE=P\n";
        for (int i = 0; i < Levels; ++i)
            text += "OBJECTTYPE=20\nGROUPBEGIN\n";
        text += "OBJECTTYPE=8\nNAME=Deepest\n";
        for (int i = 0; Closed && i < Levels; ++i)
            text += "GROUPEND\n";
        return text + "OBJECTTYPE=8\nNAME=After\n";
    };
    // 256 levels are still accepted; the limit is passed by the one after.
    ASSERT_EQ(read(nested(256, true)), "");
    // The page holds the outermost group and After. Had a level stayed open, After would sit
    // inside a group and the count would be 1.
    ASSERT_EQ(objects(1).size(), 2);
    EXPECT_EQ(objects(1)[1]->Name(), QStringLiteral("After"));
    EXPECT_EQ(read(nested(100000, false)), "Groups and containers are nested more than 256 levels deep.");
}

// A name may not start with a digit or contain a blank, and names that differ only in case are the
// same name. The message quotes the name as the failing line spells it.
TEST_F(ReaderFixture, RejectedNamesFailTheLoad)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        { "NEWPAGE=P\nOBJECTTYPE=3\nNAME=1st\n", "'1st' is not a valid component name" },
        { "NEWPAGE=P\nOBJECTTYPE=3\nNAME=A\nOBJECTTYPE=3\nNAME=a\n", "A component named a already exists" },
        { "MENUBEGIN\nMENUNAME=File\nMENUNAME=FILE\nMENUEND\n", "A component named FILE already exists" },
        { "MENUBEGIN\nMENUNAME=Open file\nMENUEND\n", "'Open file' is not a valid component name" },
    };
    for (const auto& c : cases) {
        // A new window for each case, so that objects left by the failed read before cannot clash
        // with the next names.
        form = std::make_unique<TWorkForm>();
        EXPECT_EQ(read(c.text), c.message) << c.text;
    }
}

// A MENUBEGIN after an item opens that item's submenu and MENUEND returns to the level above, so
// Open and the two separators belong to File, and Help stands beside it.
TEST_F(ReaderFixture, Menus)
{
    PubKind = 0;
    const QByteArray text = "MENUBEGIN\n"
                            "MENUNAME=File\n"
                            "MENUTEXT=&File\n"
                            "MENUBEGIN\n"
                            "MENUNAME=Open\n"
                            "MENUACTION=a\xB6" "b\n"
                            "MENUSTATE=13\n" // visible, auto-check, checked, disabled
                            "MENUKEY=65603\n"
                            "MENUNAME=-\n"
                            "MENUNAME=-\n"
                            "MENUEND\n"
                            "MENUNAME=Help\n"
                            "MENUTEXT=Help [User]\n"
                            "MENUEND\n"
                            "TRAYMENUBEGIN\n" // a window publication has no tray menu
                            "MENUNAME=Tray\n"
                            "TITLE=after\n";
    ASSERT_EQ(read(text), "");
    ASSERT_TRUE(PubMainMenu.Present);
    ASSERT_EQ(PubMainMenu.Items.size(), 2);
    const TPubMenuItem& file = PubMainMenu.Items[0];
    EXPECT_EQ(file.Caption, QStringLiteral("&File"));
    EXPECT_EQ(file.Tag, 23);
    // Both separators are kept: the name "-" may repeat, while File and FILE in one menu fail the
    // load.
    ASSERT_EQ(file.Items.size(), 3);
    const TPubMenuItem& open = file.Items[0];
    EXPECT_EQ(open.Action, QStringLiteral("a\r\nb"));
    // 13 is 8 + 4 + 1: three of the four flags are set, and the clear one, 2, leaves the item
    // disabled.
    EXPECT_TRUE(open.Visible);
    EXPECT_FALSE(open.Enabled);
    EXPECT_TRUE(open.AutoCheck);
    EXPECT_TRUE(open.Checked);
    // 65603 is 65536 + 67; the low 16 bits are kept, which gives 67.
    EXPECT_EQ(open.ShortCut, 67);
    EXPECT_TRUE(open.HasClickHandler);
    EXPECT_FALSE(file.Items[1].HasClickHandler);
    EXPECT_EQ(file.Items[1].Caption, QStringLiteral("-"));
    // A caption with a name in square brackets is marked as holding a variable, and its unexpanded
    // text is kept in RawCaption.
    EXPECT_TRUE(PubMainMenu.Items[1].CaptionIsVar);
    EXPECT_EQ(PubMainMenu.Items[1].RawCaption, QStringLiteral("Help [User]"));
    EXPECT_FALSE(PubTrayMenu.Present);
    // The skipped tray menu has no MENUEND, yet the setting after it is read, and its Tray item
    // was not added to the main menu.
    EXPECT_EQ(form->PubTitle, QStringLiteral("after"));
}

TEST_F(ReaderFixture, TrayMenuOfATrayPublication)
{
    PubKind = 2;
    ASSERT_EQ(read("TRAYMENUBEGIN\nMENUNAME=Quit\nMENUEND\nTITLE=t\n"), "");
    // Put back before the checks on the menu: a failing ASSERT returns at once and would leave the
    // global at 2 for the tests that follow.
    PubKind = 0;
    ASSERT_TRUE(PubTrayMenu.Present);
    ASSERT_EQ(PubTrayMenu.Items.size(), 1);
    EXPECT_EQ(PubTrayMenu.Items[0].Tag, 24);
    EXPECT_FALSE(PubMainMenu.Present);
}

// The same entry point takes a container in place of plain text. A damaged one must fail with its
// own message and not be read as text.
TEST_F(ReaderFixture, TextInsideAContainer)
{
    ASSERT_EQ(read(WrapInPubV2Container("TITLE=inside\nNEWPAGE=One\n")), "");
    EXPECT_EQ(form->PubTitle, QStringLiteral("inside"));
    EXPECT_EQ(form->PageList->GetPageCount(), 2);

    QByteArray bad = WrapInPubV2Container("TITLE=x\n");
    // Changes the last byte without changing the length, so the size check passes and the
    // section's checksum is what fails.
    bad[bad.size() - 1] = 'y';
    EXPECT_EQ(read(bad), "Invalid PUB V2 section checksum");
    EXPECT_EQ(read(WrapInPubV2Container("TITLE=x\n") + "!"), "PUB V2 file size mismatch");
    // These eight bytes alone mark the data as a container, so the failure is a short header and
    // not an unknown line of text.
    EXPECT_EQ(read("KRPUB2\r\n"), "Truncated PUB V2 header");
}

// A window made only as far as a start goes before the library opens none (nor fails for
// want of one) and takes a text as the start would: kept pages made when needed.
TEST(PubReaderWindow, MadeBeforeTheLibraryTakesAText)
{
    // An earlier test may have left the library open; closing it first makes the LibraryOpen()
    // check below speak for the window alone.
    CloseLibrary(false);
    TWorkForm form(TWorkForm::TStart::BeforeLibrary);
    EXPECT_FALSE(LibraryOpen());
    const QByteArray text = "TITLE=Plain\nNEWPAGE=One\nOBJECTTYPE=8\nNAME=Label\nTEXT=Hello\n";
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    ReadPublicationText(form, buffer, text.size());
    ASSERT_EQ(form.PageList->GetPageCount(), 2);
    TVelloraBackground* page = form.PageList->GetPage(1)->Surface();
    // Checked before Components() is called, because asking for the objects is what makes them
    // from the kept text.
    EXPECT_TRUE(page->ObjectsDeferred());
    ASSERT_EQ(page->Components().size(), 1);
    EXPECT_EQ(page->Components()[0]->Name(), QStringLiteral("Label"));
    EXPECT_EQ(page->Components()[0]->Txt(), QStringLiteral("Hello"));
    EXPECT_EQ(form.PubTitle, QStringLiteral("Plain"));
}

// The player tests need the main window to read through LoadPublication; enable them (drop the
// prefix) once its LoadFromFile does.
TEST(PubReaderPlayer, ContainersRawAndCompressed)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    const QByteArray text = "TITLE=Boxed\nNEWPAGE=Main\n";
    for (const bool compressed : { false, true }) {
        const QString path = testsupport::PublicationBuilder()
                                 .realPlayer()
                                 .containerPublication(text, compressed)
                                 .writeTo(dir.file(compressed ? QStringLiteral("zipped") : QStringLiteral("raw")));
        shelltest::PlayerSession player(path, {}, shelltest::TraceEnvironment(folders));
        // EXPECT and not ASSERT, so that a missing line still lets the loop reach Terminate() and
        // end the player.
        EXPECT_TRUE(player.WaitForOutput("shown title=Boxed")) << compressed;
        player.Terminate();
    }
}

// Runs the real player on damaged containers. It must end with exit code 1 and give both the
// reader's exact message and the numbered text on standard error, without a window being shown.
TEST(PubReaderPlayer, BadContainerShowsText236)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QByteArray badCrc = WrapInPubV2Container("TITLE=x\n");
    badCrc[badCrc.size() - 1] = 'y';
    // A second LEGC: the second section's type renamed (its header has no checksum of its own).
    TPubV2Container two(1);
    two.AddSection(PubV2SectionLEGC, 1, "TITLE=x\n");
    two.AddSection(PubV2SectionType("XTRA"), 1, "TITLE=y\n");
    QByteArray duplicate = two.SaveToBytes();
    // Writes over the four letters XTRA at byte 80. The new type has the same length, so the sizes
    // still agree and the repeated section is what gets reported.
    duplicate.replace(40 + 32 + 8, 4, "LEGC");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        { "crc", badCrc, "Invalid PUB V2 section checksum" },
        { "size", WrapInPubV2Container("TITLE=x\n") + "!", "PUB V2 file size mismatch" },
        { "duplicate", duplicate, "Duplicate PUB V2 section: LEGC" },
    };
    for (const auto& c : cases) {
        const QString path =
            testsupport::PublicationBuilder().realPlayer().publication(c.bytes).writeTo(dir.file(QString::fromLatin1(c.name)));
        const auto result = testsupport::runPlayer({}, shelltest::TraceEnvironment(folders), testsupport::HangBoundMs, path);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_TRUE(result.standardError.contains(c.message)) << result.standardError.constData();
        EXPECT_TRUE(result.standardError.contains(LoadNumberedText(236).toUtf8())) << result.standardError.constData();
        EXPECT_FALSE(result.standardOutput.contains("shown"));
    }
}
