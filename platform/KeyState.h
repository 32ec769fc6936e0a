#pragma once
// The keyboard as the X server sees it at this moment, for code that must notice a key
// without letting the event loop run: a suspending script still ends on Escape.

// True while Escape is held down. False where there is no X display (the offscreen
// platform of the tests, Wayland).
bool EscapeKeyIsDown();
