#include "platform/linux/AtSpiFrontmostApplication.h"

#include "platform/linux/AtSpiElement.h"
#include "platform/linux/LinuxFrontmostApplication.h"

#include <QCoreApplication>
#include <QThread>

#include <systemd/sd-bus.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace talvora {

struct AtSpiFrontmostApplication::Follow {
    std::mutex mutex;
    bool stopped = false;
    AtSpiFrontmostApplication* owner = nullptr;
    std::function<void(const FrontmostApplication&, bool)> activated;
    std::optional<int> desktopShellProcess;
};

AtSpiFrontmostApplication::~AtSpiFrontmostApplication() {
    if (!follow_) return;
    // Waits for an activation being handed on.
    std::lock_guard lock(follow_->mutex);
    follow_->stopped = true;
}

std::optional<int> AtSpiFrontmostApplication::compositorProcess() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return std::nullopt;
    std::string path = display;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return std::nullopt;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<int> process;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0)
        process = peer.pid;
    close(fd);
    return process;
}

Connection
AtSpiFrontmostApplication::followActivations(std::function<void(const FrontmostApplication&, bool)> activated,
                                             std::optional<int> desktopShellProcess) {
    if (follow_) return {};
    follow_ = std::make_shared<Follow>();
    follow_->owner = this;
    follow_->activated = std::move(activated);
    follow_->desktopShellProcess = desktopShellProcess;
    std::weak_ptr<Follow> follow = follow_;
    std::weak_ptr<AtSpiConnection> weakConnection = connection_;
    auto desktopEntries = desktopEntries_;
    // Read where the bus dispatches it; the window is looked at in a task of its own, as that takes calls.
    const auto handOn = [follow, weakConnection, desktopEntries](sd_bus_message* message, bool window) {
        const char* sender = sd_bus_message_get_sender(message);
        const char* path = sd_bus_message_get_path(message);
        auto connection = weakConnection.lock();
        if (!connection || !sender || !path) return;
        if (!window) {
            // StateChanged: ("active", 1) once the object became active.
            const char* detail = nullptr;
            std::int32_t set = 0;
            if (sd_bus_message_read(message, "si", &detail, &set) <= 0 || !detail ||
                std::string_view(detail) != "active" || set != 1)
                return;
        }
        connection->post([follow, weakConnection, desktopEntries, object = AtSpiObject{sender, path},
                          window] {
            auto connection = weakConnection.lock();
            if (!connection) return;
            // A role is read only where the report may be of another object than a window.
            const auto active = AtSpiElement::activatedWindow(*connection, object, !window);
            auto followed = follow.lock();
            if (!active || !followed) return;
            if (followed->desktopShellProcess && active->processIdentifier == *followed->desktopShellProcess)
                return;
            ActiveWindowFacts facts;
            facts.processIdentifier = active->processIdentifier;
            if (!active->applicationName.empty()) facts.className = active->applicationName;
            if (!active->title.empty()) facts.title = active->title;
            const FrontmostApplication front = LinuxFrontmostApplication::identify(facts, *desktopEntries);
            std::lock_guard lock(followed->mutex);
            if (followed->stopped) return;
            // A window that lost the active state again is not in front: what is read of the front stays.
            if (active->holdsActiveState) {
                AtSpiFrontmostApplication& owner = *followed->owner;
                std::lock_guard ownerLock(owner.mutex_);
                ++owner.activations_;
                owner.last_ = front;
            }
            if (followed->activated) followed->activated(front, active->holdsActiveState);
        });
    };
    connection_->watch("type='signal',interface='org.a11y.atspi.Event.Window',member='Activate'",
                       {"window:activate"}, [handOn](sd_bus_message* m) { handOn(m, true); });
    connection_->watch(
        "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='active'",
        {"object:state-changed:active"}, [handOn](sd_bus_message* m) { handOn(m, false); });
    return Connection([follow = follow_] {
        std::lock_guard lock(follow->mutex);
        follow->stopped = true;
    });
}

AtSpiFrontmostApplication::AtSpiFrontmostApplication(std::shared_ptr<AtSpiConnection> connection,
                                                     std::shared_ptr<DesktopEntryIndex> desktopEntries,
                                                     FrontmostApplicationReader& xServer)
    : connection_(std::move(connection)), desktopEntries_(std::move(desktopEntries)), xServer_(xServer) {}

std::optional<FrontmostApplication> AtSpiFrontmostApplication::frontmostApplication() {
    return readFrontmostApplication().application;
}

FrontmostApplicationRead AtSpiFrontmostApplication::readFrontmostApplication() {
    // The tree is never asked from the event loop's thread (it would block the user interface).
    const QCoreApplication* application = QCoreApplication::instance();
    const bool eventLoop = application && QThread::currentThread() == application->thread();
    unsigned forgottenBefore = 0;
    unsigned activationsBefore = 0;
    {
        std::lock_guard lock(mutex_);
        forgottenBefore = forgotten_;
        activationsBefore = activations_;
    }
    const auto asked = eventLoop ? std::nullopt : AtSpiElement::activeWindow(connection_);
    if (!asked) {
        {
            std::lock_guard lock(mutex_);
            if (last_) return {last_, true};
        }
        // Neither the tree nor an activation named the front; where the X server names none either,
        // nothing is known (the tree did not answer), which is not "nothing in front".
        auto front = xServer_.frontmostApplication();
        return {front, front.has_value() || eventLoop};
    }
    std::optional<FrontmostApplication> front;
    if (*asked && (*asked)->processIdentifier > 0) {
        ActiveWindowFacts facts;
        facts.processIdentifier = (*asked)->processIdentifier;
        if (!(*asked)->applicationName.empty()) facts.className = (*asked)->applicationName;
        if (!(*asked)->title.empty()) facts.title = (*asked)->title;
        front = LinuxFrontmostApplication::identify(facts, *desktopEntries_);
    } else {
        front = xServer_.frontmostApplication();
    }
    std::lock_guard lock(mutex_);
    // An activation reported while the tree was read is newer than what the read found: it wins.
    if (activations_ != activationsBefore && forgotten_ == forgottenBefore) return {last_, true};
    if (forgotten_ == forgottenBefore) last_ = front;
    return {front, true};
}

void AtSpiFrontmostApplication::forget() {
    std::lock_guard lock(mutex_);
    ++forgotten_;
    last_.reset();
}

} // namespace talvora
