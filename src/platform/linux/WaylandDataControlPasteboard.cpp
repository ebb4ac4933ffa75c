#include "platform/linux/WaylandDataControlPasteboard.h"

#include "platform/linux/QtPasteboard.h"

#include "data-control-v1-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace talvora {

namespace {

// How long a call waits for the protocol thread before giving up (a compositor that stopped answering).
constexpr auto kCallTimeout = std::chrono::seconds(2);

// The types plain text goes by, most precise first: Wayland applications ask for the first two, X
// applications (through the compositor's bridge) for the others.
const std::vector<std::string>& textTypes() {
    static const std::vector<std::string> types{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                                "TEXT", "STRING"};
    return types;
}

// Hands the bytes to a reader through its pipe, on a thread of its own: the reader may be slow, or gone
// (the write then fails instead of raising SIGPIPE in the process).
void serve(int fd, std::vector<std::uint8_t> bytes) {
    std::thread([fd, bytes = std::move(bytes)] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        // A SIGPIPE the write raised stays with this thread: take it here.
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) {
        }
        ::close(fd);
    }).detach();
}

} // namespace

struct WaylandDataControlPasteboard::Session {
    explicit Session(Selection chosen) : selection(chosen) {}
    ~Session() {
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wakeWorker();
            worker.join();
        }
        for (auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
        if (current) zwlr_data_control_offer_v1_destroy(current);
        if (source) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (manager) zwlr_data_control_manager_v1_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
        if (wake >= 0) ::close(wake);
    }

    const Selection selection;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    uint32_t managerVersion = 0;
    zwlr_data_control_device_v1* device = nullptr;

    // Protocol thread only, once it runs.
    // Offers announced with their types, until a selection event names one of them.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
    zwlr_data_control_offer_v1* current = nullptr;
    std::vector<std::string> currentTypes;
    // What we put on the selection, served until another client replaces it.
    zwlr_data_control_source_v1* source = nullptr;
    std::map<std::string, std::vector<std::uint8_t>> served;
    // The source holds a text writeString() put there: other clients' reads of it are reported.
    bool sourceWatched = false;
    // Our own reads of our source asked for and not yet served: their requests are not reported.
    int ownReceives = 0;
    bool awaitingOwnOffer = false; // our source is set; its offer has not come back yet
    bool currentIsOurs = false;    // the current offer is our source's
    Signal<> textRead;             // emitted on the protocol thread

    std::atomic<std::int64_t> changes{0};
    std::atomic<bool> broken{false};

    int wake = -1;
    std::thread worker;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;

    void wakeWorker() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Runs `task` on the protocol thread and waits for its result; nothing when it did not run in time.
    template <typename Task> auto call(Task task) -> std::optional<decltype(task())> {
        using Result = decltype(task());
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        {
            std::lock_guard lock(mutex);
            if (stopping || broken) return std::nullopt;
            tasks.push_back([promise, task]() mutable { promise->set_value(task()); });
        }
        wakeWorker();
        if (future.wait_for(kCallTimeout) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> due;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                due.swap(tasks);
            }
            for (auto& task : due) task();
            if (broken) {
                pollfd wait{wake, POLLIN, 0};
                ::poll(&wait, 1, -1);
                drainWake();
                continue;
            }
            while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
            wl_display_flush(display);
            pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                wl_display_cancel_read(display);
                broken = true;
                continue;
            }
            if (fds[0].revents & POLLIN) {
                if (wl_display_read_events(display) < 0) broken = true;
            } else {
                wl_display_cancel_read(display);
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) broken = true;
            if (wl_display_dispatch_pending(display) < 0) broken = true;
            if (fds[1].revents & POLLIN) drainWake();
        }
    }
    void drainWake() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
    }

    // A selection event for `which`: the offer becomes the current one when it is the selection we follow.
    void selectionChanged(zwlr_data_control_offer_v1* offer, Selection which) {
        std::vector<std::string> types;
        if (offer) {
            auto found = offers.find(offer);
            if (found != offers.end()) {
                types = std::move(found->second);
                offers.erase(found);
            }
        }
        if (which != selection) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
            return;
        }
        if (current) zwlr_data_control_offer_v1_destroy(current);
        current = offer;
        currentTypes = std::move(types);
        // The first selection after we set our source is our own data coming back as an offer.
        currentIsOurs = awaitingOwnOffer && source != nullptr && offer != nullptr;
        awaitingOwnOffer = false;
        ++changes;
    }

    void setSelection(zwlr_data_control_source_v1* chosen) {
        if (selection == Selection::Primary)
            zwlr_data_control_device_v1_set_primary_selection(device, chosen);
        else
            zwlr_data_control_device_v1_set_selection(device, chosen);
    }
};

namespace {

using Session = WaylandDataControlPasteboard::Session;

void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* session = static_cast<Session*>(data);
    auto found = session->offers.find(offer);
    if (found != session->offers.end()) found->second.emplace_back(type);
}
const zwlr_data_control_offer_v1_listener kOfferListener{offerType};

void deviceDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* session = static_cast<Session*>(data);
    session->offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, session);
}
void deviceSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<Session*>(data)->selectionChanged(offer, WaylandDataControlPasteboard::Selection::Clipboard);
}
void deviceFinished(void* data, zwlr_data_control_device_v1*) {
    // The seat went away: nothing more can be read or set.
    static_cast<Session*>(data)->broken = true;
}
void devicePrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<Session*>(data)->selectionChanged(offer, WaylandDataControlPasteboard::Selection::Primary);
}
const zwlr_data_control_device_v1_listener kDeviceListener{deviceDataOffer, deviceSelection, deviceFinished,
                                                           devicePrimarySelection};

void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd) {
    auto* session = static_cast<Session*>(data);
    if (source == session->source) {
        if (session->ownReceives > 0) {
            --session->ownReceives;
        } else if (session->sourceWatched &&
                   std::find(textTypes().begin(), textTypes().end(), type) != textTypes().end()) {
            session->textRead.emit();
        }
    }
    auto found = session->served.find(type);
    if (found == session->served.end()) {
        ::close(fd);
        return;
    }
    serve(fd, found->second);
}
void sourceCancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* session = static_cast<Session*>(data);
    if (session->source == source) {
        session->source = nullptr;
        session->served.clear();
        session->sourceWatched = false;
        session->ownReceives = 0;
        session->awaitingOwnOffer = false;
        session->currentIsOurs = false;
    }
    zwlr_data_control_source_v1_destroy(source);
}
const zwlr_data_control_source_v1_listener kSourceListener{sourceSend, sourceCancelled};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* session = static_cast<Session*>(data);
    const std::string_view kind(interface);
    if (kind == wl_seat_interface.name && !session->seat) {
        session->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwlr_data_control_manager_v1_interface.name && !session->manager) {
        session->managerVersion = std::min<uint32_t>(version, 2);
        session->manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_data_control_manager_v1_interface, session->managerVersion));
    }
}
void registryGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

} // namespace

std::unique_ptr<WaylandDataControlPasteboard> WaylandDataControlPasteboard::connect(Selection selection) {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (!socket || !*socket) return nullptr;
    auto session = std::make_shared<Session>(selection);
    session->display = wl_display_connect(nullptr);
    if (!session->display) return nullptr;
    session->registry = wl_display_get_registry(session->display);
    wl_registry_add_listener(session->registry, &kRegistryListener, session.get());
    if (wl_display_roundtrip(session->display) < 0 || !session->seat || !session->manager) return nullptr;
    if (selection == Selection::Primary && session->managerVersion < 2) return nullptr;
    session->device = zwlr_data_control_manager_v1_get_data_device(session->manager, session->seat);
    zwlr_data_control_device_v1_add_listener(session->device, &kDeviceListener, session.get());
    // The device announces the selections there are now.
    if (wl_display_roundtrip(session->display) < 0) return nullptr;
    session->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session->wake < 0) return nullptr;
    session->worker = std::thread([raw = session.get()] { raw->run(); });
    return std::unique_ptr<WaylandDataControlPasteboard>(
        new WaylandDataControlPasteboard(std::move(session)));
}

WaylandDataControlPasteboard::WaylandDataControlPasteboard(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

WaylandDataControlPasteboard::~WaylandDataControlPasteboard() = default;

std::int64_t WaylandDataControlPasteboard::changeCount() { return session_->changes; }

std::optional<std::vector<std::uint8_t>> WaylandDataControlPasteboard::read(const std::string& type,
                                                                            double seconds) {
    Session* session = session_.get();
    const auto opened = session->call([session, type]() -> int {
        if (!session->current) return -1;
        const auto& types = session->currentTypes;
        if (std::find(types.begin(), types.end(), type) == types.end()) return -1;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return -1;
        // With our own source on the selection, the request comes back to it.
        if (session->source && session->currentIsOurs) ++session->ownReceives;
        zwlr_data_control_offer_v1_receive(session->current, type.c_str(), ends[1]);
        wl_display_flush(session->display);
        // The request carries its own copy of the write end.
        ::close(ends[1]);
        return ends[0];
    });
    if (!opened || *opened < 0) return std::nullopt;
    const int fd = *opened;
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        std::uint8_t buffer[16384];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> WaylandDataControlPasteboard::plainText() {
    Session* session = session_.get();
    const auto types = session->call([session] { return session->currentTypes; });
    if (!types) return std::nullopt;
    for (const std::string& type : textTypes()) {
        if (std::find(types->begin(), types->end(), type) == types->end()) continue;
        auto bytes = read(type, kReadBudgetSeconds);
        if (!bytes || bytes->empty()) continue;
        return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

PasteboardSnapshot WaylandDataControlPasteboard::snapshot() {
    PasteboardSnapshot snapshot;
    Session* session = session_.get();
    const auto types = session->call([session] { return session->currentTypes; });
    if (!types || types->empty()) return snapshot;
    const auto start = std::chrono::steady_clock::now();
    PasteboardItem item;
    for (const std::string& type : *types) {
        if (QtPasteboard::isTransferType(type)) continue;
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent >= kReadBudgetSeconds) {
            log_.error("clipboard owner is slow to answer: kept %zu of %zu types", item.entries.size(),
                       types->size());
            break;
        }
        if (auto bytes = read(type, kReadBudgetSeconds - spent))
            item.entries.push_back({type, std::move(*bytes)});
    }
    if (!item.entries.empty()) snapshot.items.push_back(std::move(item));
    return snapshot;
}

bool WaylandDataControlPasteboard::offer(std::vector<PasteboardEntry> entries, bool watched) {
    Session* session = session_.get();
    const auto done = session->call([session, watched, entries = std::move(entries)]() mutable {
        if (session->source) {
            zwlr_data_control_source_v1_destroy(session->source);
            session->source = nullptr;
        }
        session->served.clear();
        session->ownReceives = 0;
        session->sourceWatched = watched && !entries.empty();
        session->awaitingOwnOffer = !entries.empty();
        session->currentIsOurs = false;
        if (entries.empty()) {
            session->setSelection(nullptr);
        } else {
            auto* source = zwlr_data_control_manager_v1_create_data_source(session->manager);
            zwlr_data_control_source_v1_add_listener(source, &kSourceListener, session);
            for (auto& entry : entries) {
                if (session->served.count(entry.type)) continue;
                zwlr_data_control_source_v1_offer(source, entry.type.c_str());
                session->served.emplace(entry.type, std::move(entry.data));
            }
            session->source = source;
            session->setSelection(source);
        }
        return wl_display_flush(session->display) >= 0 || errno == EAGAIN;
    });
    if (!done || !*done) {
        log_.error("the compositor did not take the clipboard");
        return false;
    }
    return true;
}

void WaylandDataControlPasteboard::clearContents() { offer({}); }

bool WaylandDataControlPasteboard::writeString(std::string_view text,
                                               const std::vector<std::string>& markerTypes) {
    std::vector<PasteboardEntry> entries;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (const std::string& type : textTypes()) entries.push_back({type, bytes});
    for (const std::string& marker : markerTypes) {
        entries.push_back({marker, {}});
        if (marker == pasteboardtype::kConcealed) {
            const auto secret = pasteboardtype::kPasswordManagerHintSecret;
            entries.push_back({std::string(pasteboardtype::kPasswordManagerHint),
                               std::vector<std::uint8_t>(secret.begin(), secret.end())});
        }
    }
    return offer(std::move(entries), true);
}

Connection WaylandDataControlPasteboard::observeTextReads(std::function<void()> onRead) {
    return session_->textRead.connect(std::move(onRead));
}

void WaylandDataControlPasteboard::write(const PasteboardSnapshot& snapshot) {
    // A Wayland selection is one item: the items' types together, the first of each type kept.
    std::vector<PasteboardEntry> entries;
    for (const auto& item : snapshot.items)
        for (const auto& entry : item.entries) entries.push_back(entry);
    offer(std::move(entries));
}

} // namespace talvora
