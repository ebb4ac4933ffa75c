#include "platform/linux/PortalScreenCapture.h"

#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/linux/PipeWireFrame.h"
#include "platform/linux/PortalRequest.h"

#include <fcntl.h>

#include <optional>

namespace talvora {

namespace {

using portal::entry;

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kWindowSource = 2;
// Remembered consent came with version 4 of the interface.
constexpr std::uint32_t kPersistenceVersion = 4;

const Logger& screenCaptureLog() {
    static const Logger logger("ScreenCast");
    return logger;
}

struct Stream {
    std::uint32_t node = 0;
    int width = 0;
    int height = 0;
};

// The first stream of a Start answer's "streams" (a(ua{sv})): its PipeWire node and size.
std::optional<Stream> firstStream(sd_bus_message* message) {
    if (!message || sd_bus_message_rewind(message, 1) < 0) return std::nullopt;
    std::uint32_t code = 0;
    if (sd_bus_message_read(message, "u", &code) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return std::nullopt;
    std::optional<Stream> found;
    while (!found && sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0) return std::nullopt;
        if (std::string(key ? key : "") != "streams") {
            if (sd_bus_message_skip(message, "v") < 0 || sd_bus_message_exit_container(message) < 0)
                return std::nullopt;
            continue;
        }
        if (sd_bus_message_enter_container(message, 'v', "a(ua{sv})") < 0 ||
            sd_bus_message_enter_container(message, 'a', "(ua{sv})") < 0 ||
            sd_bus_message_enter_container(message, 'r', "ua{sv}") <= 0)
            return std::nullopt;
        Stream stream;
        if (sd_bus_message_read(message, "u", &stream.node) < 0 ||
            sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
            return std::nullopt;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* property = nullptr;
            if (sd_bus_message_read(message, "s", &property) < 0) return std::nullopt;
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(message, &type, &contents) < 0 || !contents) return std::nullopt;
            if (std::string(property ? property : "") == "size" && std::string(contents) == "(ii)") {
                std::int32_t w = 0;
                std::int32_t h = 0;
                if (sd_bus_message_read(message, "v", "(ii)", &w, &h) < 0) return std::nullopt;
                stream.width = w > 0 ? w : 0;
                stream.height = h > 0 ? h : 0;
            } else if (sd_bus_message_skip(message, "v") < 0) {
                return std::nullopt;
            }
            if (sd_bus_message_exit_container(message) < 0) return std::nullopt;
        }
        found = stream;
    }
    return found;
}

} // namespace

// The bus connection, what the portal offers, and the session kept open where consent cannot be
// remembered; touched on the worker only, except the connection's `stopping`.
struct PortalScreenCapture::Session {
    portal::Connection connection{"talvora_screen"};
    std::uint32_t version = 0;
    std::uint32_t sourceTypes = 0;
    std::string keptHandle;
    Stream keptStream;
    sd_bus_slot* closedSlot = nullptr;

    ~Session() { closeKept(); }

    void closeKept() {
        if (closedSlot) closedSlot = sd_bus_slot_unref(closedSlot);
        connection.closeSession(keptHandle);
    }
};

namespace {

int onKeptSessionClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<std::atomic<bool>*>(userdata)->store(false);
    screenCaptureLog().info("the desktop stopped sharing the screen");
    return 0;
}

enum class StartOutcome { Started, Refused, Failed };

struct Started {
    StartOutcome outcome = StartOutcome::Failed;
    std::string handle;
    Stream stream;
    std::string why;
};

// Creates a session, selects what the portal offers and starts it (with `token`, if any, so that the
// desktop may skip its dialog). A token is good for one start: the one sent is spent whatever the
// answer, and the one that comes back kept.
Started startSession(PortalScreenCapture::Session& s, SettingsStore& settings, const std::optional<std::string>& token,
                     std::uint64_t waitMicroseconds) {
    portal::Connection& bus = s.connection;
    Started result;
    auto failed = [&](std::string why) {
        bus.closeSession(result.handle);
        result.outcome = StartOutcome::Failed;
        result.why = std::move(why);
        return result;
    };
    auto refused = [&](std::string why) {
        bus.closeSession(result.handle);
        result.outcome = StartOutcome::Refused;
        result.why = std::move(why);
        return result;
    };

    auto created = bus.request(kScreenCast, "CreateSession", [](sd_bus_message* m, const std::string& t) {
        return portal::appendOptions(m, {{"handle_token", t}, {"session_handle_token", t}});
    });
    if (!created) return failed(created.error());
    if (created.value().code != 0) return failed("the portal would not create a session");
    // Older portals hand the session's path over as a string.
    auto handle = entry<std::string>(created.value().results, "session_handle");
    if (!handle || handle->empty()) return failed("the portal named no session");
    result.handle = *handle;

    const bool persistent = s.version >= kPersistenceVersion;
    const bool restoring = persistent && token && !token->empty();
    auto selected = bus.request(kScreenCast, "SelectSources", [&](sd_bus_message* m, const std::string& t) {
        portal::OptionList options{{"handle_token", t},
                                   {"types", s.sourceTypes & (kMonitorSource | kWindowSource)},
                                   {"multiple", false}};
        if (persistent) options.emplace_back("persist_mode", portal::kPersistUntilRevoked);
        if (restoring) options.emplace_back("restore_token", *token);
        int r = sd_bus_message_append(m, "o", result.handle.c_str());
        return r < 0 ? r : portal::appendOptions(m, options);
    });
    if (!selected) return failed(selected.error());
    if (selected.value().code == 1) return refused("the user cancelled");
    if (selected.value().code != 0) return failed("the portal would not select a source");

    auto started = bus.request(
        kScreenCast, "Start",
        [&](sd_bus_message* m, const std::string& t) {
            int r = sd_bus_message_append(m, "os", result.handle.c_str(), "");
            return r < 0 ? r : portal::appendOptions(m, {{"handle_token", t}});
        },
        waitMicroseconds);
    if (token) settings.remove(PortalScreenCapture::kRestoreTokenKey);
    if (!started) return failed(started.error());
    const portal::Response& answer = started.value();
    if (answer.code == 1) return refused("the user did not allow sharing the screen");
    if (answer.code != 0) return failed("the portal could not start sharing the screen");
    auto stream = firstStream(answer.message.get());
    if (!stream) return refused("nothing was shared");
    if (auto next = entry<std::string>(answer.results, "restore_token"); next && !next->empty())
        settings.set(PortalScreenCapture::kRestoreTokenKey, *next);
    result.stream = *stream;
    result.outcome = StartOutcome::Started;
    return result;
}

// The PipeWire connection for the session's streams, or -1.
int openPipeWireRemote(portal::Connection& bus, const std::string& handle, std::string& why) {
    sd_bus_error error{};
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.bus(), bus.service().c_str(), portal::kPortalPath, kScreenCast,
                               "OpenPipeWireRemote", &error, &reply, "oa{sv}", handle.c_str(), 0);
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
    // The descriptor belongs to the message: a copy of our own outlives it.
    int own = r >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (r < 0) why = "OpenPipeWireRemote failed: " + portal::errorText(error, r);
    else if (own < 0) why = "cannot keep the screen stream's connection";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return own;
}

} // namespace

PortalScreenCapture::PortalScreenCapture(SettingsStore& settings, Options options)
    : settings_(settings), options_(std::move(options)), session_(std::make_shared<Session>()),
      queue_(std::make_unique<SerialQueue>("screen-cast")) {}

PortalScreenCapture::PortalScreenCapture(SettingsStore& settings) : PortalScreenCapture(settings, Options{}) {}

PortalScreenCapture::~PortalScreenCapture() {
    session_->connection.stopping.store(true);
    queue_.reset(); // waits for a request in progress, which gives up within one wait slice
}

bool PortalScreenCapture::probe(bool again) {
    Session& s = *session_;
    const Availability known = availability_.load();
    if (!again && (known == Availability::Offered || known == Availability::NotOffered)) {
        // A portal that left the bus is looked for afresh.
        if (s.connection.bus() && sd_bus_is_open(s.connection.bus()) > 0) return known == Availability::Offered;
    }
    auto notOffered = [this](const std::string& why) {
        if (availability_.load() != Availability::NotOffered)
            screenCaptureLog().info("no screen sharing: %s", why.c_str());
        availability_.store(Availability::NotOffered);
        return false;
    };
    auto connected = s.connection.connect(options_.busAddress, options_.portalService, options_.callTimeoutMicroseconds);
    if (!connected) return notOffered(connected.error());
    auto version = s.connection.property(kScreenCast, "version");
    auto types = version ? s.connection.property(kScreenCast, "AvailableSourceTypes") : version;
    if (!types) return notOffered("the desktop portal has no screen cast (" + types.error() + ")");
    if (!(types.value() & (kMonitorSource | kWindowSource)))
        return notOffered("the screen cast portal offers neither screens nor windows");
    s.version = version.value();
    s.sourceTypes = types.value();
    availability_.store(Availability::Offered);
    return true;
}

bool PortalScreenCapture::mayCapture() {
    Availability expected = Availability::Unknown;
    if (availability_.compare_exchange_strong(expected, Availability::Looking)) {
        const bool queued = queue_->async([this] {
            if (!probe() && availability_.load() == Availability::Looking) availability_.store(Availability::NotOffered);
        });
        if (!queued) availability_.store(Availability::Unknown);
        return false;
    }
    if (expected != Availability::Offered) return false;
    if (sessionKept_.load()) return true;
    const auto token = settings_.stringValue(kRestoreTokenKey);
    return token && !token->empty();
}

void PortalScreenCapture::requestConsent(std::function<void()> done) {
    if (asking_.exchange(true)) {
        if (done) queue_->async(std::move(done)); // answered with the request already under way
        return;
    }
    const bool queued = queue_->async([this, done] {
        ask();
        asking_.store(false);
        if (done) done();
    });
    if (!queued) {
        asking_.store(false);
        if (done) done();
    }
}

void PortalScreenCapture::ask() {
    Session& s = *session_;
    // Asked for by the user: a portal that was missing before (not started yet, slow to answer) is
    // looked for again.
    if (!probe(true)) return;
    s.connection.drain();
    if (sessionKept_.load()) return;
    s.closeKept();
    const auto token = settings_.stringValue(kRestoreTokenKey);
    Started started = startSession(s, settings_, token, options_.consentWaitMicroseconds);
    if (started.outcome != StartOutcome::Started) {
        screenCaptureLog().info("screen sharing not allowed: %s", started.why.c_str());
        return;
    }
    lastWidth_.store(started.stream.width);
    lastHeight_.store(started.stream.height);
    const auto kept = settings_.stringValue(kRestoreTokenKey);
    if (kept && !kept->empty()) {
        // Each capture restores the consent with the token: nothing stays shared in between.
        s.connection.closeSession(started.handle);
        screenCaptureLog().info("screen sharing allowed; the desktop remembers it");
        return;
    }
    s.keptHandle = started.handle;
    s.keptStream = started.stream;
    sd_bus_match_signal(s.connection.bus(), &s.closedSlot, s.connection.service().c_str(), s.keptHandle.c_str(),
                        portal::kSessionInterface, "Closed", onKeptSessionClosed, &sessionKept_);
    sessionKept_.store(true);
    screenCaptureLog().info("screen sharing allowed for this run (the desktop cannot remember it)");
}

std::optional<std::vector<CapturableWindow>> PortalScreenCapture::windows(int) {
    if (!mayCapture()) return std::nullopt;
    return std::vector<CapturableWindow>{{kSharedSource, lastWidth_.load(), lastHeight_.load(), true}};
}

std::optional<CapturedImage> PortalScreenCapture::capture(std::uint64_t windowId) {
    // Never waits behind the user's answer to the dialog.
    if (windowId != kSharedSource || asking_.load()) return std::nullopt;
    std::optional<CapturedImage> image;
    queue_->sync([&] { image = captureFrame(); });
    return image;
}

std::optional<CapturedImage> PortalScreenCapture::captureFrame() {
    Session& s = *session_;
    if (!probe()) return std::nullopt;
    s.connection.drain();
    std::string handle;
    Stream stream;
    bool ownSession = false;
    if (sessionKept_.load() && !s.keptHandle.empty()) {
        handle = s.keptHandle;
        stream = s.keptStream;
    } else {
        s.closeKept();
        const auto token = settings_.stringValue(kRestoreTokenKey);
        if (!token || token->empty()) return std::nullopt;
        Started started = startSession(s, settings_, token, options_.restoreWaitMicroseconds);
        if (started.outcome != StartOutcome::Started) {
            screenCaptureLog().info("cannot share the screen now: %s", started.why.c_str());
            return std::nullopt;
        }
        handle = started.handle;
        stream = started.stream;
        ownSession = true;
    }
    std::string why;
    const int fd = openPipeWireRemote(s.connection, handle, why);
    std::optional<CapturedImage> image;
    if (fd >= 0) {
        auto frame = grabPipeWireFrame(fd, stream.node, options_.frameTimeoutMicroseconds);
        if (frame) image = std::move(frame.value());
        else why = frame.error();
    }
    if (ownSession) s.connection.closeSession(handle);
    // The desktop may have ended a kept session meanwhile (its signal came before the answers).
    s.connection.drain();
    if (!image) {
        screenCaptureLog().info("no frame of the shared screen: %s", why.c_str());
        return std::nullopt;
    }
    lastWidth_.store(image->width);
    lastHeight_.store(image->height);
    return image;
}

} // namespace talvora
