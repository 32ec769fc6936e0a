// The modern objects of a sectioned publication in the real main window: containers built here
// from the model's byte layout (not with the model's writer), their pages' identities, the
// modern image on its page and inside a classic object, the project data, the failures that end
// the load, and the modern controls of the classic text (tabs, scrolling container, progress
// bar, calendar, file drop) at work.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "library/PubV2Format.h"
#include "objects/VelAnimationManager.h"
#include "objects/VelModernContainerObject.h"
#include "objects/VelModernControls.h"
#include "objects/VelModernImageObject.h"
#include "objects/VelModernTabsObject.h"
#include "objects/VelShapes.h"
#include "objects/VelWebView2.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "script/VelModernPluginProjectData.h"
#include "shell/PubReader.h"
#include "shell/PubV2Objects.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/PubV2ModelBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QImage>
#include <QCalendarWidget>
#include <QTableView>
#include <QTest>

using namespace testsupport::modelbytes;

namespace {

// Two pages, with one rectangle on the first at (100, 100), 200 by 150. The text serves twice: as
// the classic section of the containers built below, and on its own as a plain text publication in
// the last test. Tests find the rectangle as Rect1, and the identity path refers to the same name
// in lower case.
const QByteArray PageText = "TITLE=Modern\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                            "OBJECTTYPE=5\nNAME=Rect1\nX=100\nY=100\nW=200\nH=150\nNEWPAGE=Two\n";

// Encodes a half-transparent red picture. Its pixel size is what tests recognise a picture by:
// each source gets its own size, so DecodedSize tells which one was loaded.
QByteArray Png(int W, int H)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Page 1 and the rectangle on it.
std::vector<RawIdentity> Identities()
{
    // The leading number goes with the form of the path: 1 for page:0, 2 for a numbered page, 3
    // for a classic object. An object's path is its page's id in braces, a bar and the object's
    // name, so the third page-like entry U(3) hangs on the id given to page:1. Objects of the
    // model name U(2) as parent to land on page One and U(3) to land in the rectangle.
    return { { 1, U(1), "page:0" }, { 2, U(2), "page:1" }, { 2, U(4), "page:2" },
        { 3, U(3), "{" + Q(2).toString(QUuid::WithoutBraces).toLatin1() + "}|rect1" } };
}

// A null array leaves its section out, while an empty array that is not null still adds one; the
// cases for a missing IDMP or MODL section rely on this by passing QByteArray(). The classic text
// is present in each container, and project data is added only where a test passes it.
QByteArray Container(const QByteArray& Idmp, const QByteArray& Modl, const QByteArray& Pdat = {})
{
    TPubV2Container c(1);
    c.AddSection(PubV2SectionLEGC, 1, PageText);
    if (!Idmp.isNull())
        c.AddSection(PubV2SectionIDMP, 1, Idmp);
    if (!Modl.isNull())
        c.AddSection(PubV2SectionMODL, 1, Modl);
    if (!Pdat.isNull())
        c.AddSection(PubV2SectionPDAT, 1, Pdat);
    return c.SaveToBytes();
}

// Builds a version 5 record and leaves its type and Z order at the defaults of RawObject. Tests
// that need another kind of object change the returned record: a web browser must set both type
// and version, because version 5 is refused for it.
RawObject Image(int n, const QByteArray& name, const QByteArray& parent, std::vector<RawProp> props)
{
    RawObject o;
    o.uuid = U(n);
    o.parent = parent;
    o.name = name;
    o.version = 5;
    o.props = std::move(props);
    return o;
}

// One document for com.example.tool, written field by field so that the reader is checked against
// the layout itself. The 3 is the document's version, which the load test reads back together with
// the JSON text. The data ends exactly after that text: one more byte makes the load fail.
QByteArray Pdat()
{
    QByteArray b("KRPDAT1", 8);
    Put<quint32>(b, 1);
    PutString(b, "com.example.tool");
    Put<quint32>(b, 3);
    PutString(b, "{\"k\":1}");
    return b;
}

// Reads the container into a fresh window; "" or the failure's message.
struct ReadFixture : ::testing::Test {
    // Held by pointer so that a test can replace the window between loads. A second read into the
    // same window would meet the pages and objects of the first.
    std::unique_ptr<TWorkForm> form = std::make_unique<TWorkForm>();
    // Turns a failed load into its message, so that success and each failure can be compared as
    // strings in one expectation. Only exceptions derived from std::exception are turned into
    // text; another kind would leave the function and fail the test.
    std::string read(const QByteArray& bytes)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            ReadPublicationText(*form, buffer, bytes.size());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Gives null both when no object has the name and when the object is of another class, so a
    // test that dereferences the result asserts it first or relies on an earlier check.
    TVelloraModernImage* image(const char* name)
    {
        return qobject_cast<TVelloraModernImage*>(form->FindObj(QString::fromLatin1(name)));
    }
};

} // namespace

TEST(ModernObjects, APublicationLoadsItsModernObjectsIntoThePlayer)
{
    const QByteArray png = Png(40, 20);
    // The property numbers can be read off the expectations below: 1 to 4 are left, top, width and
    // height, 20 the layout, 21 the opacity, 22 the scale, 23 the centring, 30 the click script,
    // 34 the hint and 47 the line width. The numbers belong to the type of object: in a web
    // browser record 20 is a Boolean.
    const QByteArray modl = Modl({
        Image(60, "Pic", U(2),
            { IntProp(1, 10), IntProp(2, 20), IntProp(3, 80), IntProp(4, 40), StrProp(10, "dot.png"), BytesProp(12, png),
                IntProp(20, 3), IntProp(21, 128), IntProp(22, 50), BoolProp(23, false), StrProp(30, "SetVar [Hit], 1"),
                StrProp(34, "a hint"), IntProp(47, 2) }),
        Image(61, "Inner", U(3), { IntProp(1, 5), IntProp(2, 6), StrProp(42, "ignored: parent is an identity") }),
    });
    testsupport::PublicationBuilder builder;
    builder.publication(Container(Idmp(Identities()), modl, Pdat()));
    shelltest::TWorkFormFixture f(builder);
    TWorkForm& form = *f.form;
    // Page numbers in the list start at 1 and match the identity paths, so page:1 with U(2) gives
    // the first page Q(2), and page:2 with U(4) gives the second Q(4).
    EXPECT_EQ(form.PageList->GetPage(1)->FPubV2ID, Q(2));
    EXPECT_EQ(form.PageList->GetPage(2)->FPubV2ID, Q(4));

    auto* pic = qobject_cast<TVelloraModernImage*>(form.FindObj("Pic"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->ObjType(), 26);
    EXPECT_EQ(pic->PersistentID(), Q(60));
    // A parent that is a page adds the page's origin to the stored position: left 10 and top 20
    // are counted from the corner of PageRect. The size is the stored 80 by 40, independent of the
    // picture, which decodes to 40 by 20.
    EXPECT_EQ(pic->geometry(), QRect(form.PageRect.topLeft() + QPoint(10, 20), QSize(80, 40)));
    EXPECT_EQ(pic->Layout(), milStretch);
    EXPECT_EQ(pic->Opacity(), 128);
    EXPECT_EQ(pic->ScalePercent(), 50);
    EXPECT_FALSE(pic->Centered());
    EXPECT_EQ(pic->ClickAction(), "SetVar [Hit], 1");
    EXPECT_EQ(pic->toolTip(), "a hint");
    EXPECT_EQ(pic->LineWidth(), 2);
    EXPECT_EQ(pic->DecodedSize(), QSize(40, 20));
    EXPECT_EQ(pic->ImageFormat(), "png");

    // This one names U(3) as its parent, which the identity section resolves through the path
    // ending in rect1. Its position is therefore relative to the rectangle, and as it carries no
    // bytes and no variable it has no picture.
    auto* inner = qobject_cast<TVelloraModernImage*>(form.FindObj("Inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parentWidget(), form.FindObj("Rect1")) << "placed inside the classic object";
    EXPECT_EQ(inner->pos(), QPoint(5, 6)) << "with a container name no page origin is added";
    EXPECT_FALSE(inner->HasPicture());

    uint32_t version = 0;
    QString doc;
    // The document was stored as com.example.tool, so this lookup also shows that plug-in names
    // are compared without regard to case.
    ASSERT_TRUE(PubProjectData().TryGet("COM.example.tool", version, doc));
    EXPECT_EQ(version, 3u);
    EXPECT_EQ(doc, "{\"k\":1}");
    // Plug-ins read their document through the script host; another plug-in has none.
    quint32 hostVersion = 0;
    QString hostDoc;
    EXPECT_EQ(ScriptHost().PlugInProjectData("com.example.TOOL", hostVersion, hostDoc), 0);
    EXPECT_EQ(hostVersion, 3u);
    EXPECT_EQ(hostDoc, "{\"k\":1}");
    // A miss returns 4 instead of 0 and empties the text argument. Reusing hostDoc matters here:
    // it still holds the document of the call before, so the next check would fail if a miss left
    // it alone.
    EXPECT_EQ(ScriptHost().PlugInProjectData("other.tool", hostVersion, hostDoc), 4);
    EXPECT_TRUE(hostDoc.isEmpty());
}

TEST_F(ReadFixture, ZOrderPlacesTheObjectAmongItsSiblings)
{
    // The rectangle is already on the page when the model is loaded. Back goes in at 0, giving
    // Back, Rect1; Second then goes in at 1, giving Back, Second, Rect1. That is the order
    // expected below.
    RawObject second = Image(61, "Second", U(2), {});
    second.z = 1;
    ASSERT_EQ(read(Container(Idmp(Identities()), Modl({ Image(60, "Back", U(2), {}), second }))), "");
    ASSERT_NE(image("Back"), nullptr);
    QWidget* surface = image("Back")->parentWidget();
    // Children that are not widgets are left out, since they would shift the positions that are
    // compared.
    QList<QWidget*> order;
    for (QObject* c : surface->children())
        if (auto* w = qobject_cast<QWidget*>(c))
            order << w;
    EXPECT_EQ(order.indexOf(image("Back")), 0) << "Z order 0 puts it first";
    EXPECT_EQ(order.indexOf(image("Second")), 1);
    EXPECT_EQ(order.indexOf(form->FindObj("Rect1")), 2);

    RawObject last = Image(62, "Far", U(2), {});
    // A Z order past the number of children is no error; the object goes to the end, on top of its
    // siblings. The window is replaced first so that the objects of the first load do not take
    // part.
    last.z = 99;
    form = std::make_unique<TWorkForm>();
    ASSERT_EQ(read(Container(Idmp(Identities()), Modl({ last }))), "");
    EXPECT_EQ(image("Far")->parentWidget()->children().last(), image("Far")) << "beyond the children: last";
}

TEST_F(ReadFixture, TheLoadFailsWithTheMessageOfEachBreach)
{
    // Wraps the given properties in an otherwise valid image on page One, so that a case fails on
    // that one property and not on its surroundings.
    auto withProps = [](std::vector<RawProp> props) { return Modl({ Image(60, "Pic", U(2), std::move(props)) }); };
    auto ids = Identities();
    // The accepted versions differ by type: an image loads with 5 and fails with 6, a web browser
    // loads with 4 and fails with 5. The web records below therefore start from 4, so that the
    // snap and type cases get past the version check.
    RawObject version6 = Image(60, "Pic", U(2), {});
    version6.version = 6;
    RawObject web = Image(60, "Web", U(2), {});
    web.type = "WEB2";
    web.version = 4;
    RawObject web5 = web;
    web5.version = 5;
    RawObject webSnap = web;
    webSnap.props = { IntProp(44, 10) };
    RawObject webTyped = web;
    webTyped.props = { StrProp(20, "yes") };
    // Its parent U(60) is the image loaded beside it in the same model. That id has no entry in
    // the identity section, and being a modern object does not make it a parent.
    RawObject inModern = Image(61, "Child", U(60), {});
    // An empty message means that the load must succeed. The undecodable picture is such a case
    // and has to stay last, because the check after the loop looks at the window that the last
    // case leaves behind.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        { "no IDMP", Container(QByteArray(), Modl({})), "PUB V2 has no IDMP section" },
        { "no MODL", Container(Idmp(ids), QByteArray()), "PUB V2 has no MODL section" },
        { "page 7 of three", Container(Idmp({ { 2, U(9), "page:7" } }), Modl({})), "PUB V2 page identity cannot be resolved" },
        { "page index not a number", Container(Idmp({ { 2, U(9), "page:x" } }), Modl({})),
            "PUB V2 page identity cannot be resolved" },
        { "snap 10", Container(Idmp(ids), withProps({ IntProp(44, 10) })), "Invalid ModernImage snap position" },
        { "layout 4", Container(Idmp(ids), withProps({ IntProp(20, 4) })), "Invalid modern Image layout" },
        { "line style 8", Container(Idmp(ids), withProps({ IntProp(48, 8) })), "Invalid modern Image line style" },
        { "string where Int32 belongs", Container(Idmp(ids), withProps({ StrProp(1, "10") })), "Property is not Int32" },
        { "version 6", Container(Idmp(ids), Modl({ version6 })), "Unsupported modern Image object version" },
        { "parent is a modern object", Container(Idmp(ids), Modl({ Image(60, "Pic", U(2), {}), inModern })),
            "Modern Image parent cannot be resolved" },
        { "classic path not found", Container(Idmp({ { 2, U(2), "page:1" }, { 3, U(3), "{" + Q(2).toString(QUuid::WithoutBraces).toLatin1() + "}|Nope" } }),
                                        Modl({ Image(60, "Pic", U(3), {}) })),
            "Modern Image parent cannot be resolved" },
        { "web browser version 5", Container(Idmp(ids), Modl({ web5 })), "Unsupported Web Browser object version" },
        { "web browser snap 10", Container(Idmp(ids), Modl({ webSnap })), "Invalid WebBrowser2 snap position" },
        { "web browser string where Boolean belongs", Container(Idmp(ids), Modl({ webTyped })),
            "Property is not Boolean" },
        { "bad project data", Container(Idmp(ids), Modl({}), Pdat() + "x"), "Trailing bytes in plug-in project data." },
        { "model breach", Container(Idmp(ids), Modl({ Image(60, "", U(2), {}) })), "Empty modern object name" },
        { "undecodable picture", Container(Idmp(ids), withProps({ StrProp(10, "x.png"), BytesProp(12, "not a png") })), "" },
    };
    for (const auto& c : cases) {
        // A fresh window for each case, so that whatever a failed load had already created cannot
        // influence the next one.
        form = std::make_unique<TWorkForm>();
        EXPECT_EQ(read(c.bytes), c.message) << c.what;
    }
    // Broken picture bytes do not end the load as the other breaches do. The object exists, and
    // the reason is kept on it for display.
    EXPECT_EQ(image("Pic")->DecodeError(), "Invalid PNG image") << "a picture that does not decode only shows why";
}

TEST_F(ReadFixture, AWebBrowserOfTheModelIsTheModernBrowserWithItsProperties)
{
    RawObject web = Image(60, "Web", U(2),
        { IntProp(1, 12), IntProp(2, 34), IntProp(3, 200), IntProp(4, 100), BoolProp(23, true),
            StrProp(24, "https://a.example"), StrProp(25, "Said") });
    // Image() fills in version 5, which a web browser record may not have, so the version is
    // lowered along with the change of type.
    web.type = "WEB2";
    web.version = 4;
    ASSERT_EQ(read(Container(Idmp(Identities()), Modl({ web }))), "");
    auto* browser = qobject_cast<TVelloraWebBrowserV2*>(form->FindObj("Web"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->PersistentID, Q(60));
    EXPECT_EQ(browser->size(), QSize(200, 100));
    EXPECT_EQ(browser->AllowedMessageOrigins, "https://a.example");
    EXPECT_EQ(browser->MessageVariable, "Said");
}

// A browser of the first version kept its position without the page's origin; from the
// second on the origin is added, as it is to every modern image.
TEST_F(ReadFixture, TheBrowsersPositionTakesThePageOriginFromItsSecondVersion)
{
    // Loads the two pages without any modern object. The calls below then add objects to this page
    // list directly, which lets the test choose the page origin itself.
    ASSERT_EQ(read(Container(Idmp(Identities()), Modl({}))), "");
    // Two different offsets, so that swapped axes would show: 12 + 5 = 17 and 34 + 7 = 41, while
    // version 1 stays at (12, 34).
    const QPoint origin(5, 7);
    const struct {
        int version;
        QPoint expected;
    } cases[] = { { 1, QPoint(12, 34) }, { 2, QPoint(17, 41) }, { 4, QPoint(17, 41) } };
    for (const auto& c : cases) {
        // All three browsers go onto the same page, so the id and the name are derived from the
        // version to keep them apart: 61 and Web1, 62 and Web2, 64 and Web4.
        RawObject web = Image(60 + c.version, "Web" + QByteArray::number(c.version), U(2),
            { IntProp(1, 12), IntProp(2, 34), IntProp(3, 200), IntProp(4, 100) });
        web.type = "WEB2";
        web.version = c.version;
        // Declared inside the loop so that it collects the objects of this call only, and the
        // expected size is 1 each time.
        QList<TVelloraObj*> made;
        LoadModernObjects(Container(Idmp(Identities()), Modl({ web })), *form->PageList, origin, nullptr, &made);
        ASSERT_EQ(made.size(), 1) << c.version;
        EXPECT_EQ(made.first()->pos(), c.expected) << c.version;
    }
    QList<TVelloraObj*> made;
    LoadModernObjects(Container(Idmp(Identities()), Modl({ Image(70, "Pic", U(2), { IntProp(1, 12), IntProp(2, 34) }) })),
        *form->PageList, origin, nullptr, &made);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first()->pos(), QPoint(17, 41));
}

TEST_F(ReadFixture, AContainerWithoutProjectDataClearsTheStore)
{
    // The store is reached through a global function and outlives a window, so a document left by
    // an earlier publication could be read by the plug-ins of the next. A load without a PDAT
    // section has to empty it.
    PubProjectData().SetDocument("left.over", 1, "{}");
    ASSERT_EQ(read(Container(Idmp({}), Modl({}))), "");
    EXPECT_TRUE(PubProjectData().IsEmpty());
}

TEST_F(ReadFixture, AVariableReferenceLoadsThroughTheFileAndFollowsItsVariable)
{
    testsupport::TempDir dir;
    SetVariable(QStringLiteral("PicFile"), dir.write("wide.png", Png(30, 10)));
    // The record has both a variable reference (13) and embedded bytes (12). The sizes tell them
    // apart: 30 by 10 comes from the file named in the variable, 5 by 5 would be the embedded
    // picture.
    ASSERT_EQ(read(Container(Idmp(Identities()),
                  Modl({ Image(60, "Pic", U(2), { StrProp(13, "[PicFile]"), BytesProp(12, Png(5, 5)) }) }))),
        "");
    TVelloraModernImage* pic = image("Pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->DecodedSize(), QSize(30, 10)) << "the embedded bytes are not used";
    SetVariable(QStringLiteral("PicFile"), dir.write("tall.png", Png(6, 12)));
    // The message carries the variable's name in brackets and in capitals, while the reference is
    // written [PicFile], so the match must ignore case. sendEvent delivers before it returns, so
    // the new size can be checked on the next line and the event may live on the stack.
    TRuntimeMessageEvent changed(WM_OBJ_VARCHANGED, QStringLiteral("[PICFILE]"), QString());
    QCoreApplication::sendEvent(pic, &changed);
    EXPECT_EQ(pic->DecodedSize(), QSize(6, 12));
    // An empty variable must not leave the previous picture standing. After the page-enter message
    // the picture is gone, and the error names the reference as it was written in the publication.
    SetVariable(QStringLiteral("PicFile"), QString());
    TRuntimeMessageEvent entered(WM_OBJ_PAGEENTER);
    QCoreApplication::sendEvent(pic, &entered);
    EXPECT_FALSE(pic->HasPicture());
    EXPECT_EQ(pic->DecodeError(), "Image variable is empty: [PicFile]");
}

// The file-name command loads a modern image as its own file command does.
TEST_F(ReadFixture, TheFileNameCommandLoadsTheModernImage)
{
    testsupport::TempDir dir;
    ASSERT_EQ(read(Container(Idmp(Identities()), Modl({ Image(60, "Pic", U(2), { BytesProp(12, Png(5, 5)) }) }))), "");
    TVelloraModernImage* pic = image("Pic");
    ASSERT_NE(pic, nullptr);
    // This fixture creates a bare window, so the commands are registered here, before the script
    // line that uses one of them.
    RegisterBuiltinCommands();
    // A value that is not empty, so that the last check proves the command cleared LastError and
    // did not merely leave it empty.
    SetVariable(QStringLiteral("LastError"), QStringLiteral("before"));
    (new TActionEval(QStringLiteral("SetObjectFileName \"Pic\", \"%1\"").arg(dir.write("wide.png", Png(30, 10))),
         QString(), 0, 0, 0))
        ->Execute();
    EXPECT_EQ(pic->DecodedSize(), QSize(30, 10));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

namespace {

// One object of each kind under test: the drop, the progress bar, the calendar and a rectangle for
// the animations. Each of the three controls has a variable and a script that sets another
// variable, by which the tests see that the script ran. Page Two is empty and exists to be changed
// to.
const QByteArray ControlsPage = "TITLE=Controls\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                "OBJECTTYPE=32\nNAME=Drop\nX=10\nY=10\nW=200\nH=100\nFILEDROPRESULT=Got\n"
                                "FILEDROPCOUNT=Many\nFILEDROPKIND=0\nFILEDROPACTION=SetVar \"[Dropped]\", \"yes\"\n"
                                "OBJECTTYPE=29\nNAME=Bar\nX=10\nY=150\nW=200\nH=20\nPROGRESSVAR=Level\n"
                                "PROGRESSINITIAL=12.5\nPROGRESSMAX=50\nPROGRESSACTION=SetVar \"[Moved]\", \"[Level]\"\n"
                                "OBJECTTYPE=31\nNAME=Cal\nX=220\nY=10\nW=170\nH=150\nCALENDARVAR=CalDay\n"
                                "CALENDARDATE=2024-05-17\nCALENDARACTION=SetVar \"[Picked]\", \"1\"\n"
                                "OBJECTTYPE=5\nNAME=Box\nX=0\nY=200\nW=20\nH=20\nNEWPAGE=Two\n";

} // namespace

TEST(ModernObjects, AFileDroppedOnTheFileDropFillsItsVariables)
{
    testsupport::TempDir files;
    const QString file = files.write("report.txt", "x");
    // The folder must exist on disk, as a path alone does not tell a folder from a file.
    QDir().mkpath(files.file("sub"));
    shelltest::TWorkFormFixture f(ControlsPage);
    f.form->show();
    f.form->Page_Goto(1, true);
    TVelloraObj* drop = f.form->FindObj("Drop");
    ASSERT_NE(drop, nullptr);
    QMimeData data;
    // Three addresses of which one counts: the folder and the web address are passed over, so the
    // result holds one path and the count is 1.
    data.setUrls({ QUrl::fromLocalFile(files.file("sub")), QUrl::fromLocalFile(file), QUrl("https://example.org/x") });
    ASSERT_TRUE(data.formats().contains("text/uri-list"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &dropped);
    EXPECT_EQ(GetVariable("Got"), file) << "files only: the folder and the web address are no items";
    EXPECT_EQ(GetVariable("Many"), "1");
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("Dropped") == "yes"; }));

    static_cast<TVelloraModernFileDrop*>(drop)->SetEnabledState(false);
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared first, so that the event ends up accepted only if the object accepts it.
    refused.ignore();
    QApplication::sendEvent(drop, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "a disabled object refuses the drop";
}

TEST(ModernObjects, ProgressBarAndCalendarBindTheirVariablesAtLoad)
{
    shelltest::TWorkFormFixture f(ControlsPage);
    auto* bar = qobject_cast<TVelloraModernProgressBar*>(f.form->FindObj("Bar"));
    auto* cal = qobject_cast<TVelloraModernCalendar*>(f.form->FindObj("Cal"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cal, nullptr);
    // The window is neither shown nor taken to a page in this test, so what is checked here was
    // set by loading alone.
    EXPECT_EQ(bar->Maximum(), 50);
    EXPECT_EQ(bar->Value(), 12.5) << "the initial value at publication load";
    EXPECT_EQ(GetVariable("Level"), "12.5");
    EXPECT_EQ(cal->SelectedDate(), QDate(2024, 5, 17));
    EXPECT_EQ(GetVariable("CalDay"), "2024-05-17");
    // The other direction: the variable moves the bar, and the bar's change script then copies the
    // variable to Moved. Both are waited for, since the notice and the script need not have run
    // when SetVariable returns.
    SetVariable("Level", "30");
    EXPECT_TRUE(shelltest::WaitUntil([&] { return bar->Value() == 30; }));
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("Moved") == "30"; })) << "the change script ran";
}

TEST(ModernObjects, AnimationCommandsMoveTheObjectAndReportTheirEnd)
{
    shelltest::TWorkFormFixture f(ControlsPage);
    f.form->show();
    f.form->Page_Goto(1, true);
    TVelloraObj* box = f.form->FindObj("Box");
    ASSERT_NE(box, nullptr);
    (new TActionEval("AnimateMove \"Box\", \"50\", \"60\", \"100\", \"easeoutquad\", \"0\", \"slide\", \"\"", QString(), 0, 0, 0))
        ->Execute();
    (new TActionEval("AnimationIsRunning \"SLIDE\", \"[Running]\"", QString(), 0, 0, 0))->Execute();
    // Asked directly after the start, before events are processed, so the move cannot have ended
    // yet. The animation was named slide and is found as SLIDE.
    EXPECT_EQ(GetVariable("Running"), "True");
    // The result variables are written at the end of the animation, so waiting for its name also
    // ensures that the box has arrived at (50, 60) before its position is compared.
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("AnimationID") == "slide"; }));
    EXPECT_EQ(box->pos(), QPoint(50, 60));
    EXPECT_EQ(GetVariable("AnimationObject"), "Box");
    EXPECT_EQ(GetVariable("AnimationStatus"), "Completed");
    // With no animation left the shared timer must stop, or it would go on ticking for the rest of
    // the run.
    EXPECT_FALSE(AnimationManager().TimerActive());

    (new TActionEval("AnimateMove \"Nobody\", \"1\", \"1\", \"10\", \"\", \"0\", \"x\", \"\"", QString(), 0, 0, 0))->Execute();
    EXPECT_TRUE(GetVariable("LastError").contains("Nobody"));

    (new TActionEval("AnimateSize \"Box\", \"90\", \"90\", \"5000\", \"\", \"0\", \"grow\", \"\"", QString(), 0, 0, 0))->Execute();
    // This animation is given 5000 against the 100 of the move, so it is still under way when the
    // page changes and can only have stopped because of that change.
    EXPECT_TRUE(AnimationManager().IsRunning("grow"));
    f.form->Page_Goto(2, true);
    EXPECT_FALSE(AnimationManager().IsRunning("")) << "a page change cancels every animation";
}

namespace {

// A tabs object on page 1 with a classic member on each tab and a scrolling container on the
// second; the model places a modern image inside the tabs object through its path.
const QByteArray TabsPage = "TITLE=Tabs\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                            "OBJECTTYPE=28\nNAME=Book\nX=10\nY=10\nW=300\nH=200\n"
                            "TABDATA=v2|p1~UGljcw==~1~1|p2~TW9yZQ==~1~1\n"
                            "TABMEMBERS=Front=p1;Pic=p1;Scroller=p2\n"
                            "TABCHANGEACTION=SetVar \"[Changed]\", \"[BookTabID]\"\n"
                            "CONTAINERBEGIN\n"
                            "OBJECTTYPE=5\nNAME=Front\nX=10\nY=10\nW=40\nH=40\n"
                            "OBJECTTYPE=27\nNAME=Scroller\nX=10\nY=10\nW=200\nH=100\n"
                            "SCROLLACTION=SetVar \"[Scrolled]\", \"[ScrollerScrollY]\"\n"
                            "CONTAINERBEGIN\nOBJECTTYPE=5\nNAME=Deep\nX=0\nY=0\nW=300\nH=400\nCONTAINEREND\n"
                            "CONTAINEREND\nNEWPAGE=Two\n";

// Here U(3) stands for the tabs object instead of the rectangle, again by its name in lower case.
// The image is given that parent in the model, while the tab it belongs to comes from the classic
// text, where TABMEMBERS lists Pic under p1. The two sections must agree on the name.
QByteArray TabsContainer()
{
    TPubV2Container c(1);
    c.AddSection(PubV2SectionLEGC, 1, TabsPage);
    const QByteArray page = Q(2).toString(QUuid::WithoutBraces).toLatin1();
    c.AddSection(PubV2SectionIDMP, 1, Idmp({ { 2, U(2), "page:1" }, { 3, U(3), "{" + page + "}|book" } }));
    c.AddSection(PubV2SectionMODL, 1,
        Modl({ Image(60, "Pic", U(3), { IntProp(1, 60), IntProp(2, 10), IntProp(3, 30), IntProp(4, 30) }) }));
    return c.SaveToBytes();
}

} // namespace

TEST(ModernObjects, ATabClickShowsOnlyThatTabsMembersAndRunsTheChangeScript)
{
    testsupport::PublicationBuilder builder;
    builder.publication(TabsContainer());
    shelltest::TWorkFormFixture f(builder);
    TWorkForm& form = *f.form;
    form.show();
    form.FormPaint();
    form.Page_Goto(1, true);
    auto* tabs = qobject_cast<TVelloraModernTabs*>(form.FindObj("Book"));
    ASSERT_NE(tabs, nullptr);
    TVelloraObj* front = form.FindObj("Front");
    TVelloraObj* pic = form.FindObj("Pic");
    auto* scroller = qobject_cast<TVelloraModernContainer*>(form.FindObj("Scroller"));
    ASSERT_TRUE(front && pic && scroller);
    EXPECT_EQ(pic->parentWidget(), tabs) << "the model placed the image inside the tabs object";
    QCoreApplication::processEvents();
    EXPECT_TRUE(front->isVisible());
    EXPECT_TRUE(pic->isVisible());
    EXPECT_FALSE(scroller->isVisible());
    EXPECT_EQ(GetVariable("BookTabCaption"), "Pics");

    // The object is 300 wide and has two tabs, and x = 225 lies in the right half, on the second
    // one. Visibility is checked at once because the switch happens within the click; the change
    // script is waited for.
    QTest::mouseClick(tabs->Header(), Qt::LeftButton, Qt::NoModifier, QPoint(225, 10));
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_FALSE(front->isVisible());
    EXPECT_FALSE(pic->isVisible());
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("Changed") == "p2"; }));

    // A script shows a member of the other tab: it stays hidden there until its tab is active.
    (new TActionEval("ShowObject \"Front\", \"\", \"\"", QString(), 0, 0, 0))->Execute();
    EXPECT_FALSE(front->isVisible());
    // The state that scripts set is kept apart from what is on screen: an object of an inactive
    // tab can be switched on and still be hidden by its tab.
    EXPECT_TRUE(front->VisibleState());

    EXPECT_TRUE(scroller->VertBarShown()) << "its content, read between its records, is taller";
    (new TActionEval("ModernContainerScrollTo \"Scroller\", \"0\", \"40\"", QString(), 0, 0, 0))->Execute();
    // The content is 400 high in a container 100 high, so 40 is within reach. Scrolling down by 40
    // moves the child up to -40.
    EXPECT_EQ(form.FindObj("Deep")->y(), -40);
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("Scrolled") == "40"; }));

    form.Page_Goto(2, true);
    form.Page_Goto(1, true);
    EXPECT_EQ(tabs->ActiveTab(), "p2") << "leaving the page keeps the tab";
    EXPECT_EQ(scroller->ScrollY(), 40) << "and the position";
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_FALSE(front->isVisible());
}

// The modern rectangle's font keys set its caption's font and colour.
TEST(ModernObjects, TheModernFontKeysSetTheRectanglesCaptionFont)
{
    // Style 5 is 1 + 4, bold and underlined; the 2 for italic is not set. The colour 65280 is
    // 0x00FF00, pure green. Plain has none of these keys and shows that the settings of one
    // rectangle do not spill over to the other.
    shelltest::TWorkFormFixture f("TITLE=Font\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=5\nNAME=Plain\nX=0\nY=0\nW=50\nH=50\nLINECOLOR=255\n"
                       "OBJECTTYPE=5\nNAME=Styled\nX=100\nY=0\nW=50\nH=50\nMODERNFONT=DejaVu Serif\nMODERNFONTSIZE=17\n"
                       "MODERNFONTSTYLE=5\nMODERNFONTCHARSET=0\nMODERNTEXTCOLOR=65280\n");
    f.form->show();
    const auto* styled = qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Styled")));
    const auto* plain = qobject_cast<TVelloraRect*>(f.form->FindObj(QStringLiteral("Plain")));
    ASSERT_NE(styled, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(styled->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(styled->font().pointSize(), 17);
    EXPECT_TRUE(styled->font().bold());
    EXPECT_FALSE(styled->font().italic());
    EXPECT_TRUE(styled->font().underline());
    EXPECT_EQ(styled->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_NE(plain->font().pointSize(), 17);
}

// The controls as they draw: a prompt of one long word stays inside the drop's frame, the
// percentage stays within 0 to 100 for any range, and the calendar greys the days outside its
// range and takes a day chosen with the arrow keys and Return.
TEST(ModernObjects, ControlsDrawWithinTheirLimitsAndTheCalendarTakesKeys)
{
    shelltest::TWorkFormFixture f(ControlsPage);
    f.form->show();
    f.form->Page_Goto(1, true);

    auto* drop = qobject_cast<TVelloraModernFileDrop*>(f.form->FindObj("Drop"));
    ASSERT_NE(drop, nullptr);
    // Sixty wide letters without a space give no place to break the line and are far wider than
    // the 200 pixels of the object.
    drop->SetPrompt(QString(60, u'W'));
    const QImage face = drop->grab().toImage();
    // Looks at nine rows around the middle, where the prompt is drawn, in two columns close to
    // each side. A dark pixel there would be part of a letter that has crossed the frame.
    for (int y = face.height() / 2 - 4; y <= face.height() / 2 + 4; ++y)
        for (int x : { 1, 2, face.width() - 4, face.width() - 3 })
            EXPECT_GT(qGray(face.pixel(x, y)), 128) << "text outside the frame at " << x << "," << y;

    auto* bar = qobject_cast<TVelloraModernProgressBar*>(f.form->FindObj("Bar"));
    ASSERT_NE(bar, nullptr);
    bar->TextFormat = "%p";
    // The span of this range is 2e308, more than a double can hold, so maximum minus minimum would
    // give infinity. The percentage must still come out as 0, 50 and 100 for the two ends and the
    // middle.
    bar->SetRange(-1e308, 1e308);
    const struct {
        double Value;
        const char* Percent;
    } cases[] = { { 1e308, "100" }, { -1e308, "0" }, { 0, "50" } };
    for (const auto& c : cases) {
        bar->SetValue(c.Value);
        EXPECT_EQ(bar->FormatProgressText(), c.Percent) << c.Value;
    }
    // A minimum so large that the doubles cannot tell it from the maximum above it.
    bar->SetMinimum(1e300);
    // The last value set was 0, which lies below the new minimum, and the percentage must stop at
    // 0 instead of going negative.
    EXPECT_EQ(bar->FormatProgressText(), "0");

    auto* cal = qobject_cast<TVelloraModernCalendar*>(f.form->FindObj("Cal"));
    ASSERT_NE(cal, nullptr);
    (new TActionEval("ModernCalendarSetRange \"Cal\", \"2024-05-05\", \"2024-05-25\"", QString(), 0, 0, 0))->Execute();
    // The day grid is an inner widget of QCalendarWidget with no accessor of its own, so it is
    // looked up by type. The keys below are sent to this view too.
    auto* view = cal->Calendar()->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    const QImage days = view->grab().toImage();
    // The darkest pixel of a day's cell in the first and the third week.
    const auto darkest = [&](int Day, bool FirstWeeks) {
        // Starts at white, so a day that is not found gives 255. The check for a day in the range
        // would then fail, but the two for greyed days would pass.
        int dark = 255;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            for (int col = 0; col < view->model()->columnCount(); ++col) {
                const QModelIndex i = view->model()->index(row, col);
                // The grid also shows days of the neighbouring months, so a number can occur
                // twice: in May 2024 there is a 2 near the top and the 2 of June near the bottom.
                // The row limit picks the one that is meant.
                if (i.data().toString() != QString::number(Day) || (row <= 2) != FirstWeeks)
                    continue;
                const QRect r = view->visualRect(i);
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        dark = std::min(dark, qGray(days.pixel(x, y)));
            }
        return dark;
    };
    // Digits in the normal colour leave dark pixels in the cell, greyed ones do not get below 100.
    // With the range 5 to 25, day 20 is inside and days 2 and 28 are outside.
    EXPECT_LT(darkest(20, false), 100) << "a day in the range";
    EXPECT_GT(darkest(2, true), 100) << "a day before the range";
    EXPECT_GT(darkest(28, false), 100) << "a day after the range";

    cal->Calendar()->setFocus();
    // From the 17th, Right goes to the 18th and Down a week on to the 25th, the last day of the
    // range, which is thus shown to be included. Return then makes the choice.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(cal->SelectedDate(), QDate(2024, 5, 25));
    (new TActionEval("ModernCalendarGetDate \"Cal\", \"Read\"", QString(), 0, 0, 0))->Execute();
    EXPECT_EQ(GetVariable("Read"), "2024-05-25");
    EXPECT_EQ(GetVariable("CalDay"), "2024-05-25");
    EXPECT_TRUE(shelltest::WaitUntil([] { return GetVariable("Picked") == "1"; })) << "the change script ran";
}

// Bytes that do not decode show the placeholder with the reason, never a black box.
TEST(ModernObjects, AnImageWhoseBytesDoNotDecodeShowsThePlaceholder)
{
    shelltest::TWorkFormFixture f(PageText);
    f.form->show();
    f.form->Page_Goto(1, true);
    TVelloraObj* rect = f.form->FindObj("Rect1");
    ASSERT_NE(rect, nullptr);
    const QByteArray png = Png(40, 20);
    // The first has an intact beginning and stops halfway, the second is one repeated byte, and
    // the third has a short start followed by zeros. They fail at different points of decoding,
    // and each must end in the placeholder.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = { { "half.png", png.left(png.size() / 2) }, { "noise.jpg", QByteArray(300, '\x5A') },
        { "cut.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, '\0') } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Lives on the stack although it has a parent. It is destroyed at the end of each round,
        // before the rectangle, and removes itself from the parent's children, so it is not
        // deleted twice and does not cover the next image.
        TVelloraModernImage image(rect);
        image.setGeometry(10, 10, 120, 80);
        // Needed because the window is already visible: a child widget added later stays hidden
        // until it is shown itself.
        image.show();
        image.SetImageData(QLatin1String(c.Name), QString(), c.Bytes);
        EXPECT_FALSE(image.HasPicture());
        EXPECT_TRUE(image.DecodeError().startsWith(c.Name[0] == 'h' ? "Invalid PNG image" : "Invalid image data"))
            << image.DecodeError().toStdString();
        const QImage shot = f.form->grab().toImage();
        // The whole window is grabbed, so the middle of the 120 by 80 image, (60, 40), is
        // translated into window coordinates.
        const QPoint centre = image.mapTo(f.form.get(), QPoint(60, 40));
        // The mask drops the alpha byte. Opaque black is 0xFF000000, which would differ from 0
        // without it and let a black box pass.
        EXPECT_NE(shot.pixel(centre) & 0xFFFFFF, 0u);
    }
}

