// The object commands through the main window's one dispatcher: every command over one object
// of each class, checking what the class does with it, that the other classes leave it alone,
// and that LastError stays clear.

#include "shell/RT_Main.h"

#include "base/VelWin.h"
#include "objects/VelArticles.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelPicture.h"
#include "objects/VelRichText.h"
#include "objects/VelTimer.h"
#include "objects/VelTrackBar.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"

#include <gtest/gtest.h>

#include <functional>

using shelltest::TWorkFormFixture;

namespace {

// One object of each class, named after it.
const QByteArray ClassesPub = "TITLE=Classes\nSCREENWIDTH=500\nSCREENHEIGHT=400\nNEWPAGE=One\n"
                              "OBJECTTYPE=3\nNAME=Push\nX=10\nY=10\nW=60\nH=24\nTEXT=Go\n"
                              "OBJECTTYPE=12\nNAME=Check\nX=80\nY=10\nW=60\nH=24\nTEXT=On\n"
                              "OBJECTTYPE=5\nNAME=Rect\nX=150\nY=10\nW=40\nH=30\n"
                              "OBJECTTYPE=6\nNAME=Circle\nX=200\nY=10\nW=40\nH=30\n"
                              "OBJECTTYPE=8\nNAME=Text\nX=250\nY=10\nW=80\nH=30\nTEXT=words\n"
                              "OBJECTTYPE=4\nNAME=Picture\nX=10\nY=60\nW=60\nH=60\nFILENAME=missing.bmp\n"
                              "OBJECTTYPE=23\nNAME=Polygon\nX=80\nY=60\nW=50\nH=40\nPOINTS=3,0,0,50,0,25,40\n"
                              "OBJECTTYPE=2\nNAME=Article\nX=150\nY=60\nW=120\nH=60\nFILENAME=art.rtf\n"
                              "OBJECTTYPE=24\nNAME=Linked\nX=280\nY=60\nW=120\nH=60\nFILENAME=story.rtf\n"
                              "OBJECTTYPE=10\nNAME=List\nX=10\nY=140\nW=80\nH=60\nTEXT=b\xC2\xB6" "a\n"
                              "OBJECTTYPE=11\nNAME=Combo\nX=100\nY=140\nW=80\nH=24\nTEXT=b\xC2\xB6" "a\n"
                              "OBJECTTYPE=9\nNAME=Edit\nX=190\nY=140\nW=80\nH=24\nTEXT=typed\n"
                              "OBJECTTYPE=15\nNAME=Timer\nX=280\nY=140\nW=20\nH=20\nINTERVAL=1000\n"
                              "OBJECTTYPE=16\nNAME=Bar\nX=310\nY=140\nW=110\nH=20\n"
                              "OBJECTTYPE=20\nNAME=Group\nX=10\nY=220\nW=100\nH=50\nGROUPBEGIN\n"
                              "OBJECTTYPE=5\nNAME=Inner\nX=0\nY=0\nW=20\nH=20\nGROUPEND\n";

// These names must match the NAME entries of the publication above exactly. Inner is left out
// because it is the child of Group and not a row of its own, so commands reach 15 objects in all.
const char* const ClassNames[] = { "Push", "Check", "Rect", "Circle", "Text", "Picture", "Polygon", "Article",
    "Linked", "List", "Combo", "Edit", "Timer", "Bar", "Group" };

struct TClassesFixture : TWorkFormFixture {
    TClassesFixture() : TWorkFormFixture(WithFiles())
    {
        form->show();
        form->Page_Goto(1, true);
        form->PageList->show();
    }
    // Static because it runs as the argument of the base constructor, before this object exists.
    // Both rtf files are supplied, while missing.bmp is not, so Picture is tested without its
    // image.
    static testsupport::PublicationBuilder WithFiles()
    {
        testsupport::PublicationBuilder builder;
        builder.publication(ClassesPub);
        builder.add(QStringLiteral("art.rtf"), "{\\rtf1 article}");
        builder.add(QStringLiteral("story.rtf"), "{\\rtf1 story}");
        return builder;
    }
    TVelloraObj* obj(const QString& Name) { return form->FindObj(Name); }
};

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

QString Var(const char* Name) { return GetVariable(QString::fromLatin1(Name)); }

// The window of the class that GetObjectHandle names and FocusObject focuses, where it has
// one other than the object itself.
QWidget* InnerWindow(TVelloraObj& Obj)
{
    // The casts are tried in turn and give null for a foreign class, so an object that matches
    // none of them stands for itself.
    if (auto* list = qobject_cast<TVelloraListObj*>(&Obj))
        return list->InnerControl();
    if (auto* edit = qobject_cast<TVelloraEditField*>(&Obj))
        return edit->Edit().Control();
    if (auto* article = qobject_cast<TBaseArticle*>(&Obj))
        return article->Article();
    return &Obj;
}

// -1 means the object is no list at all, which keeps it apart from an emptied list, whose count is
// 0. The ListBoxDeleteItem row depends on that difference.
int ListCount(TVelloraObj& Obj)
{
    auto* list = qobject_cast<TVelloraListObj*>(&Obj);
    return list ? list->Count() : -1;
}

bool Is(const QString& Name, std::initializer_list<const char*> Names)
{
    for (const char* n : Names)
        if (Name == QLatin1String(n))
            return true;
    return false;
}

// One command with the check that follows it. The check gets the object the command named, and the
// fixture as well, because some rows look at a fixed object (Bar, Timer or Picture) whichever name
// was used.
struct TCommandRow {
    const char* Script; // %1 is the object's name
    std::function<void(TClassesFixture&, TVelloraObj&, const QString& Name)> Check;
};

} // namespace

TEST(ObjectCommands, EveryCommandOverEveryClass)
{
    // One fixture serves every pairing of command and class, so changes carry over from one round
    // to the next. What a check relies on must therefore be reset in the loop below.
    TClassesFixture f;
    for (const char* n : ClassNames)
        ASSERT_NE(f.obj(QLatin1String(n)), nullptr) << n;
    SetVariable(QStringLiteral("Inner"), QString());

    const TCommandRow rows[] = {
        { "GetObjectHandle \"%1\", \"[H]\"",
            [](TClassesFixture&, TVelloraObj& O, const QString& Name) {
                // The timer answers 0. For the others the handle belongs to the inner control
                // where there is one, so a list answers for its control and not for its frame.
                const QString expected = Name == QLatin1String("Timer")
                    ? QStringLiteral("0")
                    : QString::number(SyntheticWindowHandle(InnerWindow(O)));
                EXPECT_EQ(Var("H"), expected);
                EXPECT_NE(Var("H"), QString());
            } },
        { "ListBoxSize \"%1\", \"[N]\"",
            [](TClassesFixture&, TVelloraObj&, const QString& Name) {
                // The loop refills the addressed list with b and a, hence 2. For other classes the
                // command must not write the variable at all, so the seeded "unset" stays.
                EXPECT_EQ(Var("N"), Is(Name, { "List", "Combo" }) ? QStringLiteral("2") : QStringLiteral("unset"));
            } },
        { "ListBoxGetItem \"%1\", \"2\", \"[I]\"",
            [](TClassesFixture&, TVelloraObj&, const QString& Name) {
                // Positions count from 1 and the list keeps the order of insertion: in b, a the
                // second item is a.
                EXPECT_EQ(Var("I"), Is(Name, { "List", "Combo" }) ? QStringLiteral("a") : QStringLiteral("unset"));
            } },
        { "ListBoxAddItem \"%1\", \"\", \"c\"",
            [](TClassesFixture&, TVelloraObj& O, const QString& Name) {
                // One item joins the two the loop put in, giving 3.
                EXPECT_EQ(ListCount(O), Is(Name, { "List", "Combo" }) ? 3 : -1);
            } },
        { "ListBoxFindItem \"%1\", \"A\", \"[F]\"",
            [](TClassesFixture&, TVelloraObj&, const QString& Name) {
                // The search ignores case: "A" finds a, and the answer is its position counted
                // from 1, so 2.
                EXPECT_EQ(Var("F"), Is(Name, { "List", "Combo" }) ? QStringLiteral("2") : QStringLiteral("unset"));
            } },
        { "ListBoxDeleteItem \"%1\", \"ALL\"",
            [](TClassesFixture&, TVelloraObj& O, const QString& Name) {
                EXPECT_EQ(ListCount(O), Is(Name, { "List", "Combo" }) ? 0 : -1);
            } },
        { "TrackBarSetMax \"%1\", \"77\"",
            [](TClassesFixture& F, TVelloraObj&, const QString& Name) {
                // The bar is read whatever name the command got. It shows 77 only when it was
                // addressed itself, and otherwise the 10 set before the command, which shows that
                // the command did not stray.
                EXPECT_EQ(qobject_cast<TVelloraTrackBar*>(F.obj(QStringLiteral("Bar")))->Maximum(),
                    Name == QLatin1String("Bar") ? 77 : 10);
            } },
        { "TimerStart \"%1\", \"5000\"",
            [](TClassesFixture& F, TVelloraObj&, const QString& Name) {
                // The loop stopped the timer before the command, so a running timer can only come
                // from TimerStart naming it.
                EXPECT_EQ(qobject_cast<TVelloraTimer*>(F.obj(QStringLiteral("Timer")))->TimerRunning(),
                    Name == QLatin1String("Timer"));
                // Stopped again at once, so that it does not run on into the next round's
                // preparation.
                RunScript(QStringLiteral("TimerStop \"Timer\""));
            } },
        { "PictureMagnify \"%1\", \"300\"",
            [](TClassesFixture& F, TVelloraObj&, const QString& Name) {
                auto* picture = qobject_cast<TVelloraPicture*>(F.obj(QStringLiteral("Picture")));
                EXPECT_EQ(picture->ZoomFactor(), Name == QLatin1String("Picture") ? 300 : 100);
            } },
        { "FocusObject \"%1\"",
            [](TClassesFixture& F, TVelloraObj& O, const QString& Name) {
                // This asks the form which child would hold its focus, so the check does not need
                // the window to be the active one on the desktop. Push, Check, Circle and Group
                // fall in neither branch and are held only to the LastError check.
                QWidget* focused = F.form->focusWidget();
                if (Is(Name, { "List", "Combo", "Edit", "Article" })) {
                    EXPECT_EQ(focused, InnerWindow(O));
                } else if (Is(Name, { "Text", "Polygon", "Timer", "Bar", "Linked", "Rect", "Picture" })) {
                    // Not their class's command, or nothing to focus: the main window keeps it.
                    EXPECT_TRUE(focused == nullptr || focused == F.form.get()) << focused->metaObject()->className();
                }
            } },
        { "RefreshObject \"%1\"", [](TClassesFixture&, TVelloraObj&, const QString&) {} },
        { "ObjectToFront \"%1\"",
            [](TClassesFixture&, TVelloraObj& O, const QString&) {
                // Qt keeps a widget's children in stacking order, the last being in front. Only
                // direct children count, so Inner inside Group does not disturb the comparison.
                const auto siblings = O.parentWidget()->findChildren<TVelloraObj*>(Qt::FindDirectChildrenOnly);
                EXPECT_EQ(siblings.last(), &O);
            } },
        { "ObjectToBack \"%1\"",
            [](TClassesFixture&, TVelloraObj& O, const QString&) {
                const auto siblings = O.parentWidget()->findChildren<TVelloraObj*>(Qt::FindDirectChildrenOnly);
                EXPECT_EQ(siblings.first(), &O);
            } },
    };

    // The order within a round matters: reset the shared state, seed LastError, run the command,
    // then check. A reset placed after the command would wipe the result.
    for (const TCommandRow& row : rows) {
        for (const char* n : ClassNames) {
            const QString name = QLatin1String(n);
            SCOPED_TRACE(QStringLiteral("%1 on %2").arg(QLatin1String(row.Script), name).toStdString());
            // A seed that no command would answer tells a variable left alone from one that was
            // set to an empty text or to 0.
            for (const char* v : { "H", "N", "I", "F" })
                SetVariable(QLatin1String(v), QStringLiteral("unset"));
            TVelloraObj* obj = f.obj(name);
            // Only the addressed list is refilled, as the list checks look at no other. Clearing
            // first keeps items added by earlier rows from piling up.
            if (auto* list = qobject_cast<TVelloraListObj*>(obj)) {
                list->ClearItems();
                list->AppendItems({ QStringLiteral("b"), QStringLiteral("a") });
            }
            if (auto* picture = qobject_cast<TVelloraPicture*>(f.obj(QStringLiteral("Picture"))))
                picture->SetZoomFactor(100);
            qobject_cast<TVelloraTrackBar*>(f.obj(QStringLiteral("Bar")))->SetMaximum(10);
            qobject_cast<TVelloraTimer*>(f.obj(QStringLiteral("Timer")))->Stop(); // it starts when shown
            // Takes the focus away from the object of the previous round, so that the FocusObject
            // row sees only what its own command did.
            f.form->setFocus();
            // Seeded with a value so that the empty text expected afterwards proves the command
            // cleared it, and not merely that nothing had failed before.
            SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
            RunScript(QString::fromLatin1(row.Script).arg(name));
            EXPECT_EQ(Var("LastError"), QString());
            row.Check(f, *obj, name);
        }
    }

    // An unknown object is the one error the commands report.
    RunScript(QStringLiteral("ListBoxSize \"Nobody\", \"[N]\""));
    // The report is the quoted name, two bars and the message.
    EXPECT_EQ(Var("LastError"), QStringLiteral("\"Nobody\"||This object does not exist."));
}
