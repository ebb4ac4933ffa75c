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

namespace {

// How well a focused element tells where typed text goes: the higher the better.
enum class FocusRank { Container, Other, Text, Editable };

FocusRank rankOf(AtSpiFocusTree& tree, const AtSpiObject& object, const AtSpiFocusTree::Node& node) {
    if (node.has(atspistate::kEditable)) return FocusRank::Editable;
    const auto role = tree.role(object).value_or(atspirole::kInvalid);
    if (isAtSpiTextRole(role)) return FocusRank::Text;
    if (role == atspirole::kInvalid || isAtSpiContainerRole(role)) return FocusRank::Container;
    return FocusRank::Other;
}

} // namespace

std::optional<AtSpiObject> findFocusedElement(AtSpiFocusTree& tree, const AtSpiObject& root,
                                              const AtSpiFocusSearchBounds& bounds) {
    // A toolkit that can be asked answers with the element itself; only a container it names is searched
    // past.
    if (auto asked = tree.askFocused(root)) {
        auto role = tree.role(*asked);
        if (role && !isAtSpiContainerRole(*role)) return asked;
    }
    struct Found {
        AtSpiObject object;
        FocusRank rank;
        int depth;
    };
    std::optional<Found> best;
    std::vector<std::pair<AtSpiObject, int>> stack{{root, 0}};
    int visits = 0;
    while (!stack.empty() && visits < bounds.visits && std::chrono::steady_clock::now() < bounds.deadline) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        ++visits;
        const auto states = tree.states(element);
        if (!states) continue;
        const AtSpiFocusTree::Node node{*states};
        if (node.has(atspistate::kDefunct)) continue;
        if (node.has(atspistate::kFocused)) {
            const FocusRank rank = rankOf(tree, element, node);
            if (rank == FocusRank::Editable) return element;
            if (!best || rank > best->rank || (rank == best->rank && depth > best->depth))
                best = Found{element, rank, depth};
        }
        if (depth > 0 && !node.has(atspistate::kShowing) && !node.has(atspistate::kVisible)) continue;
        if (depth >= bounds.depth) continue;
        auto children = tree.children(element);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(std::move(*it), depth + 1);
    }
    if (!best) return std::nullopt;
    return std::move(best->object);
}

} // namespace talvora
