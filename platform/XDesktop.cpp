/*
 * Finds, measures, moves, activates, disables and closes windows by their X id, and sends keys,
 * clicks and file drops, over an X connection of its own. A call on a window first needs that
 * connection and a nonzero id, then sets an error trap, sends its requests and asks the trap
 * whether the server objected, since a window may vanish at any moment. The XTest, shape and
 * resource libraries are loaded on first use. The connection, the trap's flag and the pool of
 * borrowed key codes are shared by the whole process.
 */
#include "platform/XDesktop.h"

#include "platform/LibraryFunctions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <bit>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <array>
#include <mutex>

namespace XDesktop {

namespace {

// The connection is tried once per run: without DISPLAY, or after a failed opening, the result
// stays null and the public functions give up early. XInitThreads comes before XOpenDisplay
// because Xlib sets up a display's locks only when threads were announced first.
Display* Dpy()
{
    static Display* display = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [] {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        XInitThreads();
        display = XOpenDisplay(nullptr);
    });
    return display;
}

// The XTest and shape extensions' libraries, opened on their first use instead of with the
// player: only sent keys and clicks and disabled windows need them. Without them those fail
// as without the extension.
struct TXTest {
    // decltype takes the signature from the X header without referring to the function itself, so
    // calls through the table are type-checked but need no linked library.
    decltype(&::XTestFakeKeyEvent) XTestFakeKeyEvent;
    decltype(&::XTestFakeButtonEvent) XTestFakeButtonEvent;
};
struct TXShape {
    decltype(&::XShapeQueryExtension) XShapeQueryExtension;
    decltype(&::XShapeCombineMask) XShapeCombineMask;
    decltype(&::XShapeCombineRectangles) XShapeCombineRectangles;
};

// The static loads the library on the first call and is reused afterwards. The binding succeeds
// only when both functions are found; callers test the table for null before they use it.
const TXTest* XTest()
{
    static const TLoadedLibrary<TXTest> loaded("libXtst.so.6", "The X test library",
        [](const TLibraryBinder& Bind, TXTest& Library) {
            return Bind("XTestFakeKeyEvent", Library.XTestFakeKeyEvent)
                && Bind("XTestFakeButtonEvent", Library.XTestFakeButtonEvent);
        });
    return loaded.Table();
}

const TXShape* XShape()
{
    static const TLoadedLibrary<TXShape> loaded("libXext.so.6", "The X extension library",
        [](const TLibraryBinder& Bind, TXShape& Library) {
            return Bind("XShapeQueryExtension", Library.XShapeQueryExtension)
                && Bind("XShapeCombineMask", Library.XShapeCombineMask)
                && Bind("XShapeCombineRectangles", Library.XShapeCombineRectangles);
        });
    return loaded.Table();
}

// The X resource extension's library: it tells which connection a process holds, so the
// windows of a program that names no process on them are found too. Without it only
// _NET_WM_PID tells.
struct TXRes {
    decltype(&::XResQueryClients) XResQueryClients;
    decltype(&::XResQueryClientIds) XResQueryClientIds;
    decltype(&::XResGetClientPid) XResGetClientPid;
    decltype(&::XResClientIdsDestroy) XResClientIdsDestroy;
};

// Without the table, ClientRanges returns with Known false, and the search for windows goes by
// _NET_WM_PID alone.
const TXRes* XRes()
{
    static const TLoadedLibrary<TXRes> loaded("libXRes.so.1", "The X resource library",
        [](const TLibraryBinder& Bind, TXRes& Library) {
            return Bind("XResQueryClients", Library.XResQueryClients)
                && Bind("XResQueryClientIds", Library.XResQueryClientIds)
                && Bind("XResGetClientPid", Library.XResGetClientPid)
                && Bind("XResClientIdsDestroy", Library.XResClientIdsDestroy);
        });
    return loaded.Table();
}

// The resource ranges of the process's X connections: a window id masked with Mask equals
// one of Bases. Known is false when the server cannot tell.
struct TClientRanges {
    bool Known = false;
    // The bits a client numbers its own resources with. The code clears them to get the client's
    // base: with a mask of 0x1fffff, window 0x2400007 belongs to base 0x2400000.
    XID Mask = 0;
    QList<XID> Bases;
};

// Collects the X errors of one call instead of Xlib's default, which ends the process.
bool TrapHit = false;
// Returning is enough: Xlib ignores the value and goes on, and the failed request simply has no
// effect.
int TrapHandler(Display*, XErrorEvent*)
{
    TrapHit = true;
    return 0;
}

// Holds Xlib's process-wide error handler for one scope. Errors arrive some time after their
// request, so the scope syncs at both ends: earlier errors still reach the former handler, and
// late ones of this scope do not escape to it. Traps may nest, but they share one flag that a new
// trap clears, so Ok() of an outer trap tells nothing about errors from before an inner one.
class TErrorTrap {
public:
    explicit TErrorTrap(Display* D) : FDisplay(D)
    {
        XSync(FDisplay, False);
        TrapHit = false;
        FOld = XSetErrorHandler(TrapHandler);
    }
    ~TErrorTrap()
    {
        XSync(FDisplay, False);
        XSetErrorHandler(FOld);
    }
    // False when an error arrived so far.
    bool Ok()
    {
        // Waits until the server has worked through the requests sent so far, so their errors are
        // in. False keeps queued events. This is a round trip, hence one call after a group of
        // requests.
        XSync(FDisplay, False);
        return !TrapHit;
    }

private:
    Display* FDisplay;
    int (*FOld)(Display*, XErrorEvent*) = nullptr;
};

Atom AtomOf(const char* Name)
{
    return XInternAtom(Dpy(), Name, False);
}

// The property as 32-bit items (longs, as Xlib hands them).
QList<unsigned long> CardinalProperty(Window W, const char* Name, Atom Type)
{
    // Stays empty for a missing property, another type or another format, so callers test the size
    // only. At most 1024 items are read.
    QList<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy(), W, AtomOf(Name), 0, 1024, False, Type, &actual, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        // Xlib stores each 32-bit item in a long, which has 8 bytes on 64-bit systems; reading
        // them as 32-bit integers would give wrong values.
        const auto* items = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            out << items[i];
    }
    if (data)
        XFree(data);
    return out;
}

// Asks the resource extension twice: first for the clients, to learn the mask, then for the
// process id behind each connection. The bases whose process id is Pid are the result. A process
// may hold several connections, or none.
TClientRanges ClientRanges(std::int64_t Pid)
{
    TClientRanges out;
    const TXRes* x = XRes();
    int opcode = 0, eventBase = 0, errorBase = 0;
    if (!x || !XQueryExtension(Dpy(), "X-Resource", &opcode, &eventBase, &errorBase))
        return out;
    TErrorTrap trap(Dpy());
    int count = 0;
    XResClient* clients = nullptr;
    if (!x->XResQueryClients(Dpy(), &count, &clients) || !clients)
        return out;
    // The server splits its ids in the same way for its clients, so the first client's mask serves
    // for the rest.
    if (count > 0)
        out.Mask = clients[0].resource_mask;
    XFree(clients);
    // Client 0 stands for all clients, so one request brings the process ids of every connection.
    XResClientIdSpec all { 0, XRES_CLIENT_ID_PID_MASK };
    long idCount = 0;
    XResClientIdValue* ids = nullptr;
    // This request answers Success (0), unlike the one above.
    if (x->XResQueryClientIds(Dpy(), 1, &all, &idCount, &ids) != Success || !trap.Ok())
        return out;
    // Set only when both answers are in. From here an empty Bases means that the process has no
    // connection, not that nobody could tell.
    out.Known = true;
    for (long i = 0; i < idCount; ++i)
        if (x->XResGetClientPid(&ids[i]) == pid_t(Pid))
            out.Bases << (ids[i].spec.client & ~out.Mask);
    x->XResClientIdsDestroy(idCount, ids);
    return out;
}

// Tests W, then its children, and stops at the first window that settles the question. A window
// that names a process is settled either way: its children are not looked at, even when the
// process is another one. ProcessWindows starts with the root's children at depth 0, so depths 0
// to 2 are tested.
void CollectClients(Window W, std::int64_t Pid, const TClientRanges& Ranges, QList<TXWindow>& Out, int Depth)
{
    const QList<unsigned long> pid = CardinalProperty(W, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.isEmpty()) {
        if (std::int64_t(pid.first()) == Pid)
            Out << TXWindow(W);
        return;
    }
    // A window of the process's own connection that names no process.
    if (Ranges.Bases.contains(W & ~Ranges.Mask)) {
        Out << TXWindow(W);
        return;
    }
    // Window managers put clients into frames: look one or two levels down.
    if (Depth >= 2)
        return;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone since its parent was listed; the caller's trap takes the
    // error and the search goes on with the next one.
    if (!XQueryTree(Dpy(), W, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        CollectClients(children[i], Pid, Ranges, Out, Depth + 1);
    if (children)
        XFree(children);
}

// Target is where the event is delivered, About the window it speaks of. Requests to the window
// manager go to the root window with the substructure masks, which is where it listens; with
// NoEventMask the event goes to the client that created Target. The event is only queued here: the
// caller flushes, or its trap syncs.
bool SendClientMessage(Window Target, Window About, Atom Type, const std::array<long, 5>& Data, long Mask)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = About;
    e.xclient.message_type = Type;
    e.xclient.format = 32;
    for (size_t i = 0; i < Data.size(); ++i)
        e.xclient.data.l[i] = Data[i];
    return XSendEvent(Dpy(), Target, False, Mask, &e) != 0;
}

bool HasWindowManager()
{
    // The check window goes with its window manager; the root's property may outlive it.
    const QList<unsigned long> check = CardinalProperty(DefaultRootWindow(Dpy()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.isEmpty())
        return false;
    // The id may be a leftover of a window manager that has ended; asking for its window then
    // raises an error that must not end the process.
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    return XGetWindowAttributes(Dpy(), Window(check.first()), &a) != 0 && trap.Ok();
}

} // namespace

bool Available()
{
    return Dpy() != nullptr;
}

bool WindowManagerRuns()
{
    return Dpy() && HasWindowManager();
}

QList<TXWindow> ProcessWindows(std::int64_t Pid)
{
    QList<TXWindow> out;
    if (!Dpy() || Pid <= 0)
        return out;
    // Fetched before the trap below is set, as ClientRanges has a trap of its own. That trap's
    // Ok() is not asked: a window that vanishes during the search is just left out.
    const TClientRanges ranges = ClientRanges(Pid);
    TErrorTrap trap(Dpy());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(Dpy(), DefaultRootWindow(Dpy()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            CollectClients(children[i], Pid, ranges, out, 0);
        if (children)
            XFree(children);
    }
    return out;
}

// Three answers: true or false when the server can tell, nullopt when it cannot, so that a caller
// does not take "unknown" for "none". Without a display or a valid Pid the answer is a plain
// false.
std::optional<bool> HasConnection(std::int64_t Pid)
{
    if (!Dpy() || Pid <= 0)
        return false;
    const TClientRanges ranges = ClientRanges(Pid);
    if (!ranges.Known)
        return std::nullopt;
    return !ranges.Bases.isEmpty();
}

bool WindowShown(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside a hidden
    // frame does not count as shown.
    return XGetWindowAttributes(Dpy(), Window(W), &a) != 0 && trap.Ok() && a.map_state == IsViewable;
}

bool WindowExists(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    return XGetWindowAttributes(Dpy(), Window(W), &a) != 0 && trap.Ok();
}

bool WindowRect(TXWindow W, QRect& Rect)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    if (!XGetWindowAttributes(Dpy(), Window(W), &a))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(Dpy(), Window(W), a.root, 0, 0, &x, &y, &child) || !trap.Ok())
        return false;
    // The translated point is the corner inside the border, and width and height leave the border
    // out. A 300x200 window with a border of 2 and its inner corner at 110,60 gives 108,58 and
    // 304x204.
    Rect = QRect(x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
    return true;
}

QImage WindowImage(TXWindow W)
{
    if (!Dpy() || !W)
        return QImage();
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    // XGetImage raises an error for a window that is not viewable, so this is tested first. A
    // window that is hidden in between, or lies partly off the screen, is caught by the trap after
    // the call.
    if (!XGetWindowAttributes(Dpy(), Window(W), &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
        return QImage();
    XImage* image = XGetImage(Dpy(), Window(W), 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!trap.Ok() || !image) {
        if (image)
            XDestroyImage(image);
        return QImage();
    }
    // Each channel scaled from its mask to 8 bits, whatever the visual's layout.
    const auto channel = [](unsigned long Pixel, unsigned long Mask) {
        if (!Mask)
            return 0;
        // With the 5-bit mask 0xF800 the shift is 11 and the largest value 31, so a 16 becomes 16
        // * 255 / 31 = 131 and a 31 becomes 255. A mask of 0 has no lowest bit to shift by and is
        // answered above.
        const int shift = std::countr_zero(Mask);
        return int(((Pixel & Mask) >> shift) * 255 / (Mask >> shift));
    };
    QImage out(a.width, a.height, QImage::Format_RGB32);
    for (int y = 0; y < a.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            line[x] = qRgb(channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out;
}

bool MoveWindow(TXWindow W, const QRect& Rect)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XWindowChanges c {};
    c.x = Rect.x();
    c.y = Rect.y();
    unsigned int mask = CWX | CWY;
    // A width or height of 0 or less means "keep it": the server reads only the fields named in
    // the mask.
    if (Rect.width() > 0) {
        c.width = Rect.width();
        mask |= CWWidth;
    }
    if (Rect.height() > 0) {
        c.height = Rect.height();
        mask |= CWHeight;
    }
    XConfigureWindow(Dpy(), Window(W), mask, &c);
    return trap.Ok();
}

namespace {

// The window's top-level ancestor: the window manager's frame around a managed window, the
// window itself without one.
Window FrameOf(Window W)
{
    Window at = W;
    // Climbs until the parent is the root window. The limit of 8 levels bounds the round trips;
    // beyond it, or when a window vanishes on the way, the window itself is the answer.
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(Dpy(), at, &root, &parent, &children, &count))
            return W;
        if (children)
            XFree(children);
        if (parent == root || !parent)
            return at;
        at = parent;
    }
    return W;
}

} // namespace

bool OuterRect(TXWindow W, QRect& Rect)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    const Window frame = FrameOf(Window(W));
    // Ok() is asked first, because WindowRect sets a trap of its own and clears the flag.
    return trap.Ok() && WindowRect(frame, Rect);
}

bool MoveOuter(TXWindow W, const QRect& Rect)
{
    if (!Dpy() || !W)
        return false;
    QRect outer, inner;
    // Both rectangles are taken before the trap below, and their difference is the decoration. An
    // outer size of 310x230 around 300x200 leaves 10 and 30, so a wanted 400x300 makes the window
    // 390x270 when it has no border.
    if (!OuterRect(W, outer) || !WindowRect(W, inner))
        return false;
    // The frame keeps its decoration: the window itself takes what is left of the size. Its
    // position is the frame's, as a window manager reads a request of a framed window.
    const int extraW = outer.width() - inner.width(), extraH = outer.height() - inner.height();
    TErrorTrap trap(Dpy());
    XWindowAttributes a;
    if (!XGetWindowAttributes(Dpy(), Window(W), &a))
        return false;
    XWindowChanges c {};
    c.x = Rect.x();
    c.y = Rect.y();
    unsigned int mask = CWX | CWY;
    if (Rect.width() > 0) {
        // The configure request counts the size without the window's own border, so both sides of
        // it are subtracted. The server rejects a size of 0, hence at least 1.
        c.width = std::max(1, Rect.width() - extraW - 2 * a.border_width);
        mask |= CWWidth;
    }
    if (Rect.height() > 0) {
        c.height = std::max(1, Rect.height() - extraH - 2 * a.border_width);
        mask |= CWHeight;
    }
    XConfigureWindow(Dpy(), Window(W), mask, &c);
    return trap.Ok();
}

bool DropMinMaxButtons(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    // Flags (functions and decorations given), functions (move and close), decorations
    // (border, title and window menu), input mode, status.
    const long hints[5] = { 1 | 2, 4 | 32, 2 | 8 | 16, 0, 0 };
    TErrorTrap trap(Dpy());
    const Atom motif = AtomOf("_MOTIF_WM_HINTS");
    // Format 32 makes Xlib read an array of long whatever the size of long, so the hints must not
    // be declared as 32-bit integers. The property's type is the same atom as its name.
    XChangeProperty(Dpy(), Window(W), motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    return trap.Ok();
}

// Replaces the whole property, as DropMinMaxButtons does, so of the two the later call decides
// both functions and decorations.
bool SetMotifHints(TXWindow W, unsigned long Functions, unsigned long Decorations)
{
    if (!Dpy() || !W)
        return false;
    // Flags (functions and decorations given), functions, decorations, input mode, status.
    const long hints[5] = { 1 | 2, long(Functions), long(Decorations), 0, 0 };
    TErrorTrap trap(Dpy());
    const Atom motif = AtomOf("_MOTIF_WM_HINTS");
    XChangeProperty(Dpy(), Window(W), motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    return trap.Ok();
}

namespace {

bool WindowManagerSupports(const char* Name)
{
    return CardinalProperty(DefaultRootWindow(Dpy()), "_NET_SUPPORTED", XA_ATOM).contains(AtomOf(Name));
}

} // namespace

bool FrameExtents(TXWindow W, int& Left, int& Top, int& Right, int& Bottom)
{
    if (!Dpy() || !W || !HasWindowManager())
        return false;
    TErrorTrap trap(Dpy());
    QList<unsigned long> extents = CardinalProperty(Window(W), "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // A window that has not been mapped yet may have no extents. A window manager that lists the
    // request in _NET_SUPPORTED can set them in advance; others are not asked, which saves the
    // wait.
    if (extents.size() < 4 && WindowManagerSupports("_NET_REQUEST_FRAME_EXTENTS")) {
        SendClientMessage(DefaultRootWindow(Dpy()), Window(W), AtomOf("_NET_REQUEST_FRAME_EXTENTS"), { 0, 0, 0, 0, 0 },
            SubstructureRedirectMask | SubstructureNotifyMask);
        XFlush(Dpy());
        QElapsedTimer clock;
        clock.start();
        // The answer comes as a changed property, so it is polled every 5 ms for half a second at
        // most. An error, such as a vanished window, ends the wait early.
        while (extents.size() < 4 && clock.elapsed() < 500 && trap.Ok()) {
            QThread::msleep(5);
            extents = CardinalProperty(Window(W), "_NET_FRAME_EXTENTS", XA_CARDINAL);
        }
    }
    if (extents.size() < 4 || !trap.Ok())
        return false;
    // The property's order is left, right, top, bottom, unlike the parameters': 4, 4, 28, 4 means
    // a title bar of 28 at the top. The results are written only on success.
    Left = int(extents[0]);
    Right = int(extents[1]);
    Top = int(extents[2]);
    Bottom = int(extents[3]);
    return true;
}

bool SetOwner(TXWindow W, TXWindow Owner)
{
    if (!Dpy() || !W || !Owner)
        return false;
    TErrorTrap trap(Dpy());
    // Only a hint: a window manager reads it to keep W above Owner, and the X server itself does
    // nothing with it.
    XSetTransientForHint(Dpy(), Window(W), Window(Owner));
    return trap.Ok();
}

bool SkipTaskbar(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    const Atom state = AtomOf("_NET_WM_STATE");
    const Atom skip[2] = { AtomOf("_NET_WM_STATE_SKIP_TASKBAR"), AtomOf("_NET_WM_STATE_SKIP_PAGER") };
    XWindowAttributes a;
    if (!XGetWindowAttributes(Dpy(), Window(W), &a))
        return false;
    // Before mapping, the client writes the state property itself; once the window is mapped the
    // property belongs to the window manager, which has to be asked by message. Appending only the
    // missing states keeps those already there and avoids duplicates.
    if (a.map_state == IsUnmapped) {
        // Read by the window manager when the window is mapped; the toolkit keeps states it
        // did not set itself.
        const QList<unsigned long> have = CardinalProperty(Window(W), "_NET_WM_STATE", XA_ATOM);
        for (const Atom s : skip)
            if (!have.contains(s))
                XChangeProperty(Dpy(), Window(W), state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&s), 1);
    } else {
        // _NET_WM_STATE_ADD of both states.
        SendClientMessage(DefaultRootWindow(Dpy()), Window(W), state, { 1, long(skip[0]), long(skip[1]), 1, 0 },
            SubstructureRedirectMask | SubstructureNotifyMask);
    }
    return trap.Ok();
}

TXWindow ActiveWindow()
{
    if (!Dpy())
        return 0;
    if (HasWindowManager()) {
        const QList<unsigned long> active = CardinalProperty(DefaultRootWindow(Dpy()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (!active.isEmpty())
            return active.first();
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(), &focus, &revert);
    // PointerRoot is a mode, not a window: the focus then follows the pointer. It becomes 0, the
    // same as no focus at all.
    return focus == PointerRoot ? 0 : focus;
}

QRect WorkArea()
{
    if (!Dpy())
        return QRect();
    // The property holds four numbers for each virtual desktop, and the first desktop's are used.
    // Without it the whole default screen is the work area.
    const QList<unsigned long> area = CardinalProperty(DefaultRootWindow(Dpy()), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4)
        return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
    const int screen = DefaultScreen(Dpy());
    return QRect(0, 0, DisplayWidth(Dpy(), screen), DisplayHeight(Dpy(), screen));
}

bool RaiseWindow(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    // Under a window manager the request for a top-level window is handed to it. True therefore
    // says that no error came back, not that the window is on top now.
    XRaiseWindow(Dpy(), Window(W));
    return trap.Ok();
}

bool LowerWindow(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XLowerWindow(Dpy(), Window(W));
    return trap.Ok();
}

// Goes in three steps: map and raise the window and ask the window manager, wait until it is
// viewable, then set the focus and wait until it has arrived. It can block for about one and a
// half seconds. True means that no X error occurred; when the time runs out the focus may still be
// elsewhere.
bool ActivateWindow(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XMapRaised(Dpy(), Window(W));
    // The leading 2 marks the request as coming from a pager or similar tool acting for the user;
    // window managers may hold back requests that an ordinary application makes for itself.
    if (HasWindowManager())
        SendClientMessage(DefaultRootWindow(Dpy()), Window(W), AtomOf("_NET_ACTIVE_WINDOW"), { 2, CurrentTime, 0, 0, 0 },
            SubstructureRedirectMask | SubstructureNotifyMask);
    // The focus can go only to a viewable window: wait a moment for the map.
    for (int i = 0; i < 50; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(Dpy(), Window(W), &a) || !trap.Ok())
            return false;
        if (a.map_state == IsViewable)
            break;
        QThread::msleep(10);
    }
    XSetInputFocus(Dpy(), Window(W), RevertToParent, CurrentTime);
    // A window manager handles the activation in its own time and may move the focus after
    // it: the call returns once the focus is there (a second at most), so no key goes astray.
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; clock.elapsed() < 1000; ++i) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(Dpy(), &focus, &revert);
        if (focus == Window(W) || !trap.Ok())
            break;
        QThread::msleep(10);
        // Repeats the request about every 100 ms, in case the window manager gave the focus to
        // another window after the first one. Counting from 1 puts the first repeat after ten
        // waits.
        if (i % 10 == 0)
            XSetInputFocus(Dpy(), Window(W), RevertToParent, CurrentTime);
    }
    return trap.Ok();
}

bool IconifyWindow(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    // Sends a request to the window manager; when none runs, nobody acts on it and the result is
    // still true.
    XIconifyWindow(Dpy(), Window(W), DefaultScreen(Dpy()));
    return trap.Ok();
}

bool HideWindow(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    XUnmapWindow(Dpy(), Window(W));
    return trap.Ok();
}

// Asks the program to close the window, as a click on the close button would; the program may ask
// its user or decline. True means that the request went out, not that the window is gone.
bool RequestClose(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    const Atom deleteWindow = AtomOf("WM_DELETE_WINDOW");
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(Dpy(), Window(W), &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            takes = takes || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    // A window that does not list WM_DELETE_WINDOW would not understand the message, so the caller
    // gets false and can choose another way.
    if (!takes || !trap.Ok())
        return false;
    SendClientMessage(Window(W), Window(W), AtomOf("WM_PROTOCOLS"), { long(deleteWindow), CurrentTime, 0, 0, 0 }, NoEventMask);
    return trap.Ok();
}

// Disables a window from outside in two ways: an empty input shape lets pointer events pass to
// whatever lies below while the window stays visible, and the input hint tells the window manager
// not to give it the keyboard focus. Enabling removes the shape (a mask of None restores the
// default region) and sets the hint again.
bool EnableWindow(TXWindow W, bool Enable)
{
    const TXShape* shape = XShape();
    if (!Dpy() || !W || !shape)
        return false;
    TErrorTrap trap(Dpy());
    int event = 0, error = 0;
    if (!shape->XShapeQueryExtension(Dpy(), &event, &error))
        return false;
    if (Enable)
        shape->XShapeCombineMask(Dpy(), Window(W), ShapeInput, 0, 0, None, ShapeSet);
    else
        shape->XShapeCombineRectangles(Dpy(), Window(W), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Null hints mean either that the window has none or that it is gone, and Ok() tells which.
    // Existing hints are changed in place, so that the icon, group and other fields survive the
    // write.
    if (XWMHints* hints = XGetWMHints(Dpy(), Window(W)); hints || trap.Ok()) {
        XWMHints fresh {};
        XWMHints* h = hints ? hints : &fresh;
        h->flags |= InputHint;
        h->input = Enable ? True : False;
        XSetWMHints(Dpy(), Window(W), h);
        if (hints)
            XFree(hints);
    }
    return trap.Ok();
}

namespace {

// The window, or the first window inside it down to two levels, that carries XdndAware.
Window DndTarget(Window W, int Depth)
{
    if (!CardinalProperty(W, "XdndAware", XA_ATOM).isEmpty())
        return W;
    if (Depth >= 2)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(Dpy(), W, &root, &parent, &children, &count)) {
        // XQueryTree lists children from bottom to top, so counting down tries the topmost one
        // first, and the search ends with the first hit.
        for (unsigned int i = count; i-- > 0 && !found;)
            found = DndTarget(children[i], Depth + 1);
        if (children)
            XFree(children);
    }
    return found;
}

// Waits for a client message of Type to Source, answering selection requests for Data
// meanwhile; false after the time limit.
bool AwaitDnd(Window Source, Atom Type, const QByteArray& Data, XEvent& Got, int LimitMs)
{
    QElapsedTimer clock;
    clock.start();
    const Atom uriList = AtomOf("text/uri-list");
    while (clock.elapsed() < LimitMs) {
        // Takes every queued event off the connection, and those that are neither the awaited
        // message nor a selection request are dropped. Serving the requests here is necessary: the
        // target fetches the file list while this side waits for its message.
        while (XPending(Dpy())) {
            XEvent e;
            XNextEvent(Dpy(), &e);
            if (e.type == ClientMessage && e.xclient.window == Source && e.xclient.message_type == Type) {
                Got = e;
                return true;
            }
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor that the conversion was refused. It stays so for
                // targets other than text/uri-list; the reply goes out either way, because the
                // requestor waits for it.
                reply.xselection.property = None;
                if (r.target == uriList && r.property != None) {
                    XChangeProperty(Dpy(), r.requestor, r.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Data.constData()), int(Data.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(Dpy(), r.requestor, False, NoEventMask, &reply);
                XFlush(Dpy());
            }
        }
        QThread::msleep(5);
    }
    return false;
}

} // namespace

bool AcceptsDrops(TXWindow W)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    return DndTarget(Window(W), 0) != 0 && trap.Ok();
}

// Plays the source side of an XDND drag without moving the pointer: enter, position, wait for the
// status, then drop and wait for the finish, or leave when the target declines or stays silent.
// Each wait lasts 2 seconds at most, so the call can block for about 4.
bool DropFiles(TXWindow W, const QStringList& Files)
{
    if (!Dpy() || !W)
        return false;
    TErrorTrap trap(Dpy());
    const Window target = DndTarget(Window(W), 0);
    if (!target)
        return false;
    QByteArray uris;
    // A text/uri-list has one encoded URI per line, each ended by CR LF, the last one too.
    for (const QString& file : Files)
        uris += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    // An unmapped 1x1 window that owns the selection and receives the target's answers. It must
    // live until the finish, since destroying it gives up the selection and the target could no
    // longer fetch the list.
    const Window source = XCreateSimpleWindow(Dpy(), DefaultRootWindow(Dpy()), -10, -10, 1, 1, 0, 0, 0);
    const Atom selection = AtomOf("XdndSelection");
    XSetSelectionOwner(Dpy(), selection, source, CurrentTime);
    const long version = 5;
    const Atom uriList = AtomOf("text/uri-list");
    QRect rect;
    WindowRect(TXWindow(target), rect);
    const QPoint at = rect.center();
    bool dropped = false;
    XEvent reply {};
    // The protocol version sits in the top byte, 5 << 24. The lowest bit stays 0, which says that
    // the up to three types in the message are the full list.
    SendClientMessage(target, target, AtomOf("XdndEnter"), { long(source), version << 24, long(uriList), 0, 0 }, NoEventMask);
    // The root position is packed into one number, x in the upper 16 bits and y in the lower:
    // 300,200 becomes 0x012C00C8.
    SendClientMessage(target, target, AtomOf("XdndPosition"),
        { long(source), 0, (long(at.x()) << 16) | (at.y() & 0xFFFF), CurrentTime, long(AtomOf("XdndActionCopy")) },
        NoEventMask);
    XFlush(Dpy());
    // Bit 0 of the status says whether the target would take a drop at this position.
    if (AwaitDnd(source, AtomOf("XdndStatus"), uris, reply, 2000) && (reply.xclient.data.l[1] & 1)) {
        SendClientMessage(target, target, AtomOf("XdndDrop"), { long(source), 0, CurrentTime, 0, 0 }, NoEventMask);
        XFlush(Dpy());
        dropped = AwaitDnd(source, AtomOf("XdndFinished"), uris, reply, 2000);
    } else {
        SendClientMessage(target, target, AtomOf("XdndLeave"), { long(source), 0, 0, 0, 0 }, NoEventMask);
    }
    XDestroyWindow(Dpy(), source);
    return dropped && trap.Ok();
}

QString WindowTitle(TXWindow W)
{
    if (!Dpy() || !W)
        return QString();
    TErrorTrap trap(Dpy());
    QString title;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of 4 bytes, so at most 4096 bytes of the title are read. A missing
    // property or one of another type leaves the title empty and leads to the older WM_NAME below.
    if (XGetWindowProperty(Dpy(), Window(W), AtomOf("_NET_WM_NAME"), 0, 1024, False, AtomOf("UTF8_STRING"), &actual,
            &format, &count, &after, &data)
            == Success
        && data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    if (title.isEmpty()) {
        char* name = nullptr;
        if (XFetchName(Dpy(), Window(W), &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return trap.Ok() ? title : QString();
}

namespace {

// Printable Latin-1 characters have key symbols equal to their code. Others are the code point
// with 0x01000000 added: the euro sign U+20AC becomes 0x010020AC. Line ends and tabs map to the
// keys that produce them.
KeySym SymOfChar(char32_t C)
{
    if ((C >= 0x20 && C <= 0x7E) || (C >= 0xA0 && C <= 0xFF))
        return KeySym(C);
    if (C == u'\r' || C == u'\n')
        return XK_Return;
    if (C == u'\t')
        return XK_Tab;
    return KeySym(0x01000000 | C);
}

} // namespace

// Returns the key code, with 0x100 added when Shift is needed: "A" on key 38 gives 0x126. Only the
// first layout group and its two lowest levels are tried; a character found elsewhere gives -1.
// The flag has to be taken off before SendKey, which refuses codes above 255.
int KeyForChar(char16_t C)
{
    if (!Dpy())
        return -1;
    const KeySym sym = SymOfChar(C);
    const KeyCode code = XKeysymToKeycode(Dpy(), sym);
    if (code == 0)
        return -1;
    if (XkbKeycodeToKeysym(Dpy(), code, 0, 0) == sym)
        return code;
    if (XkbKeycodeToKeysym(Dpy(), code, 0, 1) == sym)
        return code | 0x100;
    return -1;
}

// Unlike KeyForChar, "no key" is 0 here; SendKey refuses both values.
int KeyForSym(std::uint32_t Sym)
{
    return Dpy() ? XKeysymToKeycode(Dpy(), KeySym(Sym)) : 0;
}

// Sends one half of a keystroke to whatever window has the focus. The server keeps the key down
// until the matching call with Down false.
bool SendKey(int KeyCode, bool Down)
{
    const TXTest* test = XTest();
    if (!Dpy() || KeyCode <= 0 || KeyCode > 255 || !test)
        return false;
    const bool sent = test->XTestFakeKeyEvent(Dpy(), unsigned(KeyCode), Down ? True : False, CurrentTime) != 0;
    XFlush(Dpy());
    return sent;
}

int BorrowKeyFor(std::uint32_t Sym)
{
    if (!Dpy())
        return 0;
    // Key codes with no symbol, found once; each keeps the last symbol bound to it, since the
    // receiver reads the symbol only when it handles the event, maybe much later. Symbols of
    // one text thus keep apart.
    struct TBorrowed {
        int Code;
        KeySym Sym;
    };
    static QList<TBorrowed> pool;
    static qsizetype next = 0;
    static bool searched = false;
    if (!searched) {
        // Set before the search, so a failed one is not repeated: the pool then stays empty and
        // later calls return 0 at once.
        searched = true;
        int low = 0, high = 0;
        XDisplayKeycodes(Dpy(), &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(Dpy(), KeyCode(low), high - low + 1, &perCode);
        if (!map)
            return 0;
        // The map holds perCode symbols for each key code, counted from low. Only a code whose
        // symbols are all empty is taken, so no working key is changed, and 16 of them at most.
        for (int code = high; code >= low && pool.size() < 16; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - low) * perCode + i] == NoSymbol;
            if (empty)
                pool << TBorrowed { code, NoSymbol };
        }
        XFree(map);
    }
    if (pool.isEmpty())
        return 0;
    for (const TBorrowed& b : pool)
        if (b.Sym == KeySym(Sym))
            return b.Code;
    // The pool is used as a ring: with 16 codes, the 17th new symbol replaces the first. A symbol
    // still bound was returned above without a new mapping, which also saves the wait below.
    TBorrowed& b = pool[next];
    next = (next + 1) % pool.size();
    b.Sym = KeySym(Sym);
    // The same symbol without and with Shift, so a Shift key held at the moment does not change
    // the character.
    KeySym syms[2] = { b.Sym, b.Sym };
    XChangeKeyboardMapping(Dpy(), b.Code, 2, syms, 1);
    XSync(Dpy(), False);
    // A moment for the receivers to read the new mapping.
    QThread::msleep(30);
    return b.Code;
}

bool TypeChar(char32_t C)
{
    const TXTest* test = XTest();
    // Surrogate halves are no characters of their own; a caller with UTF-16 text has to join the
    // pairs first.
    if (!Dpy() || !test || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
        return false;
    const int code = BorrowKeyFor(std::uint32_t(SymOfChar(C)));
    if (!code)
        return false;
    // Goes through a borrowed key even for characters the keyboard has, so the result does not
    // depend on the layout or need a Shift key.
    test->XTestFakeKeyEvent(Dpy(), unsigned(code), True, CurrentTime);
    test->XTestFakeKeyEvent(Dpy(), unsigned(code), False, CurrentTime);
    XSync(Dpy(), False);
    return true;
}

void Sync()
{
    if (Dpy())
        XSync(Dpy(), False);
}

bool PointerPos(QPoint& Pos)
{
    if (!Dpy())
        return false;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(Dpy(), DefaultRootWindow(Dpy()), &root, &child, &x, &y, &wx, &wy, &mask))
        return false;
    Pos = QPoint(x, y);
    return true;
}

bool WarpPointer(QPoint Pos)
{
    if (!Dpy())
        return false;
    // With the root as destination the position is absolute, and a source of None makes the move
    // unconditional.
    XWarpPointer(Dpy(), None, DefaultRootWindow(Dpy()), 0, 0, 0, 0, Pos.x(), Pos.y());
    XFlush(Dpy());
    return true;
}

bool ClickLeft()
{
    const TXTest* test = XTest();
    if (!Dpy() || !test)
        return false;
    // Presses button 1 wherever the pointer is, so the caller places it first. The flush before
    // the pause sends the press on its way; otherwise both halves could leave together and the
    // button would not be held for the 100 ms.
    test->XTestFakeButtonEvent(Dpy(), 1, True, CurrentTime);
    XFlush(Dpy());
    QThread::msleep(100);
    test->XTestFakeButtonEvent(Dpy(), 1, False, CurrentTime);
    XFlush(Dpy());
    return true;
}

} // namespace XDesktop
