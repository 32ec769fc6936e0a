#pragma once
// The characters that symbol fonts draw. Symbol fonts (Symbol, Wingdings and the like) put
// their own pictures on the byte codes of ordinary letters, and Windows reaches them also
// through the private-use codes U+F020 to U+F0FF; documents carry those bytes and codes, and
// a reader that shows them as letters shows "·" or "§" where the author saw a bullet.

#include <QString>

enum class TSymbolFont : quint8 {
    None,      // an ordinary font
    Symbol,    // Symbol and the fonts that copy its layout (OpenSymbol)
    Wingdings, // Wingdings
    Other,     // another symbol font: its characters stay on their private-use codes
};

// What a font of that name and character set (2: symbol) is.
TSymbolFont SymbolFontKind(const QString& Name, int CharSet);

// The character the font draws for the byte.
char16_t SymbolFontChar(TSymbolFont Font, unsigned char Byte);

// The character the font draws for a private-use code U+F000 to U+F0FF (the byte's other
// name); any other code is returned as it is.
char16_t SymbolFontCode(TSymbolFont Font, char16_t Code);
