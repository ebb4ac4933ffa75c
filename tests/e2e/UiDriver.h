#pragma once

// Works the application's own windows the way a user does, for the end-to-end tests: elements are found
// in the application's accessibility tree (AT-SPI, spoken over D-Bus by the test process, many requests
// at a time; the application only answers), by their role and their accessible name or help text, and are
// clicked at the centre of their extents on screen with the test display's pointer (XTest); keys are pressed
// on its keyboard and go to the focused window. Every wait is bounded and polls: nothing sleeps to make a
// result true.
//
// Qt lists its top-level windows as the application's children, but not its pop-up menus: a menu of the
// status icon is worked from the keyboard.

#include "platform/linux/AtSpiConnection.h"
#include "support/TestPaths.h"

#include "platform/linux/X11Headers.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora::testing {

// One element of the application's windows as read at one moment.
struct UiElement {
    AtSpiObject object;
    std::string role; // the toolkit's role name: "push button", "label", "frame", "list item", ...
    std::string name;
    std::string description;
    std::string window;                      // the title of the top-level window it belongs to
    AtSpiObject windowObject;                // that window (which keeps its identity when retitled)
    int x = 0, y = 0, width = 0, height = 0; // on screen
    bool active = false;                     // a window: the one with the keyboard focus
    bool enabled = false;
    bool showing = false;
    bool focused = false;
    bool checked = false;
    bool selected = false;
    int depth = 0;

    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
    bool onScreen() const { return showing && width > 0 && height > 0; }
};

// What an element looks like: every field that is set must match. Only elements on screen are found.
struct UiQuery {
    std::optional<std::string> role;
    std::optional<std::string> name;         // the whole accessible name
    std::optional<std::string> nameContains; // a part of it
    std::optional<std::string> description;  // the whole accessible description (help text)
    std::optional<std::string> window;       // the whole title of its window
    std::optional<AtSpiObject> inWindow;     // its window, whatever its title
    std::optional<AtSpiObject> object;       // that very element
    std::optional<bool> enabled;

    bool matches(const UiElement& element) const {
        if (!element.onScreen()) return false;
        if (object && element.object != *object) return false;
        if (role && element.role != *role) return false;
        if (name && element.name != *name) return false;
        if (nameContains && element.name.find(*nameContains) == std::string::npos) return false;
        if (description && element.description != *description) return false;
        if (window && element.window != *window) return false;
        if (inWindow && element.windowObject != *inWindow) return false;
        if (enabled && element.enabled != *enabled) return false;
        return true;
    }
    std::string describe() const {
        std::string out;
        auto add = [&](const char* what, const std::optional<std::string>& value) {
            if (!value) return;
            if (!out.empty()) out += ", ";
            out += std::string(what) + " \"" + *value + "\"";
        };
        add("role", role);
        add("name", name);
        add("name containing", nameContains);
        add("description", description);
        add("in window", window);
        if (inWindow) out += std::string(out.empty() ? "" : ", ") + "in window " + inWindow->path;
        if (object) out += std::string(out.empty() ? "" : ", ") + "object " + object->path;
        if (enabled) out += std::string(out.empty() ? "" : ", ") + (*enabled ? "enabled" : "disabled");
        return out;
    }
};

inline UiQuery button(std::string name) {
    UiQuery query;
    query.role = "push button";
    query.name = std::move(name);
    return query;
}
inline UiQuery labelled(std::string name) {
    UiQuery query;
    query.name = std::move(name);
    return query;
}

namespace ui_driver_detail {
// The protocol's names and state bits.
inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kAction = "org.a11y.atspi.Action";
inline constexpr const char* kText = "org.a11y.atspi.Text";
enum State : int {
    kStateActive = 1,
    kStateChecked = 4,
    kStateEnabled = 8,
    kStateFocused = 12,
    kStateSelected = 23,
    kStateShowing = 25,
};

inline std::vector<AtSpiObject> readObjects(sd_bus_message* reply) {
    std::vector<AtSpiObject> out;
    if (!reply || sd_bus_message_enter_container(reply, 'a', "(so)") <= 0) return out;
    const char* bus = nullptr;
    const char* path = nullptr;
    while (out.size() < 1000 && sd_bus_message_read(reply, "(so)", &bus, &path) > 0)
        if (bus && *bus && path && std::string(path) != kNullPath) out.push_back({bus, path});
    return out;
}
inline std::string readString(sd_bus_message* reply) {
    const char* value = nullptr;
    if (!reply || sd_bus_message_read(reply, "s", &value) <= 0 || !value) return {};
    return value;
}
// The element's states from the bits of its state set.
inline void setStates(UiElement& element, std::uint64_t bits) {
    auto has = [bits](State s) { return ((bits >> s) & 1U) != 0; };
    element.active = has(kStateActive);
    element.enabled = has(kStateEnabled);
    element.showing = has(kStateShowing);
    element.focused = has(kStateFocused);
    element.checked = has(kStateChecked);
    element.selected = has(kStateSelected);
}

// Reads accessibility trees many requests at a time, over a connection of the test's own to the
// accessibility bus (used on the caller's thread only): the requests for every element known so far go
// out together, a bounded number at once, without waiting for each answer before sending the next, and an
// element's children are asked for as soon as its list of them arrives. The application answers them in
// turn, so a window is read in about the time the application takes to answer, not in one round trip
// through the bus for each request. Each element is read with the same requests as one at a time.
class AtSpiTreeReader {
public:
    // One object as read, with the objects it lists as its children.
    struct Node {
        UiElement element;
        std::vector<AtSpiObject> children;
        bool read = false; // false: gone (or not answered in time)
        int depth = 0;
        std::vector<size_t> childNodes; // the children read too, in order
    };

    // Null when the accessibility bus cannot be reached this way.
    static std::unique_ptr<AtSpiTreeReader> open(const std::string& sessionAddress) {
        if (sessionAddress.empty()) return nullptr;
        sd_bus* session = connect(sessionAddress);
        if (!session) return nullptr;
        sd_bus_error error{};
        sd_bus_message* reply = nullptr;
        std::string address;
        if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error,
                               &reply, "") >= 0) {
            const char* value = nullptr;
            if (sd_bus_message_read(reply, "s", &value) > 0 && value) address = value;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(session);
        if (address.empty()) return nullptr;
        sd_bus* bus = connect(address);
        if (!bus) return nullptr;
        return std::unique_ptr<AtSpiTreeReader>(new AtSpiTreeReader(bus));
    }
    ~AtSpiTreeReader() { sd_bus_flush_close_unref(bus_); }
    AtSpiTreeReader(const AtSpiTreeReader&) = delete;
    AtSpiTreeReader& operator=(const AtSpiTreeReader&) = delete;

    // The roots (at depth `rootDepth`) and, below each one read, its children down to `maxDepth`, at most
    // `maxNodes` objects in all; the roots come first, in order. Nothing when the connection broke (it is
    // then of no further use).
    std::optional<std::vector<Node>> read(const std::vector<AtSpiObject>& roots, int rootDepth, int maxDepth,
                                          size_t maxNodes) {
        if (broken_) return std::nullopt;
        Batch batch{this, maxDepth, maxNodes};
        for (const auto& root : roots) batch.add(root, rootDepth);
        size_t next = 0;
        const auto deadline = std::chrono::steady_clock::now() + kReadBound;
        for (;;) {
            while (next < batch.nodes.size() && batch.inFlight + kRequestsPerNode <= kMaxInFlight)
                if (!batch.send(next++)) broken_ = true;
            if (broken_ || (next == batch.nodes.size() && batch.inFlight == 0)) break;
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0) {
                broken_ = true;
                break;
            }
            if (processed > 0) continue;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break; // what has not answered by now counts as gone
            if (sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count())) < 0) {
                broken_ = true;
                break;
            }
        }
        batch.release();
        if (broken_) return std::nullopt;
        return std::move(batch.nodes);
    }

private:
    static constexpr int kRequestsPerNode = 6;
    // Requests waiting for their answers at once: those of two elements. Enough to spare most round
    // trips; few enough that another client's request to the same program (the application reading an
    // editor's tree while the test polls it) waits behind only a handful of ours, never long enough to
    // run out of time.
    static constexpr int kMaxInFlight = 2 * kRequestsPerNode;
    // A request left unanswered this long counts as gone, and a whole reading is bounded: a reading made
    // while the application is busy ends soon, and the caller's next look reads it again.
    static constexpr std::uint64_t kCallTimeoutUsec = 1'000'000;
    static constexpr std::chrono::seconds kReadBound{5};

    explicit AtSpiTreeReader(sd_bus* bus) : bus_(bus) {}

    static sd_bus* connect(const std::string& address) {
        sd_bus* bus = nullptr;
        int r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
        if (r < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

    enum Request { kRole, kName, kDescription, kStates, kExtents, kChildren };

    struct Batch;
    struct Tag {
        Batch* batch;
        size_t node;
        Request request;
    };

    // One reading: its nodes, the requests on their way and the answers so far.
    struct Batch {
        AtSpiTreeReader* reader;
        int maxDepth;
        size_t maxNodes;
        std::vector<Node> nodes;
        std::vector<std::array<sd_bus_message*, kRequestsPerNode>> answers;
        std::deque<Tag> tags; // stable addresses for the callbacks
        std::vector<sd_bus_slot*> slots;
        int inFlight = 0;

        size_t add(const AtSpiObject& object, int depth) {
            nodes.push_back({});
            nodes.back().element.object = object;
            nodes.back().depth = depth;
            answers.push_back({});
            return nodes.size() - 1;
        }

        bool send(size_t node) {
            const AtSpiObject& object = nodes[node].element.object;
            for (int request = 0; request < kRequestsPerNode; ++request) {
                sd_bus_message* message = nullptr;
                const char* bus = object.bus.c_str();
                const char* path = object.path.c_str();
                int r = 0;
                switch (static_cast<Request>(request)) {
                case kRole:
                    r = sd_bus_message_new_method_call(reader->bus_, &message, bus, path, kAccessible,
                                                       "GetRoleName");
                    break;
                case kName:
                case kDescription:
                    r = sd_bus_message_new_method_call(reader->bus_, &message, bus, path,
                                                       "org.freedesktop.DBus.Properties", "Get");
                    if (r >= 0)
                        r = sd_bus_message_append(message, "ss", kAccessible,
                                                  request == kName ? "Name" : "Description");
                    break;
                case kStates:
                    r = sd_bus_message_new_method_call(reader->bus_, &message, bus, path, kAccessible,
                                                       "GetState");
                    break;
                case kExtents:
                    r = sd_bus_message_new_method_call(reader->bus_, &message, bus, path, kComponent,
                                                       "GetExtents");
                    if (r >= 0) r = sd_bus_message_append(message, "u", 0u);
                    break;
                case kChildren:
                    r = sd_bus_message_new_method_call(reader->bus_, &message, bus, path, kAccessible,
                                                       "GetChildren");
                    break;
                }
                Tag& tag = tags.emplace_back(Tag{this, node, static_cast<Request>(request)});
                sd_bus_slot* slot = nullptr;
                if (r >= 0)
                    r = sd_bus_call_async(reader->bus_, &slot, message, &Batch::answered, &tag,
                                          kCallTimeoutUsec);
                sd_bus_message_unref(message);
                if (r < 0) return false;
                slots.push_back(slot);
                ++inFlight;
            }
            return true;
        }

        static int answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
            const Tag& tag = *static_cast<Tag*>(userdata);
            Batch& batch = *tag.batch;
            --batch.inFlight;
            if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
            batch.answers[tag.node][tag.request] = sd_bus_message_ref(reply);
            if (tag.request == kChildren) {
                auto children = readObjects(reply);
                const int depth = batch.nodes[tag.node].depth;
                if (depth < batch.maxDepth)
                    for (const auto& child : children) {
                        if (batch.nodes.size() >= batch.maxNodes) break;
                        const size_t added = batch.add(child, depth + 1);
                        batch.nodes[tag.node].childNodes.push_back(added);
                    }
                batch.nodes[tag.node].children = std::move(children);
            }
            return 0;
        }

        // Fills each node from its answers and lets go of every request and answer.
        void release() {
            for (auto* slot : slots) sd_bus_slot_unref(slot); // cancels what is still on its way
            for (size_t i = 0; i < nodes.size(); ++i) {
                auto& answer = answers[i];
                UiElement& element = nodes[i].element;
                nodes[i].read = answer[kRole] != nullptr;
                if (answer[kRole]) element.role = readString(answer[kRole]);
                for (Request request : {kName, kDescription})
                    if (answer[request] && sd_bus_message_enter_container(answer[request], 'v', "s") > 0)
                        (request == kName ? element.name : element.description) = readString(answer[request]);
                if (answer[kStates]) {
                    const void* data = nullptr;
                    size_t size = 0;
                    std::uint64_t bits = 0;
                    if (sd_bus_message_read_array(answer[kStates], 'u', &data, &size) >= 0) {
                        const auto* words = static_cast<const std::uint32_t*>(data);
                        for (size_t w = 0; w < size / sizeof(std::uint32_t) && w < 2; ++w)
                            bits |= static_cast<std::uint64_t>(words[w]) << (32 * w);
                    }
                    setStates(element, bits);
                }
                std::int32_t x = 0, y = 0, width = 0, height = 0;
                if (answer[kExtents] &&
                    sd_bus_message_read(answer[kExtents], "(iiii)", &x, &y, &width, &height) > 0) {
                    element.x = x;
                    element.y = y;
                    element.width = width;
                    element.height = height;
                }
                for (auto* message : answer) sd_bus_message_unref(message);
            }
            slots.clear();
            answers.clear();
        }
    };

    sd_bus* bus_;
    bool broken_ = false;
};

} // namespace ui_driver_detail

class UiDriver {
public:
    // Bounds of one reading of the tree: a runaway tree costs a bounded time.
    static constexpr int kMaxElements = 4000;
    static constexpr int kMaxDepth = 64;
    // The test observes as a patient screen reader would: on a loaded machine a program may take seconds
    // to answer, and a program that was slow once is asked again at once (the application's own bounds
    // spare its user a hung program; a test that stopped asking would see no window for seconds).
    static constexpr AtSpiConnection::Patience kPatience{2000, 8.0, 0.0};

    // Why the test process cannot read accessibility trees here; nothing when it can.
    static std::optional<std::string> whyUnavailable() {
        return AtSpiConnection::whyUnavailable(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    }

    // Drives the windows of the process `processIdentifier` on the display `x` (the caller's connection,
    // used on the caller's thread only).
    UiDriver(Display* x, int processIdentifier)
        : x_(x), processIdentifier_(processIdentifier),
          connection_(AtSpiConnection::open(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kPatience)) {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) sessionAddress_ = address;
        // Only the application's own windows are read many requests at a time; another program's (an
        // editor dictated into, which the application reads too) one request at a time, as the
        // application's own requests to it must never wait behind a test's.
#ifdef TALVORA_APP_PATH
        std::error_code error;
        const auto program =
            std::filesystem::read_symlink("/proc/" + std::to_string(processIdentifier) + "/exe", error);
        treeReaderTried_ = error || program.filename() != std::filesystem::path(TALVORA_APP_PATH).filename();
#else
        treeReaderTried_ = true;
#endif
    }

    bool available() const { return connection_ && connection_->isAvailable(); }

    // Every element of the application's windows, in tree order (windows first, then their content).
    std::vector<UiElement> elements() const {
        std::vector<UiElement> out;
        if (!connection_) return out;
        if (auto nodes = readApplication(kMaxDepth, kMaxElements)) {
            if (nodes->empty()) return out;
            // Depth first, children in order.
            struct Pending {
                size_t node;
                std::string window;
                AtSpiObject windowObject;
            };
            std::vector<Pending> stack;
            const auto& windows = nodes->front().childNodes;
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) stack.push_back({*it, {}, {}});
            while (!stack.empty() && static_cast<int>(out.size()) < kMaxElements) {
                Pending next = std::move(stack.back());
                stack.pop_back();
                auto& node = (*nodes)[next.node];
                if (!node.read) continue;
                UiElement element = std::move(node.element);
                element.depth = node.depth;
                element.window = node.depth == 1 ? element.name : next.window;
                element.windowObject = node.depth == 1 ? element.object : next.windowObject;
                for (auto it = node.childNodes.rbegin(); it != node.childNodes.rend(); ++it)
                    stack.push_back({*it, element.window, element.windowObject});
                out.push_back(std::move(element));
            }
            return out;
        }
        const auto root = findApplication();
        if (!root) return out;
        // One request at a time: each element read in one request of its own.
        struct PendingObject {
            AtSpiObject object;
            int depth;
            std::string window;
            AtSpiObject windowObject;
        };
        std::vector<PendingObject> stack;
        for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
            stack.push_back({*it, 1, {}, {}});
        while (!stack.empty() && static_cast<int>(out.size()) < kMaxElements) {
            PendingObject next = std::move(stack.back());
            stack.pop_back();
            auto read = readElement(next.object);
            if (!read) continue;
            UiElement element = std::move(read->element);
            element.depth = next.depth;
            element.window = next.depth == 1 ? element.name : next.window;
            element.windowObject = next.depth == 1 ? element.object : next.windowObject;
            if (next.depth < kMaxDepth)
                for (auto it = read->children.rbegin(); it != read->children.rend(); ++it)
                    stack.push_back({*it, next.depth + 1, element.window, element.windowObject});
            out.push_back(std::move(element));
        }
        return out;
    }

    // One element as it is now (its window fields left empty); nothing once it is gone.
    std::optional<UiElement> read(const AtSpiObject& object) const {
        auto got = readElement(object);
        if (!got) return std::nullopt;
        return std::move(got->element);
    }

    // The whole text of a text element (an editor's document, a field's content); nothing once it is gone
    // or when it holds no text.
    std::optional<std::string> text(const AtSpiObject& object) const {
        if (!connection_) return std::nullopt;
        auto connection = connection_;
        auto got = connection_->run<std::optional<std::string>>(
            [connection, object]() -> std::optional<std::string> {
                AtSpiMessage reply =
                    connection->call(object.bus, object.path, kText, "GetText",
                                     [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, -1); });
                if (!reply) return std::nullopt;
                return readString(reply.get());
            });
        return got ? std::move(*got) : std::nullopt;
    }

    // The titles of the application's windows on screen.
    std::vector<std::string> windowTitles() const {
        std::vector<std::string> titles;
        if (auto nodes = readApplication(1, 1000)) {
            if (nodes->empty()) return titles;
            for (size_t window : nodes->front().childNodes)
                if ((*nodes)[window].read && (*nodes)[window].element.onScreen())
                    titles.push_back((*nodes)[window].element.name);
            return titles;
        }
        const auto root = findApplication();
        if (!root) return titles;
        for (const auto& window : root->children) {
            auto read = readElement(window);
            if (read && read->element.onScreen()) titles.push_back(read->element.name);
        }
        return titles;
    }

    std::optional<UiElement> find(const UiQuery& query) const {
        for (auto& element : elements())
            if (query.matches(element)) return element;
        return std::nullopt;
    }
    std::vector<UiElement> findAll(const UiQuery& query) const {
        std::vector<UiElement> found;
        for (auto& element : elements())
            if (query.matches(element)) found.push_back(std::move(element));
        return found;
    }

    // Of the elements that match `query`, the one in the same window whose centre is nearest to the
    // anchor's, vertically first: "the button on the row of this title", where rows are stacked.
    std::optional<UiElement> nearest(const UiElement& anchor, const UiQuery& query) const {
        std::optional<UiElement> best;
        auto distance = [&](const UiElement& e) {
            return std::abs(e.centreY() - anchor.centreY()) * 10 + std::abs(e.centreX() - anchor.centreX());
        };
        for (auto& element : elements()) {
            if (!query.matches(element) || element.windowObject != anchor.windowObject) continue;
            if (!best || distance(element) < distance(*best)) best = std::move(element);
        }
        return best;
    }

    // The first element that matches, once one is on screen.
    std::optional<UiElement> waitFor(const UiQuery& query, std::chrono::milliseconds limit) const {
        std::optional<UiElement> found;
        poll(limit, [&] { return (found = find(query)).has_value(); });
        return found;
    }
    // The first element that matches, once it stays where it is (a panel that changes moves into place),
    // or the last one seen.
    std::optional<UiElement> waitForSettled(const UiQuery& query, std::chrono::milliseconds limit) const {
        std::optional<UiElement> last;
        poll(
            limit,
            [&] {
                auto now = find(query);
                const bool still = now && last && now->x == last->x && now->y == last->y &&
                                   now->width == last->width && now->height == last->height;
                last = std::move(now);
                return still;
            },
            std::chrono::milliseconds(250));
        return last;
    }
    // Whether no element matches any more, within the limit.
    bool waitUntilGone(const UiQuery& query, std::chrono::milliseconds limit) const {
        return poll(limit, [&] { return !find(query); });
    }
    bool waitForWindow(const std::string& title, std::chrono::milliseconds limit) const {
        return poll(limit, [&] {
            for (const auto& shown : windowTitles())
                if (shown == title) return true;
            return false;
        });
    }
    // Whether the window is on screen and has the keyboard focus, within the limit.
    bool waitForActiveWindow(const AtSpiObject& window, std::chrono::milliseconds limit) const {
        return poll(limit, [&] {
            auto read = readElement(window);
            return read && read->element.onScreen() && read->element.active;
        });
    }
    bool waitUntilWindowGone(const std::string& title, std::chrono::milliseconds limit) const {
        return poll(limit, [&] {
            for (const auto& shown : windowTitles())
                if (shown == title) return false;
            return true;
        });
    }

    // Moves the pointer to the element's centre and clicks there with the first button.
    bool click(const UiElement& element) { return clickAt(element.centreX(), element.centreY()); }
    // Finds the element, waiting for it, and clicks it; false (with `failure` set) when it never showed.
    bool click(const UiQuery& query, std::chrono::milliseconds limit, std::string& failure) {
        auto element = waitFor(query, limit);
        if (!element) {
            failure = "no element with " + query.describe() + " showed; the windows hold:\n" + dump();
            return false;
        }
        return click(*element);
    }
    bool clickAt(int x, int y, unsigned button = 1) {
        const int screen = DefaultScreen(x_);
        if (!XTestFakeMotionEvent(x_, screen, x, y, CurrentTime)) return false;
        XSync(x_, x11::kFalse);
        // A hand moves, then presses: the toolkit sees the pointer enter before the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const bool sent = XTestFakeButtonEvent(x_, button, x11::kTrue, CurrentTime) &&
                          XTestFakeButtonEvent(x_, button, x11::kFalse, 30);
        XSync(x_, x11::kFalse);
        return sent;
    }

    // Takes the element's accessibility action, as a screen reader or a switch device does: its "Press"
    // (a button's), else its "Toggle" (a switch's or a check box's), else its first. The answer is not
    // awaited (a press may open a dialog that runs its own loop first). False when the element offers no
    // action or the request could not be sent.
    bool press(const UiElement& element) {
        if (!connection_) return false;
        auto connection = connection_;
        const AtSpiObject object = element.object;
        auto sent = connection_->run<bool>([connection, object]() -> bool {
            const AtSpiConnection& c = *connection;
            AtSpiMessage actions = c.call(object.bus, object.path, kAction, "GetActions");
            if (!actions || sd_bus_message_enter_container(actions.get(), 'a', "(sss)") <= 0) return false;
            std::vector<std::string> names;
            const char* name = nullptr;
            const char* description = nullptr;
            const char* keys = nullptr;
            while (names.size() < 32 &&
                   sd_bus_message_read(actions.get(), "(sss)", &name, &description, &keys) > 0)
                names.emplace_back(name ? name : "");
            if (names.empty()) return false;
            std::int32_t index = 0;
            for (const char* wanted : {"Press", "Toggle"}) {
                const auto found = std::find(names.begin(), names.end(), wanted);
                if (found == names.end()) continue;
                index = static_cast<std::int32_t>(found - names.begin());
                break;
            }
            return c.send(object.bus, object.path, kAction, "DoAction",
                          [index](sd_bus_message* m) { return sd_bus_message_append(m, "i", index); });
        });
        return sent && *sent;
    }

    // Finds the element, waiting for it, and presses it with the pointer or through its accessibility
    // action; false (with `failure` set) when it never showed or offers no action.
    bool press(const UiQuery& query, std::chrono::milliseconds limit, std::string& failure,
               bool throughAccessibility = true) {
        if (!throughAccessibility) return click(query, limit, failure);
        auto element = waitFor(query, limit);
        if (!element) {
            failure = "no element with " + query.describe() + " showed; the windows hold:\n" + dump();
            return false;
        }
        if (press(*element)) return true;
        failure = query.describe() + " offers no accessibility action";
        return false;
    }

    // Turns the mouse wheel over the point, `notches` steps down (negative: up).
    bool scroll(int x, int y, int notches) {
        if (!XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime)) return false;
        const unsigned wheel = notches > 0 ? 5 : 4;
        bool sent = true;
        for (int i = 0; i < std::abs(notches); ++i)
            sent = XTestFakeButtonEvent(x_, wheel, x11::kTrue, 10) &&
                   XTestFakeButtonEvent(x_, wheel, x11::kFalse, 10) && sent;
        XSync(x_, x11::kFalse);
        return sent;
    }
    // Scrolls the view under the point until an element that matches is on screen: down first, then back
    // up. The element, or nothing when the whole view was searched.
    std::optional<UiElement> scrollTo(const UiQuery& query, int x, int y, int maxNotches = 12) {
        for (int direction : {1, -1}) {
            for (int i = 0; i <= maxNotches * (direction > 0 ? 1 : 2); ++i) {
                // The view moves after the wheel's events are handled: give it a moment to settle.
                // Clicked once it stops: a view still gliding after the wheel takes a press as the end of
                // its glide, not as a click on what is under the pointer.
                if (auto found = waitFor(query, std::chrono::milliseconds(i == 0 ? 0 : 150)))
                    return waitForSettled(query, std::chrono::seconds(3)).value_or(*found);
                scroll(x, y, direction);
            }
        }
        return std::nullopt;
    }

    // Presses the keys in order and lets go of them in reverse order (a chord: Control+Shift+K).
    bool pressChord(const std::vector<KeySym>& keys) {
        std::vector<KeyCode> codes;
        for (KeySym key : keys) {
            const KeyCode code = XKeysymToKeycode(x_, key);
            if (code == 0) return false;
            codes.push_back(code);
        }
        bool sent = true;
        for (KeyCode code : codes) sent = XTestFakeKeyEvent(x_, code, x11::kTrue, 20) && sent;
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            sent = XTestFakeKeyEvent(x_, *it, x11::kFalse, 20) && sent;
        XSync(x_, x11::kFalse);
        return sent;
    }
    bool tapKey(KeySym key) { return pressChord({key}); }
    bool holdKeys(const std::vector<KeySym>& keys, bool down) {
        bool sent = true;
        for (KeySym key : keys) {
            const KeyCode code = XKeysymToKeycode(x_, key);
            if (code == 0) return false;
            sent = XTestFakeKeyEvent(x_, code, down ? x11::kTrue : x11::kFalse, CurrentTime) && sent;
        }
        XSync(x_, x11::kFalse);
        return sent;
    }

    // The elements on screen, one a line, indented by depth (for failure messages).
    std::string dump() const {
        std::string out;
        for (const auto& element : elements()) {
            if (!element.onScreen()) continue;
            out += std::string(static_cast<size_t>(element.depth) * 2, ' ') + element.role + " \"" +
                   element.name + "\"";
            if (!element.description.empty()) out += " (" + element.description + ")";
            if (!element.enabled) out += " [disabled]";
            if (element.focused) out += " [focused]";
            if (element.checked) out += " [checked]";
            out += " at " + std::to_string(element.x) + "," + std::to_string(element.y) + " " +
                   std::to_string(element.width) + "x" + std::to_string(element.height) + "\n";
        }
        return out.empty() ? "(no window on screen)\n" : out;
    }

    template <typename Condition>
    static bool poll(std::chrono::milliseconds limit, Condition condition,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(interval);
        }
    }

private:
    using AtSpiTreeReader = ui_driver_detail::AtSpiTreeReader;
    static constexpr const char* kRegistry = ui_driver_detail::kRegistry;
    static constexpr const char* kRootPath = ui_driver_detail::kRootPath;
    static constexpr const char* kAccessible = ui_driver_detail::kAccessible;
    static constexpr const char* kComponent = ui_driver_detail::kComponent;
    static constexpr const char* kAction = ui_driver_detail::kAction;
    static constexpr const char* kText = ui_driver_detail::kText;
    static std::vector<AtSpiObject> readObjects(sd_bus_message* reply) {
        return ui_driver_detail::readObjects(reply);
    }
    static std::string readString(sd_bus_message* reply) { return ui_driver_detail::readString(reply); }

    struct Application {
        AtSpiObject object;
        std::vector<AtSpiObject> children;
    };
    struct Read {
        UiElement element;
        std::vector<AtSpiObject> children;
    };

    std::optional<Application> findApplication() const {
        if (!connection_) return std::nullopt;
        auto connection = connection_;
        auto found = connection_->run<std::optional<Application>>([connection, pid = processIdentifier_]()
                                                                      -> std::optional<Application> {
            const AtSpiConnection& c = *connection;
            for (auto& application :
                 readObjects(c.call(kRegistry, kRootPath, kAccessible, "GetChildren").get())) {
                if (c.processIdOf(application.bus) != pid) continue;
                Application out{
                    application,
                    readObjects(c.call(application.bus, application.path, kAccessible, "GetChildren").get())};
                return out;
            }
            return std::nullopt;
        });
        return found ? std::move(*found) : std::nullopt;
    }

    // The reader of many requests at a time, opened on first use; null where it cannot reach the bus or
    // its connection broke (every reading then goes one request at a time through `connection_`).
    AtSpiTreeReader* treeReader() const {
        if (!treeReaderTried_) {
            treeReaderTried_ = true;
            treeReader_ = AtSpiTreeReader::open(sessionAddress_);
        }
        return treeReader_.get();
    }
    // The objects and what lies below them, read by the tree reader; nothing when it cannot.
    std::optional<std::vector<AtSpiTreeReader::Node>>
    readTrees(const std::vector<AtSpiObject>& roots, int rootDepth, int maxDepth, size_t maxNodes) const {
        AtSpiTreeReader* reader = treeReader();
        if (!reader) return std::nullopt;
        auto nodes = reader->read(roots, rootDepth, maxDepth, maxNodes);
        if (!nodes) treeReader_.reset();
        return nodes;
    }
    // The application's root and, below it, its windows and what lies in them down to `maxDepth`, read by
    // the tree reader: the root first, its windows its child nodes. Empty when the application is not on
    // the accessibility bus; nothing when the reader cannot read.
    std::optional<std::vector<AtSpiTreeReader::Node>> readApplication(int maxDepth, size_t maxNodes) const {
        if (!treeReader()) return std::nullopt;
        // The root is found once and read again; found anew once it is gone.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!application_) {
                const auto found = findApplication();
                if (!found) return std::vector<AtSpiTreeReader::Node>{};
                application_ = found->object;
            }
            auto nodes = readTrees({*application_}, 0, maxDepth, maxNodes + 1);
            if (!nodes) return std::nullopt;
            if (!nodes->empty() && nodes->front().read) return nodes;
            application_.reset();
        }
        return std::vector<AtSpiTreeReader::Node>{};
    }

    std::optional<Read> readElement(const AtSpiObject& object) const {
        if (auto nodes = readTrees({object}, 1, 1, 1)) {
            if (nodes->empty() || !nodes->front().read) return std::nullopt; // gone
            return Read{std::move(nodes->front().element), std::move(nodes->front().children)};
        }
        if (!connection_) return std::nullopt;
        auto connection = connection_;
        auto read = connection_->run<std::optional<Read>>([connection, object]() -> std::optional<Read> {
            const AtSpiConnection& c = *connection;
            Read out;
            out.element.object = object;
            AtSpiMessage role = c.call(object.bus, object.path, kAccessible, "GetRoleName");
            if (!role) return std::nullopt; // gone
            out.element.role = readString(role.get());
            out.element.name =
                readString(c.property(object.bus, object.path, kAccessible, "Name", "s").get());
            out.element.description =
                readString(c.property(object.bus, object.path, kAccessible, "Description", "s").get());
            if (AtSpiMessage state = c.call(object.bus, object.path, kAccessible, "GetState")) {
                const void* data = nullptr;
                size_t size = 0;
                std::uint64_t bits = 0;
                if (sd_bus_message_read_array(state.get(), 'u', &data, &size) >= 0) {
                    const auto* words = static_cast<const std::uint32_t*>(data);
                    for (size_t i = 0; i < size / sizeof(std::uint32_t) && i < 2; ++i)
                        bits |= static_cast<std::uint64_t>(words[i]) << (32 * i);
                }
                ui_driver_detail::setStates(out.element, bits);
            }
            AtSpiMessage extents =
                c.call(object.bus, object.path, kComponent, "GetExtents",
                       [](sd_bus_message* m) { return sd_bus_message_append(m, "u", 0u); });
            std::int32_t x = 0, y = 0, width = 0, height = 0;
            if (extents && sd_bus_message_read(extents.get(), "(iiii)", &x, &y, &width, &height) > 0) {
                out.element.x = x;
                out.element.y = y;
                out.element.width = width;
                out.element.height = height;
            }
            // A spreadsheet's sheet says it holds billions of cells: listing them would keep the program
            // busy for ever, so a table with more children than a reading takes is not opened.
            if (out.element.role == "table" || out.element.role == "tree table") {
                std::int32_t childCount = 0;
                AtSpiMessage count = c.property(object.bus, object.path, kAccessible, "ChildCount", "i");
                if (count && sd_bus_message_read(count.get(), "i", &childCount) > 0 &&
                    childCount > kMaxElements)
                    return out;
            }
            out.children = readObjects(c.call(object.bus, object.path, kAccessible, "GetChildren").get());
            return out;
        });
        return read ? std::move(*read) : std::nullopt;
    }

    Display* x_;
    int processIdentifier_;
    std::shared_ptr<AtSpiConnection> connection_;
    std::string sessionAddress_;
    mutable bool treeReaderTried_ = false;
    mutable std::unique_ptr<AtSpiTreeReader> treeReader_;
    mutable std::optional<AtSpiObject> application_; // the application's root, once found
};

} // namespace talvora::testing
