/*
 * Asks the X server which keys are down and picks out the one for Escape.
 */
#include "platform/KeyState.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>

bool EscapeKeyIsDown()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* const display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    if (escape == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // One bit per keycode: code 9 is bit 1 of byte 1.
    return (keys[escape / 8] & (1 << (escape % 8))) != 0;
}
