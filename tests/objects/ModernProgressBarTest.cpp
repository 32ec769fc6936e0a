// The modern progress bar: its range rules, the value setter's effects, the text format, the
// bound variable and its commands.

#include "objects/VelModernControls.h"

#include "base/RuntimeMessages.h"
#include "commands/ModernObjectCommands.h"
#include "script/Vars.h"
#include "tests/objects/ObjectFixtures.h"

#include <gtest/gtest.h>

// The cases drive a progress bar through its setters, its bound variable and the object commands,
// then read back the clamped value, the formatted text or rendered pixels. Changes travel both
// ways: a new value is written to the variable, and a change message for that variable sets the
// value. Steps within a case build on the range and value left by the earlier ones.
TEST(ModernProgressBar, RangeAndValueRules)
{
    QWidget page;
    TVelloraModernProgressBar bar(&page);
    EXPECT_EQ(bar.size(), QSize(240, 28));
    EXPECT_EQ(bar.EffectiveCornerRadius(), 4);
    bar.resize(6, 28);
    // The radius is limited to half the shorter side: 6 / 2 = 3.
    EXPECT_EQ(bar.EffectiveCornerRadius(), 3);
    bar.SetValue(150);
    EXPECT_EQ(bar.Value(), 100);
    bar.SetRange(50, 10);
    EXPECT_EQ(bar.Minimum(), 0) << "a range with minimum above maximum is ignored";
    // A single bound pushes the other one away instead of being refused: minimum 200 moves the
    // maximum to 201 and lifts the value from 100 to 200.
    bar.SetMinimum(200);
    EXPECT_EQ(bar.Maximum(), 201);
    EXPECT_EQ(bar.Value(), 200);
    bar.SetMaximum(100);
    EXPECT_EQ(bar.Minimum(), 99);
    EXPECT_EQ(bar.Value(), 100);
}

TEST(ModernProgressBar, TextFormat)
{
    QWidget page;
    TVelloraModernProgressBar bar(&page);
    bar.SetRange(0, 3);
    bar.SetValue(1);
    bar.TextFormat = "%p% of %MAX";
    EXPECT_EQ(bar.FormatProgressText(), "33% of 3");
    bar.SetRange(0, 1);
    bar.SetValue(0.125);
    bar.TextFormat = "%P";
    EXPECT_EQ(bar.FormatProgressText(), "12") << "12.5 rounds to even";
}

TEST(ModernProgressBar, ChangesWriteTheVariableAndFollowIt)
{
    QWidget page;
    TVelloraModernProgressBar bar(&page);
    bar.SetVariableName("Level");
    bar.SetValue(42.5);
    bar.SetValue(42.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(GetVariable("Level"), "42.5");
    EXPECT_TRUE(bar.HearsVarChanges());

    SetVariable("Level", "17.25");
    // The message carries the name bracketed and in capitals, and it must still match Level.
    TRuntimeMessageEvent changed(WM_OBJ_VARCHANGED, QStringLiteral("[LEVEL]"), QStringLiteral("17.25"));
    QCoreApplication::sendEvent(&bar, &changed);
    EXPECT_EQ(bar.Value(), 17.25);

    EXPECT_TRUE(ModernObjectCommand(bar, CMD_ModernProgressSetValue, "no number", QString()));
    EXPECT_EQ(bar.Value(), 17.25);
    ModernObjectCommand(bar, CMD_ModernProgressSetRange, "x", "10");
    // The new maximum also pulls the value down from 17.25 to 10.
    EXPECT_EQ(bar.Maximum(), 10);
    EXPECT_EQ(bar.Value(), 10);
    ModernObjectCommand(bar, CMD_ModernProgressGetValue, "Out", QString());
    EXPECT_EQ(GetVariable("Out"), "10");
}

TEST(ModernProgressBar, PaintsTrackAndFill)
{
    QWidget page;
    TVelloraModernProgressBar bar(&page);
    bar.ShowText = false;
    bar.SetLineWidth(0);
    bar.resize(100, 20);
    bar.SetValue(50);
    const QImage shot = objtest::Render(bar);
    // With text and border off, half of 100 pixels is filled, so x = 25 and x = 75 lie well clear
    // of the edge between the colours.
    EXPECT_EQ(shot.pixel(25, 10) & 0xFFFFFF, 0x0078D7u) << "the filled part";
    EXPECT_EQ(shot.pixel(75, 10) & 0xFFFFFF, 0xE1E1E1u) << "the track";
}
