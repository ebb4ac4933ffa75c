#include "platform/linux/X11GlobalEventMonitor.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/linux/LinuxWindowProperties.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyMap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace talvora {

namespace props = windowproperties;

struct X11GlobalEventMonitor::Watchers {
    std::vector<std::shared_ptr<InputHandler>> input;
    std::vector<std::shared_ptr<std::function<void(int)>>> activation;
    std::vector<std::shared_ptr<std::function<void()>>> frontWindow;

    bool deliver(const UserInputEvent& event) {
        bool swallowed = false;
        for (const auto& handler : std::vector(input))
            if (std::find(input.begin(), input.end(), handler) != input.end() && (*handler)(event))
                swallowed = true;
        return swallowed;
    }
    void activated(int pid) {
        for (const auto& handler : std::vector(activation))
            if (std::find(activation.begin(), activation.end(), handler) != activation.end()) (*handler)(pid);
    }
    void frontWindowChanged() {
        for (const auto& handler : std::vector(frontWindow))
            if (std::find(frontWindow.begin(), frontWindow.end(), handler) != frontWindow.end()) (*handler)();
    }
};

namespace {

std::set<std::uint16_t> modifiersOf(const KeyCodeSet& held) {
    std::set<std::uint16_t> out;
    for (auto code : held)
        if (ShortcutBinding::isModifierKeyCode(code)) out.insert(code);
    return out;
}

// Whether one of this application's visible windows lies under the point (desktop pixels).
bool ownWindowAt(QPoint devicePoint) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        const double ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
        const QRect frame = window->frameGeometry();
        const QRect device(QPoint(std::lround(frame.x() * ratio), std::lround(frame.y() * ratio)),
                           QSize(std::lround(frame.width() * ratio), std::lround(frame.height() * ratio)));
        if (device.contains(devicePoint)) return true;
    }
    return false;
}

} // namespace

// Key events of our own windows, which Qt delivers: these can be swallowed.
class X11LocalKeyFilter final : public QObject {
public:
    explicit X11LocalKeyFilter(std::shared_ptr<X11GlobalEventMonitor::Watchers> watchers)
        : watchers_(std::move(watchers)) {
        if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~X11LocalKeyFilter() override {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        // Each key event passes the windows and then their items; it is looked at once, at its window.
        if (!qobject_cast<QWindow*>(target)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() && event->type() == QEvent::KeyRelease) return false;
        auto code = X11KeyMap::shortcutKeyCode(key->nativeScanCode(), key->nativeVirtualKey());
        if (!code || ShortcutBinding::isModifierKeyCode(*code)) return false;
        UserInputEvent input;
        input.kind =
            event->type() == QEvent::KeyPress ? UserInputEvent::Kind::KeyDown : UserInputEvent::Kind::KeyUp;
        input.keyCode = *code;
        input.inOwnWindow = true;
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        if (modifiers.testFlag(Qt::ShiftModifier)) input.heldModifierKeyCodes.insert(ShortcutKeyCode::kShift);
        if (modifiers.testFlag(Qt::ControlModifier))
            input.heldModifierKeyCodes.insert(ShortcutKeyCode::kControl);
        if (modifiers.testFlag(Qt::AltModifier)) input.heldModifierKeyCodes.insert(ShortcutKeyCode::kOption);
        if (modifiers.testFlag(Qt::MetaModifier))
            input.heldModifierKeyCodes.insert(ShortcutKeyCode::kCommand);
        return watchers_->deliver(input);
    }

private:
    std::shared_ptr<X11GlobalEventMonitor::Watchers> watchers_;
};

// Whether the window manager says it keeps _NET_ACTIVE_WINDOW (it may set it only once a window has the
// focus).
static bool supportsActiveWindow(Display* display, Window root, Atom activeWindow) {
    Atom type = x11::kNone;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", x11::kFalse);
    if (XGetWindowProperty(display, root, supported, 0, 4096, x11::kFalse, XA_ATOM, &type, &format, &count,
                           &after, &data) != x11::kSuccess ||
        !data)
        return false;
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, activeWindow) != atoms + count;
    }
    XFree(data);
    return found;
}

// One watch of the desktop: its thread and its connection. Owned by the monitor and by the thread.
struct X11GlobalEventMonitor::Session : std::enable_shared_from_this<Session> {
    Session(Scheduler& main, Options options, std::weak_ptr<Watchers> watchers)
        : main(main), options(std::move(options)), watchers(std::move(watchers)) {}
    ~Session() {
        if (wakeFd >= 0) close(wakeFd);
    }

    Scheduler& main;
    const Options options;
    std::weak_ptr<Watchers> watchers;

    std::unique_ptr<x11::Connection> connection;
    Window root = 0;
    int inputOpcode = 0;
    Atom activeWindowAtom = 0;
    Atom netWmNameAtom = 0;
    Atom wmNameAtom = 0;
    // The client window in front, whose title changes are watched (none: ours, or none known).
    Window frontClient = 0;
    X11KeyMap keyMap;
    std::set<int> syntheticDevices;
    std::vector<unsigned char> pointerMap;
    std::set<unsigned> heldXKeys;
    int lastActivePid = -1;
    std::atomic<bool> activeWindowNamed{false}; // the window manager keeps _NET_ACTIVE_WINDOW on the root

    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> active{true}; // cleared on the main thread when the session ends

    Result<void, std::string> open();
    void run();
    void drain();
    void handleRaw(int type, const XIRawEvent& raw);
    void readActiveWindow();
    void watchTitleOf(Window client);
    void postFrontWindowChanged();
    void readDevices();
    void post(UserInputEvent event, std::optional<QPoint> pointer);
};

Result<void, std::string> X11GlobalEventMonitor::Session::open() {
    auto opened = x11::Connection::open(options.displayName);
    if (!opened) return fail(opened.error());
    connection = std::move(opened).value();
    Display* display = connection->display();
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &inputOpcode, &event, &error))
        return fail(std::string("the X server has no XInput extension"));
    int major = 2, minor = 1;
    if (XIQueryVersion(display, &major, &minor) != x11::kSuccess || major < 2)
        return fail(std::string("the X server's XInput extension is older than 2.0"));
    keyMap = X11KeyMap::read(display);
    if (!keyMap.error().empty()) return fail(keyMap.error());
    readDevices();
    unsigned char map[256] = {};
    const int count = XGetPointerMapping(display, map, sizeof map);
    pointerMap.assign(map, map + std::max(count, 0));

    root = DefaultRootWindow(display);
    unsigned char rawMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawMask, XI_RawKeyPress);
    XISetMask(rawMask, XI_RawKeyRelease);
    XISetMask(rawMask, XI_RawButtonPress);
    XISetMask(rawMask, XI_RawButtonRelease);
    unsigned char deviceMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(deviceMask, XI_HierarchyChanged);
    XIEventMask masks[] = {{XIAllMasterDevices, sizeof rawMask, rawMask},
                           {XIAllDevices, sizeof deviceMask, deviceMask}};
    XISelectEvents(display, root, masks, 2);
    XSelectInput(display, root, PropertyChangeMask);
    activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", x11::kFalse);
    netWmNameAtom = XInternAtom(display, "_NET_WM_NAME", x11::kFalse);
    wmNameAtom = XA_WM_NAME;
    activeWindowNamed = supportsActiveWindow(display, root, activeWindowAtom);

    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned x = 0; x < 256; ++x)
        if (keys[x / 8] & (1 << (x % 8))) heldXKeys.insert(x);
    readActiveWindow();
    if (auto errors = connection->sync(); !errors.empty())
        return fail("the X server refused to report input events (error " +
                    std::to_string(errors.front().errorCode) + ")");
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return fail("cannot create a wake-up descriptor: " + std::string(std::strerror(errno)));
    return {};
}

void X11GlobalEventMonitor::Session::readDevices() {
    Display* display = connection->display();
    syntheticDevices.clear();
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (devices[i].name && std::strstr(devices[i].name, "XTEST") != nullptr)
            syntheticDevices.insert(devices[i].deviceid);
    if (devices) XIFreeDeviceInfo(devices);
}

void X11GlobalEventMonitor::Session::readActiveWindow() {
    Display* display = connection->display();
    auto window = props::window(display, root, "_NET_ACTIVE_WINDOW");
    if (window) activeWindowNamed = true;
    int pid = 0;
    Window client = 0;
    if (window && *window != x11::kNone)
        if (auto found = props::clientWindow(display, *window)) {
            client = *found;
            pid = props::processIdentifier(display, client);
        }
    const bool ours = pid == getpid();
    const Window previousClient = frontClient;
    watchTitleOf(ours ? 0 : client);
    connection->sync(); // a window that went away meanwhile is no failure
    const bool first = lastActivePid < 0;
    if (pid == lastActivePid) {
        // Another window of the same application.
        if (!first && pid > 0 && !ours && client != previousClient) postFrontWindowChanged();
        return;
    }
    lastActivePid = pid;
    // The window in front when watching starts is where things stand, not a change.
    if (first || pid <= 0 || ours) return;
    main.post([self = shared_from_this(), pid] {
        if (!self->active) return;
        if (auto w = self->watchers.lock()) w->activated(pid);
    });
}

void X11GlobalEventMonitor::Session::watchTitleOf(Window client) {
    if (client == frontClient) return;
    Display* display = connection->display();
    // Only this connection's interest in the window changes: the application's own is its own.
    if (frontClient != 0) XSelectInput(display, frontClient, NoEventMask);
    frontClient = client;
    if (client != 0) XSelectInput(display, client, PropertyChangeMask);
}

void X11GlobalEventMonitor::Session::postFrontWindowChanged() {
    main.post([self = shared_from_this()] {
        if (!self->active) return;
        if (auto w = self->watchers.lock()) w->frontWindowChanged();
    });
}

void X11GlobalEventMonitor::Session::post(UserInputEvent event, std::optional<QPoint> pointer) {
    main.post([self = shared_from_this(), event = std::move(event), pointer]() mutable {
        if (!self->active) return;
        auto w = self->watchers.lock();
        if (!w) return;
        // What goes to our own windows is Qt's to report (keys) or nobody's concern (clicks).
        if (pointer ? ownWindowAt(*pointer) : QGuiApplication::focusWindow() != nullptr) return;
        w->deliver(event);
    });
}

void X11GlobalEventMonitor::Session::handleRaw(int type, const XIRawEvent& raw) {
    if (!options.reportSyntheticEvents && syntheticDevices.contains(raw.sourceid)) return;
    const bool isDown = type == XI_RawKeyPress || type == XI_RawButtonPress;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        const auto x = static_cast<unsigned>(raw.detail);
        const bool repeat = isDown && heldXKeys.contains(x);
        if (isDown)
            heldXKeys.insert(x);
        else
            heldXKeys.erase(x);
        auto code = keyMap.toShortcutKeyCode(x);
        if (!code || ShortcutBinding::isModifierKeyCode(*code) || repeat) return;
        UserInputEvent event;
        event.kind = isDown ? UserInputEvent::Kind::KeyDown : UserInputEvent::Kind::KeyUp;
        event.keyCode = *code;
        event.heldModifierKeyCodes =
            modifiersOf(keyMap.toShortcutKeyCodes(std::vector<unsigned>(heldXKeys.begin(), heldXKeys.end())));
        post(std::move(event), std::nullopt);
        return;
    }
    auto button = static_cast<unsigned>(raw.detail);
    if (button >= 1 && button <= pointerMap.size()) button = pointerMap[button - 1];
    UserInputEvent event;
    if (button == 1)
        event.kind = isDown ? UserInputEvent::Kind::LeftMouseDown : UserInputEvent::Kind::LeftMouseUp;
    else if (button == 3 && isDown)
        event.kind = UserInputEvent::Kind::RightMouseDown;
    else
        return;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(connection->display(), root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    post(std::move(event), QPoint(rootX, rootY));
}

void X11GlobalEventMonitor::Session::drain() {
    Display* display = connection->display();
    while (!connection->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == inputOpcode) {
            if (!XGetEventData(display, &event.xcookie)) continue;
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease || type == XI_RawButtonPress ||
                type == XI_RawButtonRelease)
                handleRaw(type, *static_cast<const XIRawEvent*>(event.xcookie.data));
            else if (type == XI_HierarchyChanged)
                readDevices();
            XFreeEventData(display, &event.xcookie);
        } else if (event.type == PropertyNotify && event.xproperty.window == root &&
                   event.xproperty.atom == activeWindowAtom) {
            readActiveWindow();
        } else if (event.type == PropertyNotify && event.xproperty.window == frontClient &&
                   frontClient != 0 &&
                   (event.xproperty.atom == netWmNameAtom || event.xproperty.atom == wmNameAtom)) {
            postFrontWindowChanged();
        } else if (event.type == MappingNotify) {
            if (event.xmapping.request == MappingPointer) {
                unsigned char map[256] = {};
                const int count = XGetPointerMapping(display, map, sizeof map);
                pointerMap.assign(map, map + std::max(count, 0));
            } else if (event.xmapping.request != MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                X11KeyMap fresh = X11KeyMap::read(display);
                if (fresh.error().empty()) keyMap = std::move(fresh);
            }
        }
    }
}

void X11GlobalEventMonitor::Session::run() {
    while (!stopRequested && !connection->isBroken()) {
        drain();
        pollfd descriptors[] = {{connection->fileDescriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // No time-out: the thread sleeps until the server or the monitor has something.
        if (poll(descriptors, 2, -1) < 0 && errno != EINTR) break;
        if (descriptors[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        }
    }
    // Xlib lets only the thread that saw a connection break close it.
    connection.reset();
}

X11GlobalEventMonitor::X11GlobalEventMonitor(Scheduler& main) : X11GlobalEventMonitor(main, Options{}) {}

X11GlobalEventMonitor::X11GlobalEventMonitor(Scheduler& main, Options options)
    : main_(main), options_(std::move(options)), watchers_(std::make_shared<Watchers>()) {}

X11GlobalEventMonitor::~X11GlobalEventMonitor() {
    watchers_->input.clear();
    watchers_->activation.clear();
    watchers_->frontWindow.clear();
    update();
}

bool X11GlobalEventMonitor::isWatching() const { return session_ != nullptr; }

bool X11GlobalEventMonitor::reportsApplicationActivation() const {
    // Under a Wayland compositor the X server only knows the windows of its own clients.
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) return false;
    return session_ && session_->activeWindowNamed;
}

template <class Handler>
Connection X11GlobalEventMonitor::watching(std::vector<std::shared_ptr<Handler>> Watchers::*list,
                                           Handler handler) {
    auto entry = std::make_shared<Handler>(std::move(handler));
    ((*watchers_).*list).push_back(entry);
    update();
    std::weak_ptr<Watchers> weak = watchers_;
    return Connection([this, weak, list, entry] {
        auto w = weak.lock();
        if (!w) return;
        std::erase((*w).*list, entry);
        update();
    });
}

Connection X11GlobalEventMonitor::watchInput(InputHandler handler) {
    return watching(&Watchers::input, std::move(handler));
}

Connection X11GlobalEventMonitor::watchApplicationActivation(std::function<void(int)> handler) {
    return watching(&Watchers::activation, std::move(handler));
}

Connection X11GlobalEventMonitor::watchFrontWindowChanges(std::function<void()> handler) {
    return watching(&Watchers::frontWindow, std::move(handler));
}

void X11GlobalEventMonitor::update() {
    const bool wanted =
        !watchers_->input.empty() || !watchers_->activation.empty() || !watchers_->frontWindow.empty();
    if (!watchers_->input.empty() && !localKeys_) localKeys_ = std::make_unique<X11LocalKeyFilter>(watchers_);
    if (watchers_->input.empty()) localKeys_.reset();
    if (wanted == (session_ != nullptr)) return;
    if (!wanted) {
        session_->active = false;
        session_->stopRequested = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(session_->wakeFd, &one, sizeof one);
        if (session_->thread.joinable()) session_->thread.join();
        session_.reset();
        return;
    }
    auto session = std::make_shared<Session>(main_, options_, watchers_);
    if (auto opened = session->open(); !opened) {
        log_.error("Cannot watch the desktop for finished selections: %s", opened.error().c_str());
        return;
    }
    session->thread = std::thread([raw = session.get()] { raw->run(); });
    session_ = std::move(session);
}

} // namespace talvora
