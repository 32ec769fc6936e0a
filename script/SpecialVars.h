#pragma once
// The 69 special variables: names whose value is computed when read (time, window size,
// folders, page numbers) and, for the writable ones, that act when assigned (move or
// size the window, set the title, change the current folder). Row order is fixed: the
// variable store finds a name here and calls the row's getter or setter.

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

// The application's title (the publication's title once it is read, the executable's name
// before), used by the runtime's message boxes; the variable AppTitle reads and sets it.
extern QString ApplicationTitle;

struct TSpecialVarRow {
    const char* Name;
    bool Writable;
};

inline constexpr int SpecialVarCount = 69;
extern const std::array<TSpecialVarRow, SpecialVarCount> SpecialVarRows;

// The row's value; Now is the time of the substitution that reads it. Folder values end
// with "/".
QString GetSpecialVarValue(int Row, const QDateTime& Now);
// True for the date and time rows, the only ones that read Now.
bool SpecialVarReadsClock(int Row);
// Runs the row's setter (writable rows only; the store refuses the others).
void SetSpecialVarValue(int Row, const QString& Value);
// The rows that reach beyond the publication: the user's clipboard (read or set), the current
// folder and the mail server (set). A web page's script gets nothing of them.
bool SpecialVarReachesOutside(int Row, bool Reading);

// Sizes the pages for PubWidth and PubHeight: through SetScreenSize in the full-screen
// styles, otherwise the page list, the client area and every page surface's page rectangle.
extern std::function<void(int Width, int Height)> SetPubSizeHook;
// Tells the floating windows of a new window order (message 1238); set by the windows
// that float, nothing to tell without them.
extern std::function<void(int Order)> FloatingWindowOrderHook;
