#pragma once
// Other programs' windows, the keyboard and the mouse as the X server offers them: finding a
// process's top-level windows through _NET_WM_PID and the X resource extension, moving,
// stacking, closing and disabling them, dropping files on them through the XDND protocol,
// and synthesised keys and clicks through XTest. It works on a connection of its own, so an
// X error caused by a window that vanished mid-command only makes the call fail. Without an
// X display every call fails.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

using TXWindow = std::uint64_t;

namespace XDesktop {

// True when an X display can be reached ($DISPLAY).
bool Available();
// True when a window manager runs (_NET_SUPPORTING_WM_CHECK on the root window).
bool WindowManagerRuns();

// ---- Windows ----
// The process's top-level client windows (those carrying its _NET_WM_PID, and those of its
// own X connection that name no process), in stacking order from the bottom.
QList<TXWindow> ProcessWindows(std::int64_t Pid);
// Whether the process holds a connection to the X server; nothing when the server cannot
// tell (no X resource extension).
std::optional<bool> HasConnection(std::int64_t Pid);
// Mapped and shown: the window is ready for input.
bool WindowShown(TXWindow Window);
bool WindowExists(TXWindow Window);
// The window's outer rectangle in screen coordinates.
bool WindowRect(TXWindow Window, QRect& Rect);
// What the viewable window shows now (its inside, without its border); a null picture when it
// cannot be read.
QImage WindowImage(TXWindow Window);
// Moves and sizes without activating; a negative width or height keeps that extent.
bool MoveWindow(TXWindow Window, const QRect& Rect);
// The outer rectangle of a top-level window: its window manager's frame, when it has one.
bool OuterRect(TXWindow Window, QRect& Rect);
// Moves and sizes a top-level window so that its outer rectangle (frame included) is Rect;
// a negative width or height keeps that extent.
bool MoveOuter(TXWindow Window, const QRect& Rect);
// The work area (_NET_WORKAREA, else the screen).
QRect WorkArea();
bool RaiseWindow(TXWindow Window);
bool LowerWindow(TXWindow Window);
// Maps, raises and gives the keyboard focus (asking the window manager when there is one).
bool ActivateWindow(TXWindow Window);
bool IconifyWindow(TXWindow Window);
bool HideWindow(TXWindow Window);
// Asks the window to close (WM_DELETE_WINDOW); false when it does not take the request.
bool RequestClose(TXWindow Window);
// A disabled window takes no pointer input and no keyboard focus.
bool EnableWindow(TXWindow Window, bool Enable);
// Whether the window (or a window inside it) takes XDND drops.
bool AcceptsDrops(TXWindow Window);
// Drops the files on the window through XDND; false when the window refuses them or does
// not answer within two seconds.
bool DropFiles(TXWindow Window, const QStringList& Files);
// Asks the window manager for a title and a close button only, no minimise or maximise
// button (_MOTIF_WM_HINTS); for a window not mapped yet.
bool DropMinMaxButtons(TXWindow Window);
// The name the window shows (_NET_WM_NAME, else WM_NAME).
QString WindowTitle(TXWindow Window);
// The functions and decorations a window asks the window manager for (_MOTIF_WM_HINTS, bits
// as the Motif names them: MWM_FUNC_* and MWM_DECOR_*), without the "all but" bit.
bool SetMotifHints(TXWindow Window, unsigned long Functions, unsigned long Decorations);
// The frame the window manager puts around the window (_NET_FRAME_EXTENTS), also for a
// window not mapped yet, which it is asked for (_NET_REQUEST_FRAME_EXTENTS, answered within
// half a second); false without a window manager that tells.
bool FrameExtents(TXWindow Window, int& Left, int& Top, int& Right, int& Bottom);
// Makes Owner the window's owner (WM_TRANSIENT_FOR): it stays above Owner and goes with it.
bool SetOwner(TXWindow Window, TXWindow Owner);
// Keeps the window off the task bar and the pager (_NET_WM_STATE), mapped or not.
bool SkipTaskbar(TXWindow Window);
// The window that has the input focus as the window manager tells it (_NET_ACTIVE_WINDOW),
// else as the server does; 0 without one.
TXWindow ActiveWindow();

// ---- Keyboard ----
// The key that types C on the current layout: its X key code in the low byte and the
// modifiers it needs (1 Shift) in the high byte; -1 when the layout has no key for it.
int KeyForChar(char16_t C);
// The X key code of an X key symbol, 0 when the layout has none.
int KeyForSym(std::uint32_t KeySym);
// A synthesised press or release of the key code.
bool SendKey(int KeyCode, bool Down);
// A spare key code bound to KeySym on every level (so no lock key changes what it types):
// up to 16 symbols keep their own code, the least recently bound one is bound anew after
// that. 0 when the keyboard has no spare code.
int BorrowKeyFor(std::uint32_t KeySym);
// Types the character C (a whole code point) through a borrowed key code.
bool TypeChar(char32_t C);
// Waits until the server has processed the events sent so far.
void Sync();

// ---- Mouse ----
bool PointerPos(QPoint& Pos);
bool WarpPointer(QPoint Pos);
// A synthesised press and release of the left button where the pointer is, 100 ms apart.
bool ClickLeft();

} // namespace XDesktop
