// Needs an X server: under the offscreen platform it only checks the answer is false.
// tools/test.sh runs it again under Xvfb, where XTest presses the key.

#include "platform/KeyState.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// After every other header: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

TEST(KeyState, EscapeIsSeenWhileHeldDown)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* const display = x11 ? x11->display() : nullptr;
    if (!display) {
        EXPECT_FALSE(EscapeKeyIsDown());
        GTEST_SKIP() << "no X display";
    }
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    ASSERT_NE(escape, 0);
    EXPECT_FALSE(EscapeKeyIsDown());
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(EscapeKeyIsDown());
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(EscapeKeyIsDown());
}

} // namespace
