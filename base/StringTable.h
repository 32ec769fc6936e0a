#pragma once
// The runtime's numbered user texts, compiled in from resources/strings.txt.

#include <QString>

// Registers the compiled-in resources (strings, pictures); they live in a static library, so
// their registration must be pulled in by hand. Safe to call more than once.
void InitKavorinResources();

// The text with this number, or an empty text when the table has none.
QString LoadStringTableText(int id);
