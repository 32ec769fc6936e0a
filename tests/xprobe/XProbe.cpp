// A tiny X program for the tests of the program commands: one window that writes every key,
// click, move, drop and close request it receives into the log file, a line each.
//   xprobe LOGFILE [EXITCODE]
// The window closes on WM_DELETE_WINDOW and the program ends with EXITCODE (default 0).
// XPROBE_DELAY_MS in the environment delays the window; XPROBE_NO_PID leaves _NET_WM_PID
// off it, as some programs do.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

FILE* Log = nullptr;

void Line(const std::string& Text)
{
    std::fprintf(Log, "%s\n", Text.c_str());
    std::fflush(Log);
}

void Reply(Display* D, Window To, Atom Type, long L0, long L1, long L4)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = To;
    e.xclient.message_type = Type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = L0;
    e.xclient.data.l[1] = L1;
    e.xclient.data.l[4] = L4;
    XSendEvent(D, To, False, NoEventMask, &e);
    XFlush(D);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    Log = std::fopen(argv[1], "a");
    const int exitCode = argc > 2 ? std::atoi(argv[2]) : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!Log || !d)
        return 2;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 30, 160, 120, 1, 0, 0xFFFFFF);
    XStoreName(d, w, "XProbe");
    const long pid = getpid();
    if (!std::getenv("XPROBE_NO_PID"))
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    const long version = 5;
    XChangeProperty(d, w, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&version), 1);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom position = XInternAtom(d, "XdndPosition", False);
    const Atom drop = XInternAtom(d, "XdndDrop", False);
    const Atom status = XInternAtom(d, "XdndStatus", False);
    const Atom finished = XInternAtom(d, "XdndFinished", False);
    const Atom copy = XInternAtom(d, "XdndActionCopy", False);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    const Atom uriList = XInternAtom(d, "text/uri-list", False);
    const Atom dropProperty = XInternAtom(d, "XPROBE_DROP", False);
    XSelectInput(d, w, KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
    if (const char* delay = std::getenv("XPROBE_DELAY_MS"))
        usleep(useconds_t(std::atoi(delay)) * 1000);
    XMapWindow(d, w);
    Window dndSource = 0;
    int x = -1, y = -1, width = -1, height = -1;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
        case MapNotify: Line("mapped"); break;
        case ReparentNotify: Line("reparent"); break;
        case MappingNotify: XRefreshKeyboardMapping(&e.xmapping); break;
        case FocusIn: Line("focus"); break;
        case ConfigureNotify:
            if (e.xconfigure.x != x || e.xconfigure.y != y || e.xconfigure.width != width
                || e.xconfigure.height != height) {
                x = e.xconfigure.x;
                y = e.xconfigure.y;
                width = e.xconfigure.width;
                height = e.xconfigure.height;
                Line("configure " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " "
                    + std::to_string(height));
            }
            break;
        case KeyPress: {
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            if (sym == NoSymbol) {
                // A key bound a moment ago: asked of the server, as toolkits that follow
                // keyboard changes see it.
                int perCode = 0;
                if (KeySym* map = XGetKeyboardMapping(d, KeyCode(e.xkey.keycode), 1, &perCode)) {
                    sym = map[0];
                    XFree(map);
                }
            }
            if (IsModifierKey(sym))
                break;
            const char* name = XKeysymToString(sym);
            std::string mods;
            if (e.xkey.state & ShiftMask)
                mods += 'S';
            if (e.xkey.state & ControlMask)
                mods += 'C';
            if (e.xkey.state & Mod1Mask)
                mods += 'A';
            Line(std::string("key ") + (name ? name : "?") + (mods.empty() ? "" : " " + mods));
            break;
        }
        case ButtonPress:
            Line("button " + std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) + " "
                + std::to_string(e.xbutton.y));
            break;
        case ClientMessage:
            if (e.xclient.message_type == protocols && Atom(e.xclient.data.l[0]) == deleteWindow) {
                Line("close");
                XCloseDisplay(d);
                std::fclose(Log);
                return exitCode;
            }
            if (e.xclient.message_type == position) {
                dndSource = Window(e.xclient.data.l[0]);
                Reply(d, dndSource, status, long(w), 1, long(copy));
            } else if (e.xclient.message_type == drop) {
                dndSource = Window(e.xclient.data.l[0]);
                XConvertSelection(d, selection, uriList, dropProperty, w, CurrentTime);
            }
            break;
        case SelectionNotify: {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::string uris;
            if (e.xselection.property != None
                && XGetWindowProperty(d, w, dropProperty, 0, 65536, True, AnyPropertyType, &type, &format, &count,
                       &after, &data)
                    == Success
                && data)
                uris.assign(reinterpret_cast<char*>(data), count);
            if (data)
                XFree(data);
            std::erase(uris, '\r');
            for (char& c : uris)
                if (c == '\n')
                    c = ' ';
            while (!uris.empty() && uris.back() == ' ')
                uris.pop_back();
            Line("drop " + uris);
            Reply(d, dndSource, finished, long(w), 1, long(copy));
            break;
        }
        default: break;
        }
    }
}
