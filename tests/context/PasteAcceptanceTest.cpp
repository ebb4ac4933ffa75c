// Whether a finished dictation can be pasted: editable focus, paste acceptance and selecting the
// previous insertion.
#include "context/AppContextService.h"

#include "context/ContextTestRig.h"
#include "context/ContextText.h"
#include "context/UserTextInputAppStore.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::Answer;
using testing::ContextRig;
using testing::Gate;
using Role = AccessibilityRole;
using Props = FakeAccessibilityElement::Properties;

class PasteAcceptanceTest : public ::testing::Test, protected ContextRig {
protected:
    bool accepts(Props focused, std::optional<std::string> bundle = "org.example.Editor") {
        focus(FakeAccessibilityElement::make(std::move(focused)), bundle);
        bool result = false;
        queue.sync([&] { result = service.focusedElementAcceptsText(frontmost(bundle)); });
        return result;
    }
    Answer<bool> editableFocus() {
        Answer<bool> answer;
        service.isEditableElementFocused(answer.receiver(main));
        EXPECT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        return answer;
    }
};

TEST_F(PasteAcceptanceTest, FocusedElementRulesAcceptTextAndRefuseValueControls) {
    const AccessibilityTextRange caret{0, 0};
    struct Case {
        const char* name;
        Props focused;
        bool expected;
    };
    const Case cases[] = {
        {"text field", {.role = Role::TextField}, true},
        {"text area", {.role = Role::TextArea}, true},
        {"editable combo box", {.role = Role::ComboBox}, true},
        {"search field", {.role = Role::SearchField}, true},
        {"password field of another role", {.role = Role::Other, .secure = true}, true},
        {"static text", {.role = Role::StaticText}, false},
        {"button", {.role = Role::Button}, false},
        {"role unreadable", {}, false},
        // A settable value counts only for editable text, never for sliders or check boxes.
        {"slider with a settable value", {.role = Role::Slider, .valueSettable = true}, false},
        {"check box with a settable value", {.role = Role::CheckBox, .valueSettable = true}, false},
        {"radio button with a settable value",
         {.role = Role::RadioButton, .valueSettable = true, .editable = true},
         false},
        {"slider claiming to be editable",
         {.role = Role::Slider, .valueSettable = true, .editable = true},
         false},
        {"group with a settable value, editability unknown",
         {.role = Role::Group, .valueSettable = true},
         false},
        {"editable group with a settable value",
         {.role = Role::Group, .valueSettable = true, .editable = true},
         true},
        // A caret and a text value, the empty string included, unless the element is read-only.
        {"caret and empty value", {.role = Role::Group, .value = "", .selectedRange = caret}, true},
        {"caret and value in an editable element",
         {.role = Role::Other, .editable = true, .value = "x", .selectedRange = caret},
         true},
        {"caret and value in a read-only document",
         {.role = Role::Group, .editable = false, .value = "page", .selectedRange = caret},
         false},
        {"caret without a value", {.role = Role::Group, .selectedRange = caret}, false},
        {"value without a caret", {.role = Role::Group, .value = "x"}, false},
        {"check box with a caret and a value",
         {.role = Role::CheckBox, .value = "1", .selectedRange = caret},
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(accepts(c.focused), c.expected) << c.name;
}

TEST_F(PasteAcceptanceTest, ApplicationsThatAlwaysAcceptPasteNeedAFocusedElementFirst) {
    UserTextInputAppStore store(defaults);
    ASSERT_TRUE(store.add("com.example.Canvas"));
    const Props nothing{.role = Role::Group};
    struct Case {
        const char* bundle;
        bool expected;
    };
    const Case cases[] = {
        {"com.apple.Terminal", true},
        {"com.apple.terminal", true},
        {"COM.GOOGLECODE.ITERM2", true},
        {"net.kovidgoyal.kitty", true},
        {"org.contourterminal.Contour", true},
        {"dev.warp.Warp-Stable", true},
        {"DEV.WARP.preview", true},
        {"dev.warp", false},
        {" com.apple.Terminal", false},  // the table is not trimmed
        {"com.example.Canvas", true},    // the user's list
        {" com.example.canvas\n", true}, // which trims and ignores case
        {"org.example.Editor", false},
        // Linux terminals, by desktop-file id or window class.
        {"org.gnome.Terminal", true},
        {"org.kde.konsole", true},
        {"XTerm", true},
        {"kitty", true},
        {"Alacritty", true},
        {"org.wezfurlong.wezterm", true},
        {"code", false}, // code editors expose their text areas
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accepts(nothing, c.bundle), c.expected) << c.bundle;
        EXPECT_EQ(AppContextService::alwaysAcceptsPaste(c.bundle, defaults), c.expected) << c.bundle;
    }
    // A terminal that answers with nothing focused at all is not accepted...
    app->update([](auto& p) { p.role = Role::Application; });
    focus(nullptr, "com.apple.Terminal");
    bool accepted = true;
    queue.sync([&] { accepted = service.focusedElementAcceptsText(frontmost("com.apple.Terminal")); });
    EXPECT_FALSE(accepted);
    // ...but one that takes no part in accessibility (its element answers nothing) is, being in front.
    for (const char* terminal : {"kitty", "com.apple.Terminal", "com.example.Canvas"}) {
        workspace.set(FrontmostApplication{777, "Terminal", terminal, std::nullopt});
        queue.sync([&] { accepted = service.focusedElementAcceptsText(*workspace.frontmostApplication()); });
        EXPECT_TRUE(accepted) << terminal;
    }
    workspace.set(FrontmostApplication{777, "Game", "org.example.Game", std::nullopt});
    queue.sync([&] { accepted = service.focusedElementAcceptsText(*workspace.frontmostApplication()); });
    EXPECT_FALSE(accepted);

    EXPECT_FALSE(AppContextService::alwaysAcceptsPaste(std::nullopt, defaults));
    EXPECT_FALSE(AppContextService::alwaysAcceptsPaste("", defaults));
}

// "Not editable" comes only from a focused element that was read and takes no text. Where nothing is
// focused, or only a container that hands its focus on (toolkits mark those focused too), the field is
// unknown, and unknown pastes.
TEST_F(PasteAcceptanceTest, OnlyAFocusedElementThatTakesNoTextSaysNotEditable) {
    const AccessibilityTextRange caret{0, 0};
    const auto label = FakeAccessibilityElement::make({.role = Role::StaticText});
    const auto windowWithContent = FakeAccessibilityElement::make(
        {.role = Role::Window, .children = std::vector<std::shared_ptr<FakeAccessibilityElement>>{label}});
    struct Case {
        const char* name;
        std::optional<Role> applicationRole; // nothing: the application is not on the accessibility bus
        std::optional<Props> focused;        // nothing: no focused element
        const char* bundle;
        EditableFocus expected;
    };
    const Case cases[] = {
        {"no tree at all", std::nullopt, std::nullopt, "org.example.FeatherEditor", EditableFocus::Unknown},
        {"no tree, a terminal", std::nullopt, std::nullopt, "st-256color", EditableFocus::Editable},
        {"registered, nothing focused in its window", Role::Application, std::nullopt, "org.example.Editor",
         EditableFocus::Unknown},
        {"registered terminal, nothing focused", Role::Application, std::nullopt, "kitty",
         EditableFocus::Unknown},
        // Containers and elements of no known kind tell nothing about the field inside them.
        {"a focused window", Role::Application, Props{.role = Role::Window}, "org.example.Editor",
         EditableFocus::Unknown},
        {"a focused panel", Role::Application, Props{.role = Role::Group, .editable = false},
         "org.example.Editor", EditableFocus::Unknown},
        {"a focused element of no known kind", Role::Application, Props{.role = Role::Other},
         "org.example.Editor", EditableFocus::Unknown},
        {"a focused element whose role cannot be read", Role::Application, Props{}, "org.example.Editor",
         EditableFocus::Unknown},
        {"a focused panel in a terminal", Role::Application, Props{.role = Role::Group}, "kitty",
         EditableFocus::Editable},
        // Read, and it takes no text.
        {"a focused button", Role::Application, Props{.role = Role::Button}, "org.example.Editor",
         EditableFocus::NotEditable},
        {"a focused list", Role::Application, Props{.role = Role::List, .editable = false},
         "org.example.Files", EditableFocus::NotEditable},
        {"a read-only page", Role::Application,
         Props{.role = Role::WebArea, .editable = false, .value = "news"}, "org.example.Browser",
         EditableFocus::NotEditable},
        {"a page of links and headings with no text of its own", Role::Application,
         Props{.role = Role::WebArea, .editable = false, .value = "", .children = std::vector{label}},
         "org.example.Browser", EditableFocus::NotEditable},
        // A browser engine that shows its page only as an empty document, whatever field has the caret.
        {"an empty document with nothing to read", Role::Application,
         Props{.role = Role::WebArea, .editable = false, .value = ""}, "org.example.Browser",
         EditableFocus::Unknown},
        {"an empty document with no children", Role::Application,
         Props{.role = Role::WebArea, .children = std::vector<std::shared_ptr<FakeAccessibilityElement>>{}},
         "org.example.Browser", EditableFocus::Unknown},
        {"read-only text in a container role", Role::Application,
         Props{.role = Role::Group, .editable = false, .value = "page", .selectedRange = caret},
         "org.example.Viewer", EditableFocus::NotEditable},
        {"a focused label", Role::Application,
         Props{.role = Role::StaticText, .editable = false, .value = "x"}, "org.example.Editor",
         EditableFocus::NotEditable},
        {"a button in an application without a tree of windows", std::nullopt, Props{.role = Role::Button},
         "org.example.Browser", EditableFocus::NotEditable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->update([&](auto& p) {
            p.role = c.applicationRole;
            p.focusedWindow = windowWithContent;
        });
        focus(c.focused ? FakeAccessibilityElement::make(*c.focused) : nullptr, c.bundle);
        EditableFocus answer = EditableFocus::Editable;
        queue.sync([&] { answer = service.focusedElementAcceptance(frontmost(c.bundle)); });
        EXPECT_EQ(answer, c.expected);
    }
}

TEST_F(PasteAcceptanceTest, AnApplicationWhoseTreeNeverAppearsStaysUnknownAfterTheRetries) {
    // Registered (so it is primed), but it never builds its window's tree.
    app->update([](auto& p) {
        p.role = Role::Application;
        p.focusedWindow = FakeAccessibilityElement::make(
            {.role = Role::Window, .children = std::vector<std::shared_ptr<FakeAccessibilityElement>>{}});
    });
    focus(nullptr, "org.example.Browser");
    Answer<EditableFocus> answer;
    service.editableFocus(answer.receiver(main));
    ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
    EXPECT_EQ(answer.value, EditableFocus::Unknown);
    EXPECT_TRUE(primer.isPrimed(kPid));

    // The same application showing its page, which has the focus and takes no text: a known no.
    const auto page = FakeAccessibilityElement::make(
        {.role = Role::WebArea,
         .editable = false,
         .value = "",
         .children = std::vector{FakeAccessibilityElement::make({.role = Role::Heading})}});
    app->update([&](auto& p) {
        p.focusedWindow =
            FakeAccessibilityElement::make({.role = Role::Window, .children = std::vector{page}});
    });
    focus(page, "org.example.Browser");
    Answer<EditableFocus> again;
    service.editableFocus(again.receiver(main));
    ASSERT_TRUE(runUntil([&] { return again.value.has_value(); }));
    EXPECT_EQ(again.value, EditableFocus::NotEditable);
}

// No application in front is a known "nothing takes the text"; a look at the front that timed out (a
// busy application that did not answer the accessibility bus) is not: nothing is known.
TEST_F(PasteAcceptanceTest, AFrontThatCouldNotBeReadIsUnknownNotNothingInFront) {
    const struct {
        const char* name;
        bool answering;
        EditableFocus expected;
    } cases[] = {
        {"the window system names no application", true, EditableFocus::NotEditable},
        {"the look at the front timed out", false, EditableFocus::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.set(std::nullopt);
        workspace.setAnswering(c.answering);
        Answer<EditableFocus> answer;
        service.editableFocus(answer.receiver(main));
        ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        EXPECT_EQ(answer.value, c.expected);
    }
}

TEST_F(PasteAcceptanceTest, AnApplicationThatDoesNotAnswerIsUnknownAtTheTimeOut) {
    Gate gate;
    auto field = FakeAccessibilityElement::make({.role = Role::TextField});
    focus(field);
    field->setBeforeRead([&] { gate.wait(); });
    Answer<EditableFocus> answer;
    service.editableFocus(answer.receiver(main));
    ASSERT_TRUE(gate.waitForArrival());
    main.advance(AppContextService::kEditableFocusTimeout);
    EXPECT_EQ(answer.value, EditableFocus::Unknown);
    gate.open();
    settle();
}

TEST_F(PasteAcceptanceTest, WithoutAFrontmostApplicationNothingIsEditable) {
    workspace.set(std::nullopt);
    EXPECT_EQ(editableFocus().value, false);
}

TEST_F(PasteAcceptanceTest, AFocusedTextFieldAnswersAtOnceWithoutWaiting) {
    focus(FakeAccessibilityElement::make({.role = Role::TextField}));
    app->update([](auto& p) { p.role = Role::Application; }); // could be primed
    auto answer = editableFocus();
    EXPECT_EQ(answer.value, true);
    EXPECT_DOUBLE_EQ(answer.at, 0.0);
    EXPECT_FALSE(primer.isPrimed(kPid)) << "priming only when the first check fails";
}

TEST_F(PasteAcceptanceTest, AnApplicationPrimedNowIsAskedAgainUntilItsFieldAppears) {
    auto field = FakeAccessibilityElement::make({.role = Role::Group});
    focus(field);
    app->update([](auto& p) { p.role = Role::Application; });
    // Like most applications, it has no manual accessibility mode to switch on.
    accessibility.setManualAccessibilityResult(kPid, AccessibilityStatus::AttributeUnsupported);
    main.after(0.25, [&] { field->update([](auto& p) { p.role = Role::TextField; }); });

    auto first = editableFocus();
    EXPECT_EQ(first.value, true);
    EXPECT_NEAR(first.at, 0.3, kTolerance) << "true after the third wait";

    // Later calls for the same application cost one check and no wait.
    field->update([](auto& p) { p.role = Role::Group; });
    const int readsBefore = field->reads();
    const double start = main.now();
    auto second = editableFocus();
    EXPECT_EQ(second.value, false);
    EXPECT_DOUBLE_EQ(second.at, start);
    EXPECT_LE(field->reads() - readsBefore, 6) << "one check only";
}

TEST_F(PasteAcceptanceTest, AnApplicationSwitchedOnNowIsAskedAgainAfterPrimingFails) {
    auto field = FakeAccessibilityElement::make({.role = Role::Group});
    focus(field); // the application's role cannot be read: priming fails
    accessibility.setOnManualAccessibility(
        [&](int) { main.after(0.15, [&] { field->update([](auto& p) { p.role = Role::TextArea; }); }); });
    auto answer = editableFocus();
    EXPECT_EQ(answer.value, true);
    EXPECT_NEAR(answer.at, 0.2, kTolerance);
    EXPECT_TRUE(primer.isEscalated(kPid));
}

TEST_F(PasteAcceptanceTest, TheLongestWaitIsEightTenthsOfASecondOnTimersNotOnTheMainThread) {
    focus(FakeAccessibilityElement::make({.role = Role::Group}));
    app->update([](auto& p) { p.role = Role::Application; });
    Answer<bool> answer;
    service.isEditableElementFocused(answer.receiver(main));
    settle();
    // The main thread is free between the checks: other work runs there meanwhile.
    bool mainRan = false;
    main.post([&] { mainRan = true; });
    settle();
    EXPECT_TRUE(mainRan);
    EXPECT_FALSE(answer.value);
    ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
    EXPECT_EQ(answer.value, false);
    EXPECT_NEAR(answer.at, 0.8, 2 * kTolerance);
    EXPECT_EQ(accessibility.manualAccessibilityRequests().size(), 1u);

    // Both are done for this process: the next call checks once and answers at once.
    const double start = main.now();
    auto again = editableFocus();
    EXPECT_EQ(again.value, false);
    EXPECT_DOUBLE_EQ(again.at, start);
}

TEST_F(PasteAcceptanceTest, AnApplicationThatDoesNotAnswerGivesFalseAtTheTimeOut) {
    Gate gate;
    auto field = FakeAccessibilityElement::make({.role = Role::TextField});
    focus(field);
    field->setBeforeRead([&] { gate.wait(); });
    Answer<bool> answer;
    service.isEditableElementFocused(answer.receiver(main));
    ASSERT_TRUE(gate.waitForArrival());
    main.advance(AppContextService::kEditableFocusTimeout);
    EXPECT_EQ(answer.value, false);
    gate.open();
    settle();
    EXPECT_EQ(answer.value, false) << "the late true is dropped";
}

TEST(ContextTextTest, RangeBeforeCaretFindsTheInsertionEndingAtTheCaret) {
    struct Case {
        const char* name;
        std::string value;
        AccessibilityTextRange selection;
        std::string text;
        std::optional<AccessibilityTextRange> expected;
    };
    const Case cases[] = {
        {"caret right after it", "Hello. I met Jon", {16, 0}, "I met Jon", AccessibilityTextRange{7, 9}},
        {"one space typed after it",
         "Hello. I met Jon ",
         {17, 0},
         "I met Jon",
         AccessibilityTextRange{7, 10}},
        {"a line break after it", "I met Jon\n", {10, 0}, "I met Jon", AccessibilityTextRange{0, 10}},
        {"two spaces after it", "Hello. I met Jon  ", {18, 0}, "I met Jon", std::nullopt},
        {"a selection, not a caret", "Hello. I met Jon", {16, 2}, "I met Jon", std::nullopt},
        {"only white space given", "Hello.  ", {8, 0}, " \n ", std::nullopt},
        {"text given with line breaks",
         "Hello. I met Jon",
         {16, 0},
         "\nI met Jon\n",
         AccessibilityTextRange{7, 9}},
        {"letter case differs", "Hello. I met jon", {16, 0}, "I met Jon", std::nullopt},
        {"different text", "Hello. I met Ann", {16, 0}, "I met Jon", std::nullopt},
        {"caret beyond the value", "Jon", {9, 0}, "Jon", std::nullopt},
        {"negative caret", "Jon", {-1, 0}, "Jon", std::nullopt},
        {"longer than the text before the caret", "Jon", {3, 0}, "I met Jon", std::nullopt},
        {"positions are UTF-16 units", "😀 see 😀 you", {13, 0}, "😀 you", AccessibilityTextRange{7, 6}},
        {"canonically equivalent marks",
         "qa\u0301\u0323",
         {4, 0},
         "a\u0323\u0301",
         AccessibilityTextRange{1, 3}},
        {"caret inside the text", "Jon Smith", {3, 0}, "Jon", AccessibilityTextRange{0, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contexttext::rangeBeforeCaret(c.value, c.selection, c.text), c.expected) << c.name;
}

TEST_F(PasteAcceptanceTest, SelectingThePreviousInsertionSetsTheRangeOnlyWhenItMatches) {
    auto field = FakeAccessibilityElement::make({.role = Role::TextArea,
                                                 .value = "Notes: I met Jon ",
                                                 .selectedRange = AccessibilityTextRange{17, 0}});
    focus(field);
    Answer<bool> selected;
    service.selectTextImmediatelyBeforeCaret("I met Jon", selected.receiver(main));
    ASSERT_TRUE(runUntil([&] { return selected.value.has_value(); }));
    EXPECT_EQ(selected.value, true);
    EXPECT_EQ(field->selectionsSet(), (std::vector<AccessibilityTextRange>{{7, 10}}));

    // Now something is selected: nothing changes.
    Answer<bool> again;
    service.selectTextImmediatelyBeforeCaret("I met Jon", again.receiver(main));
    ASSERT_TRUE(runUntil([&] { return again.value.has_value(); }));
    EXPECT_EQ(again.value, false);
    EXPECT_EQ(field->selectionsSet().size(), 1u);

    // The application refuses the selection.
    field->update([](auto& p) {
        p.selectedRange = AccessibilityTextRange{17, 0};
        p.acceptsSelectionChange = false;
    });
    bool result = true;
    queue.sync([&] { result = service.selectTextImmediatelyBeforeCaret("I met Jon"); });
    EXPECT_FALSE(result);
}

TEST_F(PasteAcceptanceTest, APasswordFieldIsNeverReadToFindThePreviousInsertion) {
    auto field = FakeAccessibilityElement::make({.role = Role::TextField,
                                                 .secure = true,
                                                 .value = "hunter2",
                                                 .selectedRange = AccessibilityTextRange{7, 0}});
    focus(field);
    bool result = true;
    queue.sync([&] { result = service.selectTextImmediatelyBeforeCaret("hunter2"); });
    EXPECT_FALSE(result);
    EXPECT_EQ(field->valueReads(), 0);
    EXPECT_TRUE(field->selectionsSet().empty());
}

} // namespace
} // namespace talvora
