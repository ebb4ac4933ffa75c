#include "platform/linux/AtSpiConnection.h"

#include "foundation/Log.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace talvora {

namespace {

const Logger& log() {
    static const Logger logger("Accessibility");
    return logger;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct QueuedTask {
    std::function<void()> fn;
};

gboolean dispatchTask(gpointer data) {
    static thread_local bool running = false;
    // libatspi may iterate our context while it waits for a reply: tasks never nest.
    if (running) return G_SOURCE_CONTINUE;
    running = true;
    static_cast<QueuedTask*>(data)->fn();
    running = false;
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { delete static_cast<QueuedTask*>(data); }

// A method call on the session bus with a reply, bounded by the call time-out.
DBusMessage* callSession(DBusConnection* session, DBusMessage* message, std::string* error) {
    DBusError dbusError;
    dbus_error_init(&dbusError);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(
        session, message, AtSpiConnection::kCallTimeoutMs, &dbusError);
    dbus_message_unref(message);
    if (!reply && error) *error = dbusError.message ? dbusError.message : "no reply";
    dbus_error_free(&dbusError);
    return reply;
}

DBusMessage* statusPropertyMessage(const char* method) {
    DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        "org.freedesktop.DBus.Properties", method);
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    return message;
}

} // namespace

std::shared_ptr<AtSpiConnection> AtSpiConnection::shared() {
    // libatspi can be set up once per process: the connection lives until the process ends.
    static std::shared_ptr<AtSpiConnection> connection = [] {
        std::shared_ptr<AtSpiConnection> c(new AtSpiConnection());
        c->start();
        return c;
    }();
    return connection;
}

AtSpiConnection::AtSpiConnection() = default;

void AtSpiConnection::start() {
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    std::thread([this, &mutex, &ready, &started] {
        pthread_setname_np(pthread_self(), "talvora-atspi");
        threadId_ = static_cast<unsigned long>(pthread_self());
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        auto why = whyUnavailable(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        if (!why && !openStatusConnection()) why = "the D-Bus session bus does not answer";
        if (why) unavailableReason_ = *why;
        if (!why) {
            atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
            atspi_init();
            // From now on libatspi's bus is served by our context, not the default one.
            atspi_set_main_context(context_);
            desktop_ = atspi_get_desktop(0);
            // Nothing is cached for the desktop's list of applications: it changes behind our back.
            atspi_accessible_set_cache_mask(desktop_, ATSPI_CACHE_NONE);
            available_ = true;
        } else {
            log().info("accessibility unavailable: %s", unavailableReason_.c_str());
        }
        {
            // Notified under the lock: start() returns (and its locals go) as soon as it sees the flag.
            std::lock_guard lock(mutex);
            started = true;
            ready.notify_all();
        }
        if (available_) g_main_loop_run(loop_);
    }).detach();
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return started; });
}

std::shared_ptr<AtSpiConnection> AtSpiConnection::unavailable(std::string reason) {
    std::shared_ptr<AtSpiConnection> connection(new AtSpiConnection());
    connection->unavailableReason_ = std::move(reason);
    return connection;
}

std::optional<std::string> AtSpiConnection::whyUnavailable(const char* sessionBusAddress) {
    if (!sessionBusAddress || !*sessionBusAddress)
        return "there is no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    const auto close = [](DBusConnection* connection) {
        if (!connection) return;
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    };
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_connection_open_private(sessionBusAddress, &error);
    if (!session || !dbus_bus_register(session, &error)) {
        std::string reason = std::string("the D-Bus session bus does not answer: ") +
                             (error.message ? error.message : "no connection");
        dbus_error_free(&error);
        close(session);
        return reason;
    }
    // The accessibility bus's address, as libatspi will ask for it; then whether that bus answers.
    std::string callError;
    DBusMessage* reply = callSession(
        session, dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        &callError);
    close(session);
    const char* busAddress = nullptr;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &busAddress, DBUS_TYPE_INVALID) ||
        !busAddress || !*busAddress) {
        if (reply) dbus_message_unref(reply);
        return "the accessibility bus is not available (" + (callError.empty() ? "no address" : callError) +
               ")";
    }
    DBusConnection* bus = dbus_connection_open_private(busAddress, &error);
    std::optional<std::string> reason;
    if (!bus || !dbus_bus_register(bus, &error))
        reason = std::string("the accessibility bus does not answer: ") +
                 (error.message ? error.message : "no connection");
    dbus_error_free(&error);
    close(bus);
    dbus_message_unref(reply);
    return reason;
}

bool AtSpiConnection::openStatusConnection() {
    DBusError error;
    dbus_error_init(&error);
    session_ = dbus_connection_open_private(std::getenv("DBUS_SESSION_BUS_ADDRESS"), &error);
    if (session_ && !dbus_bus_register(session_, &error)) {
        dbus_connection_close(session_);
        dbus_connection_unref(session_);
        session_ = nullptr;
    }
    dbus_error_free(&error);
    if (session_) dbus_connection_set_exit_on_disconnect(session_, FALSE);
    return session_ != nullptr;
}

bool AtSpiConnection::isCurrentThread() const {
    return threadId_.load() == static_cast<unsigned long>(pthread_self());
}

void AtSpiConnection::post(std::function<void()> task) const {
    if (!available_) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &dispatchTask, new QueuedTask{std::move(task)}, &destroyTask);
    g_source_attach(source, context_);
    g_source_unref(source);
}

bool AtSpiConnection::runAndWait(std::function<void()> task) const {
    if (!available_) return false;
    if (isCurrentThread()) {
        task();
        return true;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::chrono::steady_clock::time_point deadline;
    };
    auto wait = std::make_shared<Wait>();
    wait->deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(kRequestBound));
    post([wait, task = std::move(task)] {
        // A request its caller gave up on is not started.
        if (std::chrono::steady_clock::now() > wait->deadline) return;
        task();
        std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->finished.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    return wait->finished.wait_until(lock, wait->deadline, [&] { return wait->done; });
}

std::optional<bool> AtSpiConnection::accessibilityEnabled() const {
    if (!session_) return std::nullopt;
    DBusMessage* reply = callSession(session_, statusPropertyMessage("Get"), nullptr);
    if (!reply) return std::nullopt;
    std::optional<bool> enabled;
    DBusMessageIter iter;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter variant;
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t value = FALSE;
            dbus_message_iter_get_basic(&variant, &value);
            enabled = value != FALSE;
        }
    }
    dbus_message_unref(reply);
    return enabled;
}

bool AtSpiConnection::setAccessibilityEnabled(bool enabled) const {
    if (!session_) return false;
    DBusMessage* message = statusPropertyMessage("Set");
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init_append(message, &iter);
    // The interface and property names are already in; append the variant.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_bool_t value = enabled ? TRUE : FALSE;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&iter, &variant);
    std::string error;
    DBusMessage* reply = callSession(session_, message, &error);
    if (!reply) {
        log().error("could not switch accessibility on: %s", error.c_str());
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

void AtSpiConnection::noteUnresponsive(const std::string& busName) const {
    std::lock_guard lock(unresponsiveMutex_);
    const double until = monotonicSeconds() + kUnresponsivePause;
    for (auto& [name, time] : unresponsive_)
        if (name == busName) {
            time = until;
            return;
        }
    unresponsive_.emplace_back(busName, until);
}

bool AtSpiConnection::isUnresponsive(const std::string& busName) const {
    std::lock_guard lock(unresponsiveMutex_);
    const double now = monotonicSeconds();
    std::erase_if(unresponsive_, [now](const auto& entry) { return entry.second <= now; });
    for (const auto& entry : unresponsive_)
        if (entry.first == busName) return true;
    return false;
}

} // namespace talvora
