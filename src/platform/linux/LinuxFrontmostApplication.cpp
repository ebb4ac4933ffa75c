#include "platform/linux/LinuxFrontmostApplication.h"

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/linux/LinuxWindowProperties.h"
#include "platform/linux/X11Connection.h"

#include "platform/linux/X11Headers.h"

#include <unistd.h>

namespace talvora {

namespace {

namespace props = windowproperties;

// "/usr/share/applications/org.example.App.desktop" or "org.example.App.desktop" -> "org.example.App".
std::optional<std::string> desktopIdOf(std::string_view fileOrId) {
    std::string_view s = text::trimmed(fileOrId);
    if (auto slash = s.rfind('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
    if (s.ends_with(".desktop")) s.remove_suffix(8);
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

// The desktop file the desktop environment started this very process from (children inherit the
// variable, so it must name this process).
std::optional<std::string> launchedDesktopFile(const std::filesystem::path& procRoot, int pid) {
    if (pid <= 0) return std::nullopt;
    auto environ = files::read(procRoot / std::to_string(pid) / "environ", 1 << 20);
    if (!environ) return std::nullopt;
    std::optional<std::string> file;
    std::optional<std::string> launchedPid;
    std::string_view rest = *environ;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE="))
            file = std::string(entry.substr(26));
        else if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = std::string(entry.substr(30));
    }
    if (!file || launchedPid != std::to_string(pid)) return std::nullopt;
    return desktopIdOf(*file);
}

std::optional<std::string> commandName(const std::filesystem::path& procRoot, int pid) {
    if (pid <= 0) return std::nullopt;
    auto comm = files::read(procRoot / std::to_string(pid) / "comm", 4096);
    if (!comm) return std::nullopt;
    std::string name(text::trimmed(*comm));
    if (name.empty()) return std::nullopt;
    return name;
}

} // namespace

LinuxFrontmostApplication::LinuxFrontmostApplication(std::shared_ptr<DesktopEntryIndex> desktopEntries,
                                                     std::string displayName)
    : desktopEntries_(std::move(desktopEntries)), displayName_(std::move(displayName)) {}

LinuxFrontmostApplication::~LinuxFrontmostApplication() = default;

namespace {

// A window the running window manager made for itself, with no application window in it: the window it
// gives the keyboard to when no application has it (or a frame left without its client).
bool frontmostWindowManagersOwn(Display* display, Window window) {
    if (window == x11::kNone || window == PointerRoot) return false;
    const auto manager = props::runningWindowManager(display);
    return manager && props::sameClient(display, window, *manager) && !props::managedWindow(display, window);
}

} // namespace

Display* LinuxFrontmostApplication::openDisplay() {
    if (connection_ && connection_->isBroken()) {
        connection_.reset();
        grabProbe_ = 0;
    }
    if (!connection_) {
        if (displayName_.empty() && !std::getenv("DISPLAY")) return nullptr;
        auto opened = x11::Connection::open(displayName_);
        if (!opened) return nullptr;
        connection_ = std::move(opened).value();
    }
    return connection_->display();
}

namespace {

// The application window in front: the running window manager's active window, else the one with the
// input focus; never the window manager's own.
std::optional<Window> frontmostClientWindow(Display* display) {
    Window root = DefaultRootWindow(display);
    // Only a running window manager's word counts: one that exited leaves its last active window behind.
    std::optional<Window> active;
    if (props::runningWindowManager(display)) active = props::window(display, root, "_NET_ACTIVE_WINDOW");
    if (!active || *active == x11::kNone) {
        Window focus = x11::kNone;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        active = focus;
    }
    // The window manager's own window is no application's.
    if (frontmostWindowManagersOwn(display, *active)) return std::nullopt;
    return props::clientWindow(display, *active);
}

} // namespace

std::optional<ActiveWindowFacts> LinuxFrontmostApplication::activeWindow() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return std::nullopt;
    auto client = frontmostClientWindow(display);
    std::optional<ActiveWindowFacts> facts;
    if (client) {
        facts.emplace();
        facts->windowId = *client;
        facts->processIdentifier = props::processIdentifier(display, *client);
        facts->gtkApplicationId = props::utf8(display, *client, "_GTK_APPLICATION_ID");
        facts->kdeDesktopFile = props::utf8(display, *client, "_KDE_NET_WM_DESKTOP_FILE");
        auto windowClass = props::windowClass(display, *client);
        facts->classInstance = windowClass.instance;
        facts->className = windowClass.className;
        facts->title = props::title(display, *client);
    }
    // A window that vanished halfway leaves errors behind; what was read before still stands.
    if (!connection_->sync().empty() && facts && facts->processIdentifier == 0 && !facts->className)
        facts.reset();
    return facts;
}

std::optional<ScreenRect> LinuxFrontmostApplication::activeWindowFrame() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    std::optional<ScreenRect> frame;
    auto client = frontmostClientWindow(display);
    if (client && (*client == root || *client == PointerRoot)) client.reset();
    const auto top = client ? props::topLevelOf(display, *client) : std::nullopt;
    XWindowAttributes attributes{};
    if (top && XGetWindowAttributes(display, *top, &attributes) && attributes.map_state == IsViewable) {
        int x = 0, y = 0;
        Window child = x11::kNone;
        XTranslateCoordinates(display, *top, root, 0, 0, &x, &y, &child);
        const double border = attributes.border_width;
        frame = ScreenRect{x - border, y - border, attributes.width + 2 * border,
                           attributes.height + 2 * border};
        // A window manager that draws its frame without reparenting says how far the frame reaches.
        if (*top == *client) {
            if (auto extents = props::cardinals(display, *client, "_NET_FRAME_EXTENTS");
                extents && extents->size() >= 4) {
                const auto left = static_cast<double>((*extents)[0]), right = static_cast<double>((*extents)[1]),
                           above = static_cast<double>((*extents)[2]),
                           below = static_cast<double>((*extents)[3]);
                frame = ScreenRect{frame->x - left, frame->y - above, frame->width + left + right,
                                   frame->height + above + below};
            }
        }
    }
    // A window that vanished halfway has no place.
    if (!connection_->sync().empty()) return std::nullopt;
    return frame;
}

bool LinuxFrontmostApplication::keyboardGoesNowhere() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    Window focus = x11::kNone;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == x11::kNone) return true;
    // Keys typed into the window manager's own window reach no application.
    if (frontmostWindowManagersOwn(display, focus)) return true;
    if (!props::runningWindowManager(display)) return false;
    if (auto active = props::window(display, root, "_NET_ACTIVE_WINDOW")) return *active == x11::kNone;
    return false;
}

unsigned long LinuxFrontmostApplication::grabProbe(Display* display) {
    if (grabProbe_ == 0) {
        XSetWindowAttributes attributes{};
        grabProbe_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                                   InputOnly, CopyFromParent, 0, &attributes);
    }
    return grabProbe_;
}

bool LinuxFrontmostApplication::keyboardGrabbedElsewhere() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return false;
    // A grab asked for on a window that is never mapped cannot succeed, so it takes nothing from anyone:
    // the server answers that another client holds the keyboard before it looks at the window.
    const int status =
        XGrabKeyboard(display, grabProbe(display), x11::kFalse, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        // Not expected of an unmapped window; what was taken goes back at once.
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    connection_->takeErrors();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

bool LinuxFrontmostApplication::pointerGrabbedElsewhere() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return false;
    // As for the keyboard: the server reports another client's grab before it looks at the window.
    const int status = XGrabPointer(display, grabProbe(display), x11::kFalse, 0, GrabModeAsync, GrabModeAsync,
                                    x11::kNone, x11::kNone, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabPointer(display, CurrentTime);
        XFlush(display);
    }
    connection_->takeErrors();
    return status == AlreadyGrabbed || status == GrabFrozen;
}

bool LinuxFrontmostApplication::keyboardGrabbedByFocusedProgramsPopover() {
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return false;
    Window focus = x11::kNone;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == x11::kNone || focus == PointerRoot) return false;
    const int ownProcess = static_cast<int>(getpid());
    // The topmost popup shown (an override-redirect window) is the one that took the keyboard; tooltips,
    // notifications and our own overlays take nothing.
    bool focusedPrograms = false;
    const auto children = props::stackedChildren(display, DefaultRootWindow(display));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, *it, &attributes) || attributes.map_state != IsViewable ||
            !attributes.override_redirect)
            continue;
        const auto type = props::atomName(display, *it, "_NET_WM_WINDOW_TYPE").value_or("");
        if (type == "_NET_WM_WINDOW_TYPE_TOOLTIP" || type == "_NET_WM_WINDOW_TYPE_NOTIFICATION" ||
            props::processIdentifier(display, *it) == ownProcess)
            continue;
        const bool menu = type == "_NET_WM_WINDOW_TYPE_POPUP_MENU" ||
                          type == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" || type == "_NET_WM_WINDOW_TYPE_COMBO";
        focusedPrograms = !menu && props::sameClient(display, *it, focus);
        break;
    }
    connection_->takeErrors();
    return focusedPrograms;
}

bool LinuxFrontmostApplication::activateWindowOf(int processIdentifier) {
    if (processIdentifier <= 0) return false;
    std::lock_guard lock(mutex_);
    Display* display = openDisplay();
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    auto stacked = props::windowList(display, root, "_NET_CLIENT_LIST_STACKING");
    if (!stacked) return false;
    // Bottom to top: the last one of the process is its topmost.
    for (auto it = stacked->rbegin(); it != stacked->rend(); ++it) {
        if (props::processIdentifier(display, *it) != processIdentifier) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *it;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", x11::kFalse);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // a pager's request
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, x11::kFalse, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
        return true;
    }
    return false;
}

std::optional<FrontmostApplication> LinuxFrontmostApplication::frontmostApplication() {
    auto facts = activeWindow();
    if (!facts) return std::nullopt;
    return identify(*facts, *desktopEntries_);
}

FrontmostApplication LinuxFrontmostApplication::identify(const ActiveWindowFacts& facts,
                                                         DesktopEntryIndex& desktopEntries,
                                                         const std::filesystem::path& procRoot) {
    FrontmostApplication app;
    app.processIdentifier = facts.processIdentifier;
    app.windowTitle = facts.title;

    std::optional<std::string> id;
    std::optional<DesktopEntry> entry;
    const auto adopt = [&](std::optional<std::string> candidate) {
        if (id || !candidate) return;
        id = std::move(candidate);
        entry = desktopEntries.entry(*id);
    };
    if (facts.gtkApplicationId) adopt(desktopIdOf(*facts.gtkApplicationId));
    if (facts.kdeDesktopFile) adopt(desktopIdOf(*facts.kdeDesktopFile));
    adopt(launchedDesktopFile(procRoot, facts.processIdentifier));
    if (!id) {
        for (const auto& windowClass : {facts.className, facts.classInstance}) {
            if (!windowClass) continue;
            if (auto declared = desktopEntries.entryForWindowClass(*windowClass)) {
                entry = declared;
                id = declared->id;
                break;
            }
        }
    }
    if (!id) {
        for (const auto& windowClass : {facts.classInstance, facts.className}) {
            if (!windowClass) continue;
            if (auto named = desktopEntries.entry(*windowClass)) {
                entry = named;
                id = named->id;
                break;
            }
        }
    }
    if (!id) id = facts.className ? facts.className : facts.classInstance;
    app.bundleIdentifier = id;

    if (entry)
        app.localizedName = entry->name;
    else if (facts.className)
        app.localizedName = facts.className;
    else if (facts.classInstance)
        app.localizedName = facts.classInstance;
    else
        app.localizedName = commandName(procRoot, facts.processIdentifier);
    return app;
}

} // namespace talvora
