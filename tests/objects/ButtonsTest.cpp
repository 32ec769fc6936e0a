/*
 * Drives push buttons, check boxes and radio buttons with hand-made mouse, enter and leave events,
 * then checks the scripts they start, the variables they share and the pixels they draw. The
 * fixture's tests build their buttons on one group, and a hook sends each variable change back to
 * that group, so a click on one button can change another. Click scripts are posted, so a test
 * must process events before it looks at the recorder, while enter and exit scripts run at once.
 * The hook, the screen depth and the event switch are global and are put back after each test. The
 * last test reads its buttons from publication text instead.
 */
#include "base/VelloraPalette.h"
#include "objects/HotKeys.h"
#include "objects/VelButtons.h"
#include "objects/VelGroups.h"
#include "script/Vars.h"
#include "library/PubRecords.h"
#include "shell/RT_Main.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "tests/objects/ObjectFixtures.h"
#include "tests/pictures/PictureFixtures.h"
#include "tests/support/TestSupport.h"
#include "pictures/VelDrawHelpers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace objtest;
using testsupport::TempDir;

namespace {

// Alpha is 255 in each, as QImage::pixel returns it for an opaque picture, so the values compare
// directly.
constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

// Pixel tests draw as on a true-colour screen.
int TrueColour()
{
    return 24;
}

void SendMouse(QWidget& W, QEvent::Type Type, QPoint P, Qt::MouseButton Button = Qt::LeftButton)
{
    // The buttons still held after the event: none after a release, but the button stays down
    // during a move, which makes each move a drag.
    const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
    // A move is caused by no button, so it names none here even though one is held.
    QMouseEvent event(Type, QPointF(P), W.mapToGlobal(QPointF(P)), Type == QEvent::MouseMove ? Qt::NoButton : Button,
        held, Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &event);
}

void Click(QWidget& W, QPoint P = QPoint(5, 5), Qt::MouseButton Button = Qt::LeftButton)
{
    SendMouse(W, QEvent::MouseButtonPress, P, Button);
    SendMouse(W, QEvent::MouseButtonRelease, P, Button);
}

void Enter(QWidget& W)
{
    // Sent straight to the widget, so Qt does not filter repeats and a test can enter twice
    // without leaving.
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), W.mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(&W, &event);
}

void Leave(QWidget& W)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&W, &event);
}

// Buttons on a group; variable changes reach them as the page's broadcast would.
class Buttons : public ::testing::Test {
protected:
    Buttons() : group(&page)
    {
        group.resize(400, 300);
        // Setting the reader changes nothing yet; the depth is read again below so that drawing
        // follows it. The old reader is kept for the destructor.
        savedDepth = SetScreenDepthReader(TrueColour);
        ReadScreenColorDepth();
        saved = VariableChangedHook;
        // Holds the fixture's address, so it must not outlive the fixture. Without it a variable
        // set by one button would never reach the others.
        VariableChangedHook = [this](const QString& Name, const QString& Value) {
            SendRuntimeMessage(&group, WM_OBJ_VARCHANGED, Name, Value);
        };
    }
    ~Buttons() override
    {
        // Put back before the members go, since the hook sends to the group.
        VariableChangedHook = saved;
        // One test turns enter and exit scripts on; this turns them off again for whatever test
        // comes next.
        ObjectEventsSuppressed = true;
        SetScreenDepthReader(savedDepth);
        ReadScreenColorDepth();
    }

    template <typename T>
    T& Make(const QString& Name, const QString& Caption = {}, const QString& Var = {})
    {
        // The group owns the button and deletes it, so the returned reference holds until the end
        // of the test. Calling twice with one name adds a second button and leaves the first in
        // place.
        auto* b = new T(&group);
        b->SetName(Name);
        b->SetTxt(Caption);
        b->SetVarName(Var);
        // Gives each button a script, because one without a script posts nothing and a click would
        // leave no record.
        b->ClickAction = QStringLiteral("SoundBuzzer");
        b->setGeometry(0, 0, 60, 20);
        return *b;
    }

    ScriptRecorder recorder;
    // Declared before the group, so the group is destroyed first and leaves its parent. The other
    // way round the page would try to delete a member.
    QWidget page;
    TVelloraGroup group;
    decltype(VariableChangedHook) saved;
    TScreenDepthReader savedDepth = nullptr;
};

} // namespace

TEST_F(Buttons, ClickOnPushButtonPostsItsScript)
{
    auto& b = Make<TVelloraPushBtn>(QStringLiteral("Go"));
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty()); // posted as 1234, not run inside the mouse handler
    QCoreApplication::processEvents();
    // The middle number tells the scripts apart: 1 for a click, 2 for a right click, 3 for
    // entering and 4 for leaving.
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Go/1/0") });
    EXPECT_EQ(b.State(), 0);

    // Right click runs the right-click script only.
    b.RClickAction = QStringLiteral("SoundBuzzer");
    Click(b, QPoint(5, 5), Qt::RightButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(ScriptRecorder::Runs().last(), QStringLiteral("Go/2/0"));

    // Disabled and empty-script buttons post nothing.
    ScriptRecorder::Runs().clear();
    // First no script on an enabled button, then a script on a disabled one, so each reason is
    // tested by itself.
    b.ClickAction.clear();
    Click(b);
    b.ClickAction = QStringLiteral("SoundBuzzer");
    b.SetEnabledState(false);
    Click(b);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
}

TEST_F(Buttons, PressFollowsThePointerAndReleaseOutsideRaisesNoClick)
{
    auto& b = Make<TVelloraPushBtn>(QStringLiteral("Go"));
    SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(b.State(), 1);
    // The button is 60 wide, so 200 is outside. It comes up while the mouse button is held and
    // goes down again when the pointer returns.
    SendMouse(b, QEvent::MouseMove, QPoint(200, 5));
    EXPECT_EQ(b.State(), 0);
    SendMouse(b, QEvent::MouseMove, QPoint(6, 6));
    EXPECT_EQ(b.State(), 1);
    // The pointer leaves before the release, as a real one would, and the release then finds the
    // button already up.
    SendMouse(b, QEvent::MouseMove, QPoint(-3, 6));
    SendMouse(b, QEvent::MouseButtonRelease, QPoint(-3, 6));
    EXPECT_EQ(b.State(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
}

TEST_F(Buttons, CheckBoxKeepsItsVariable)
{
    auto& box = Make<TVelloraCheckBox>(QStringLiteral("Box"), QStringLiteral("Agree"), QStringLiteral("Agreed"));
    // The name is stored in brackets, while the variable is read and set by its bare name.
    EXPECT_EQ(box.VarName(), QStringLiteral("[Agreed]"));
    Click(box);
    EXPECT_EQ(box.State(), 1);
    EXPECT_EQ(GetVariable(QStringLiteral("Agreed")), QStringLiteral("Checked"));
    Click(box);
    EXPECT_EQ(box.State(), 0);
    EXPECT_EQ(GetVariable(QStringLiteral("Agreed")), QString());
    QCoreApplication::processEvents();
    // The variable changed inside each click, but both scripts waited for the event loop.
    EXPECT_EQ(ScriptRecorder::Runs().size(), 2);

    // A script's value checks it when it is a true word, before any plus sign.
    for (const auto& [value, checked] : std::initializer_list<std::pair<const char*, quint8>> {
             { "Yes", 1 }, { "Nope", 0 }, { "on+more text", 1 }, { "0", 0 }, { "1", 1 }, { "Checked", 1 }, { "", 0 } }) {
        // The change reaches the box through the hook. From "on+more text" only "on" is judged,
        // which is a true word.
        SetVariable(QStringLiteral("Agreed"), QString::fromLatin1(value));
        EXPECT_EQ(box.State(), checked) << value;
    }
    // Drops the two runs from the clicks, so that anything the loop above posted would stand
    // alone.
    ScriptRecorder::Runs().clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty()); // following the variable runs no script
}

TEST_F(Buttons, RadioButtonsOfOneVariableUncheckEachOther)
{
    auto& a = Make<TVelloraRadioBtn>(QStringLiteral("RA"), QStringLiteral("A"), QStringLiteral("Choice"));
    auto& b = Make<TVelloraRadioBtn>(QStringLiteral("RB"), QStringLiteral("B"), QStringLiteral("Choice"));
    // Only stores the state; the init message below applies it and writes the caption to the
    // variable.
    a.SetInitialState(vlbsDown);
    SendRuntimeMessage(&group, WM_OBJ_INIT);
    EXPECT_EQ(GetVariable(QStringLiteral("Choice")), QStringLiteral("A"));
    EXPECT_EQ(a.State(), 1);

    // Writes "B" to the shared variable. The hook brings that to the first button, whose caption
    // no longer matches, so it unchecks itself.
    Click(b);
    EXPECT_EQ(GetVariable(QStringLiteral("Choice")), QStringLiteral("B"));
    EXPECT_EQ(b.State(), 1);
    EXPECT_EQ(a.State(), 0);
    Click(b); // already checked: no click
    QCoreApplication::processEvents();
    // One run in all: neither the initial state nor the second click on a checked button posted a
    // script.
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("RB/1/0") });

    // Captions are matched without case, so "a" checks the button captioned "A".
    SetVariable(QStringLiteral("Choice"), QStringLiteral("a"));
    EXPECT_EQ(a.State(), 1);
    EXPECT_EQ(b.State(), 0);
}

TEST_F(Buttons, InitialStateWritesTheVariableAndClearsItOnlyWhenReloading)
{
    auto& box = Make<TVelloraCheckBox>(QStringLiteral("Box"), QStringLiteral("X"), QStringLiteral("Opt"));
    SetVariable(QStringLiteral("Opt"), QStringLiteral("Checked"));
    SendRuntimeMessage(&box, WM_OBJ_INIT);
    EXPECT_EQ(box.State(), 0);
    // The box starts unchecked, yet a value already in the variable survives an ordinary init.
    // Only a reload clears it.
    EXPECT_EQ(GetVariable(QStringLiteral("Opt")), QStringLiteral("Checked"));
    ReloadingPublication = true;
    SendRuntimeMessage(&box, WM_OBJ_INIT);
    // The flag is global, so it is lowered at once, before the next init.
    ReloadingPublication = false;
    EXPECT_EQ(GetVariable(QStringLiteral("Opt")), QString());
    box.SetInitialState(vlbsDown);
    SendRuntimeMessage(&box, WM_OBJ_INIT);
    EXPECT_EQ(box.State(), 1);
    // A checked start writes the variable without any reload.
    EXPECT_EQ(GetVariable(QStringLiteral("Opt")), QStringLiteral("Checked"));
}

TEST_F(Buttons, HotKeyClicksTheButtonInsideGroups)
{
    // Nested one group deeper, so the search has to go down through the groups to find the button.
    auto* inner = new TVelloraGroup(&group);
    auto* b = new TVelloraPushBtn(inner);
    b->SetName(QStringLiteral("Keyed"));
    b->ClickAction = QStringLiteral("SoundBuzzer");
    b->resize(40, 20);
    b->SetHotKey(0x4000 | 'K'); // Ctrl+K
    // Neither another letter with Ctrl nor the right letter without it is taken.
    EXPECT_FALSE(TakeHotKey(group, QKeyCombination(Qt::ControlModifier, Qt::Key_J)));
    EXPECT_FALSE(TakeHotKey(group, QKeyCombination(Qt::NoModifier, Qt::Key_K)));
    EXPECT_TRUE(TakeHotKey(group, QKeyCombination(Qt::ControlModifier, Qt::Key_K)));
    QCoreApplication::processEvents();
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Keyed/1/0") });
    b->SetEnabledState(false);
    // A disabled button does not take its key, so the caller learns that the key is still free.
    EXPECT_FALSE(TakeHotKey(group, QKeyCombination(Qt::ControlModifier, Qt::Key_K)));
}

TEST_F(Buttons, EnterAndExitScriptsRunAtOnceUnlessSuppressed)
{
    auto& b = Make<TVelloraPushBtn>(QStringLiteral("Hover"));
    b.EnterAction = QStringLiteral("SoundBuzzer");
    b.ExitAction = QStringLiteral("SoundBuzzer");
    // Scripts are still suppressed here, so this pair must leave no trace.
    Enter(b);
    Leave(b);
    EXPECT_TRUE(ScriptRecorder::Runs().isEmpty());
    ObjectEventsSuppressed = false;
    Enter(b);
    Enter(b); // already inside
    // No events are processed in this test, so the run was made inside the handler, and the second
    // enter added none.
    EXPECT_EQ(ScriptRecorder::Runs(), QStringList { QStringLiteral("Hover/3/4") });
    Leave(b);
    EXPECT_EQ(ScriptRecorder::Runs().last(), QStringLiteral("Hover/4/4"));
}

TEST_F(Buttons, AutoSizeFitsTheCaption)
{
    auto& box = Make<TVelloraCheckBox>(QStringLiteral("Box"), QStringLiteral("OK"));
    box.SetAlignment(2);
    box.SetAutoSize(true);
    const QFontMetrics fm(box.font());
    const QRect text = fm.boundingRect(QRect(0, 0, 0, 0), 0, QStringLiteral("OK"));
    // Caption and box are stacked, so the heights add up while the width is that of the wider one.
    // A caption 16 wide and 13 high would give 19 by 33.
    EXPECT_EQ(box.size(), QSize(std::max(text.width() + 3, 13), text.height() + 17 + 3));
    box.SetTxt(QString());
    box.SetAutoSize(true);
    EXPECT_EQ(box.width(), 16);
}

TEST_F(Buttons, LibraryPictureShowsOneFrameForEachState)
{
    // Three 30-pixel frames: up red, hot green, down blue; the corner pixel is the key colour.
    QImage strip(90, 30, QImage::Format_RGB32);
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < 30; ++y)
            strip.setPixel(x, y, x < 30 ? Red : x < 60 ? Green : Blue);
    // The bottom left pixel of the strip. With the frame at (5, 5) it lands on (5, 34), which is
    // checked below.
    strip.setPixel(0, 29, 0xFFFF00FF);
    TempDir dir;
    const QString file = dir.write(QStringLiteral("strip.png"), picturetest::Encode(strip, "png"));

    auto& b = Make<TVelloraPushBtn>(QStringLiteral("Pic"));
    b.ClickAction.clear();
    // Ten pixels more than a frame each way, which leaves a margin of 5 and puts the frame on 5 to
    // 34.
    b.resize(40, 40);
    b.SetLineWidth(0);
    b.SetBevelWidth(0);
    b.SetFillColor(clWhite);
    b.SetImageStyle(vlbsLibrary);
    b.SetLibImage(file);
    // The frame sits centred at (5, 5).
    QImage up = Render(b);
    EXPECT_EQ(up.pixel(20, 20), Red);
    EXPECT_EQ(up.pixel(5, 5), Red);
    EXPECT_EQ(up.pixel(4, 20), 0xFFFFFFFFu);
    EXPECT_EQ(up.pixel(35, 20), 0xFFFFFFFFu);
    EXPECT_EQ(up.pixel(5, 34), 0xFFFFFFFFu); // the key colour lets the fill through
    Enter(b);
    // States and frames are numbered differently: state 2 is hot and shows the second frame, while
    // state 1 is down and shows the third.
    EXPECT_EQ(b.State(), 2);
    EXPECT_EQ(Render(b).pixel(20, 20), Green);
    SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(Render(b).pixel(20, 20), Blue);
}

TEST_F(Buttons, DisabledButtonsAreVeiledOrEmbossed)
{
    auto& framed = Make<TVelloraPushBtn>(QStringLiteral("Framed"));
    framed.SetFillColor(clWhite);
    framed.SetEnabledState(false);
    const QImage veiled = Render(framed);
    EXPECT_NE(veiled.pixel(30, 3), 0xFFFFFFFFu);

    auto& hollow = Make<TVelloraPushBtn>(QStringLiteral("Hollow"), QStringLiteral("Off"));
    // This pattern paints no background, so the page shows through and the disabled look has to
    // come from the caption alone.
    hollow.SetFillPattern(1);
    hollow.SetLineWidth(0);
    hollow.SetBevelWidth(0);
    hollow.SetEnabledState(false);
    const QImage embossed = Render(hollow);
    EXPECT_EQ(embossed.pixel(1, 1), PageColour); // no veil: the page shows
    // An embossed caption is drawn in two tones, so both white and grey must turn up somewhere.
    bool white = false, grey = false;
    for (int y = 0; y < embossed.height(); ++y)
        for (int x = 0; x < embossed.width(); ++x) {
            white |= embossed.pixel(x, y) == 0xFFFFFFFFu;
            grey |= embossed.pixel(x, y) == 0xFF808080u;
        }
    EXPECT_TRUE(white && grey);
}

TEST_F(Buttons, DisabledLookVeilsOnlyTheOpaquePixelsOfALibraryPictureWithAlpha)
{
    // Three 30-pixel frames, each transparent in its left half and opaque red in its right.
    QImage strip(90, 30, QImage::Format_ARGB32);
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < 30; ++y)
            strip.setPixel(x, y, x % 30 < 15 ? 0x00000000u : Red);
    TempDir dir;
    const QString file = dir.write(QStringLiteral("alpha.png"), picturetest::Encode(strip, "png"));
    auto& b = Make<TVelloraPushBtn>(QStringLiteral("Alpha"));
    b.resize(40, 40);
    b.SetFillPattern(1);
    b.SetLineWidth(0);
    b.SetBevelWidth(0);
    b.SetImageStyle(vlbsLibrary);
    b.SetLibImage(file);
    b.SetEnabledState(false);
    const QImage shown = Render(b);
    // The frame sits at (5, 5): its transparent half shows the page unveiled.
    EXPECT_EQ(shown.pixel(10, 20), PageColour);
    // Column 28 is column 23 of the frame, in the opaque half; column 10 above is column 5, in the
    // transparent one.
    const QRgb veiled = shown.pixel(28, 20);
    EXPECT_NE(veiled, Red);
    // The veil pulls red from 255 towards 192 by 165/256. The shift rounds down, so -40.6 becomes
    // -41 and the result is 214.
    EXPECT_EQ(qRed(veiled), 255 + (((192 - 255) * 165 * 1024) >> 18));
}

TEST_F(Buttons, ClassicCheckBoxDrawsItsState)
{
    auto& box = Make<TVelloraCheckBox>(QStringLiteral("Box"));
    // Chooses the classic drawing, so the pixels do not depend on a system theme.
    box.SetUseXPTheme(false);
    box.resize(60, 13);
    EXPECT_TRUE(box.GetIsTransparent());
    const QImage unchecked = Render(box);
    EXPECT_EQ(unchecked.pixel(6, 7), 0xFFFFFFFFu); // the white well
    EXPECT_EQ(unchecked.pixel(30, 6), PageColour); // the page shows beside it
    Click(box);
    const QImage checked = Render(box);
    // The same pixel that was white before the click.
    EXPECT_LT(qGray(checked.pixel(6, 7)), 100); // the tick
}

namespace {

// Left and right ends of the dark ink between rows Top and Bottom; (-1, -1) for none.
std::pair<int, int> InkedColumns(const QImage& Image, int Top, int Bottom)
{
    int first = -1, last = -1;
    for (int x = 0; x < Image.width(); ++x)
        for (int y = Top; y <= Bottom; ++y)
            if (qGray(Image.pixel(x, y)) < 100) {
                // Columns are scanned from left to right, so the first hit stays and the last
                // keeps moving: ink in columns 12 to 40 gives (12, 40). The rows must lie inside
                // the picture.
                if (first < 0)
                    first = x;
                last = x;
            }
    return { first, last };
}

} // namespace

TEST_F(Buttons, PushButtonCaptionsShowTheirHotKeyAndStayInTheirBox)
{
    // "^" marks the hot key and "&" shows as itself: the caption is as wide as its plain twin.
    const auto inkWidth = [this](const QString& Caption) {
        auto& b = Make<TVelloraPushBtn>(Caption, Caption);
        b.resize(200, 30);
        b.SetFillColor(clWhite);
        b.SetBevelWidth(0);
        const auto [first, last] = InkedColumns(Render(b), 3, 24);
        return last - first;
    };
    const int plain = inkWidth(QStringLiteral("A & B Hot"));
    // Two captions that were not drawn at all would both measure 0 and pass the comparison below.
    ASSERT_GT(plain, 10);
    EXPECT_NEAR(inkWidth(QStringLiteral("A & B ^Hot")), plain, 1);

    // A caption longer than its button leaves the outline and bevel alone.
    const auto framed = [this](const QString& Caption) {
        auto& b = Make<TVelloraPushBtn>(QStringLiteral("Long"), Caption);
        b.resize(60, 24);
        b.SetFillColor(Bgr(255, 255, 0));
        b.SetLineWidth(2);
        b.SetBevelWidth(2);
        return Render(b);
    };
    // The same button without a caption serves as the reference. Outline and bevel take 2 pixels
    // each, so the border is columns 0 to 3 and 56 to 59 of 60.
    const QImage empty = framed(QString());
    const QImage longCaption = framed(QStringLiteral("A caption far too long for this button"));
    for (int y = 0; y < empty.height(); ++y)
        for (int x : { 0, 1, 2, 3, 56, 57, 58, 59 })
            ASSERT_EQ(longCaption.pixel(x, y), empty.pixel(x, y)) << x << "," << y;
}

TEST_F(Buttons, DisabledCheckBoxGreysOnlyItsBox)
{
    const auto render = [this](bool Enabled) {
        auto& box = Make<TVelloraCheckBox>(QStringLiteral("Box"), QStringLiteral("Agree"));
        box.SetUseXPTheme(false);
        box.resize(80, 16);
        box.SetEnabledState(Enabled);
        return Render(box);
    };
    const QImage enabled = render(true), disabled = render(false);
    // The caption right of the 13-pixel box and its gap is drawn alike.
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 18; x < enabled.width(); ++x)
            ASSERT_EQ(disabled.pixel(x, y), enabled.pixel(x, y)) << x << "," << y;
    // Shows that there was a caption to compare; two blank areas would have matched as well.
    EXPECT_GE(InkedColumns(enabled, 0, 15).second, 20); // the caption's ink
    // The box itself is greyed: its well is no longer white.
    EXPECT_EQ(enabled.pixel(6, 8), 0xFFFFFFFFu);
    EXPECT_NE(disabled.pixel(6, 8), 0xFFFFFFFFu);
}

TEST(ButtonKeys, PublicationKeysReachTheirClasses)
{
    // Each OBJECTTYPE line starts a new object, and the keys after it belong to that object.
    // IMAGESTYLE comes twice to show that a bad value leaves the earlier one in place.
    const auto form = ReadPublication("NEWPAGE=P\n"
                                      "OBJECTTYPE=3\nNAME=Push\nTEXT=Go\xB6On\nOBJACTION=SoundBuzzer\nKEY=16459\n"
                                      "IMAGESTYLE=1\nLIBIMAGE=strip.png\nIMAGESTYLE=7\nBEVELWIDTH=0\nCORNERRADIUS=6\n"
                                      "VARNAME=NotForPush\nFONTSTYLE=1\n"
                                      "OBJECTTYPE=12\nNAME=Check\nVARNAME=Agree\nINITSTATE=1\nALIGN=4\n"
                                      "OBJECTTYPE=13\nNAME=Radio\nVARNAME=[Pick]\nIMAGESTYLE=1\n");
    const auto& objects = form->PageList->GetPage(1)->Surface()->Components();
    ASSERT_EQ(objects.size(), 3);
    auto* push = qobject_cast<TVelloraPushBtn*>(objects[0]);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->ObjType(), 3);
    // The byte B6 in the text stands for a line break.
    EXPECT_EQ(push->Txt(), QStringLiteral("Go\r\nOn"));
    EXPECT_EQ(push->ClickAction, QStringLiteral("SoundBuzzer"));
    // KEY=16459 is 16384 + 75, the Ctrl bit and the letter K.
    EXPECT_EQ(push->HotKey(), 0x4000 | 'K');
    EXPECT_EQ(push->ImageStyle(), vlbsLibrary); // 7 is no image style
    EXPECT_EQ(push->LibImage(), QStringLiteral("strip.png"));
    EXPECT_EQ(push->BevelWidth(), 0);
    EXPECT_EQ(push->CornerRadius(), 6); // push buttons take a rounded window
    // A push button keeps no variable, so the VARNAME given to it is ignored.
    EXPECT_TRUE(push->VarName().isEmpty());
    EXPECT_TRUE(push->font().bold());
    auto* check = qobject_cast<TVelloraCheckBox*>(objects[1]);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->VarName(), QStringLiteral("[Agree]"));
    EXPECT_EQ(check->InitialState(), vlbsDown);
    EXPECT_EQ(check->Alignment(), 4);
    auto* radio = qobject_cast<TVelloraRadioBtn*>(objects[2]);
    ASSERT_NE(radio, nullptr);
    // A name that already has brackets does not get a second pair.
    EXPECT_EQ(radio->VarName(), QStringLiteral("[Pick]"));
}
