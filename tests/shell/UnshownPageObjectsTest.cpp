// Objects of a page not yet shown, as scripts reach them: their properties, texts, positions
// and items answer as they do once the page is shown, and commands on them hold when it is.

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "objects/VelArticles.h"
#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelRichText.h"
#include "objects/VelTrackBar.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "shell/PubReader.h"
#include "library/PubRecords.h"
#include "tests/shell/PlayerSession.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/PublicationBuilder.h"

#include <QBuffer>
#include <QComboBox>
#include <QListWidget>
#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

const QByteArray Pub = "TITLE=Unshown\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                       "NEWPAGE=One\n"
                       "OBJECTTYPE=8\nNAME=Here\nX=10\nY=10\nW=100\nH=20\nTEXT=here\n"
                       "NEWPAGE=Two\n"
                       "OBJECTTYPE=11\nNAME=Combo\nX=10\nY=10\nW=120\nH=24\nFONT=Arial\nFONTSIZE=14\n"
                       "TEXT=red\xB6green\xB6" "blue\nVARNAME=[Colour]\n"
                       "OBJECTTYPE=10\nNAME=List\nX=10\nY=50\nW=120\nH=80\nFONTSIZE=12\nTEXT=one\xB6two\n"
                       "OBJECTTYPE=9\nNAME=Edit\nX=150\nY=10\nW=100\nH=24\nTEXT=typed\n"
                       "OBJECTTYPE=3\nNAME=Button\nX=150\nY=50\nW=80\nH=24\nTEXT=Press\nFONTSIZE=11\nTEXTCOLOR=1193046\n"
                       "OBJECTTYPE=12\nNAME=Check\nX=150\nY=90\nW=80\nH=24\nTEXT=Tick\nVISIBLE=No\nFONTSIZE=9\n"
                       "TEXTCOLOR=1193046\n";

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

// What GetObjectInfo and ListBoxSize answer for the objects of page Two, one line each.
QStringList Answers(TWorkFormFixture& F)
{
    QStringList answers;
    for (const char* name : { "Combo", "List", "Edit", "Button", "Check" })
        for (const char* info : { "Left", "Top", "Width", "Height", "Visible", "Caption", "FontSize", "FontName", "FontColor" }) {
            RunScript(QStringLiteral("GetObjectInfo \"%1\", \"%2\", \"[Answer]\"")
                          .arg(QLatin1String(name), QLatin1String(info)));
            answers << QStringLiteral("%1 %2 %3").arg(QLatin1String(name), QLatin1String(info),
                GetVariable(QStringLiteral("Answer")));
        }
    for (const char* name : { "Combo", "List" }) {
        RunScript(QStringLiteral("ListBoxSize \"%1\", \"[Count]\"").arg(QLatin1String(name)));
        RunScript(QStringLiteral("ListBoxGetItem \"%1\", \"2\", \"[Item]\"").arg(QLatin1String(name)));
        answers << QStringLiteral("%1 %2 %3").arg(QLatin1String(name), GetVariable(QStringLiteral("Count")),
            GetVariable(QStringLiteral("Item")));
    }
    return answers;
}

} // namespace

TEST(UnshownPageObjects, AnswerScriptsAsTheyDoOnceTheirPageIsShown)
{
    TWorkFormFixture shown(Pub);
    shown.form->show();
    shown.form->Page_Goto(2, false);
    const QStringList onShownPage = Answers(shown);
    shown.form.reset();

    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    EXPECT_EQ(Answers(f), onShownPage);
    // Taller than its 24-pixel record, as its 14-point font asks, whether its drop-down list
    // was made or not (the figure itself depends on the fonts installed).
    const QStringList comboHeight = onShownPage.filter(QStringLiteral("Combo Height "));
    ASSERT_EQ(comboHeight.size(), 1);
    EXPECT_GT(comboHeight.first().section(QLatin1Char(' '), 2).toInt(), 24);
    EXPECT_TRUE(onShownPage.contains(QStringLiteral("List 2 two")));
    // Each object keeps its own run of font keys, the last one of the text too.
    for (const char* line : { "Combo FontSize 14", "List FontSize 12", "Button FontSize 11", "Check FontSize 9" })
        EXPECT_TRUE(onShownPage.contains(QLatin1String(line))) << line;
}

TEST(UnshownPageObjects, CommandsOnThemHoldWhenThePageIsShown)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("MoveObject \"Combo\", \"30\", \"40\""));
    RunScript(QStringLiteral("SetObjectCaption \"Button\", \"Pushed\""));
    RunScript(QStringLiteral("ListBoxAddItem \"List\", \"0\", \"three\""));
    RunScript(QStringLiteral("ShowObject \"Check\", \"0\", \"0\""));
    f.form->Page_Goto(2, false);
    RunScript(QStringLiteral("GetObjectInfo \"Combo\", \"Left\", \"[X]\""));
    RunScript(QStringLiteral("GetObjectInfo \"Button\", \"Caption\", \"[Caption]\""));
    RunScript(QStringLiteral("ListBoxSize \"List\", \"[Count]\""));
    RunScript(QStringLiteral("GetObjectInfo \"Check\", \"Visible\", \"[Shown]\""));
    EXPECT_EQ(GetVariable(QStringLiteral("X")), QStringLiteral("30"));
    EXPECT_EQ(GetVariable(QStringLiteral("Caption")), QStringLiteral("Pushed"));
    EXPECT_EQ(GetVariable(QStringLiteral("Count")), QStringLiteral("3"));
    EXPECT_EQ(GetVariable(QStringLiteral("Shown")), QStringLiteral("True"));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

// Objects of one text colour share what holds it: a change of one object's colours leaves
// the other's as they were, before and after the page shows.
TEST(UnshownPageObjects, ObjectsOfOneTextColourChangeApart)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("SetObjectFont \"Button\", \"66\", \"\", \"\", \"\""));
    const auto colour = [](const char* Name) {
        RunScript(QStringLiteral("GetObjectInfo \"%1\", \"FontColor\", \"[Colour]\"").arg(QLatin1String(Name)));
        return GetVariable(QStringLiteral("Colour"));
    };
    EXPECT_EQ(colour("Button"), ColorToText(66));
    EXPECT_EQ(colour("Check"), ColorToText(1193046));
    f.form->Page_Goto(2, false);
    RunScript(QStringLiteral("SetObjectFont \"Check\", \"99\", \"\", \"\", \"\""));
    EXPECT_EQ(colour("Button"), ColorToText(66));
    EXPECT_EQ(colour("Check"), ColorToText(99));
}

// Lists keep their items without their inner controls until their page shows: changes made
// before then reach the controls, as the edit field's text reaches its editor.
TEST(UnshownPageObjects, TheirControlsShowWhatWasChangedBeforeThePageWasShown)
{
    TWorkFormFixture f(Pub);
    f.form->show();
    f.form->FormPaint();
    QCoreApplication::processEvents();
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("ListBoxAddItem \"List\", \"0\", \"three\""));
    RunScript(QStringLiteral("ListBoxDeleteItem \"List\", \"1\""));
    RunScript(QStringLiteral("SetObjectCaption \"Combo\", \"cyan|magenta\""));
    RunScript(QStringLiteral("SetObjectCaption \"Edit\", \"changed\""));
    f.form->Page_Goto(2, false);
    QCoreApplication::processEvents();
    auto* list = qobject_cast<TVelloraListBox*>(f.form->FindObj(QStringLiteral("List")));
    auto* combo = qobject_cast<TVelloraComboBox*>(f.form->FindObj(QStringLiteral("Combo")));
    auto* edit = qobject_cast<TVelloraEditField*>(f.form->FindObj(QStringLiteral("Edit")));
    ASSERT_TRUE(list && combo && edit);
    ASSERT_TRUE(list->isVisible() && combo->isVisible() && edit->isVisible());
    QStringList listItems;
    for (int i = 0; i < list->ListBox().count(); ++i)
        listItems << list->ListBox().item(i)->text();
    EXPECT_EQ(listItems, QStringList({ QStringLiteral("two"), QStringLiteral("three") }));
    EXPECT_TRUE(list->ListBox().isVisible());
    QStringList comboItems;
    for (int i = 0; i < combo->ComboBox().count(); ++i)
        comboItems << combo->ComboBox().itemText(i);
    EXPECT_EQ(comboItems, QStringList({ QStringLiteral("cyan"), QStringLiteral("magenta") }));
    EXPECT_EQ(combo->ComboBox().currentIndex(), -1);
    EXPECT_TRUE(combo->ComboBox().isVisible());
    // The combo box's control fits the object it was measured for.
    EXPECT_EQ(combo->ComboBox().height() + 2, combo->height());
    EXPECT_EQ(edit->Edit().Text(), QStringLiteral("changed"));
    EXPECT_TRUE(edit->Edit().Control()->isVisible());
}

// Pages other than the master page are read at load but their objects are made when first
// needed; the player shows no difference for it.
namespace {

const QByteArray Later = "TITLE=Later\nSCREENWIDTH=400\nSCREENHEIGHT=300\nMASTERPAGE\n"
                         "OBJECTTYPE=8\nNAME=OnMaster\nX=300\nY=10\nW=80\nH=20\nTEXT=master\n"
                         "NEWPAGE=One\n"
                         "OBJECTTYPE=8\nNAME=Here\nX=10\nY=10\nW=100\nH=20\nTEXT=here\n"
                         "NEWPAGE=Two\n"
                         "OBJECTTYPE=12\nNAME=Tick\nX=10\nY=10\nW=80\nH=24\nTEXT=Tick\nINITSTATE=1\nVARNAME=[Ticked]\n"
                         "OBJECTTYPE=9\nNAME=Field\nX=10\nY=50\nW=100\nH=24\nTEXT=two\nVARNAME=[Bound]\n"
                         "OBJECTTYPE=9\nNAME=Lines\nX=10\nY=90\nW=100\nH=24\nTEXT=two\xB6lines\nVARNAME=[Lines]\n"
                         "NEWPAGE=Three\n"
                         "OBJECTTYPE=20\nNAME=Box\nX=0\nY=0\nW=200\nH=100\nGROUPBEGIN\n"
                         "OBJECTTYPE=3\nNAME=Far\nX=10\nY=10\nW=80\nH=24\nTEXT=Press\n"
                         "GROUPEND\n"
                         "OBJECTTYPE=9\nNAME=Other\nX=10\nY=50\nW=100\nH=24\nTEXT=three\nVARNAME=[Bound]\n"
                         "NEWPAGE=Timed\n"
                         "OBJECTTYPE=15\nNAME=Clock\n"
                         "OBJECTTYPE=9\nNAME=Made\nX=10\nY=90\nW=100\nH=24\nTEXT=two\xB6lines\nVARNAME=[Made]\n";

bool Deferred(TWorkFormFixture& F, int Page)
{
    return F.form->PageList->GetPage(Page)->Surface()->ObjectsDeferred();
}

} // namespace

TEST(UnshownPageObjects, AreMadeWhenFirstNeeded)
{
    TWorkFormFixture f(Later);
    ASSERT_EQ(f.form->PageList->GetPageCount(), 5);
    // The master page, the first page shown and a page with a timer are made at load, the
    // others wait.
    EXPECT_EQ(f.page(), 1);
    EXPECT_FALSE(Deferred(f, 0) || Deferred(f, 1) || Deferred(f, 4));
    EXPECT_TRUE(Deferred(f, 2) && Deferred(f, 3));
    EXPECT_EQ(f.form->FindObj(QStringLiteral("Nowhere")), nullptr);
    EXPECT_TRUE(Deferred(f, 2) && Deferred(f, 3));

    // The start sets the bound variables page by page, as the objects would.
    f.form->show();
    EXPECT_TRUE(Deferred(f, 2) && Deferred(f, 3));
    EXPECT_EQ(GetVariable(QStringLiteral("Ticked")), QStringLiteral("Checked"));
    EXPECT_EQ(GetVariable(QStringLiteral("Bound")), QStringLiteral("three"));
    // As the same edit field made at load sets its variable.
    EXPECT_FALSE(GetVariable(QStringLiteral("Made")).isEmpty());
    EXPECT_EQ(GetVariable(QStringLiteral("Lines")), GetVariable(QStringLiteral("Made")));

    // Made later, the objects do not write their start's values again.
    SetVariable(QStringLiteral("Bound"), QStringLiteral("mine"));
    TVelloraObj* far = f.form->FindObj(QStringLiteral("far"));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->Name(), QStringLiteral("Far"));
    EXPECT_FALSE(Deferred(f, 3));
    EXPECT_TRUE(Deferred(f, 2));
    EXPECT_EQ(GetVariable(QStringLiteral("Bound")), QStringLiteral("mine"));
    // A page's objects are counted and listed as made.
    const TVelloraBackground* two = f.form->PageList->GetPage(2)->Surface();
    EXPECT_EQ(two->Components().size(), 3);
    EXPECT_FALSE(Deferred(f, 2));
    EXPECT_EQ(GetVariable(QStringLiteral("Ticked")), QStringLiteral("Checked"));
    EXPECT_EQ(GetVariable(QStringLiteral("Bound")), QStringLiteral("mine"));
}

TEST(UnshownPageObjects, PlayerScriptsReachThemBeforeTheirPageShows)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("seen.ini"));
    const QByteArray text = "TITLE=Reach\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                            "NEWPAGE=One\n"
                            "PGENTERACTION=SetVar \"[Start]\", \"[Bound]\"\xB6SetVar \"[Bound]\", \"mine\"\xB6"
                            "GetObjectInfo \"Far\", \"Caption\", \"[Before]\"\xB6SetObjectCaption \"Far\", \"Changed\"\xB6"
                            "MoveObject \"Far\", \"30\", \"40\"\xB6GotoPage \"Three\"\n"
                            "OBJECTTYPE=8\nNAME=Here\nX=10\nY=10\nW=100\nH=20\nTEXT=here\n"
                            "NEWPAGE=Two\n"
                            "OBJECTTYPE=3\nNAME=Middle\nX=10\nY=10\nW=80\nH=24\nTEXT=Mid\n"
                            "NEWPAGE=Three\n"
                            "PGENTERACTION=GetObjectInfo \"Far\", \"Caption\", \"[After]\"\xB6"
                            "GetObjectInfo \"Far\", \"Left\", \"[Left]\"\xB6"
                            "IniWrite \"" + ini.toUtf8() + "\", \"Seen\", \"Values\", \"[Start]/[Bound]/[Before]/[After]/[Left]\"\n"
                            "OBJECTTYPE=3\nNAME=Far\nX=10\nY=10\nW=80\nH=24\nTEXT=Press\n"
                            "OBJECTTYPE=9\nNAME=Field\nX=10\nY=50\nW=100\nH=24\nTEXT=typed\nVARNAME=[Bound]\n";
    const QString path =
        testsupport::PublicationBuilder().realPlayer().publication(text).writeTo(dir.file(QStringLiteral("reach")));
    shelltest::PlayerSession player(path, {}, shelltest::TraceEnvironment(folders));
    ASSERT_TRUE(player.WaitForOutput("shown"));
    const auto written = [&ini] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return written().contains("Values="); }, testsupport::HangBoundMs));
    EXPECT_TRUE(written().contains("Values=typed/mine/Press/Changed/30")) << written().constData();
    player.Terminate();
}

TEST(UnshownPageObjects, BadRecordsOfALaterPageFailTheLoad)
{
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QByteArray deep;
    for (int i = 0; i < 257; ++i)
        deep += "OBJECTTYPE=20\nGROUPBEGIN\n";
    const struct {
        const char* name;
        QByteArray records;
        const char* message;
    } cases[] = {
        { "duplicate", "OBJECTTYPE=3\nNAME=Twin\nOBJECTTYPE=8\nNAME=twin\n", "A component named twin already exists" },
        { "invalid", "OBJECTTYPE=3\nNAME=9lives\n", "'9lives' is not a valid component name" },
        { "nested", deep, "Groups and containers are nested more than 256 levels deep." },
    };
    for (const auto& c : cases) {
        const QByteArray text = "TITLE=Bad\nNEWPAGE=One\nOBJECTTYPE=3\nNAME=Twin\nNEWPAGE=Two\n"
                                "OBJECTTYPE=20\nNAME=Box\nGROUPBEGIN\nOBJECTTYPE=3\nNAME=Twin\nGROUPEND\n"
                                "NEWPAGE=Three\nOBJECTTYPE=8\nNAME=Fine\n"
            + c.records;
        const QString path =
            testsupport::PublicationBuilder().realPlayer().publication(text).writeTo(dir.file(QString::fromLatin1(c.name)));
        const auto result = testsupport::runPlayer({}, shelltest::TraceEnvironment(folders), testsupport::HangBoundMs, path);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_TRUE(result.standardError.contains(c.message)) << c.name << ": " << result.standardError.constData();
        EXPECT_FALSE(result.standardOutput.contains("shown")) << c.name;
    }
}

namespace {

void DescribeObjects(const TObjectOwner& Owner, const QString& Where, QStringList& Lines)
{
    for (const TVelloraObj* obj : Owner.Components()) {
        const QRect r = obj->geometry();
        Lines << QStringLiteral("%1 %2 %3 %4,%5,%6,%7 %8 %9")
                     .arg(Where, obj->Name(), QLatin1String(obj->metaObject()->className()))
                     .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                     .arg(obj->Txt())
                     .arg(obj->VisibleState());
        DescribeObjects(*obj, Where + u'/' + obj->Name(), Lines);
    }
}

// Every object of every page as the text reads into a fresh main window, made on the spot
// (MadeAsRead: through a factory, which keeps no page) or kept and made when listed.
QStringList ReadObjects(const QByteArray& Text, bool MadeAsRead)
{
    auto form = std::make_unique<TWorkForm>();
    if (MadeAsRead)
        PubObjectFactory = [&form](quint8 Type, QWidget* Parent) { return form->Obj_Add(Type, Parent); };
    QBuffer buffer;
    buffer.setData(Text);
    buffer.open(QIODevice::ReadOnly);
    QStringList lines;
    try {
        ReadPublicationText(*form, buffer, Text.size());
    } catch (const std::exception& e) {
        lines << QString::fromUtf8(e.what());
    }
    PubObjectFactory = nullptr;
    for (int i = 0; i < form->PageList->GetPageCount(); ++i)
        DescribeObjects(*form->PageList->GetPage(i)->Surface(), QString::number(i), lines);
    return lines;
}

} // namespace

// Records that address an object of another page, or a group left open when a page begins,
// give the objects that reading them on the spot gives.
TEST(UnshownPageObjects, KeptRecordsMakeWhatReadingThemMade)
{
    const char* texts[] = {
        // a group still open when the next page begins takes that page's objects
        "NEWPAGE=A\nOBJECTTYPE=20\nNAME=G\nGROUPBEGIN\nOBJECTTYPE=3\nNAME=In\nX=5\n"
        "NEWPAGE=B\nOBJECTTYPE=3\nNAME=Next\nGROUPEND\nOBJECTTYPE=8\nNAME=Last\nTEXT=last\n",
        // keys before a page's first object belong to the object read last
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=X\nNEWPAGE=B\nPAGECOLOR=255\nX=50\nTEXT=moved\nOBJECTTYPE=8\nNAME=Y\n",
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=Z\nMASTERPAGE\nY=77\nOBJECTTYPE=8\nNAME=M\n",
        "NEWPAGE=A\nOBJECTTYPE=20\nNAME=G\nNEWPAGE=B\nGROUPBEGIN\nOBJECTTYPE=3\nNAME=Inside\nGROUPEND\n"
        "OBJECTTYPE=8\nNAME=Out\n",
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=X\nNEWPAGE=B\nNAME=Renamed\nOBJECTTYPE=8\nNAME=X\n",
        // a kind made as read in the middle of a page, a type that makes nothing, stray ends
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=B1\nOBJECTTYPE=15\nNAME=T\nOBJECTTYPE=8\nNAME=After\nTEXT=a\n",
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=P\nOBJECTTYPE=99\nX=33\nGROUPEND\nCONTAINEREND\nOBJECTTYPE=8\nNAME=Q\n",
        "NEWPAGE=A\nOBJECTTYPE=21\nNAME=C\nCONTAINERBEGIN\nOBJECTTYPE=6\nNAME=Ring\nW=40\nCONTAINEREND\n"
        "OBJECTTYPE=7\nNAME=L\nX1=1\nY1=2\nX2=30\nY2=40\nNEWPAGE=B\nOBJECTTYPE=17\nNAME=R\n",
        // a failure keeps what was read before it
        "NEWPAGE=A\nOBJECTTYPE=3\nNAME=Kept\nOBJECTTYPE=8\nNAME=kept\n",
    };
    for (const char* text : texts) {
        const QStringList madeAsRead = ReadObjects(text, true);
        EXPECT_FALSE(madeAsRead.isEmpty()) << text;
        EXPECT_EQ(ReadObjects(text, false), madeAsRead) << text;
    }
}

// A variable changed while its objects' page is hidden shows when the page is shown: on a page
// whose objects wait to be made (Two) and on one made with the publication (Three, which a
// track bar makes so).
TEST(UnshownPageObjects, BoundObjectsShowTheirVariablesChangedWhileHidden)
{
    const QByteArray bound = "OBJECTTYPE=12\nNAME=%1Check\nX=10\nY=10\nW=80\nH=24\nTEXT=Tick\nVARNAME=[%1Tick]\n"
                             "OBJECTTYPE=13\nNAME=%1Radio\nX=10\nY=40\nW=80\nH=24\nTEXT=b\nVARNAME=[%1Pick]\n"
                             "OBJECTTYPE=9\nNAME=%1Edit\nX=10\nY=70\nW=100\nH=24\nTEXT=typed\nVARNAME=[%1Typed]\n"
                             "OBJECTTYPE=10\nNAME=%1List\nX=150\nY=10\nW=120\nH=80\nTEXT=one\xB6two\nVARNAME=[%1Choice]\n"
                             "OBJECTTYPE=11\nNAME=%1Combo\nX=150\nY=100\nW=120\nH=24\nTEXT=red\xB6green\nVARNAME=[%1Colour]\n";
    const auto page = [&bound](const char* Prefix) { return QString::fromLatin1(bound).arg(QLatin1String(Prefix)).toLatin1(); };
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Bound\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n" + page("Two")
        + "NEWPAGE=Three\n" + page("Three") + "OBJECTTYPE=16\nNAME=ThreeBar\nX=10\nY=200\nW=110\nH=20\nVARNAME=[ThreeLevel]\n");
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, false);
    TVelloraBackground* two = f.form->PageList->GetPage(2)->Surface();
    TVelloraBackground* three = f.form->PageList->GetPage(3)->Surface();
    ASSERT_TRUE(two->ObjectsDeferred());
    ASSERT_FALSE(three->ObjectsDeferred());

    // The item the list or the combo box shows as chosen.
    const auto SelectedText = [](TVelloraObj* o) {
        if (const auto* combo = o->findChild<QComboBox*>())
            return combo->currentText();
        const auto* list = o->findChild<QListWidget*>();
        const QList<QListWidgetItem*> selected = list ? list->selectedItems() : QList<QListWidgetItem*>();
        return selected.size() == 1 ? selected.first()->text() : QString();
    };
    const struct {
        const char* object;
        const char* variable;
        const char* value;
        std::function<QString(TVelloraObj*)> shown;
    } kinds[] = {
        { "Check", "Tick", "Checked", [](TVelloraObj* o) { return QString::number(qobject_cast<TVelloraButton*>(o)->State()); } },
        { "Radio", "Pick", "b", [](TVelloraObj* o) { return QString::number(qobject_cast<TVelloraButton*>(o)->State()); } },
        { "Edit", "Typed", "changed", [](TVelloraObj* o) { return qobject_cast<TVelloraEditField*>(o)->Edit().Text(); } },
        { "List", "Choice", "two", SelectedText },
        { "Combo", "Colour", "green", SelectedText },
    };
    const QString expected[] = { QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("changed"), QStringLiteral("two"),
        QStringLiteral("green") };
    for (const char* prefix : { "Two", "Three" })
        for (const auto& k : kinds)
            RunScript(QStringLiteral("SetVar \"[%1%2]\", \"%3\"")
                          .arg(QLatin1String(prefix), QLatin1String(k.variable), QLatin1String(k.value)));
    RunScript(QStringLiteral("SetVar \"[ThreeLevel]\", \"7\""));
    EXPECT_TRUE(two->ObjectsDeferred()) << "a change alone makes no objects";

    for (int index : { 2, 3 }) {
        const QString prefix = index == 2 ? QStringLiteral("Two") : QStringLiteral("Three");
        f.form->Page_Goto(index, false);
        for (size_t i = 0; i < std::size(kinds); ++i) {
            TVelloraObj* obj = f.form->FindObj(prefix + QLatin1String(kinds[i].object));
            ASSERT_NE(obj, nullptr) << kinds[i].object;
            EXPECT_EQ(kinds[i].shown(obj), expected[i]) << prefix.toStdString() << kinds[i].object;
        }
    }
    EXPECT_EQ(qobject_cast<TVelloraTrackBar*>(f.form->FindObj(QStringLiteral("ThreeBar")))->Value(), 7);
}

// A linked article's pages are made with the publication (its chain flows at the load); the
// article on a page not shown follows its file-name variable when its page is shown.
TEST(UnshownPageObjects, ALinkedArticleShowsTheFileItsVariableNamedWhileHidden)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Linked\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\nNEWPAGE=Two\n"
                        "OBJECTTYPE=24\nNAME=Story\nX=10\nY=10\nW=200\nH=60\nLINEWIDTH=0\nFILENAME=[StoryFile]\n");
    builder.add(QStringLiteral("first.rtf"), "{\\rtf1 First story}");
    builder.add(QStringLiteral("second.rtf"), "{\\rtf1 Second story}");
    TWorkFormFixture f(builder);
    f.form->show();
    RunScript(QStringLiteral("SetVar \"[StoryFile]\", \"first.rtf\""));
    f.form->Page_Goto(2, false);
    f.form->Page_Goto(1, false);
    RunScript(QStringLiteral("SetVar \"[StoryFile]\", \"second.rtf\""));
    f.form->Page_Goto(2, false);
    auto* story = qobject_cast<TVelloraLinkedArticle*>(f.form->FindObj(QStringLiteral("Story")));
    ASSERT_NE(story, nullptr);
    const auto shown = [story] {
        return story->Article() ? story->Article()->document()->toPlainText().trimmed() : QString();
    };
    EXPECT_TRUE(shelltest::WaitUntil([&] { return shown() == u"Second story"; })) << shown().toStdString();
}
