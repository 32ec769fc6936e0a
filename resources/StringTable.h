#pragma once
// The runtime's numbered user texts, compiled in from resources/strings.txt.

#include <QString>

// The text with this number, or an empty text when the table has none.
QString LoadStringTableText(int id);
