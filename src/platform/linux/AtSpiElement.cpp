#include "platform/linux/AtSpiElement.h"

#include "platform/linux/AtSpiTextOffsets.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <utility>

namespace talvora {

namespace {

// ---- Small helpers over libatspi; all run on the accessibility thread ----

class ErrorSlot {
public:
    ~ErrorSlot() { clear(); }
    GError** out() {
        clear();
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }
    void clear() {
        if (error_) g_error_free(error_);
        error_ = nullptr;
    }

private:
    GError* error_ = nullptr;
};

// An owned reference to a GObject (an accessible or one of its interfaces).
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_) g_object_unref(object_);
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

std::string takeString(gchar* s) {
    std::string out = s ? std::string(s) : std::string();
    g_free(s);
    return out;
}

std::string busName(AtspiAccessible* accessible) {
    auto* object = reinterpret_cast<AtspiObject*>(accessible);
    return object && object->app && object->app->bus_name ? object->app->bus_name : std::string();
}

struct States {
    AtspiStateSet* set = nullptr;
    explicit States(AtspiAccessible* accessible) : set(atspi_accessible_get_state_set(accessible)) {}
    ~States() {
        if (set) g_object_unref(set);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
    bool has(AtspiStateType state) const { return set && atspi_state_set_contains(set, state); }
    bool defunct() const { return !set || has(ATSPI_STATE_DEFUNCT); }
};

std::optional<AtspiRole> rawRole(AtspiAccessible* accessible) {
    ErrorSlot error;
    AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    if (error.failed() || role == ATSPI_ROLE_INVALID) return std::nullopt;
    return role;
}

template <class Iface> bool implements(Iface* (*get)(AtspiAccessible*), AtspiAccessible* accessible) {
    Ref<Iface> iface(get(accessible));
    return static_cast<bool>(iface);
}

std::optional<AccessibilityRole> mapRole(AtspiAccessible* accessible) {
    auto role = rawRole(accessible);
    if (!role) return std::nullopt;
    States states(accessible);
    if (states.defunct()) return std::nullopt;
    const bool editable = states.has(ATSPI_STATE_EDITABLE);
    switch (*role) {
    case ATSPI_ROLE_APPLICATION: return AccessibilityRole::Application;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_ALERT: return AccessibilityRole::Window;
    case ATSPI_ROLE_PASSWORD_TEXT: return AccessibilityRole::TextField;
    case ATSPI_ROLE_COMBO_BOX: return editable ? AccessibilityRole::ComboBox : AccessibilityRole::PopUpButton;
    case ATSPI_ROLE_SPIN_BUTTON: return AccessibilityRole::Incrementor;
    case ATSPI_ROLE_TERMINAL: return AccessibilityRole::TextArea;
    case ATSPI_ROLE_HEADING: return editable ? AccessibilityRole::TextArea : AccessibilityRole::Heading;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_LINK: return AccessibilityRole::Button;
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_TOGGLE_BUTTON: return AccessibilityRole::CheckBox;
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_RADIO_MENU_ITEM: return AccessibilityRole::RadioButton;
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_DIAL:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_LEVEL_BAR: return AccessibilityRole::Slider;
    default: break;
    }
    if (editable && implements(&atspi_accessible_get_text_iface, accessible))
        return states.has(ATSPI_STATE_MULTI_LINE) ? AccessibilityRole::TextArea
                                                  : AccessibilityRole::TextField;
    switch (*role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_FOOTNOTE:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_STATUS_BAR: return AccessibilityRole::StaticText;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_PAGE_TAB_LIST:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB: return AccessibilityRole::Group;
    default: return AccessibilityRole::Other;
    }
}

std::optional<AtSpiTextOffsets> readText(AtspiText* text) {
    ErrorSlot error;
    const gint count = atspi_text_get_character_count(text, error.out());
    if (error.failed() || count < 0) return std::nullopt;
    std::string contents = takeString(atspi_text_get_text(text, 0, -1, error.out()));
    if (error.failed()) return std::nullopt;
    if (!g_utf8_validate(contents.data(), static_cast<gssize>(contents.size()), nullptr))
        contents = takeString(g_utf8_make_valid(contents.data(), static_cast<gssize>(contents.size())));
    return AtSpiTextOffsets(std::move(contents), count);
}

bool isPassword(AtspiAccessible* accessible) { return rawRole(accessible) == ATSPI_ROLE_PASSWORD_TEXT; }

std::vector<Ref<AtspiAccessible>> childrenOf(AtspiAccessible* accessible, int limit) {
    std::vector<Ref<AtspiAccessible>> out;
    ErrorSlot error;
    const gint count = atspi_accessible_get_child_count(accessible, error.out());
    if (error.failed()) return out;
    for (gint i = 0; i < std::min(count, limit); ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, error.out()));
        if (child) out.push_back(std::move(child));
    }
    return out;
}

// The application's focused window: a top-level window in the active state.
Ref<AtspiAccessible> activeWindowOf(AtspiAccessible* application) {
    for (auto& window : childrenOf(application, 64)) {
        States states(window.get());
        if (states.has(ATSPI_STATE_ACTIVE)) return std::move(window);
    }
    return {};
}

// Applications found before, by process identifier; only the accessibility thread uses it. Never
// destroyed: releasing libatspi objects at exit, off their thread, would race with it.
std::map<int, Ref<AtspiAccessible>>& knownApplications() {
    static auto* known = new std::map<int, Ref<AtspiAccessible>>();
    return *known;
}

Ref<AtspiAccessible> newReference(AtspiAccessible* accessible) {
    return Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
}

// The registered application with this process identifier (0: the one with an active window).
Ref<AtspiAccessible> findApplication(const AtSpiConnection& connection, int processIdentifier) {
    AtspiAccessible* desktop = connection.desktop();
    if (!desktop) return {};
    auto& known = knownApplications();
    if (auto it = known.find(processIdentifier); processIdentifier > 0 && it != known.end()) {
        // Still the same process on the bus (it may have quit, and its number been reused)?
        ErrorSlot error;
        const guint pid = atspi_accessible_get_process_id(it->second.get(), error.out());
        if (!error.failed() && pid == static_cast<guint>(processIdentifier))
            return newReference(it->second.get());
        known.erase(it);
    }
    for (auto& application : childrenOf(desktop, 512)) {
        if (connection.isUnresponsive(busName(application.get()))) continue;
        if (processIdentifier > 0) {
            ErrorSlot error;
            const guint pid = atspi_accessible_get_process_id(application.get(), error.out());
            if (error.failed() || pid != static_cast<guint>(processIdentifier)) continue;
        } else if (!activeWindowOf(application.get())) {
            continue;
        }
        // Only what never changes is cached: states, names and children are read afresh.
        atspi_accessible_set_cache_mask(application.get(),
                                        static_cast<AtspiCache>(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
        if (processIdentifier > 0) {
            if (known.size() >= 64) known.clear();
            known[processIdentifier] = newReference(application.get());
        }
        return std::move(application);
    }
    return {};
}

Ref<AtspiAccessible> focusedByCollection(AtspiAccessible* root) {
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
    if (!collection) return {};
    AtspiStateSet* wanted = atspi_state_set_new(nullptr);
    atspi_state_set_add(wanted, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(
        wanted, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    ErrorSlot error;
    GArray* matches = atspi_collection_get_matches(
        collection.get(), rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    g_object_unref(rule);
    g_object_unref(wanted);
    Ref<AtspiAccessible> found;
    if (matches) {
        for (guint i = 0; i < matches->len; ++i) {
            auto* match = g_array_index(matches, AtspiAccessible*, i);
            if (!found && match)
                found = Ref<AtspiAccessible>(match);
            else if (match)
                g_object_unref(match);
        }
        g_array_free(matches, TRUE);
    }
    return found;
}

// Depth first through what is showing, for toolkits that cannot be asked for the focused element.
Ref<AtspiAccessible> focusedBySearch(AtspiAccessible* root) {
    int visits = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(AtSpiElement::kFocusSearchMs);
    std::vector<std::pair<Ref<AtspiAccessible>, int>> stack;
    stack.emplace_back(Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(root))), 0);
    while (!stack.empty() && visits < AtSpiElement::kFocusSearchVisits &&
           std::chrono::steady_clock::now() < deadline) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        ++visits;
        States states(element.get());
        if (states.defunct()) continue;
        if (states.has(ATSPI_STATE_FOCUSED)) return std::move(element);
        if (depth > 0 && !states.has(ATSPI_STATE_SHOWING)) continue;
        if (depth >= AtSpiElement::kFocusSearchDepth) continue;
        auto children = childrenOf(element.get(), AtSpiElement::kMaxChildren);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(std::move(*it), depth + 1);
    }
    return {};
}

Ref<AtspiAccessible> focusedIn(AtspiAccessible* root) {
    if (auto found = focusedByCollection(root)) return found;
    return focusedBySearch(root);
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

AtSpiElement::AtSpiElement(std::shared_ptr<AtSpiConnection> connection, int processIdentifier,
                           _AtspiAccessible* accessible)
    : connection_(std::move(connection)), processIdentifier_(processIdentifier), accessible_(accessible) {}

std::shared_ptr<AtSpiElement> AtSpiElement::application(std::shared_ptr<AtSpiConnection> connection,
                                                        int processIdentifier) {
    return std::shared_ptr<AtSpiElement>(new AtSpiElement(std::move(connection), processIdentifier, nullptr));
}

std::shared_ptr<AtSpiElement> AtSpiElement::node(std::shared_ptr<AtSpiConnection> connection,
                                                 _AtspiAccessible* accessible) {
    g_object_ref(accessible);
    return std::shared_ptr<AtSpiElement>(new AtSpiElement(std::move(connection), -1, accessible));
}

AtSpiElement::~AtSpiElement() {
    if (!accessible_) return;
    AtspiAccessible* accessible = accessible_;
    // libatspi's objects are released on its own thread.
    if (connection_->isCurrentThread())
        g_object_unref(accessible);
    else
        connection_->post([accessible] { g_object_unref(accessible); });
}

template <class T>
std::optional<T> AtSpiElement::read(std::function<std::optional<T>(_AtspiAccessible*)> read) {
    auto connection = connection_;
    const int processIdentifier = processIdentifier_;
    AtspiAccessible* accessible = accessible_;
    auto result = connection->run<std::optional<T>>([connection, processIdentifier, accessible, read]() {
        Ref<AtspiAccessible> application;
        AtspiAccessible* target = accessible;
        if (!target) {
            application = findApplication(*connection, processIdentifier);
            target = application.get();
        }
        if (!target) return std::optional<T>();
        const std::string bus = busName(target);
        if (connection->isUnresponsive(bus)) return std::optional<T>();
        const auto start = std::chrono::steady_clock::now();
        std::optional<T> value = read(target);
        // A read that ran into the call time-out marks the application as not answering for a moment.
        if (elapsedMs(start) >= AtSpiConnection::kCallTimeoutMs * 0.9) connection->noteUnresponsive(bus);
        return value;
    });
    return result.value_or(std::nullopt);
}

std::optional<AccessibilityRole> AtSpiElement::role() {
    if (!accessible_) {
        // An application element answers when the application is registered.
        return read<AccessibilityRole>([](AtspiAccessible*) { return AccessibilityRole::Application; });
    }
    return read<AccessibilityRole>([](AtspiAccessible* a) { return mapRole(a); });
}

std::optional<std::string> AtSpiElement::roleName() {
    return read<std::string>([](AtspiAccessible* a) -> std::optional<std::string> {
        ErrorSlot error;
        std::string name = takeString(atspi_accessible_get_role_name(a, error.out()));
        if (error.failed()) return std::nullopt;
        return name;
    });
}

std::optional<int> AtSpiElement::processIdentifier() {
    return read<int>([](AtspiAccessible* a) -> std::optional<int> {
        ErrorSlot error;
        const guint pid = atspi_accessible_get_process_id(a, error.out());
        if (error.failed()) return std::nullopt;
        return static_cast<int>(pid);
    });
}

std::optional<bool> AtSpiElement::isSecureTextField() {
    return read<bool>([](AtspiAccessible* a) -> std::optional<bool> {
        auto role = rawRole(a);
        if (!role) return std::nullopt;
        return *role == ATSPI_ROLE_PASSWORD_TEXT;
    });
}

std::optional<bool> AtSpiElement::isValueSettable() {
    return read<bool>([](AtspiAccessible* a) -> std::optional<bool> {
        States states(a);
        if (states.defunct()) return std::nullopt;
        if (states.has(ATSPI_STATE_EDITABLE) && implements(&atspi_accessible_get_editable_text_iface, a))
            return true;
        return implements(&atspi_accessible_get_value_iface, a) || states.has(ATSPI_STATE_CHECKABLE);
    });
}

std::optional<bool> AtSpiElement::isEditable() {
    return read<bool>([](AtspiAccessible* a) -> std::optional<bool> {
        States states(a);
        if (states.defunct()) return std::nullopt;
        return states.has(ATSPI_STATE_EDITABLE);
    });
}

std::optional<std::string> AtSpiElement::value() {
    return read<std::string>([](AtspiAccessible* a) -> std::optional<std::string> {
        // A password field's text is never read.
        if (isPassword(a)) return std::nullopt;
        Ref<AtspiText> text(atspi_accessible_get_text_iface(a));
        if (!text) return std::nullopt;
        auto snapshot = readText(text.get());
        if (!snapshot) return std::nullopt;
        return std::string(snapshot->text());
    });
}

std::optional<AccessibilityTextRange> AtSpiElement::selectedTextRange() {
    return read<AccessibilityTextRange>([](AtspiAccessible* a) -> std::optional<AccessibilityTextRange> {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(a));
        if (!text) return std::nullopt;
        auto snapshot = readText(text.get());
        if (!snapshot) return std::nullopt;
        ErrorSlot error;
        const gint selections = atspi_text_get_n_selections(text.get(), error.out());
        if (!error.failed() && selections > 0) {
            AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
            if (range && !error.failed() && range->end_offset > range->start_offset) {
                const auto start = snapshot->toUtf16(range->start_offset);
                const auto end = snapshot->toUtf16(range->end_offset);
                g_free(range);
                return AccessibilityTextRange{start, end - start};
            }
            g_free(range);
        }
        const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.failed() || caret < 0) return std::nullopt;
        return AccessibilityTextRange{snapshot->toUtf16(caret), 0};
    });
}

std::optional<std::string> AtSpiElement::selectedText() {
    return read<std::string>([](AtspiAccessible* a) -> std::optional<std::string> {
        if (isPassword(a)) return std::nullopt;
        Ref<AtspiText> text(atspi_accessible_get_text_iface(a));
        if (!text) return std::nullopt;
        ErrorSlot error;
        const gint selections = atspi_text_get_n_selections(text.get(), error.out());
        if (error.failed() || selections < 1) return std::nullopt;
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
        if (!range || error.failed()) {
            g_free(range);
            return std::nullopt;
        }
        const gint start = range->start_offset;
        const gint end = range->end_offset;
        g_free(range);
        if (end <= start) return std::nullopt;
        std::string selected = takeString(atspi_text_get_text(text.get(), start, end, error.out()));
        if (error.failed() || selected.empty()) return std::nullopt;
        return selected;
    });
}

std::optional<std::string> AtSpiElement::title() {
    return read<std::string>([](AtspiAccessible* a) -> std::optional<std::string> {
        ErrorSlot error;
        std::string name = takeString(atspi_accessible_get_name(a, error.out()));
        if (error.failed()) return std::nullopt;
        return name;
    });
}

std::optional<std::string> AtSpiElement::descriptionText() {
    return read<std::string>([](AtspiAccessible* a) -> std::optional<std::string> {
        ErrorSlot error;
        std::string description = takeString(atspi_accessible_get_description(a, error.out()));
        if (error.failed()) return std::nullopt;
        return description;
    });
}

std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> AtSpiElement::children() {
    auto connection = connection_;
    return read<std::vector<std::shared_ptr<AccessibilityElement>>>(
        [connection](
            AtspiAccessible* a) -> std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> {
            ErrorSlot error;
            atspi_accessible_get_child_count(a, error.out());
            if (error.failed()) return std::nullopt;
            std::vector<std::shared_ptr<AccessibilityElement>> out;
            for (auto& child : childrenOf(a, kMaxChildren)) out.push_back(node(connection, child.get()));
            return out;
        });
}

std::shared_ptr<AccessibilityElement> AtSpiElement::focusedElement() {
    auto connection = connection_;
    const bool isApplication = accessible_ == nullptr;
    auto found = read<std::shared_ptr<AccessibilityElement>>(
        [connection,
         isApplication](AtspiAccessible* a) -> std::optional<std::shared_ptr<AccessibilityElement>> {
            Ref<AtspiAccessible> focused;
            if (isApplication) {
                if (auto window = activeWindowOf(a)) focused = focusedIn(window.get());
            } else {
                focused = focusedIn(a);
            }
            if (!focused) return std::nullopt;
            return std::shared_ptr<AccessibilityElement>(node(connection, focused.get()));
        });
    return found.value_or(nullptr);
}

std::shared_ptr<AccessibilityElement> AtSpiElement::focusedWindow() {
    auto connection = connection_;
    auto found = read<std::shared_ptr<AccessibilityElement>>(
        [connection](AtspiAccessible* a) -> std::optional<std::shared_ptr<AccessibilityElement>> {
            auto window = activeWindowOf(a);
            if (!window) return std::nullopt;
            return std::shared_ptr<AccessibilityElement>(node(connection, window.get()));
        });
    return found.value_or(nullptr);
}

bool AtSpiElement::setSelectedTextRange(AccessibilityTextRange range) {
    auto done = read<bool>([range](AtspiAccessible* a) -> std::optional<bool> {
        if (range.location < 0 || range.length < 0) return false;
        Ref<AtspiText> text(atspi_accessible_get_text_iface(a));
        if (!text) return false;
        auto snapshot = readText(text.get());
        if (!snapshot) return false;
        const auto start = static_cast<gint>(snapshot->fromUtf16(range.location));
        const auto end = static_cast<gint>(snapshot->fromUtf16(range.location + range.length));
        ErrorSlot error;
        if (range.length == 0) {
            const gboolean moved = atspi_text_set_caret_offset(text.get(), start, error.out());
            return moved && !error.failed();
        }
        const gint selections = atspi_text_get_n_selections(text.get(), error.out());
        if (error.failed()) return false;
        const gboolean selected = selections > 0
                                      ? atspi_text_set_selection(text.get(), 0, start, end, error.out())
                                      : atspi_text_add_selection(text.get(), start, end, error.out());
        return selected && !error.failed();
    });
    return done.value_or(false);
}

} // namespace talvora
