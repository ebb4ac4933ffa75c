#pragma once

#include "platform/linux/AtSpiConnection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace talvora {

// The role numbers and state bits of the AT-SPI 2 protocol that the focus search reads.
namespace atspirole {
constexpr std::uint32_t kInvalid = 0;
constexpr std::uint32_t kDialog = 16;
constexpr std::uint32_t kFiller = 20;
constexpr std::uint32_t kFrame = 23;
constexpr std::uint32_t kGlassPane = 24;
constexpr std::uint32_t kInternalFrame = 28;
constexpr std::uint32_t kLayeredPane = 30;
constexpr std::uint32_t kList = 31;
constexpr std::uint32_t kOptionPane = 36;
constexpr std::uint32_t kPageTab = 37;
constexpr std::uint32_t kPageTabList = 38;
constexpr std::uint32_t kPanel = 39;
constexpr std::uint32_t kPasswordText = 40;
constexpr std::uint32_t kPushButton = 43;
constexpr std::uint32_t kRootPane = 46;
constexpr std::uint32_t kScrollPane = 49;
constexpr std::uint32_t kSplitPane = 53;
constexpr std::uint32_t kTable = 55;
constexpr std::uint32_t kTableCell = 56;
constexpr std::uint32_t kTerminal = 60;
constexpr std::uint32_t kText = 61;
constexpr std::uint32_t kTree = 65;
constexpr std::uint32_t kTreeTable = 66;
constexpr std::uint32_t kUnknown = 67;
constexpr std::uint32_t kViewport = 68;
constexpr std::uint32_t kWindow = 69;
constexpr std::uint32_t kParagraph = 73;
constexpr std::uint32_t kApplication = 75;
constexpr std::uint32_t kEditbar = 77;
constexpr std::uint32_t kEmbedded = 78;
constexpr std::uint32_t kEntry = 79;
constexpr std::uint32_t kDocumentFrame = 82;
constexpr std::uint32_t kPage = 84;
constexpr std::uint32_t kSection = 85;
constexpr std::uint32_t kForm = 87;
constexpr std::uint32_t kTableRow = 90;
constexpr std::uint32_t kDocumentText = 94;
constexpr std::uint32_t kListBox = 98;
constexpr std::uint32_t kGrouping = 99;
constexpr std::uint32_t kLandmark = 110;
} // namespace atspirole

namespace atspistate {
constexpr int kDefunct = 6;
constexpr int kEditable = 7;
constexpr int kFocused = 12;
constexpr int kShowing = 25;
constexpr int kVisible = 30;
} // namespace atspistate

// An element that only holds others (a window, a filler, a panel, a page, a scroll area): its focus says
// nothing about a text field, since toolkits mark every element that hands its focus on as focused.
bool isAtSpiContainerRole(std::uint32_t role);
// An element of text: an entry, a text view, a paragraph, a terminal.
bool isAtSpiTextRole(std::uint32_t role);

// An element whose children are rows, cells or items (a table, a tree, a list, a spreadsheet's sheet):
// the toolkit may make an element for each of them when asked, so the focus search never goes through
// them.
bool isAtSpiTableRole(std::uint32_t role);

// The part of an AT-SPI tree the focus search reads: the accessibility thread's bus, or a test's tree.
class AtSpiFocusTree {
public:
    // An element's states: bit n is state n.
    struct Node {
        std::uint64_t states = 0;
        bool has(int state) const { return (states >> state) & 1U; }
    };
    virtual ~AtSpiFocusTree() = default;
    // The element's states; nothing when it is gone or does not answer.
    virtual std::optional<std::uint64_t> states(const AtSpiObject& object) = 0;
    // The element's role; nothing when it cannot be read.
    virtual std::optional<std::uint32_t> role(const AtSpiObject& object) = 0;
    // Its children in order; none when they cannot be read or there are more than `limit` of them (a
    // long list is not read child by child).
    virtual std::vector<AtSpiObject> children(const AtSpiObject& object, int limit) = 0;
    // The element that holds it; nothing at the top or when it cannot be read.
    virtual std::optional<AtSpiObject> parent(const AtSpiObject& object) = 0;
};

struct AtSpiFocusSearchBounds {
    int visits = 4000;
    int depth = 64;
    // Elements with more children than this are not looked into.
    int children = 200;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// The element below `root` (itself included) that has the keyboard focus, for an application whose
// toolkit has not reported its focus. Toolkits mark as focused every element that hands its focus on (Qt:
// containers whose focus proxy is the field, a Qt Quick item's focus scopes), so a focused container does
// not end the search: the first focused editable element is the answer; without one, the focused element
// of text, then any other focused element that is no container (a button, a list), then a focused
// container, the deepest of each kind (the first in tree order among equals). Elements that are neither
// showing nor visible, and what they hold, are passed over (a hidden page's stale focus); some toolkits
// mark only their window showing and every element in it visible. What it asks of the application is
// bounded, not only how long it waits: it never goes through a table's, tree's or list's rows, cells or
// items, nor into an element with more than `bounds.children` children. Nothing when no element in reach is
// focused.
std::optional<AtSpiObject> findFocusedElement(AtSpiFocusTree& tree, const AtSpiObject& root,
                                              const AtSpiFocusSearchBounds& bounds = {});

// Of the element a toolkit last reported focused: the element with the keyboard focus now, when it still
// has it (marked focused, not gone); for a container that hands its focus on, the field below it that
// findFocusedElement finds. Nothing when it no longer has the focus: the report is out of date.
std::optional<AtSpiObject> confirmReportedFocus(AtSpiFocusTree& tree, const AtSpiObject& reported,
                                                const AtSpiFocusSearchBounds& bounds = {});

// The element with the keyboard focus below `root` (itself included): the one its application last
// reported focused (`reported`), where confirmReportedFocus still finds it and it lies below `root`
// (a toolkit may leave an element of a window gone to the back marked focused); else, and where no report
// is known, the one findFocusedElement finds.
std::optional<AtSpiObject> focusedElementBelow(AtSpiFocusTree& tree, const AtSpiObject& root,
                                               const std::optional<AtSpiObject>& reported,
                                               const AtSpiFocusSearchBounds& bounds = {});

// The ancestor of `object` (itself included) whose parent is `top`: an element's window when `top` is its
// application. Nothing when `top` is not reached within `depth` levels.
std::optional<AtSpiObject> ancestorBelow(AtSpiFocusTree& tree, const AtSpiObject& object,
                                         const AtSpiObject& top, int depth);

} // namespace talvora
