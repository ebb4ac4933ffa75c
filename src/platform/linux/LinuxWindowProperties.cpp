#include "platform/linux/LinuxWindowProperties.h"

#include "platform/linux/X11Headers.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>

namespace talvora::windowproperties {

namespace {

constexpr long kMaxPropertyLongs = 16 * 1024; // 64 KB: more than any title or list we read
constexpr int kMaxTreeDepth = 4;

struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() {
        if (data) XFree(data);
    }
};

bool read(Display* display, Window window, const char* name, Atom wanted, Property& out) {
    Atom atom = XInternAtom(display, name, x11::kTrue);
    if (atom == x11::kNone || window == x11::kNone) return false;
    unsigned long remaining = 0;
    int status = XGetWindowProperty(display, window, atom, 0, kMaxPropertyLongs, x11::kFalse, wanted,
                                    &out.type, &out.format, &out.count, &remaining, &out.data);
    if (status != x11::kSuccess || out.type == x11::kNone || !out.data) return false;
    return wanted == AnyPropertyType || out.type == wanted;
}

std::string latin1ToUtf8(const unsigned char* data, unsigned long count) {
    std::string out;
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char c = data[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::optional<Window> parentOf(Display* display, Window window, Window& root) {
    Window parent = x11::kNone;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    return parent;
}

std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = x11::kNone;
    Window parent = x11::kNone;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return out;
    if (children) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

} // namespace

std::optional<unsigned long> cardinal(Display* display, WindowId window, const char* property) {
    Property p;
    if (!read(display, window, property, XA_CARDINAL, p) || p.format != 32 || p.count < 1)
        return std::nullopt;
    return reinterpret_cast<unsigned long*>(p.data)[0];
}

std::optional<std::string> atomName(Display* display, WindowId window, const char* property) {
    Property p;
    if (!read(display, window, property, XA_ATOM, p) || p.format != 32 || p.count < 1) return std::nullopt;
    char* name = XGetAtomName(display, reinterpret_cast<Atom*>(p.data)[0]);
    if (!name) return std::nullopt;
    std::string out(name);
    XFree(name);
    return out;
}

std::vector<WindowId> stackedChildren(Display* display, WindowId window) { return childrenOf(display, window); }

std::optional<WindowId> window(Display* display, WindowId window, const char* property) {
    Property p;
    if (!read(display, window, property, XA_WINDOW, p) || p.format != 32 || p.count < 1) return std::nullopt;
    return reinterpret_cast<unsigned long*>(p.data)[0];
}

std::optional<std::vector<WindowId>> windowList(Display* display, WindowId window, const char* property) {
    Property p;
    if (!read(display, window, property, XA_WINDOW, p) || p.format != 32) return std::nullopt;
    auto* ids = reinterpret_cast<unsigned long*>(p.data);
    return std::vector<WindowId>(ids, ids + p.count);
}

std::optional<std::string> utf8(Display* display, WindowId window, const char* property) {
    Property p;
    if (!read(display, window, property, AnyPropertyType, p) || p.format != 8) return std::nullopt;
    Atom utf8String = XInternAtom(display, "UTF8_STRING", x11::kFalse);
    std::string value;
    if (p.type == utf8String)
        value.assign(reinterpret_cast<const char*>(p.data), p.count);
    else if (p.type == XA_STRING)
        value = latin1ToUtf8(p.data, p.count);
    else
        return std::nullopt;
    // Some clients store a terminating zero.
    if (auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    return value;
}

bool has(Display* display, WindowId window, const char* property) {
    Property p;
    return read(display, window, property, AnyPropertyType, p);
}

std::optional<std::string> title(Display* display, WindowId window) {
    if (auto name = utf8(display, window, "_NET_WM_NAME"); name && !name->empty()) return name;
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return std::nullopt;
    std::optional<std::string> result;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= x11::kSuccess && list && count > 0)
        result = std::string(list[0]);
    if (list) XFreeStringList(list);
    XFree(property.value);
    return result;
}

WindowClass windowClass(Display* display, WindowId window) {
    WindowClass out;
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return out;
    if (hint.res_name && *hint.res_name) out.instance = std::string(hint.res_name);
    if (hint.res_class && *hint.res_class) out.className = std::string(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

int processIdentifier(Display* display, WindowId window) {
    auto pid = cardinal(display, window, "_NET_WM_PID");
    if (!pid || *pid == 0 || *pid > static_cast<unsigned long>(INT_MAX)) return 0;
    // A process identifier of another machine means nothing here.
    if (auto machine = utf8(display, window, "WM_CLIENT_MACHINE"); machine && !machine->empty()) {
        static const std::string local = hostName();
        if (!local.empty() && *machine != local) return 0;
    }
    return static_cast<int>(*pid);
}

namespace {

// The window carrying WM_STATE at, above or below `start`; else the top-level window that holds it
// (`topLevel`, left unset when the window is gone).
std::optional<WindowId> findManagedWindow(Display* display, WindowId start,
                                          std::optional<WindowId>& topLevelOut) {
    Window root = DefaultRootWindow(display);
    if (start == x11::kNone || start == PointerRoot || start == root) return std::nullopt;
    // At or above: the focus may sit in a child window of the application's window.
    Window topLevel = start;
    for (Window w = start; w != x11::kNone && w != root;) {
        if (has(display, w, "WM_STATE")) return w;
        Window treeRoot = x11::kNone;
        auto parent = parentOf(display, w, treeRoot);
        if (!parent) return std::nullopt; // the window is gone
        root = treeRoot;
        topLevel = w;
        w = *parent;
    }
    // Below: a window manager's frame holds the application's window.
    std::deque<std::pair<Window, int>> pending{{topLevel, 0}};
    while (!pending.empty()) {
        auto [w, depth] = pending.front();
        pending.pop_front();
        if (has(display, w, "WM_STATE")) return w;
        if (depth >= kMaxTreeDepth) continue;
        for (Window child : childrenOf(display, w)) pending.emplace_back(child, depth + 1);
    }
    topLevelOut = topLevel;
    return std::nullopt;
}

} // namespace

std::optional<WindowId> clientWindow(Display* display, WindowId start) {
    std::optional<WindowId> topLevel;
    if (auto managed = findManagedWindow(display, start, topLevel)) return managed;
    // No window manager: the top-level window is the application's.
    return topLevel;
}

std::optional<WindowId> managedWindow(Display* display, WindowId start) {
    std::optional<WindowId> topLevel;
    return findManagedWindow(display, start, topLevel);
}

std::optional<WindowId> runningWindowManager(Display* display) {
    const Window root = DefaultRootWindow(display);
    auto check = window(display, root, "_NET_SUPPORTING_WM_CHECK");
    if (!check || *check == x11::kNone) return std::nullopt;
    // Read from a window that is gone, the property gives nothing.
    auto self = window(display, *check, "_NET_SUPPORTING_WM_CHECK");
    if (!self || *self != *check) return std::nullopt;
    return check;
}

bool sameClient(Display* display, WindowId a, WindowId b) {
    // The server hands each client its own range of identifiers; the mask covers the part within a range
    // (the same for every client of a server). Xlib's public view of the display calls it private4.
    const XID mask = reinterpret_cast<_XPrivDisplay>(display)->private4;
    return (a & ~mask) == (b & ~mask);
}

std::vector<WindowId> topLevelWindows(Display* display) {
    Window root = DefaultRootWindow(display);
    if (auto clients = windowList(display, root, "_NET_CLIENT_LIST")) return *clients;
    std::vector<WindowId> out;
    for (Window child : childrenOf(display, root)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, child, &attributes)) continue;
        if (attributes.override_redirect || attributes.c_class != InputOutput) continue;
        if (auto client = clientWindow(display, child)) out.push_back(*client);
    }
    return out;
}

} // namespace talvora::windowproperties
