/*
 * Keeps the program's screen-depth figures and one optional logical palette in shared globals.
 * InitVelloraPalette reads the depth, creates AppPalette and then fills it from a table chosen by
 * the colour count; DoneVelloraPalette empties it again. The copy, read and compare routines work
 * on AppPalette and depend on that order, since they fail or do nothing while it is empty. The
 * depth comes through a replaceable reader function.
 */
#include "base/VelloraPalette.h"

#include <QGuiApplication>
#include <QScreen>

int ScreenBits = 0;
int ScreenColors = 0;
bool HighColorScreen = false;
std::optional<TLogPalette> AppPalette;
int PubColorCount = 0;

namespace {

struct Rgb {
    quint8 r, g, b;
};

constexpr TPaletteEntry entry(Rgb c)
{
    return { c.r, c.g, c.b, PC_NOCOLLAPSE };
}

// Entries 0 to `colors.size() - 1` from the list, the rest black.
template <size_t N>
constexpr TPaletteEntries startingWith(const std::array<Rgb, N>& colors)
{
    // Every entry is written before the list is laid over it, so the ones past the list carry
    // PC_NOCOLLAPSE too.
    TPaletteEntries table {};
    for (TPaletteEntry& e : table)
        e = entry({ 0, 0, 0 });
    for (size_t i = 0; i < N; ++i)
        table[i] = entry(colors[i]);
    return table;
}

constexpr std::array<Rgb, 16> basicColors { {
    { 0, 0, 0 }, { 0, 0, 191 }, { 0, 191, 0 }, { 0, 191, 191 },
    { 191, 0, 0 }, { 191, 0, 191 }, { 191, 191, 0 }, { 192, 192, 192 },
    { 128, 128, 128 }, { 0, 0, 255 }, { 0, 255, 0 }, { 0, 255, 255 },
    { 255, 0, 0 }, { 255, 0, 255 }, { 255, 255, 0 }, { 255, 255, 255 },
} };

// The static colours and the first rows of the table between them.
constexpr std::array<Rgb, 24> defaultFirstRows { {
    { 0, 0, 0 }, { 128, 0, 0 }, { 0, 128, 0 }, { 128, 128, 0 }, { 0, 0, 128 },
    { 128, 0, 128 }, { 0, 128, 128 }, { 192, 192, 192 }, { 192, 220, 192 }, { 166, 202, 240 },
    { 4, 4, 4 }, { 8, 8, 8 }, { 12, 12, 12 }, { 17, 17, 17 }, { 22, 22, 22 }, { 28, 28, 28 },
    { 34, 34, 34 }, { 41, 41, 41 }, { 85, 85, 85 }, { 77, 77, 77 }, { 66, 66, 66 }, { 57, 57, 57 },
    { 255, 124, 128 }, { 255, 80, 80 },
} };

constexpr std::array<Rgb, 10> defaultLastRows { {
    { 255, 251, 240 }, { 160, 160, 164 }, { 128, 128, 128 }, { 255, 0, 0 }, { 0, 255, 0 },
    { 255, 255, 0 }, { 0, 0, 255 }, { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 },
} };

constexpr TPaletteEntries makeDefaultEntries()
{
    TPaletteEntries table = startingWith(defaultFirstRows);
    // Entries 24 to 245: a 6 x 6 x 6 colour cube and six greys, on levels that none of
    // the given rows use, so that every entry is a colour of its own.
    constexpr std::array<quint8, 6> levels { 24, 70, 116, 162, 208, 250 };
    constexpr std::array<quint8, 6> greys { 48, 96, 140, 180, 220, 236 };
    // One running index links the three loops, so their order fixes the layout: the cube takes 24
    // to 239, the greys 240 to 245 and the last rows 246 to 255. Blue varies fastest: levels (70,
    // 24, 24) land at 24 + 36 = 60.
    size_t i = defaultFirstRows.size();
    for (quint8 r : levels)
        for (quint8 g : levels)
            for (quint8 b : levels)
                table[i++] = entry({ r, g, b });
    for (quint8 v : greys)
        table[i++] = entry({ v, v, v });
    for (const Rgb& c : defaultLastRows)
        table[i++] = entry(c);
    return table;
}

int primaryScreenDepth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 0;
}

TScreenDepthReader depthReader = primaryScreenDepth;

} // namespace

const TPaletteEntries Palette16Entries = startingWith(basicColors);
const TPaletteEntries DefaultPaletteEntries = makeDefaultEntries();

// Returns nullptr when the built-in reader was in place, so passing the result back restores it.
// The globals keep their old figures until ReadScreenColorDepth runs again.
TScreenDepthReader SetScreenDepthReader(TScreenDepthReader Reader)
{
    const TScreenDepthReader previous = depthReader == primaryScreenDepth ? nullptr : depthReader;
    depthReader = Reader ? Reader : primaryScreenDepth;
    return previous;
}

void ReadScreenColorDepth()
{
    // A screen here has a single colour plane.
    ScreenBits = depthReader();
    // A depth of 4 gives 16 colours and 8 gives 256. Any depth not named here, including the 0
    // reported without a screen, counts as 16777216 colours and so as high colour.
    if (ScreenBits >= 1 && ScreenBits <= 8)
        ScreenColors = 1 << ScreenBits;
    else if (ScreenBits == 15 || ScreenBits == 16)
        ScreenColors = 65536;
    else if (ScreenBits == 18)
        ScreenColors = 262144;
    else
        ScreenColors = 16777216;
    HighColorScreen = ScreenColors > 256;
}

void InitVelloraPalette()
{
    ReadScreenColorDepth();
    PubColorCount = ScreenColors;
    TLogPalette system;
    // AppPalette must be filled before SetAppPaletteEntries, which returns early without it.
    if (CreateSystemPalette(system))
        AppPalette = system;
    SetAppPaletteEntries(DefaultPaletteEntries, PubColorCount);
}

void DoneVelloraPalette()
{
    AppPalette.reset();
}

bool CreateSystemPalette(TLogPalette& Palette)
{
    Palette.Entries = DefaultPaletteEntries;
    return true;
}

bool CreateAppPaletteCopy(TLogPalette& Palette)
{
    if (!AppPalette)
        return false;
    Palette = *AppPalette;
    return true;
}

bool CreatePaletteFromEntries(TLogPalette& Palette, const TPaletteEntries& Entries)
{
    // Starting from a copy keeps whatever else the palette holds; only the entries are replaced.
    // On failure Palette is left untouched.
    if (!CreateAppPaletteCopy(Palette))
        return false;
    Palette.Entries = Entries;
    return true;
}

void SelectAppPalette(QPainter&)
{
}

bool RealizePaletteOnScreen(const TLogPalette* Palette, bool Background)
{
    return Palette && ScreenColors == 256;
}

bool RealizeAppPalette()
{
    return RealizePaletteOnScreen(AppPalette ? &*AppPalette : nullptr, false);
}

void SetAppPaletteEntries(const TPaletteEntries& Entries, int ColorCount)
{
    PubColorCount = ColorCount;
    if (!AppPalette)
        return;
    // The caller's Entries are used at exactly 256 colours; 16 takes the fixed basic table, and
    // any other count, such as 65536, the default one.
    AppPalette->Entries = ColorCount == 16 ? Palette16Entries : ColorCount == 256 ? Entries : DefaultPaletteEntries;
    RealizeAppPalette();
}

void GetAppPaletteEntries(TPaletteEntries& Entries)
{
    // Without a palette the caller's table keeps its contents, with no sign of failure.
    if (!AppPalette)
        return;
    Entries = AppPalette->Entries;
    for (TPaletteEntry& e : Entries)
        e.Flags = PC_NOCOLLAPSE;
}

bool SamePaletteEntries(const TPaletteEntries* A, const TPaletteEntries* B)
{
    // A missing table equals nothing, not even another missing one.
    if (!A || !B)
        return false;
    for (size_t i = 0; i < A->size(); ++i) {
        const TPaletteEntry& a = (*A)[i];
        const TPaletteEntry& b = (*B)[i];
        // Flags are left out, so tables that differ only there count as the same.
        if (a.Red != b.Red || a.Green != b.Green || a.Blue != b.Blue)
            return false;
    }
    return true;
}

bool IsAppPaletteEntries(const TPaletteEntries& Entries)
{
    return SamePaletteEntries(&Entries, AppPalette ? &AppPalette->Entries : nullptr);
}
