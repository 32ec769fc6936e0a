/*
 * Checks the palette module through the globals it fills: the screen's depth and colour count, the
 * publication's colour count and the application palette. The fixture feeds a chosen bit depth to
 * start-up, and each test then compares those globals, or the tables copied out of them, with
 * expected values. Because the state is shared by the whole process, the fixture starts the module
 * again with the screen's own reader after every test. The last test needs no start-up, since it
 * reads a constant table.
 */
#include "base/VelloraPalette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

// FedDepth takes no arguments, so the depth a test wants reaches it through this variable.
int fedDepth = 32;
int FedDepth() { return fedDepth; }

// Starts each test from a fresh start-up on a screen of the given depth and puts the
// screen's own reader back afterwards.
class VelloraPalette : public ::testing::Test {
protected:
    // The depth and the reader must be in place before InitVelloraPalette, because start-up takes
    // the depth from the reader. A test may call this several times; each call replaces the state
    // left by the one before.
    void StartWithDepth(int bits)
    {
        fedDepth = bits;
        SetScreenDepthReader(FedDepth);
        InitVelloraPalette();
    }
    // The second start-up also rebuilds the application palette for tests that ended with
    // DoneVelloraPalette.
    void TearDown() override
    {
        SetScreenDepthReader(nullptr);
        InitVelloraPalette();
    }
};

// Green rises and blue falls with the index, so no two entries are alike and a shifted or
// shortened copy shows up. Entry 3 of Filled(7, f) is { 7, 3, 252, f }.
TPaletteEntries Filled(quint8 red, quint8 flags)
{
    TPaletteEntries table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = { red, quint8(i), quint8(255 - i), flags };
    return table;
}

} // namespace

TEST_F(VelloraPalette, ScreenDepthGivesColourCount)
{
    struct Case {
        int bits;
        int colors;
    };
    // The count is not always two to the power of the depth: 15 bits count as 65536 colours, 32
    // bits as 16777216, and a depth of 0 as 16777216 too. 8 bits is the edge case, since 256
    // colours are not yet high colour.
    for (const Case& c : { Case { 1, 2 }, Case { 4, 16 }, Case { 8, 256 }, Case { 15, 65536 }, Case { 16, 65536 },
             Case { 18, 262144 }, Case { 24, 16777216 }, Case { 32, 16777216 }, Case { 0, 16777216 } }) {
        StartWithDepth(c.bits);
        EXPECT_EQ(ScreenBits, c.bits);
        EXPECT_EQ(ScreenColors, c.colors) << c.bits;
        EXPECT_EQ(HighColorScreen, c.colors > 256) << c.bits;
        EXPECT_EQ(PubColorCount, c.colors) << c.bits;
    }
}

TEST_F(VelloraPalette, TheRealScreenIsHighColour)
{
    // No depth is fed here, so this test needs a display deeper than 8 bits.
    SetScreenDepthReader(nullptr);
    ReadScreenColorDepth();
    EXPECT_GT(ScreenBits, 8);
    EXPECT_TRUE(HighColorScreen);
}

TEST_F(VelloraPalette, OnlyA256ColourScreenRealizes)
{
    StartWithDepth(32);
    ASSERT_TRUE(AppPalette);
    EXPECT_FALSE(RealizeAppPalette());
    StartWithDepth(16);
    EXPECT_FALSE(RealizeAppPalette());
    StartWithDepth(8);
    EXPECT_TRUE(RealizeAppPalette());
    EXPECT_TRUE(RealizePaletteOnScreen(&*AppPalette, true));
    EXPECT_FALSE(RealizePaletteOnScreen(nullptr, false));
    // The depth is still 8, so the refusal comes from the missing palette and not from the screen.
    DoneVelloraPalette();
    EXPECT_FALSE(RealizeAppPalette());
}

TEST_F(VelloraPalette, StartUpLoadsTheDefaultTableOrTheBasicColours)
{
    StartWithDepth(32);
    EXPECT_EQ(AppPalette->Entries, DefaultPaletteEntries);
    StartWithDepth(4);
    EXPECT_EQ(AppPalette->Entries, Palette16Entries);
    StartWithDepth(8); // 256 colours: the given table is the default one
    EXPECT_EQ(AppPalette->Entries, DefaultPaletteEntries);
}

TEST_F(VelloraPalette, SetAppPaletteEntriesChoosesTheTableByColourCount)
{
    StartWithDepth(32);
    const TPaletteEntries given = Filled(7, PC_NOCOLLAPSE);
    struct Case {
        int count;
        const TPaletteEntries* expected;
    };
    // Only a count of 256 takes the given table; 16 takes the basic colours, 64 and 0 the default
    // table. PubColorCount keeps the requested count in each case.
    for (const Case& c : { Case { 16, &Palette16Entries }, Case { 64, &DefaultPaletteEntries },
             Case { 256, &given }, Case { 0, &DefaultPaletteEntries } }) {
        SetAppPaletteEntries(given, c.count);
        EXPECT_EQ(PubColorCount, c.count);
        EXPECT_EQ(AppPalette->Entries, *c.expected) << c.count;
        EXPECT_TRUE(IsAppPaletteEntries(*c.expected)) << c.count;
    }
    // Sixteen basic colours, then black.
    EXPECT_EQ(Palette16Entries[4], (TPaletteEntry { 191, 0, 0, PC_NOCOLLAPSE }));
    EXPECT_EQ(Palette16Entries[15], (TPaletteEntry { 255, 255, 255, PC_NOCOLLAPSE }));
    for (size_t i = 16; i < 256; ++i)
        EXPECT_EQ(Palette16Entries[i], (TPaletteEntry { 0, 0, 0, PC_NOCOLLAPSE })) << i;
}

TEST_F(VelloraPalette, WithoutAnAppPaletteNothingIsLoadedOrCopied)
{
    StartWithDepth(32);
    DoneVelloraPalette();
    const TPaletteEntries given = Filled(1, 0);
    SetAppPaletteEntries(given, 256);
    EXPECT_EQ(PubColorCount, 256);
    EXPECT_FALSE(AppPalette);

    // The array starts as a copy of the given table, so finding it unchanged shows that nothing
    // was written to it.
    TPaletteEntries entries = given;
    GetAppPaletteEntries(entries);
    EXPECT_EQ(entries, given);
    TLogPalette palette;
    EXPECT_FALSE(CreateAppPaletteCopy(palette));
    EXPECT_FALSE(CreatePaletteFromEntries(palette, given));
    EXPECT_FALSE(IsAppPaletteEntries(DefaultPaletteEntries));
}

TEST_F(VelloraPalette, CopiesAndEntryTables)
{
    StartWithDepth(32);
    SetAppPaletteEntries(Filled(9, 0), 256);

    TPaletteEntries entries {};
    GetAppPaletteEntries(entries);
    // The table was loaded with flags 0 but is expected back with PC_NOCOLLAPSE, while the palette
    // itself is still compared with flags 0 below.
    EXPECT_EQ(entries, Filled(9, PC_NOCOLLAPSE));

    TLogPalette copy;
    ASSERT_TRUE(CreateAppPaletteCopy(copy));
    EXPECT_EQ(copy.Entries, AppPalette->Entries);

    TLogPalette grey;
    TPaletteEntries ramp {};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = { quint8(i), quint8(i), quint8(i), PC_NOCOLLAPSE };
    ASSERT_TRUE(CreatePaletteFromEntries(grey, ramp));
    EXPECT_EQ(grey.Entries, ramp);
    EXPECT_EQ(AppPalette->Entries, Filled(9, 0));
}

TEST_F(VelloraPalette, SamePaletteEntriesIgnoresFlags)
{
    const TPaletteEntries a = Filled(3, 0);
    const TPaletteEntries b = Filled(3, PC_NOCOLLAPSE);
    TPaletteEntries c = a;
    // Blue of the last entry goes from 0 to 1, the smallest difference in the last place, which a
    // comparison that stops early would miss.
    c[255].Blue ^= 1;
    EXPECT_TRUE(SamePaletteEntries(&a, &b));
    EXPECT_FALSE(SamePaletteEntries(&a, &c));
    EXPECT_FALSE(SamePaletteEntries(&a, nullptr));
    EXPECT_FALSE(SamePaletteEntries(nullptr, nullptr));
}

TEST(VelloraPaletteTables, DefaultEntriesKeepTheGivenRowsAndAreDistinct)
{
    struct Row {
        size_t index;
        quint8 r, g, b;
    };
    for (const Row& row : { Row { 0, 0, 0, 0 }, Row { 1, 128, 0, 0 }, Row { 7, 192, 192, 192 }, Row { 8, 192, 220, 192 },
             Row { 9, 166, 202, 240 }, Row { 10, 4, 4, 4 }, Row { 17, 41, 41, 41 }, Row { 18, 85, 85, 85 },
             Row { 21, 57, 57, 57 }, Row { 22, 255, 124, 128 }, Row { 23, 255, 80, 80 }, Row { 246, 255, 251, 240 },
             Row { 247, 160, 160, 164 }, Row { 248, 128, 128, 128 }, Row { 249, 255, 0, 0 }, Row { 252, 0, 0, 255 },
             Row { 255, 255, 255, 255 } })
        EXPECT_EQ(DefaultPaletteEntries[row.index], (TPaletteEntry { row.r, row.g, row.b, PC_NOCOLLAPSE })) << row.index;

    // Only the colour goes into the set, so a size of 256 means that no colour occurs twice.
    std::set<std::tuple<int, int, int>> colours;
    for (const TPaletteEntry& e : DefaultPaletteEntries) {
        colours.emplace(e.Red, e.Green, e.Blue);
        EXPECT_EQ(e.Flags, PC_NOCOLLAPSE);
    }
    EXPECT_EQ(colours.size(), 256u);
}
