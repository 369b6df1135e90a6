/*
 * Finds X11 windows by title, asks them to close, and changes or simulates keys for tests. Every
 * operation opens a display connection of its own and closes it on leaving, so nothing is shared
 * between calls but what the X server itself holds. A changed key mapping is such server state: it
 * outlives the connection that set it and holds for all clients until the object that saved the
 * old one is destroyed.
 */
#include "support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <stdexcept>

namespace kestrelink::test {

namespace {

struct CloseDisplay {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// While the windows are walked, one may close between its listing and the questions about it:
// Xlib's own handler would end the test's process for that (and leave its Wine server behind).
// The request fails instead, which the walk takes as a window without that title.
class PassOverVanishedWindows {
public:
    // The error handler belongs to the whole process, not to one display, so the former one is
    // remembered. Declare this after the display's owner, so that it is destroyed while the
    // connection is still open.
    explicit PassOverVanishedWindows(Display* d) : d_(d), before_(XSetErrorHandler(&pass_over)) {}
    ~PassOverVanishedWindows() {
        // Errors arrive later than the requests that caused them; the round trip brings in those
        // still pending while they are passed over.
        XSync(d_, False);
        XSetErrorHandler(before_);
    }
    PassOverVanishedWindows(const PassOverVanishedWindows&) = delete;
    PassOverVanishedWindows& operator=(const PassOverVanishedWindows&) = delete;

private:
    static int pass_over(Display*, XErrorEvent*) { return 0; }
    Display* d_;
    XErrorHandler before_;
};

// The window's title: _NET_WM_NAME in UTF-8 where it is set, else WM_NAME.
std::string title_of(Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // The length counts 32-bit units, so at most 4096 bytes are read. A property of another type
    // comes back with a count of 0, which leads on to WM_NAME.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!out.empty()) return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

Window find_below(Display* d, Window parent, const std::string& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    // All children are compared before any is entered, so a match nearer the root wins over a
    // deeper one. The parent's own title is not looked at.
    for (unsigned int i = 0; i < n && !found; ++i) {
        if (title_of(d, children[i]) == title) found = children[i];
    }
    // A window manager may put an application's window inside a frame of its own, so the search
    // has to go below the root's direct children.
    for (unsigned int i = 0; i < n && !found; ++i)
        found = find_below(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

unsigned long find_window(const std::string& title) {
    const DisplayPtr d(XOpenDisplay(nullptr));
    if (!d) return 0;
    const PassOverVanishedWindows passed_over(d.get());
    return find_below(d.get(), DefaultRootWindow(d.get()), title);
}

bool send_delete_window(const std::string& title) {
    const DisplayPtr d(XOpenDisplay(nullptr));
    if (!d) return false;
    const PassOverVanishedWindows passed_over(d.get());
    const Window w = find_below(d.get(), DefaultRootWindow(d.get()), title);
    if (!w) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. True then means that the request was sent, not that the window has closed.
    XSendEvent(d.get(), w, False, NoEventMask, &ev);
    XFlush(d.get());
    return true;
}

KeyRemap::KeyRemap(const std::string& keysym, const std::string& replacement) {
    const DisplayPtr d(XOpenDisplay(nullptr));
    if (!d) throw std::runtime_error("no display");
    keycode_ = XKeysymToKeycode(d.get(), XStringToKeysym(keysym.c_str()));
    if (keycode_ == 0) throw std::runtime_error("no key carries " + keysym);
    KeySym* old = XGetKeyboardMapping(d.get(), static_cast<KeyCode>(keycode_), 1, &per_key_);
    if (!old) throw std::runtime_error("no keyboard mapping");
    saved_.assign(old, old + per_key_);
    XFree(old);
    // The columns past the second stay NoSymbol. With 4 columns per key the row becomes the
    // replacement twice, plain and shifted, then two empty places.
    std::vector<KeySym> now(static_cast<size_t>(per_key_), NoSymbol);
    const KeySym sym = XStringToKeysym(replacement.c_str());
    now[0] = sym;
    if (per_key_ > 1) now[1] = sym;
    XChangeKeyboardMapping(d.get(), static_cast<int>(keycode_), per_key_, now.data(), 1);
    XSync(d.get(), False);
}

KeyRemap::~KeyRemap() {
    const DisplayPtr d(XOpenDisplay(nullptr));
    // A destructor must not throw, so without a display the mapping stays as it is.
    if (!d) return;
    std::vector<KeySym> old(saved_.begin(), saved_.end());
    XChangeKeyboardMapping(d.get(), static_cast<int>(keycode_), per_key_, old.data(), 1);
    XSync(d.get(), False);
}

void send_control_key(unsigned long window, unsigned keycode) {
    const DisplayPtr d(XOpenDisplay(nullptr));
    if (!d) throw std::runtime_error("no display");
    XKeyEvent ev{};
    ev.display = d.get();
    ev.window = window;
    ev.root = DefaultRootWindow(d.get());
    ev.subwindow = None;
    ev.time = CurrentTime;
    ev.same_screen = True;
    ev.keycode = keycode;
    ev.state = ControlMask;
    // No press of the Control key itself is sent; both events only carry its modifier in their
    // state.
    for (int type : {KeyPress, KeyRelease}) {
        ev.type = type;
        XEvent e{};
        e.xkey = ev;
        // Propagation is on: if no client selected this event on the window, it may go to an
        // ancestor where one did.
        XSendEvent(d.get(), window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(d.get(), False);
}

}  // namespace kestrelink::test
