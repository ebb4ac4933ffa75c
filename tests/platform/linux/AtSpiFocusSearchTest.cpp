// The search for the element with the keyboard focus, over small trees laid out as the toolkits lay them.
#include "platform/linux/AtSpiFocusSearch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

namespace talvora {
// Named after the file: the test program compiles its sources in batches.
namespace atspifocussearchtest {

namespace role = atspirole;

// Roles of elements that hold no field and hand no focus on.
constexpr std::uint32_t kLabel = 29;
constexpr std::uint32_t kList = 31;
constexpr std::uint32_t kStatusBar = 54;

enum Mark : std::uint64_t {
    Focused = 1ULL << atspistate::kFocused,
    Editable = 1ULL << atspistate::kEditable,
    Showing = 1ULL << atspistate::kShowing,
    Visible = 1ULL << atspistate::kVisible,
    Defunct = 1ULL << atspistate::kDefunct,
};

// A tree of named elements: each with its role, states and children.
class FakeFocusTree : public AtSpiFocusTree {
public:
    struct Element {
        std::uint32_t role;
        std::uint64_t states;
        std::vector<std::string> children;
    };
    FakeFocusTree(std::initializer_list<std::pair<const std::string, Element>> elements)
        : elements_(elements) {}

    std::optional<std::uint64_t> states(const AtSpiObject& object) override {
        ++reads;
        auto it = elements_.find(object.path);
        if (it == elements_.end()) return std::nullopt;
        return it->second.states;
    }
    std::optional<std::uint32_t> role(const AtSpiObject& object) override {
        auto it = elements_.find(object.path);
        if (it == elements_.end()) return std::nullopt;
        return it->second.role;
    }
    std::vector<AtSpiObject> children(const AtSpiObject& object) override {
        std::vector<AtSpiObject> out;
        if (auto it = elements_.find(object.path); it != elements_.end())
            for (const auto& child : it->second.children) out.push_back(named(child));
        return out;
    }
    std::optional<AtSpiObject> askFocused(const AtSpiObject&) override {
        if (!asked) return std::nullopt;
        return named(*asked);
    }
    static AtSpiObject named(const std::string& name) { return AtSpiObject{":1.7", name}; }

    std::optional<std::string> asked; // what a toolkit that can be asked answers
    int reads = 0;

private:
    std::map<std::string, Element> elements_;
};

std::optional<std::string> focusedName(FakeFocusTree& tree) {
    auto found = findFocusedElement(tree, FakeFocusTree::named("window"));
    if (!found) return std::nullopt;
    return found->path;
}

TEST(AtSpiFocusSearchTest, FindsTheFieldTheUserTypesInWhereverTheToolkitMarksFocus) {
    struct Case {
        const char* name;
        FakeFocusTree tree;
        std::optional<std::string> expected;
    };
    Case cases[] = {
        // Qt Widgets: the container and a status-bar button have the text view as their focus proxy, and
        // both come before it in the tree.
        {"Qt containers and a proxy button marked focused over the text",
         {{"window", {role::kFrame, Showing | Visible, {"central", "status"}}},
          {"central", {role::kFiller, Focused | Showing | Visible, {"tabs", "view"}}},
          {"tabs", {role::kPageTab, Focused | Showing | Visible, {}}},
          {"view", {role::kFiller, Focused | Showing | Visible, {"text"}}},
          {"text", {role::kText, Focused | Editable | Showing | Visible, {}}},
          {"status", {kStatusBar, Showing | Visible, {"button"}}},
          {"button", {role::kPushButton, Focused | Showing | Visible, {}}}},
         "text"},
        // Qt Quick: every focus scope on the way (a page, a scroll view) has the active focus.
        {"Qt Quick focus scopes over the field",
         {{"window", {role::kWindow, Showing | Visible, {"page"}}},
          {"page", {role::kPageTab, Focused | Showing | Visible, {"scroll"}}},
          {"scroll", {role::kScrollPane, Focused | Showing | Visible, {"area"}}},
          {"area", {role::kText, Focused | Editable | Showing | Visible, {}}}},
         "area"},
        // GTK 4: only the window is showing; everything in it is merely visible.
        {"GTK 4 with only the window showing",
         {{"window", {role::kFrame, Showing | Visible, {"header", "stack"}}},
          {"header", {role::kPanel, Visible, {"open"}}},
          {"open", {role::kPushButton, Visible, {}}},
          {"stack", {role::kPanel, Visible, {"scroll"}}},
          {"scroll", {role::kScrollPane, Visible, {"source"}}},
          {"source", {role::kText, Focused | Editable | Visible, {}}}},
         "source"},
        {"a focused button",
         {{"window", {role::kFrame, Showing, {"panel"}}},
          {"panel", {role::kPanel, Showing, {"label", "ok"}}},
          {"label", {kLabel, Showing, {}}},
          {"ok", {role::kPushButton, Focused | Showing, {}}}},
         "ok"},
        // A focused element of text that is not editable (a terminal's screen) beats the containers.
        {"focused text without the editable state",
         {{"window", {role::kFrame, Showing, {"filler"}}},
          {"filler", {role::kFiller, Focused | Showing, {"screen"}}},
          {"screen", {role::kTerminal, Focused | Showing, {}}}},
         "screen"},
        // A button that hands its focus on beats the containers that do too, wherever it is.
        {"a focused button beside deeper focused containers",
         {{"window", {role::kFrame, Showing, {"outer", "button"}}},
          {"outer", {role::kFiller, Focused | Showing, {"inner"}}},
          {"inner", {role::kPanel, Focused | Showing, {"deepest"}}},
          {"deepest", {role::kFiller, Focused | Showing, {}}},
          {"button", {role::kPushButton, Focused | Showing, {}}}},
         "button"},
        {"only containers focused: the deepest",
         {{"window", {role::kFrame, Showing, {"outer"}}},
          {"outer", {role::kFiller, Focused | Showing, {"inner", "other"}}},
          {"inner", {role::kPanel, Focused | Showing, {}}},
          {"other", {role::kPanel, Showing, {}}}},
         "inner"},
        // A hidden page keeps the focus it had when it was shown: neither showing nor visible, it is passed
        // over with everything in it.
        {"a hidden page's stale focus",
         {{"window", {role::kFrame, Showing, {"hidden", "shown"}}},
          {"hidden", {role::kPanel, 0, {"old"}}},
          {"old", {role::kText, Focused | Editable, {}}},
          {"shown", {role::kPanel, Showing, {"list"}}},
          {"list", {kList, Focused | Showing, {}}}},
         "list"},
        {"a defunct element is no answer",
         {{"window", {role::kFrame, Showing, {"gone", "field"}}},
          {"gone", {role::kText, Focused | Editable | Defunct | Showing, {}}},
          {"field", {role::kEntry, Showing, {}}}},
         std::nullopt},
        {"nothing focused",
         {{"window", {role::kFrame, Showing, {"panel"}}},
          {"panel", {role::kPanel, Showing, {"field"}}},
          {"field", {role::kEntry, Editable | Showing, {}}}},
         std::nullopt},
        {"nothing readable", {}, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(focusedName(c.tree), c.expected) << c.name;
}

TEST(AtSpiFocusSearchTest, AToolkitThatCanBeAskedIsBelievedUnlessItNamesAContainer) {
    FakeFocusTree tree{{"window", {role::kFrame, Showing, {"filler"}}},
                       {"filler", {role::kFiller, Focused | Showing, {"entry"}}},
                       {"entry", {role::kEntry, Focused | Editable | Showing, {}}}};
    tree.asked = "entry";
    EXPECT_EQ(focusedName(tree), "entry");
    EXPECT_EQ(tree.reads, 0) << "the answer needs no walk through the tree";

    tree.asked = "filler";
    EXPECT_EQ(focusedName(tree), "entry");
}

TEST(AtSpiFocusSearchTest, TheWalkStopsAtItsBounds) {
    // A chain of showing panels with the field at its end.
    FakeFocusTree deep{{"window", {role::kFrame, Showing, {"p0"}}},
                       {"p0", {role::kPanel, Showing, {"p1"}}},
                       {"p1", {role::kPanel, Showing, {"p2"}}},
                       {"p2", {role::kPanel, Showing, {"field"}}},
                       {"field", {role::kText, Focused | Editable | Showing, {}}}};
    AtSpiFocusSearchBounds bounds;
    bounds.depth = 3;
    EXPECT_FALSE(findFocusedElement(deep, FakeFocusTree::named("window"), bounds)) << "past the depth";
    bounds.depth = 4;
    EXPECT_TRUE(findFocusedElement(deep, FakeFocusTree::named("window"), bounds));
    bounds.visits = 4;
    EXPECT_FALSE(findFocusedElement(deep, FakeFocusTree::named("window"), bounds)) << "past the visits";
    bounds.visits = 100;
    bounds.deadline = std::chrono::steady_clock::now();
    EXPECT_FALSE(findFocusedElement(deep, FakeFocusTree::named("window"), bounds)) << "past the deadline";
}

} // namespace atspifocussearchtest
} // namespace talvora
