// Sends the window manager's close request (a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW)
// to the mapped top-level window of a process that has the given size, exactly as a window
// manager's close button does.
//   usage: x11_close_request PID WIDTH HEIGHT
// Exit status: 0 sent; 1 bad use or no display; 2 no such window (yet); 3 the window carries no
// icon (_NET_WM_ICON), nothing sent.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

long CardinalProperty(Display* d, Window w, Atom property, unsigned long* count) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long first = -1;
    *count = 0;
    if (XGetWindowProperty(d, w, property, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32 && items > 0) {
            first = reinterpret_cast<long*>(data)[0];
            *count = items + after / 4; // after counts the bytes still unread
        }
        XFree(data);
    }
    return first;
}

Window FindWindow(Display* d, long pid, int width, int height) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) {
        return 0;
    }
    for (unsigned int i = 0; i < n && found == 0; ++i) {
        XWindowAttributes a;
        unsigned long count = 0;
        if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.width == width &&
            a.height == height && CardinalProperty(d, children[i], pidAtom, &count) == pid) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PID WIDTH HEIGHT\n", argv[0]);
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window w = FindWindow(d, std::atol(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    if (w == 0) {
        XCloseDisplay(d);
        return 2;
    }
    unsigned long iconItems = 0;
    const long iconWidth = CardinalProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), &iconItems);
    if (iconWidth <= 0 || iconItems < 3) {
        std::fprintf(stderr, "window 0x%lx has no _NET_WM_ICON\n", w);
        XCloseDisplay(d);
        return 3;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    std::printf("sent WM_DELETE_WINDOW to 0x%lx (icon %ldpx wide)\n", w, iconWidth);
    XCloseDisplay(d);
    return 0;
}
