// The search for the element with the keyboard focus, over small trees laid out as the toolkits lay them.
#include "platform/linux/AtSpiFocusSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>

namespace talvora {
// Named after the file: the test program compiles its sources in batches.
namespace atspifocussearchtest {

namespace role = atspirole;

// Roles of elements that hold no field and hand no focus on.
constexpr std::uint32_t kLabel = 29;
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
        ++calls;
        auto it = elements_.find(object.path);
        if (it == elements_.end()) return std::nullopt;
        return it->second.states;
    }
    std::optional<std::uint32_t> role(const AtSpiObject& object) override {
        ++calls;
        auto it = elements_.find(object.path);
        if (it == elements_.end()) return std::nullopt;
        return it->second.role;
    }
    std::vector<AtSpiObject> children(const AtSpiObject& object, int limit) override {
        ++calls;
        std::vector<AtSpiObject> out;
        auto it = elements_.find(object.path);
        if (it == elements_.end() || static_cast<int>(it->second.children.size()) > limit) return out;
        childrenRead.push_back(object.path);
        for (const auto& child : it->second.children) out.push_back(named(child));
        return out;
    }
    std::optional<AtSpiObject> parent(const AtSpiObject& object) override {
        ++parentReads;
        ++calls;
        for (const auto& [name, element] : elements_)
            for (const auto& child : element.children)
                if (child == object.path) return named(name);
        return std::nullopt;
    }
    static AtSpiObject named(const std::string& name) { return AtSpiObject{":1.7", name}; }
    // Adds `count` children named prefix0, prefix1, ... to `parent`, with these role and states.
    void addChildren(const std::string& parent, const std::string& prefix, int count, std::uint32_t role,
                     std::uint64_t states) {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            elements_[name] = {role, states, {}};
            elements_[parent].children.push_back(name);
        }
    }

    int reads = 0; // of states
    int parentReads = 0;
    int calls = 0;                         // everything asked of the application
    std::vector<std::string> childrenRead; // the elements whose children were asked for, in order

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
          {"list", {role::kList, Focused | Showing, {}}}},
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

bool childrenWereRead(const FakeFocusTree& tree, const std::string& name) {
    return std::count(tree.childrenRead.begin(), tree.childrenRead.end(), name) > 0;
}

// A spreadsheet, a tree or a long list beside the field: the search asks for none of its rows, cells or
// items, however long it may take the application to make them (a sheet has two thousand million cells).
TEST(AtSpiFocusSearchTest, TheSearchNeverAsksForTheRowsOfATableTreeOrList) {
    const std::pair<const char*, std::uint32_t> holders[] = {
        {"table", role::kTable},      {"table row", role::kTableRow},   {"table cell", role::kTableCell},
        {"tree", role::kTree},        {"tree table", role::kTreeTable}, {"list", role::kList},
        {"list box", role::kListBox},
    };
    for (const auto& [name, holderRole] : holders) {
        FakeFocusTree tree{{"window", {role::kFrame, Showing, {"panel"}}},
                           {"panel", {role::kPanel, Showing, {"sheet", "formula"}}},
                           {"sheet", {holderRole, Focused | Showing, {}}},
                           {"formula", {role::kPanel, Showing, {"bar"}}},
                           {"bar", {role::kParagraph, Showing, {}}}};
        // A focused field inside would win if its children were read.
        tree.addChildren("sheet", "cell", 50, role::kTableCell, Focused | Editable | Showing);
        EXPECT_EQ(focusedName(tree), "sheet")
            << name << ": the focused holder is the answer, not a cell in it";
        EXPECT_FALSE(childrenWereRead(tree, "sheet")) << name;
        EXPECT_TRUE(childrenWereRead(tree, "formula")) << name << ": the elements beside it are searched";
        EXPECT_LT(tree.calls, 20) << name;
    }
}

// Any element with more children than the bound is not looked into; up to it, it is.
TEST(AtSpiFocusSearchTest, TheSearchNeverOpensAnElementWithMoreChildrenThanItsBound) {
    for (const int labels : {199, 200}) {
        FakeFocusTree tree{{"window", {role::kFrame, Showing, {"box"}}},
                           {"box", {role::kPanel, Showing, {}}}};
        tree.addChildren("box", "label", labels, kLabel, Showing);
        tree.addChildren("box", "field", 1, role::kEntry, Focused | Editable | Showing);
        const bool opened = labels + 1 <= AtSpiFocusSearchBounds{}.children;
        EXPECT_EQ(focusedName(tree), opened ? std::optional<std::string>("field0") : std::nullopt) << labels;
        EXPECT_EQ(childrenWereRead(tree, "box"), opened) << labels;
        if (!opened) {
            EXPECT_LT(tree.calls, 10) << labels;
        }
    }
}

// What a toolkit reported focused is the answer while it still has the focus; a container that hands its
// focus on leads to its field.
TEST(AtSpiFocusSearchTest, AReportedFocusStandsOnlyWhileTheElementStillHasTheFocus) {
    struct Case {
        const char* reported;
        std::optional<std::string> expected;
    };
    FakeFocusTree tree{{"window", {role::kFrame, Showing, {"view", "old", "gone", "button", "sheet"}}},
                       {"view", {role::kFiller, Focused | Showing, {"scroll"}}},
                       {"scroll", {role::kScrollPane, Focused | Showing, {"text"}}},
                       {"text", {role::kText, Focused | Editable | Showing, {}}},
                       {"old", {role::kEntry, Editable | Showing, {}}},
                       {"gone", {role::kEntry, Focused | Editable | Defunct | Showing, {}}},
                       {"button", {role::kPushButton, Focused | Showing, {}}},
                       {"sheet", {role::kTable, Focused | Showing, {"cell"}}},
                       {"cell", {role::kTableCell, Focused | Editable | Showing, {}}}};
    const Case cases[] = {
        {"text", "text"},                                  // still focused
        {"view", "text"},                                  // a container: its field below
        {"old", std::nullopt},                             // the focus moved on without a report
        {"gone", std::nullopt}, {"missing", std::nullopt}, // the element went away
        {"button", "button"},   {"sheet", "sheet"},        // never its cells
    };
    for (const auto& c : cases) {
        tree.childrenRead.clear();
        auto found = confirmReportedFocus(tree, FakeFocusTree::named(c.reported));
        EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, c.expected) << c.reported;
        EXPECT_EQ(std::count(tree.childrenRead.begin(), tree.childrenRead.end(), "sheet"), 0) << c.reported;
    }
    // An editable element still focused costs one read of its states.
    tree.reads = 0;
    tree.childrenRead.clear();
    ASSERT_TRUE(confirmReportedFocus(tree, FakeFocusTree::named("text")));
    EXPECT_EQ(tree.reads, 1);
    EXPECT_TRUE(tree.childrenRead.empty());
}

// The focus lookup: the element the application reported, where it still has the focus in the window
// looked at, without a search; else the search, as if nothing had been reported.
TEST(AtSpiFocusSearchTest, AReportedFocusIsTakenWithoutASearchAndAStaleOneFallsBackToTheSearch) {
    struct Case {
        const char* name;
        std::optional<std::string> reported;
        bool searched;
    };
    const Case cases[] = {
        {"the field still focused", "field", false},
        {"a field that lost the focus unreported", "stale", true},
        {"a field gone", "gone", true},
        {"an element that no longer exists", "missing", true},
        {"a field focused in another window", "other", true},
        {"nothing reported", std::nullopt, true},
    };
    for (const auto& c : cases) {
        FakeFocusTree tree{{"application", {role::kApplication, 0, {"window", "dialog"}}},
                           {"window", {role::kFrame, Showing, {"panel"}}},
                           {"panel", {role::kPanel, Showing, {"stale", "gone", "field"}}},
                           {"stale", {role::kEntry, Editable | Showing, {}}},
                           {"gone", {role::kEntry, Focused | Editable | Defunct | Showing, {}}},
                           {"field", {role::kEntry, Focused | Editable | Showing, {}}},
                           {"dialog", {role::kDialog, Showing, {"other"}}},
                           {"other", {role::kEntry, Focused | Editable | Showing, {}}}};
        std::optional<AtSpiObject> reported;
        if (c.reported) reported = FakeFocusTree::named(*c.reported);
        auto found = focusedElementBelow(tree, FakeFocusTree::named("window"), reported);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->path, "field") << c.name;
        EXPECT_EQ(!tree.childrenRead.empty(), c.searched) << c.name;
        if (!c.searched) {
            EXPECT_EQ(tree.reads, 1) << c.name << ": one read of its states";
            EXPECT_EQ(tree.calls, 1 + tree.parentReads) << c.name << ": and its way up to the window";
            EXPECT_LE(tree.parentReads, 2) << c.name;
        }
    }
}

TEST(AtSpiFocusSearchTest, AnElementsWindowIsItsAncestorBelowTheApplication) {
    FakeFocusTree tree{{"application", {role::kApplication, 0, {"window", "dialog"}}},
                       {"window", {role::kFrame, Showing, {"panel"}}},
                       {"panel", {role::kPanel, Showing, {"field"}}},
                       {"field", {role::kEntry, Focused | Editable | Showing, {}}},
                       {"dialog", {role::kDialog, Showing, {}}}};
    const auto named = FakeFocusTree::named;
    EXPECT_EQ(ancestorBelow(tree, named("field"), named("application"), 8), named("window"));
    EXPECT_EQ(ancestorBelow(tree, named("field"), named("window"), 8), named("panel"));
    EXPECT_EQ(ancestorBelow(tree, named("field"), named("dialog"), 8), std::nullopt) << "not inside it";
    EXPECT_EQ(ancestorBelow(tree, named("field"), named("application"), 1), std::nullopt) << "too deep";
    EXPECT_EQ(ancestorBelow(tree, named("application"), named("window"), 8), std::nullopt);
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

// What the toolkits' focus events leave remembered, application by application.
TEST(AtSpiFocusReportsTest, EachApplicationsLastFocusIsKeptUntilItLosesItOrLeaves) {
    AtSpiFocusReports reports;
    const AtSpiObject field{":1.7", "/field"};
    const AtSpiObject button{":1.7", "/button"};
    const AtSpiObject other{":1.9", "/entry"};
    reports.note(field, true);
    reports.note(other, true);
    EXPECT_EQ(reports.of(":1.7"), field);
    EXPECT_EQ(reports.of(":1.9"), other);
    EXPECT_EQ(reports.of(":1.8"), std::nullopt);

    // The next element may report its gain before the last one its loss: only the element remembered is
    // forgotten by its loss.
    reports.note(button, true);
    reports.note(field, false);
    EXPECT_EQ(reports.of(":1.7"), button);
    reports.note(button, false);
    EXPECT_EQ(reports.of(":1.7"), std::nullopt);

    reports.forget(":1.9");
    EXPECT_EQ(reports.of(":1.9"), std::nullopt) << "the application left the bus";
}

TEST(AtSpiFocusReportsTest, ManyApplicationsCostABoundedMemoryTheOneReportedLongestAgoGoingFirst) {
    AtSpiFocusReports reports;
    const auto name = [](size_t i) { return ":1." + std::to_string(i); };
    for (size_t i = 0; i < AtSpiFocusReports::kMaxApplications; ++i) reports.note({name(i), "/a"}, true);
    reports.note({name(0), "/b"}, true); // the first one reports again: now the most recent
    reports.note({name(AtSpiFocusReports::kMaxApplications), "/a"}, true);
    EXPECT_EQ(reports.size(), AtSpiFocusReports::kMaxApplications);
    EXPECT_EQ(reports.of(name(1)), std::nullopt);
    EXPECT_EQ(reports.of(name(0)), (AtSpiObject{name(0), "/b"}));
    EXPECT_TRUE(reports.of(name(AtSpiFocusReports::kMaxApplications)));
}

} // namespace atspifocussearchtest
} // namespace talvora
