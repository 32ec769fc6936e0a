#pragma once
// The screen's colour depth and the one application-wide palette of 256 entries that
// pages load their palettes into. Only a screen of exactly 256 colours realizes a palette;
// on deeper screens the palette is still kept, and drawing takes its better paths when
// HighColorScreen is set.

#include <QtGlobal>

#include <array>
#include <optional>

class QPainter;

// One palette entry as the publication stores it.
struct TPaletteEntry {
    quint8 Red = 0;
    quint8 Green = 0;
    quint8 Blue = 0;
    quint8 Flags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

using TPaletteEntries = std::array<TPaletteEntry, 256>;

// The flag every entry made or copied here carries.
constexpr quint8 PC_NOCOLLAPSE = 4;

// A logical palette (the stand-in for a palette handle).
struct TLogPalette {
    TPaletteEntries Entries {};
};

// The screen's bits per pixel times its colour planes.
extern int ScreenBits;
// 2 to the power ScreenBits for 1 to 8 bits, 65,536 for 15 or 16, 262,144 for 18,
// 16,777,216 for any other depth.
extern int ScreenColors;
extern bool HighColorScreen;
// The application palette; empty when there is none.
extern std::optional<TLogPalette> AppPalette;
// The colour count the application palette was last loaded for.
extern int PubColorCount;

// The sixteen basic colours, then black.
extern const TPaletteEntries Palette16Entries;
// The default palette of a page: the twenty static colours at 0 to 9 and 246 to 255,
// distinct colours between them.
extern const TPaletteEntries DefaultPaletteEntries;

// Where the screen depth comes from (bits per pixel of the primary screen); tests feed
// their own. Returns the reader installed before; nullptr restores the screen's own.
using TScreenDepthReader = int (*)();
TScreenDepthReader SetScreenDepthReader(TScreenDepthReader Reader);

// Sets ScreenBits, ScreenColors and HighColorScreen from the screen.
void ReadScreenColorDepth();

// Start-up: the screen depth, then the application palette with the default entries.
void InitVelloraPalette();
// End of the program: the application palette goes.
void DoneVelloraPalette();

// A new palette holding the system palette, which is the default palette here.
bool CreateSystemPalette(TLogPalette& Palette);
// A new palette holding the application palette's entries; False when there is none.
bool CreateAppPaletteCopy(TLogPalette& Palette);
// A copy of the application palette whose entries are then set to Entries; False when
// there is no application palette.
bool CreatePaletteFromEntries(TLogPalette& Palette, const TPaletteEntries& Entries);
// Painting here is true-colour and draws through no palette, so selecting one changes
// nothing; painters call it as they would on a palette screen.
void SelectAppPalette(QPainter& DC);
// True when Palette is given and the screen shows exactly 256 colours (the palette then
// maps onto the screen as it is); False otherwise.
bool RealizePaletteOnScreen(const TLogPalette* Palette, bool Background);
bool RealizeAppPalette();
// Sets PubColorCount; loads the application palette from Palette16Entries for 16 colours,
// from Entries for 256 and from DefaultPaletteEntries for any other count; then realizes it.
void SetAppPaletteEntries(const TPaletteEntries& Entries, int ColorCount);
// The application palette's entries, every flag PC_NOCOLLAPSE; Entries unchanged when
// there is no application palette.
void GetAppPaletteEntries(TPaletteEntries& Entries);
// True when both tables are given and agree in red, green and blue (flags ignored).
bool SamePaletteEntries(const TPaletteEntries* A, const TPaletteEntries* B);
bool IsAppPaletteEntries(const TPaletteEntries& Entries);
