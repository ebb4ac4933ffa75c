#include "platform/linux/AtSpiElement.h"

#include "platform/linux/AtSpiFocusSearch.h"
#include "platform/linux/AtSpiTextOffsets.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string_view>
#include <utility>

namespace talvora {

namespace {

// ---- The AT-SPI 2 protocol: names, role numbers and state bits as the platform defines them ----

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kDocument = "org.a11y.atspi.Document";

enum Role : std::uint32_t {
    kRoleInvalid = 0,
    kRoleAlert = 2,
    kRoleCheckBox = 7,
    kRoleCheckMenuItem = 8,
    kRoleComboBox = 11,
    kRoleDial = 15,
    kRoleDialog = 16,
    kRoleFileChooser = 19,
    kRoleFiller = 20,
    kRoleFrame = 23,
    kRoleLabel = 29,
    kRoleList = 31,
    kRoleListItem = 32,
    kRoleMenu = 33,
    kRoleMenuBar = 34,
    kRoleMenuItem = 35,
    kRolePageTab = 37,
    kRolePageTabList = 38,
    kRolePanel = 39,
    kRolePasswordText = 40,
    kRolePopupMenu = 41,
    kRoleProgressBar = 42,
    kRolePushButton = 43,
    kRoleRadioButton = 44,
    kRoleRadioMenuItem = 45,
    kRoleScrollBar = 48,
    kRoleScrollPane = 49,
    kRoleSlider = 51,
    kRoleSpinButton = 52,
    kRoleSplitPane = 53,
    kRoleStatusBar = 54,
    kRoleTable = 55,
    kRoleTableCell = 56,
    kRoleTerminal = 60,
    kRoleText = 61,
    kRoleToggleButton = 62,
    kRoleToolBar = 63,
    kRoleTree = 65,
    kRoleTreeTable = 66,
    kRoleWindow = 69,
    kRoleParagraph = 73,
    kRoleApplication = 75,
    kRoleEntry = 79,
    kRoleCaption = 81,
    kRoleDocumentFrame = 82,
    kRoleHeading = 83,
    kRoleSection = 85,
    kRoleForm = 87,
    kRoleLink = 88,
    kRoleTreeItem = 91,
    kRoleDocumentText = 94,
    kRoleDocumentWeb = 95,
    kRoleListBox = 98,
    kRoleGrouping = 99,
    kRoleLevelBar = 103,
    kRoleArticle = 109,
    kRoleStatic = 116,
    kRoleFootnote = 124,
};

enum State : int {
    kStateActive = 1,
    kStateDefunct = 6,
    kStateEditable = 7,
    kStateFocused = 12,
    kStateMultiLine = 17,
    kStateShowing = 25,
    kStateCheckable = 41,
};

// ---- Small readers; all run on the accessibility thread ----

std::optional<std::string> readString(AtSpiMessage reply) {
    const char* value = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "s", &value) <= 0 || !value) return std::nullopt;
    return std::string(value);
}

std::optional<std::int32_t> readInt(AtSpiMessage reply) {
    std::int32_t value = 0;
    if (!reply || sd_bus_message_read(reply.get(), "i", &value) <= 0) return std::nullopt;
    return value;
}

std::optional<bool> readBool(AtSpiMessage reply) {
    int value = 0;
    if (!reply || sd_bus_message_read(reply.get(), "b", &value) <= 0) return std::nullopt;
    return value != 0;
}

// An object reference "(so)"; nothing for the protocol's null object.
std::optional<AtSpiObject> readObject(sd_bus_message* message) {
    const char* bus = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(message, "(so)", &bus, &path) <= 0 || !bus || !path) return std::nullopt;
    if (!*bus || std::string_view(path) == kNullPath) return std::nullopt;
    return AtSpiObject{bus, path};
}

// A list of object references "a(so)"; nothing when the reply is not one.
std::optional<std::vector<AtSpiObject>> readObjects(AtSpiMessage reply, size_t limit) {
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(so)") <= 0) return std::nullopt;
    std::vector<AtSpiObject> out;
    while (out.size() < limit) {
        const char* bus = nullptr;
        const char* path = nullptr;
        const int r = sd_bus_message_read(reply.get(), "(so)", &bus, &path);
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        if (bus && *bus && path && std::string_view(path) != kNullPath) out.push_back({bus, path});
    }
    return out;
}

AtSpiMessage callOn(const AtSpiConnection& c, const AtSpiObject& o, const char* interface, const char* member,
                    const std::function<int(sd_bus_message*)>& append = {}) {
    return c.call(o.bus, o.path, interface, member, append);
}

std::optional<std::uint32_t> rawRole(const AtSpiConnection& c, const AtSpiObject& o) {
    AtSpiMessage reply = callOn(c, o, kAccessible, "GetRole");
    std::uint32_t role = kRoleInvalid;
    if (!reply || sd_bus_message_read(reply.get(), "u", &role) <= 0 || role == kRoleInvalid)
        return std::nullopt;
    return role;
}

// The element's states, two 32-bit words of bits; an element that cannot say is treated as gone.
class States {
public:
    States(const AtSpiConnection& c, const AtSpiObject& o) {
        AtSpiMessage reply = callOn(c, o, kAccessible, "GetState");
        const void* data = nullptr;
        size_t size = 0;
        if (!reply || sd_bus_message_read_array(reply.get(), 'u', &data, &size) < 0) return;
        const auto* words = static_cast<const std::uint32_t*>(data);
        for (size_t i = 0; i < size / sizeof(std::uint32_t) && i < 2; ++i)
            bits_ |= static_cast<std::uint64_t>(words[i]) << (32 * i);
        read_ = true;
    }
    bool has(State state) const { return read_ && (bits_ >> state) & 1U; }
    bool defunct() const { return !read_ || has(kStateDefunct); }
    bool read() const { return read_; }
    std::uint64_t bits() const { return bits_; }

private:
    std::uint64_t bits_ = 0;
    bool read_ = false;
};

bool implements(const AtSpiConnection& c, const AtSpiObject& o, std::string_view interface) {
    AtSpiMessage reply = callOn(c, o, kAccessible, "GetInterfaces");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") <= 0) return false;
    const char* name = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &name) > 0)
        if (name && interface == name) return true;
    return false;
}

std::optional<AccessibilityRole> mapRole(const AtSpiConnection& c, const AtSpiObject& o) {
    auto role = rawRole(c, o);
    if (!role) return std::nullopt;
    States states(c, o);
    if (states.defunct()) return std::nullopt;
    const bool editable = states.has(kStateEditable);
    switch (*role) {
    case kRoleApplication: return AccessibilityRole::Application;
    case kRoleFrame:
    case kRoleWindow:
    case kRoleDialog:
    case kRoleFileChooser:
    case kRoleAlert: return AccessibilityRole::Window;
    case kRolePasswordText: return AccessibilityRole::TextField;
    case kRoleComboBox: return editable ? AccessibilityRole::ComboBox : AccessibilityRole::PopUpButton;
    case kRoleSpinButton: return AccessibilityRole::Incrementor;
    case kRoleTerminal: return AccessibilityRole::TextArea;
    case kRoleHeading: return editable ? AccessibilityRole::TextArea : AccessibilityRole::Heading;
    case kRolePushButton:
    case kRoleMenuItem:
    case kRoleLink: return AccessibilityRole::Button;
    case kRoleCheckBox:
    case kRoleCheckMenuItem:
    case kRoleToggleButton: return AccessibilityRole::CheckBox;
    case kRoleRadioButton:
    case kRoleRadioMenuItem: return AccessibilityRole::RadioButton;
    case kRoleSlider:
    case kRoleScrollBar:
    case kRoleDial:
    case kRoleProgressBar:
    case kRoleLevelBar: return AccessibilityRole::Slider;
    default: break;
    }
    if (editable && implements(c, o, kText))
        return states.has(kStateMultiLine) ? AccessibilityRole::TextArea : AccessibilityRole::TextField;
    switch (*role) {
    case kRoleLabel:
    case kRoleStatic:
    case kRoleCaption:
    case kRoleParagraph:
    case kRoleText:
    case kRoleEntry:
    case kRoleFootnote:
    case kRoleDocumentText:
    case kRoleStatusBar: return AccessibilityRole::StaticText;
    case kRolePanel:
    case kRoleFiller:
    case kRoleSection:
    case kRoleGrouping:
    case kRoleForm:
    case kRoleArticle:
    case kRoleScrollPane:
    case kRoleSplitPane:
    case kRolePageTabList:
    case kRolePageTab:
    case kRoleToolBar:
    case kRoleTable:
    case kRoleTableCell:
    case kRoleDocumentFrame: return AccessibilityRole::Group;
    case kRoleList:
    case kRoleListBox:
    case kRoleListItem:
    case kRoleTree:
    case kRoleTreeTable:
    case kRoleTreeItem:
    case kRoleMenu:
    case kRoleMenuBar:
    case kRolePopupMenu: return AccessibilityRole::List;
    case kRoleDocumentWeb: return AccessibilityRole::WebArea;
    default: return isAtSpiContainerRole(*role) ? AccessibilityRole::Group : AccessibilityRole::Other;
    }
}

// The whole text with the toolkit's character count; nothing when the element has no text.
std::optional<AtSpiTextOffsets> readText(const AtSpiConnection& c, const AtSpiObject& o) {
    auto count = readInt(c.property(o.bus, o.path, kText, "CharacterCount", "i"));
    if (!count || *count < 0) return std::nullopt;
    // D-Bus strings are valid UTF-8: the bus library checks every one it reads.
    auto contents = readString(callOn(c, o, kText, "GetText", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "ii", std::int32_t{0}, std::int32_t{-1});
    }));
    if (!contents) return std::nullopt;
    return AtSpiTextOffsets(std::move(*contents), *count);
}

std::optional<std::int32_t> selectionCount(const AtSpiConnection& c, const AtSpiObject& o) {
    return readInt(callOn(c, o, kText, "GetNSelections"));
}

// The first selection's offsets, when it selects anything.
std::optional<std::pair<std::int32_t, std::int32_t>> firstSelection(const AtSpiConnection& c,
                                                                    const AtSpiObject& o) {
    auto selections = selectionCount(c, o);
    if (!selections || *selections < 1) return std::nullopt;
    AtSpiMessage reply = callOn(c, o, kText, "GetSelection", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "i", std::int32_t{0});
    });
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (!reply || sd_bus_message_read(reply.get(), "ii", &start, &end) <= 0 || end <= start)
        return std::nullopt;
    return std::pair{start, end};
}

bool isPassword(const AtSpiConnection& c, const AtSpiObject& o) { return rawRole(c, o) == kRolePasswordText; }

// The children in order, at most `limit`; nothing when they cannot be read.
std::optional<std::vector<AtSpiObject>> childrenOf(const AtSpiConnection& c, const AtSpiObject& o,
                                                   int limit) {
    auto count = readInt(c.property(o.bus, o.path, kAccessible, "ChildCount", "i"));
    if (!count) return std::nullopt;
    if (*count <= 0) return std::vector<AtSpiObject>{};
    // One call for an ordinary list; one per child of a huge one, so its cost stays bounded.
    if (*count <= limit) {
        if (auto all = readObjects(callOn(c, o, kAccessible, "GetChildren"), static_cast<size_t>(limit)))
            return all;
    }
    std::vector<AtSpiObject> out;
    for (std::int32_t i = 0; i < std::min(*count, limit); ++i) {
        AtSpiMessage reply = callOn(c, o, kAccessible, "GetChildAtIndex",
                                    [i](sd_bus_message* m) { return sd_bus_message_append(m, "i", i); });
        if (!reply) continue;
        if (auto child = readObject(reply.get())) out.push_back(std::move(*child));
    }
    return out;
}

// The application's focused window: a top-level window in the active state.
std::optional<AtSpiObject> activeWindowOf(const AtSpiConnection& c, const AtSpiObject& application) {
    for (auto& window : childrenOf(c, application, 64).value_or(std::vector<AtSpiObject>{})) {
        if (States(c, window).has(kStateActive)) return std::move(window);
    }
    return std::nullopt;
}

// The registered application with this process identifier (0: the one with an active window). With 0,
// `unanswered` (when given) is set where the bus or an application did not answer in time: then finding
// none says nothing about which window is active.
std::optional<AtSpiObject> findApplication(const AtSpiConnection& c, int processIdentifier,
                                           bool* unanswered = nullptr) {
    auto& known = c.knownApplications();
    if (auto it = known.find(processIdentifier); processIdentifier > 0 && it != known.end()) {
        // Still the same process on the bus (it may have quit, and its number been reused)?
        if (c.processIdOf(it->second.bus) == processIdentifier) return it->second;
        known.erase(it);
    }
    const auto noAnswer = [unanswered] {
        if (unanswered) *unanswered = true;
    };
    auto applications = readObjects(c.call(kRegistry, kRootPath, kAccessible, "GetChildren"), 512);
    if (!applications) {
        noAnswer();
        return std::nullopt;
    }
    for (auto& application : *applications) {
        if (c.isUnresponsive(application.bus)) {
            noAnswer();
            continue;
        }
        if (processIdentifier > 0) {
            if (c.processIdOf(application.bus) != processIdentifier) continue;
            if (known.size() >= 64) known.clear();
            known[processIdentifier] = application;
        } else if (!activeWindowOf(c, application)) {
            // An application that let a read time out may have the active window all the same.
            if (c.isUnresponsive(application.bus)) noAnswer();
            continue;
        }
        return std::move(application);
    }
    return std::nullopt;
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline focusSearchDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(AtSpiElement::kFocusSearchMs);
}

// The tree as the accessibility bus shows it, for the focus search.
class BusFocusTree : public AtSpiFocusTree {
public:
    explicit BusFocusTree(const AtSpiConnection& c) : c_(c) {}
    std::optional<std::uint64_t> states(const AtSpiObject& object) override {
        States states(c_, object);
        if (!states.read()) return std::nullopt;
        return states.bits();
    }
    std::optional<std::uint32_t> role(const AtSpiObject& object) override { return rawRole(c_, object); }
    std::vector<AtSpiObject> children(const AtSpiObject& object, int limit) override {
        auto count = readInt(c_.property(object.bus, object.path, kAccessible, "ChildCount", "i"));
        if (!count || *count <= 0 || *count > limit) return {};
        return readObjects(callOn(c_, object, kAccessible, "GetChildren"), static_cast<size_t>(limit))
            .value_or(std::vector<AtSpiObject>{});
    }
    std::optional<AtSpiObject> parent(const AtSpiObject& object) override {
        AtSpiMessage reply = c_.property(object.bus, object.path, kAccessible, "Parent", "(so)");
        if (!reply) return std::nullopt;
        return readObject(reply.get());
    }

private:
    const AtSpiConnection& c_;
};

AtSpiFocusSearchBounds focusSearchBounds(Deadline deadline) {
    AtSpiFocusSearchBounds bounds;
    bounds.visits = AtSpiElement::kFocusSearchVisits;
    bounds.depth = AtSpiElement::kFocusSearchDepth;
    bounds.children = AtSpiElement::kFocusSearchChildren;
    bounds.deadline = deadline;
    return bounds;
}

// The element with the keyboard focus below `root`: the one the application reported, where it still has
// the focus there, else a bounded search.
std::optional<AtSpiObject> focusedIn(const AtSpiConnection& c, const AtSpiObject& root, Deadline deadline) {
    BusFocusTree tree(c);
    return focusedElementBelow(tree, root, c.focusReports().of(root.bus), focusSearchBounds(deadline));
}

// The element the application `bus` last reported focused, when it still has the focus, and the window
// (the element below `application`) it lies in.
std::optional<std::pair<AtSpiObject, AtSpiObject>>
reportedFocusAndWindow(const AtSpiConnection& c, const AtSpiObject& application, Deadline deadline) {
    const auto reported = c.focusReports().of(application.bus);
    if (!reported) return std::nullopt;
    BusFocusTree tree(c);
    auto focused = confirmReportedFocus(tree, *reported, focusSearchBounds(deadline));
    if (!focused) return std::nullopt;
    auto window = ancestorBelow(tree, *reported, application, AtSpiElement::kFocusSearchDepth);
    if (!window) return std::nullopt;
    return std::pair{std::move(*focused), std::move(*window)};
}

// Where the user works in an application: its window and the focused element in it.
struct FocusPlace {
    std::optional<AtSpiObject> window;
    std::optional<AtSpiObject> focused;
};

// The window in the active state and its focused element. Some toolkits never mark their windows active
// (a web browser's frames stay inactive while its page's field has the keyboard focus, and every one of
// its windows keeps a focused element): when no window of the application is active, the showing window
// titled `frontTitle` is the one (even with nothing focused in it), else the window of the element the
// application last reported focused, else the first showing window that holds a focused element. An
// active or titled window's focused element is looked for only when `withFocused`: the one the
// application reported where it still has the focus there, else a bounded search.
FocusPlace focusPlaceOf(const AtSpiConnection& c, const AtSpiObject& application,
                        const std::optional<std::string>& frontTitle, bool withFocused) {
    const Deadline deadline = focusSearchDeadline();
    std::vector<AtSpiObject> showing;
    for (auto& window : childrenOf(c, application, 64).value_or(std::vector<AtSpiObject>{})) {
        States states(c, window);
        if (states.defunct()) continue;
        if (states.has(kStateActive)) {
            auto focused = withFocused ? focusedIn(c, window, deadline) : std::nullopt;
            return {std::move(window), std::move(focused)};
        }
        if (states.has(kStateShowing)) showing.push_back(std::move(window));
    }
    if (frontTitle && showing.size() > 1) {
        auto titled = std::find_if(showing.begin(), showing.end(), [&](const AtSpiObject& window) {
            return readString(c.property(window.bus, window.path, kAccessible, "Name", "s")) == *frontTitle;
        });
        // The window in front, whatever another window has focused.
        if (titled != showing.end())
            return {*titled, withFocused ? focusedIn(c, *titled, deadline) : std::nullopt};
    }
    if (auto reported = reportedFocusAndWindow(c, application, deadline);
        reported && std::find(showing.begin(), showing.end(), reported->second) != showing.end())
        return {std::move(reported->second),
                withFocused ? std::optional(std::move(reported->first)) : std::nullopt};
    for (auto& window : showing) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (auto focused = focusedIn(c, window, deadline)) return {std::move(window), std::move(focused)};
    }
    return {};
}

} // namespace

AtSpiElement::AtSpiElement(std::shared_ptr<AtSpiConnection> connection, int processIdentifier,
                           std::optional<AtSpiObject> object, std::optional<std::string> frontWindowTitle)
    : connection_(std::move(connection)), processIdentifier_(processIdentifier), object_(std::move(object)),
      frontWindowTitle_(std::move(frontWindowTitle)) {}

std::shared_ptr<AtSpiElement> AtSpiElement::application(std::shared_ptr<AtSpiConnection> connection,
                                                        int processIdentifier,
                                                        std::optional<std::string> frontWindowTitle) {
    return std::shared_ptr<AtSpiElement>(new AtSpiElement(std::move(connection), processIdentifier,
                                                          std::nullopt, std::move(frontWindowTitle)));
}

std::shared_ptr<AtSpiElement> AtSpiElement::node(std::shared_ptr<AtSpiConnection> connection,
                                                 AtSpiObject object) {
    return std::shared_ptr<AtSpiElement>(new AtSpiElement(std::move(connection), -1, std::move(object)));
}

std::optional<std::optional<AtSpiElement::ActiveWindow>>
AtSpiElement::activeWindow(const std::shared_ptr<AtSpiConnection>& connection) {
    using Answer = std::optional<std::optional<ActiveWindow>>;
    auto asked = connection->run<Answer>([connection]() -> Answer {
        const AtSpiConnection& c = *connection;
        bool unanswered = false;
        auto application = findApplication(c, 0, &unanswered);
        if (!application && unanswered) return std::nullopt;
        if (!application) return std::optional<ActiveWindow>();
        auto window = activeWindowOf(c, *application);
        if (!window) return std::optional<ActiveWindow>();
        ActiveWindow active;
        active.processIdentifier = c.processIdOf(application->bus).value_or(0);
        active.applicationName =
            readString(c.property(application->bus, application->path, kAccessible, "Name", "s"))
                .value_or("");
        active.title =
            readString(c.property(window->bus, window->path, kAccessible, "Name", "s")).value_or("");
        return std::optional<ActiveWindow>(std::move(active));
    });
    if (!asked) return std::nullopt;
    return std::move(*asked);
}

std::optional<AtSpiElement::ActiveWindow>
AtSpiElement::activatedWindow(const AtSpiConnection& c, const AtSpiObject& window, bool mustBeTopLevel) {
    if (mustBeTopLevel) {
        const auto role = rawRole(c, window);
        if (!role || (*role != kRoleFrame && *role != kRoleWindow && *role != kRoleDialog))
            return std::nullopt;
    }
    ActiveWindow active;
    // Some toolkits report their frame activated again a moment after the user left it for another window;
    // a report read late (a busy machine) is of a window the user has left since, too.
    active.holdsActiveState = States(c, window).has(kStateActive);
    active.processIdentifier = c.processIdOf(window.bus).value_or(0);
    if (active.processIdentifier <= 0) return std::nullopt;
    active.applicationName =
        readString(c.property(window.bus, kRootPath, kAccessible, "Name", "s")).value_or("");
    active.title = readString(c.property(window.bus, window.path, kAccessible, "Name", "s")).value_or("");
    return active;
}

template <class T>
std::optional<T>
AtSpiElement::read(std::function<std::optional<T>(const AtSpiConnection&, const AtSpiObject&)> read) {
    auto connection = connection_;
    const int processIdentifier = processIdentifier_;
    auto object = object_;
    auto result = connection->run<std::optional<T>>([connection, processIdentifier, object, read]() {
        auto target = object ? object : findApplication(*connection, processIdentifier);
        if (!target || connection->isUnresponsive(target->bus)) return std::optional<T>();
        return read(*connection, *target);
    });
    return result.value_or(std::nullopt);
}

std::optional<AccessibilityRole> AtSpiElement::role() {
    if (!object_) {
        // An application element answers when the application is registered.
        return read<AccessibilityRole>(
            [](const AtSpiConnection&, const AtSpiObject&) { return AccessibilityRole::Application; });
    }
    return read<AccessibilityRole>(&mapRole);
}

std::optional<std::string> AtSpiElement::roleName() {
    return read<std::string>([](const AtSpiConnection& c, const AtSpiObject& o) {
        return readString(callOn(c, o, kAccessible, "GetRoleName"));
    });
}

std::optional<int> AtSpiElement::processIdentifier() {
    return read<int>([](const AtSpiConnection& c, const AtSpiObject& o) { return c.processIdOf(o.bus); });
}

std::optional<bool> AtSpiElement::isSecureTextField() {
    return read<bool>([](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<bool> {
        auto role = rawRole(c, o);
        if (!role) return std::nullopt;
        return *role == kRolePasswordText;
    });
}

std::optional<bool> AtSpiElement::isValueSettable() {
    return read<bool>([](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<bool> {
        States states(c, o);
        if (states.defunct()) return std::nullopt;
        if (states.has(kStateEditable) && implements(c, o, kEditableText)) return true;
        return implements(c, o, kValue) || states.has(kStateCheckable);
    });
}

std::optional<bool> AtSpiElement::isEditable() {
    return read<bool>([](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<bool> {
        States states(c, o);
        if (states.defunct()) return std::nullopt;
        return states.has(kStateEditable);
    });
}

std::optional<std::string> AtSpiElement::value() {
    return read<std::string>(
        [](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<std::string> {
            // A password field's text is never read.
            if (isPassword(c, o)) return std::nullopt;
            auto snapshot = readText(c, o);
            if (!snapshot) return std::nullopt;
            return std::string(snapshot->text());
        });
}

std::optional<AccessibilityTextRange> AtSpiElement::selectedTextRange() {
    return read<AccessibilityTextRange>(
        [](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<AccessibilityTextRange> {
            auto snapshot = readText(c, o);
            if (!snapshot) return std::nullopt;
            if (auto selection = firstSelection(c, o)) {
                const auto start = snapshot->toUtf16(selection->first);
                const auto end = snapshot->toUtf16(selection->second);
                return AccessibilityTextRange{start, end - start};
            }
            auto caret = readInt(c.property(o.bus, o.path, kText, "CaretOffset", "i"));
            if (!caret || *caret < 0) return std::nullopt;
            return AccessibilityTextRange{snapshot->toUtf16(*caret), 0};
        });
}

std::optional<std::string> AtSpiElement::textBeforeCaret(std::int64_t characters) {
    return read<std::string>(
        [characters](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<std::string> {
            if (isPassword(c, o)) return std::nullopt;
            // Only the stretch before the caret is asked for: a long document's whole text is never read.
            // The toolkit's own offsets go back to it unchanged, whichever unit it counts in.
            std::int32_t caret = 0;
            if (auto selection = firstSelection(c, o)) {
                caret = selection->first;
            } else {
                auto offset = readInt(c.property(o.bus, o.path, kText, "CaretOffset", "i"));
                if (!offset || *offset < 0) return std::nullopt;
                caret = *offset;
            }
            if (caret == 0) return std::string();
            const auto start = static_cast<std::int32_t>(std::max<std::int64_t>(0, caret - characters));
            return readString(callOn(c, o, kText, "GetText", [start, caret](sd_bus_message* m) {
                return sd_bus_message_append(m, "ii", start, caret);
            }));
        });
}

std::optional<std::string> AtSpiElement::selectedText() {
    return read<std::string>(
        [](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<std::string> {
            if (isPassword(c, o)) return std::nullopt;
            auto selection = firstSelection(c, o);
            if (!selection) return std::nullopt;
            auto selected = readString(callOn(c, o, kText, "GetText", [&selection](sd_bus_message* m) {
                return sd_bus_message_append(m, "ii", selection->first, selection->second);
            }));
            if (!selected || selected->empty()) return std::nullopt;
            return selected;
        });
}

std::optional<std::string> AtSpiElement::title() {
    return read<std::string>([](const AtSpiConnection& c, const AtSpiObject& o) {
        return readString(c.property(o.bus, o.path, kAccessible, "Name", "s"));
    });
}

std::optional<std::string> AtSpiElement::descriptionText() {
    return read<std::string>([](const AtSpiConnection& c, const AtSpiObject& o) {
        return readString(c.property(o.bus, o.path, kAccessible, "Description", "s"));
    });
}

std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> AtSpiElement::children() {
    auto connection = connection_;
    return read<std::vector<std::shared_ptr<AccessibilityElement>>>(
        [connection](const AtSpiConnection& c, const AtSpiObject& o)
            -> std::optional<std::vector<std::shared_ptr<AccessibilityElement>>> {
            auto children = childrenOf(c, o, kMaxChildren);
            if (!children) return std::nullopt;
            std::vector<std::shared_ptr<AccessibilityElement>> out;
            for (auto& child : *children) out.push_back(node(connection, std::move(child)));
            return out;
        });
}

std::shared_ptr<AccessibilityElement> AtSpiElement::focusedElement() {
    auto connection = connection_;
    const bool isApplication = !object_;
    auto found = read<std::shared_ptr<AccessibilityElement>>(
        [connection, isApplication, title = frontWindowTitle_](const AtSpiConnection& c, const AtSpiObject& o)
            -> std::optional<std::shared_ptr<AccessibilityElement>> {
            std::optional<AtSpiObject> focused;
            if (isApplication) {
                focused = focusPlaceOf(c, o, title, true).focused;
            } else {
                focused = focusedIn(c, o, focusSearchDeadline());
            }
            if (!focused) return std::nullopt;
            return std::shared_ptr<AccessibilityElement>(node(connection, std::move(*focused)));
        });
    return found.value_or(nullptr);
}

std::shared_ptr<AccessibilityElement> AtSpiElement::focusedWindow() {
    auto connection = connection_;
    auto found = read<std::shared_ptr<AccessibilityElement>>(
        [connection, title = frontWindowTitle_](const AtSpiConnection& c, const AtSpiObject& o)
            -> std::optional<std::shared_ptr<AccessibilityElement>> {
            auto window = focusPlaceOf(c, o, title, false).window;
            if (!window) return std::nullopt;
            return std::shared_ptr<AccessibilityElement>(node(connection, std::move(*window)));
        });
    return found.value_or(nullptr);
}

std::optional<std::string> AtSpiElement::url() {
    return read<std::string>(
        [](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<std::string> {
            if (!implements(c, o, kDocument)) return std::nullopt;
            AtSpiMessage reply = callOn(c, o, kDocument, "GetAttributes");
            if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "{ss}") <= 0) return std::nullopt;
            // Browsers name the page's address differently: "DocURL" (Gecko), "URI" (Chromium, WebKit).
            std::optional<std::string> docUrl;
            std::optional<std::string> uri;
            const char* key = nullptr;
            const char* value = nullptr;
            while (sd_bus_message_read(reply.get(), "{ss}", &key, &value) > 0) {
                if (!key || !value || !*value) continue;
                if (std::string_view(key) == "DocURL")
                    docUrl = value;
                else if (std::string_view(key) == "URI")
                    uri = value;
            }
            return docUrl ? docUrl : uri;
        });
}

std::optional<std::string> AtSpiElement::addressBarText() {
    return read<std::string>(
        [](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<std::string> {
            auto role = rawRole(c, o);
            if (role != kRoleFrame && role != kRoleWindow) return std::nullopt;
            // Breadth first through the window's own controls (never into the page), for the first one-line
            // text entry that sits in a tool bar: the address bar comes before any search field there.
            struct Node {
                AtSpiObject object;
                int depth;
                bool inToolBar;
            };
            std::deque<Node> queue{{o, 0, false}};
            int visits = 0;
            while (!queue.empty() && visits < kAddressBarSearchVisits) {
                Node node = std::move(queue.front());
                queue.pop_front();
                ++visits;
                auto nodeRole = rawRole(c, node.object);
                if (!nodeRole || *nodeRole == kRoleDocumentWeb || *nodeRole == kRoleDocumentFrame) continue;
                if (node.inToolBar && *nodeRole == kRoleEntry) {
                    States states(c, node.object);
                    if (states.has(kStateEditable) && !states.has(kStateMultiLine)) {
                        auto text = readText(c, node.object);
                        if (!text) return std::nullopt;
                        return std::string(text->text());
                    }
                }
                if (node.depth >= kAddressBarSearchDepth) continue;
                const bool inToolBar = node.inToolBar || *nodeRole == kRoleToolBar;
                for (auto& child : childrenOf(c, node.object, 64).value_or(std::vector<AtSpiObject>{}))
                    queue.push_back({std::move(child), node.depth + 1, inToolBar});
            }
            return std::nullopt;
        });
}

std::shared_ptr<AccessibilityElement> AtSpiElement::parent() {
    auto connection = connection_;
    auto found = read<std::shared_ptr<AccessibilityElement>>(
        [connection](const AtSpiConnection& c,
                     const AtSpiObject& o) -> std::optional<std::shared_ptr<AccessibilityElement>> {
            AtSpiMessage reply = c.property(o.bus, o.path, kAccessible, "Parent", "(so)");
            if (!reply) return std::nullopt;
            auto parent = readObject(reply.get());
            // Above an application there is only the desktop's registry.
            if (!parent || parent->bus == kRegistry) return std::nullopt;
            return std::shared_ptr<AccessibilityElement>(node(connection, std::move(*parent)));
        });
    return found.value_or(nullptr);
}

std::optional<ScreenRect> AtSpiElement::boundsForRange(AccessibilityTextRange range) {
    return read<ScreenRect>(
        [range](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<ScreenRect> {
            auto snapshot = readText(c, o);
            if (!snapshot || range.location < 0 || range.length < 0) return std::nullopt;
            const auto start = static_cast<std::int32_t>(snapshot->fromUtf16(range.location));
            const auto end = static_cast<std::int32_t>(snapshot->fromUtf16(range.location + range.length));
            constexpr std::uint32_t kScreenCoordinates = 0;
            AtSpiMessage reply = callOn(c, o, kText, "GetRangeExtents", [start, end](sd_bus_message* m) {
                return sd_bus_message_append(m, "iiu", start, end, kScreenCoordinates);
            });
            std::int32_t x = 0, y = 0, width = 0, height = 0;
            if (!reply || sd_bus_message_read(reply.get(), "iiii", &x, &y, &width, &height) <= 0)
                return std::nullopt;
            if (width < 0 || height < 0) return std::nullopt;
            return ScreenRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                              static_cast<double>(height)};
        });
}

bool AtSpiElement::setSelectedTextRange(AccessibilityTextRange range) {
    auto done = read<bool>([range](const AtSpiConnection& c, const AtSpiObject& o) -> std::optional<bool> {
        if (range.location < 0 || range.length < 0) return false;
        auto snapshot = readText(c, o);
        if (!snapshot) return false;
        const auto start = static_cast<std::int32_t>(snapshot->fromUtf16(range.location));
        const auto end = static_cast<std::int32_t>(snapshot->fromUtf16(range.location + range.length));
        if (range.length == 0) {
            return readBool(
                       callOn(c, o, kText, "SetCaretOffset",
                              [start](sd_bus_message* m) { return sd_bus_message_append(m, "i", start); }))
                .value_or(false);
        }
        auto selections = selectionCount(c, o);
        if (!selections) return false;
        AtSpiMessage reply =
            *selections > 0 ? callOn(c, o, kText, "SetSelection",
                                     [start, end](sd_bus_message* m) {
                                         return sd_bus_message_append(m, "iii", std::int32_t{0}, start, end);
                                     })
                            : callOn(c, o, kText, "AddSelection", [start, end](sd_bus_message* m) {
                                  return sd_bus_message_append(m, "ii", start, end);
                              });
        return readBool(std::move(reply)).value_or(false);
    });
    return done.value_or(false);
}

} // namespace talvora
