#include "platform/linux/X11Connection.h"

#include "platform/linux/X11Headers.h"

#include <mutex>
#include <unordered_map>

namespace talvora::x11 {

// The process-wide error handlers and the connections they answer for.
struct ConnectionRegistry {
    static ConnectionRegistry& shared() {
        static ConnectionRegistry registry;
        return registry;
    }

    void add(Connection* connection) {
        std::call_once(installed_, [this] {
            previousError_ = XSetErrorHandler(&ConnectionRegistry::onError);
            previousIOError_ = XSetIOErrorHandler(&ConnectionRegistry::onIOError);
        });
        std::lock_guard lock(mutex_);
        connections_[connection->display_] = connection;
    }
    void remove(Connection* connection) {
        std::lock_guard lock(mutex_);
        auto found = connections_.find(connection->display_);
        if (found != connections_.end() && found->second == connection) connections_.erase(found);
    }

    static int onError(Display* display, XErrorEvent* event) {
        auto& self = shared();
        {
            std::lock_guard lock(self.mutex_);
            auto found = self.connections_.find(display);
            if (found != self.connections_.end()) {
                // Runs on the thread that owns the connection, inside its Xlib call.
                found->second->errors_.push_back({event->error_code, event->request_code, event->minor_code,
                                                  event->resourceid, event->serial});
                return 0;
            }
        }
        return self.previousError_ ? self.previousError_(display, event) : 0;
    }

    static int onIOError(Display* display) {
        auto& self = shared();
        {
            std::lock_guard lock(self.mutex_);
            auto found = self.connections_.find(display);
            if (found != self.connections_.end()) {
                // Returning hands over to the connection's exit handler, which does nothing for ours:
                // Xlib then marks the display dead and later calls on it return at once.
                found->second->broken_ = true;
                return 0;
            }
        }
        return self.previousIOError_ ? self.previousIOError_(display) : 0;
    }

private:
    std::once_flag installed_;
    std::mutex mutex_;
    std::unordered_map<Display*, Connection*> connections_;
    XErrorHandler previousError_ = nullptr;
    XIOErrorHandler previousIOError_ = nullptr;
};

Result<std::unique_ptr<Connection>, std::string> Connection::open(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        const char* name = displayName.empty() ? XDisplayName(nullptr) : displayName.c_str();
        return fail("cannot open the X display \"" + std::string(name ? name : "") + "\"");
    }
    std::unique_ptr<Connection> connection(new Connection(display));
    ConnectionRegistry::shared().add(connection.get());
    XSetIOErrorExitHandler(
        display, [](Display*, void*) {}, nullptr);
    return connection;
}

Connection::~Connection() {
    // Still registered while closing, so errors of the last requests stay ours.
    XCloseDisplay(display_);
    ConnectionRegistry::shared().remove(this);
}

int Connection::fileDescriptor() const { return ConnectionNumber(display_); }

std::vector<ProtocolError> Connection::sync() {
    if (!broken_) XSync(display_, x11::kFalse);
    return takeErrors();
}

std::vector<ProtocolError> Connection::takeErrors() {
    // The handler only appends on this connection's own thread, inside an Xlib call of ours.
    std::vector<ProtocolError> taken;
    taken.swap(errors_);
    return taken;
}

} // namespace talvora::x11
