// The publication's menus in the real main window: the bar and the tray menu built from the
// publication text, the item commands by name, glyphs and their box, variables mirrored into
// check states and captions, a click running the item's script, and our drawing of the items.

#include "shell/VelMenus.h"

#include "objects/HotKeys.h"
#include "pictures/VL_ImageLib.h"
#include "script/ActionEvaluator.h"
#include "tests/shell/WorkFormFixture.h"
#include "windows/VelTray.h"

#include <QBuffer>
#include <QImage>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;
using shelltest::WaitUntil;

namespace {

// A picture in Color whose bottom-left pixel, the colour that stands for transparent, is white.
QByteArray PngBytes(int W, int H, QColor Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    image.setPixelColor(0, H - 1, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// MENUSTATE bits: 1 visible, 2 enabled, 4 checked, 8 checks itself.
const QByteArray MenuPub = "TITLE=Menus\nNEWPAGE=One\n"
                           "MENUBEGIN\n"
                           "MENUNAME=File\nMENUTEXT=&File\nMENUIMAGE=red.png\n"
                           "MENUBEGIN\n"
                           "MENUNAME=Open\nMENUTEXT=Hello [Name]\nMENUACTION=open script\nMENUKEY=16463\n"
                           "MENUNAME=Big\nMENUTEXT=Big\nMENUIMAGE=big.png\n"
                           "MENUNAME=-\n"
                           "MENUNAME=Option\nMENUTEXT=Option\nMENUSTATE=15\nMENUVAR=Option1\nMENUACTION=option script\n"
                           "MENUNAME=Faint\nMENUTEXT=Faint\nMENUSTATE=1\nMENUIMAGE=red.png\n"
                           "MENUEND\n"
                           "MENUEND\n";

testsupport::PublicationBuilder MenuBuilder(QByteArray Text = MenuPub)
{
    auto builder = TWorkFormFixture::Builder(Text);
    builder.addImage(QStringLiteral("red.png"), PngBytes(16, 16, Qt::red), 16, 16, false);
    builder.addImage(QStringLiteral("big.png"), PngBytes(128, 64, Qt::blue), 128, 64, false);
    return builder;
}

struct TMenuFixture : TWorkFormFixture {
    TMenuFixture() : TWorkFormFixture(MenuBuilder()) { }
    TVelMenuItem* item(const char* Name)
    {
        TVelMenuItem* found = nullptr;
        form->FindMenuItemByName(QLatin1String(Name), found);
        return found;
    }
    static void run(const QString& Script)
    {
        (new TActionEval(Script, QStringLiteral("Test"), OT_PublicationScript, 0, 0))->Execute();
    }
    static QString lastError() { return GetVariable(QStringLiteral("LastError")); }
};

} // namespace

TEST(Menus, BarBuiltFromThePublicationWithItsStatesAndShortcut)
{
    TMenuFixture f;
    ASSERT_NE(f.form->MainMenu, nullptr);
    EXPECT_EQ(f.form->TrayMenu, nullptr);
    EXPECT_EQ(f.form->MainMenu->style(), VelMenuStyle());
    const QList<TVelMenuItem*> bar = TopLevelItems(f.form->MainMenu);
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(bar[0]->Glyph, nullptr); // bar items have no glyph box
    ASSERT_EQ(bar[0]->Children().size(), 5);
    EXPECT_EQ(f.item("open")->text(), QStringLiteral("Hello ")); // no Name yet
    EXPECT_EQ(f.item("Open")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(f.item("Option")->isCheckable());
    EXPECT_TRUE(f.item("Option")->Checked());
    EXPECT_EQ(GetVariable(QStringLiteral("Option1")), QStringLiteral("Checked")); // set at Init
    EXPECT_FALSE(f.item("Faint")->isEnabled());
    EXPECT_TRUE(bar[0]->Children()[2]->isSeparator());
    // The bar spans the top of the window and keeps its height clear of the contents.
    f.form->show();
    f.form->resize(300, 200);
    ASSERT_TRUE(WaitUntil([&f] { return f.form->MainMenu->width() == 300; }));
    EXPECT_EQ(f.form->MainMenu->pos(), QPoint(0, 0));
    EXPECT_EQ(f.form->contentsRect().top(), f.form->MainMenu->height());
}

TEST(Menus, ItemCommandsByNameInBothMenus)
{
    QByteArray text = MenuPub;
    text += "TRAYMENUBEGIN\nMENUNAME=TrayOnly\nMENUTEXT=Tray item\nMENUNAME=-\nMENUEND\nSTARTUPACTION=x\n";
    auto builder = MenuBuilder(text);
    builder.header().PubKind = 2;
    const bool savedShow = ApplicationShowMainForm;
    TWorkFormFixture f(builder);
    ASSERT_NE(f.form->TrayMenu, nullptr);
    TVelMenuItem* tray = nullptr;
    ASSERT_TRUE(f.form->FindMenuItemByName(QStringLiteral("trayonly"), tray));
    const struct {
        const char* script;
        const char* name;
        bool visible;
        bool enabled;
    } cases[] = {
        { "HideMenuItem \"TRAYONLY\"", "TrayOnly", false, true },
        { "DisableMenuItem \"trayonly\"", "TrayOnly", false, false },
        { "ShowMenuItem \"TrayOnly\"", "TrayOnly", true, false },
        { "EnableMenuItem \"TrayOnly\"", "TrayOnly", true, true },
        { "HideMenuItem \"open\"", "Open", false, true },
    };
    for (const auto& c : cases) {
        SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
        TMenuFixture::run(QString::fromLatin1(c.script));
        TVelMenuItem* item = nullptr;
        ASSERT_TRUE(f.form->FindMenuItemByName(QLatin1String(c.name), item)) << c.script;
        EXPECT_EQ(item->isVisible(), c.visible) << c.script;
        // A hidden item reads as disabled; its own state shows again with it.
        if (c.visible) {
            EXPECT_EQ(item->isEnabled(), c.enabled) << c.script;
        }
        EXPECT_EQ(TMenuFixture::lastError(), QString()) << c.script;
    }
    // A separator is found (it carries no name) and left as it is.
    SetVariable(QStringLiteral("LastError"), QStringLiteral("old"));
    TMenuFixture::run(QStringLiteral("HideMenuItem \"\""));
    EXPECT_EQ(TMenuFixture::lastError(), QString());
    for (TVelMenuItem* item : TopLevelItems(f.form->MainMenu)[0]->Children()) {
        if (item->isSeparator()) {
            EXPECT_TRUE(item->isVisible());
        }
    }
    TMenuFixture::run(QStringLiteral("DisableMenuItem \"Nothing\""));
    EXPECT_EQ(TMenuFixture::lastError(), QStringLiteral("\"Nothing\"||This menu item does not exist."));
    ApplicationShowMainForm = savedShow;
}

TEST(Menus, GlyphsAreFittedAndWidenTheirSiblingsBox)
{
    TMenuFixture f;
    TVelMenuItem* big = f.item("Big");
    ASSERT_NE(big->Glyph, nullptr);
    EXPECT_EQ(big->GlyphPaintSize, QSize(64, 32));
    EXPECT_TRUE(big->Glyph->HasAlphaChannel());
    EXPECT_EQ(TopLevelItems(f.form->MainMenu)[0]->ChildrenGlyphSize, QSize(64, 32));
    // Every item of that menu measures its check area against the widened box.
    QMenu* menu = TopLevelItems(f.form->MainMenu)[0]->menu();
    menu->ensurePolished();
    menu->adjustSize();
    EXPECT_GE(menu->actionGeometry(f.item("Open")).height(), 32 + 8);

    // A picture that is nowhere shows the replacement picture.
    QByteArray text = MenuPub;
    text.replace("MENUIMAGE=big.png", "MENUIMAGE=missing.png");
    TWorkFormFixture g(MenuBuilder(text));
    TVelMenuItem* missing = nullptr;
    ASSERT_TRUE(g.form->FindMenuItemByName(QStringLiteral("Big"), missing));
    ASSERT_NE(missing->Glyph, nullptr);
    EXPECT_TRUE(missing->Glyph->BadImage());
}

TEST(Menus, VariablesMirrorCheckStatesAndCaptions)
{
    TMenuFixture f;
    TVelMenuItem* option = f.item("Option");
    const struct {
        const char* value;
        bool checked;
    } cases[] = { { "0", false }, { "Yes", true }, { "no", false }, { "on+more", true } };
    for (const auto& c : cases) {
        f.form->Menu_VarChanged(QStringLiteral("[OPTION1]"), QString::fromLatin1(c.value));
        EXPECT_EQ(option->Checked(), c.checked) << c.value;
    }
    // The store's change notice reaches the menus through the main window's broadcast.
    SetVariable(QStringLiteral("Name"), QStringLiteral("World"));
    EXPECT_EQ(f.item("Open")->text(), QStringLiteral("Hello World"));
    SetVariable(QStringLiteral("Name"), QStringLiteral("Ann"));
    EXPECT_EQ(f.item("Open")->text(), QStringLiteral("Hello Ann"));
}

TEST(Menus, ClickSetsTheVariableAndRunsTheScript)
{
    TMenuFixture f;
    TVelMenuItem* file = TopLevelItems(f.form->MainMenu)[0];
    QMenu* menu = file->menu();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }));
    shelltest::MouseClick(menu, menu->actionGeometry(f.item("Option")).center());
    ASSERT_TRUE(WaitUntil([&f] { return !f.log.isEmpty(); }));
    EXPECT_FALSE(f.item("Option")->Checked()); // checks itself: now unchecked
    EXPECT_EQ(GetVariable(QStringLiteral("Option1")), QString());
    EXPECT_EQ(f.log, QStringList { "run option script 23 0 Option" });
    f.item("Open")->trigger();
    EXPECT_EQ(f.log.last(), QStringLiteral("run open script 23 0 Open"));
}

TEST(MenuStyle, DisabledGlyphIsFaintAndHighlightIsAGradient)
{
    TMenuFixture f;
    QMenu* menu = TopLevelItems(f.form->MainMenu)[0]->menu();
    menu->ensurePolished();
    menu->adjustSize();
    QImage image(menu->size(), QImage::Format_RGB32);
    menu->render(&image);
    const QSize check = QSize(64, 32); // the box the big glyph made
    const auto glyphCentre = [&](const char* Name) {
        const QRect r = menu->actionGeometry(f.item(Name));
        return QPoint(r.left() + (check.width() + 8) / 2, r.top() + r.height() / 2);
    };
    // Enabled: the glyph as it is, through the picture blend (full alpha leaves one step).
    EXPECT_EQ(image.pixelColor(glyphCentre("Big")), QColor(0, 0, 254));
    const QColor faint = image.pixelColor(glyphCentre("Faint"));
    EXPECT_GT(faint.red(), 128); // disabled red glyph at 75 of 255 over the light menu
    EXPECT_GT(faint.green(), 100);
    EXPECT_LT(faint.green(), faint.red());

    EXPECT_EQ(AdjustColor(QColor(10, 250, 128), -20), QColor(0, 230, 108));
    EXPECT_EQ(AdjustColor(QColor(10, 250, 128), 20), QColor(30, 255, 148));
}

TEST(MenuShortCut, VirtualKeysAndModifiers)
{
    const struct {
        quint16 shortcut;
        QKeySequence expected;
    } cases[] = {
        { 0x4000 | 'S', QKeySequence(Qt::CTRL | Qt::Key_S) },
        { 0x2000 | 0x8000 | 0x71, QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_F2) },
        { 0x2E, QKeySequence(Qt::Key_Delete) },
        { 0x4000 | 0x07, QKeySequence() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToKeySequence(c.shortcut), c.expected) << c.shortcut;
}

// A tray publication's icon: the title as its hint (also when a script retitles the
// publication), the tray menu, and a click that shows the hidden window again.
TEST(TrayPublication, IconTakesTheTitleTheMenuAndShowsTheWindow)
{
    QByteArray text = "TITLE=Tray title|The long part\nNEWPAGE=One\n"
                      "TRAYMENUBEGIN\nMENUNAME=Item\nMENUTEXT=Item\nMENUEND\nSTARTUPACTION=x\n";
    auto builder = TWorkFormFixture::Builder(text);
    builder.header().PubKind = 2;
    TWorkFormFixture f(builder);
    TVelTrayIcon* tray = f.form->TrayIcon;
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(tray->SystemIcon(), nullptr);
    EXPECT_TRUE(tray->Active());
    EXPECT_FALSE(tray->Icon().isNull());
    EXPECT_EQ(tray->SystemIcon()->toolTip(), QStringLiteral("Tray title"));
    EXPECT_EQ(tray->SystemIcon()->contextMenu(), f.form->TrayMenu);
    TMenuFixture::run(QStringLiteral("SetVar \"PubTitle\", \"Renamed\""));
    EXPECT_EQ(tray->SystemIcon()->toolTip(), QStringLiteral("Renamed"));

    // The first show hides a tray publication into its tray, and only into a tray: on a
    // desktop without one the window stays, or nothing could reach or close it.
    f.form->show();
    shelltest::LetEventsIn(50);
    EXPECT_EQ(f.form->isVisible(), !tray->Shown());
    f.form->show();
    tray->HideApplication();
    EXPECT_EQ(f.form->isVisible(), !tray->Shown());
    emit tray->SystemIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.form->isVisible());
}
