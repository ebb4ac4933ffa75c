#include "platform/linux/AtSpiFocusSearch.h"

#include <utility>

namespace talvora {

bool isAtSpiContainerRole(std::uint32_t role) {
    switch (role) {
    case atspirole::kApplication:
    case atspirole::kFrame:
    case atspirole::kWindow:
    case atspirole::kDialog:
    case atspirole::kInternalFrame:
    case atspirole::kRootPane:
    case atspirole::kGlassPane:
    case atspirole::kLayeredPane:
    case atspirole::kOptionPane:
    case atspirole::kFiller:
    case atspirole::kPanel:
    case atspirole::kSection:
    case atspirole::kGrouping:
    case atspirole::kForm:
    case atspirole::kLandmark:
    case atspirole::kScrollPane:
    case atspirole::kSplitPane:
    case atspirole::kViewport:
    case atspirole::kPage:
    case atspirole::kPageTab:
    case atspirole::kPageTabList:
    case atspirole::kDocumentFrame:
    case atspirole::kEmbedded:
    case atspirole::kUnknown: return true;
    default: return false;
    }
}

bool isAtSpiTextRole(std::uint32_t role) {
    switch (role) {
    case atspirole::kText:
    case atspirole::kEntry:
    case atspirole::kPasswordText:
    case atspirole::kParagraph:
    case atspirole::kDocumentText:
    case atspirole::kTerminal:
    case atspirole::kEditbar: return true;
    default: return false;
    }
}

bool isAtSpiTableRole(std::uint32_t role) {
    switch (role) {
    case atspirole::kTable:
    case atspirole::kTableRow:
    case atspirole::kTableCell:
    case atspirole::kTree:
    case atspirole::kTreeTable:
    case atspirole::kList:
    case atspirole::kListBox: return true;
    default: return false;
    }
}

namespace {

// How well a focused element tells where typed text goes: the higher the better.
enum class FocusRank { Container, Other, Text, Editable };

FocusRank rankOf(const AtSpiFocusTree::Node& node, std::uint32_t role) {
    if (node.has(atspistate::kEditable)) return FocusRank::Editable;
    if (isAtSpiTextRole(role)) return FocusRank::Text;
    if (role == atspirole::kInvalid || isAtSpiContainerRole(role)) return FocusRank::Container;
    return FocusRank::Other;
}

} // namespace

std::optional<AtSpiObject> findFocusedElement(AtSpiFocusTree& tree, const AtSpiObject& root,
                                              const AtSpiFocusSearchBounds& bounds) {
    struct Found {
        AtSpiObject object;
        FocusRank rank;
        int depth;
    };
    std::optional<Found> best;
    std::vector<std::pair<AtSpiObject, int>> stack{{root, 0}};
    int visits = 0;
    while (!stack.empty() && visits < bounds.visits && std::chrono::steady_clock::now() < bounds.deadline) {
        const AtSpiObject element = std::move(stack.back().first);
        const int depth = stack.back().second;
        stack.pop_back();
        ++visits;
        const auto states = tree.states(element);
        if (!states) continue;
        const AtSpiFocusTree::Node node{*states};
        if (node.has(atspistate::kDefunct)) continue;
        if (node.has(atspistate::kEditable) && node.has(atspistate::kFocused)) return element;
        // Read once, and only where it matters: a focused element, or one to look into.
        std::optional<std::uint32_t> role;
        const auto roleOf = [&] {
            if (!role) role = tree.role(element).value_or(atspirole::kInvalid);
            return *role;
        };
        if (node.has(atspistate::kFocused)) {
            const FocusRank rank = rankOf(node, roleOf());
            if (!best || rank > best->rank || (rank == best->rank && depth > best->depth))
                best = Found{element, rank, depth};
        }
        if (depth > 0 && !node.has(atspistate::kShowing) && !node.has(atspistate::kVisible)) continue;
        if (depth >= bounds.depth) continue;
        // A sheet's cells are made on request, up to two thousand million of them: never asked for.
        if (isAtSpiTableRole(roleOf())) continue;
        auto children = tree.children(element, bounds.children);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(std::move(*it), depth + 1);
    }
    if (!best) return std::nullopt;
    return std::move(best->object);
}

std::optional<AtSpiObject> confirmReportedFocus(AtSpiFocusTree& tree, const AtSpiObject& reported,
                                                const AtSpiFocusSearchBounds& bounds) {
    const auto states = tree.states(reported);
    if (!states) return std::nullopt;
    const AtSpiFocusTree::Node node{*states};
    if (node.has(atspistate::kDefunct) || !node.has(atspistate::kFocused)) return std::nullopt;
    if (node.has(atspistate::kEditable)) return reported;
    const auto role = tree.role(reported);
    if (!role) return std::nullopt;
    if (!isAtSpiContainerRole(*role)) return reported;
    return findFocusedElement(tree, reported, bounds);
}

std::optional<AtSpiObject> focusedElementBelow(AtSpiFocusTree& tree, const AtSpiObject& root,
                                               const std::optional<AtSpiObject>& reported,
                                               const AtSpiFocusSearchBounds& bounds) {
    if (reported) {
        auto focused = confirmReportedFocus(tree, *reported, bounds);
        if (focused && (*reported == root || ancestorBelow(tree, *reported, root, bounds.depth)))
            return focused;
    }
    return findFocusedElement(tree, root, bounds);
}

std::optional<AtSpiObject> ancestorBelow(AtSpiFocusTree& tree, const AtSpiObject& object,
                                         const AtSpiObject& top, int depth) {
    AtSpiObject current = object;
    for (int level = 0; level <= depth; ++level) {
        auto parent = tree.parent(current);
        if (!parent) return std::nullopt;
        if (*parent == top) return current;
        current = std::move(*parent);
    }
    return std::nullopt;
}

} // namespace talvora
