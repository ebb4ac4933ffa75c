// The selection assistant in the running application: text selected with the keyboard in another
// application's field brings up the round rewrite bubble beside it, without taking that application's
// focus; a click elsewhere takes it away.
#include "e2e/DictationHarness.h"
#include "e2e/SelectionBubble.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <fstream>

namespace talvora::testing {
namespace {

TEST(SelectionAssistantEndToEnd, SelectingTextInAnotherApplicationShowsTheBubbleBesideIt) {
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot);
    if (!harness) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    ASSERT_TRUE(harness->activateTarget());
    Display* display = harness->display();

    for (KeySym letter : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_t, XK_h, XK_e, XK_r, XK_e})
        xtestTap(display, letter);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return harness->fieldText() == "hello there"; }));
    EXPECT_FALSE(bubbleShown(*harness)) << "typing selects nothing";

    // Shift + Home selects the line; the Home key's release, with Shift held, ends the selection.
    const size_t from = harness->app().lineCount();
    xtestKey(display, XK_Shift_L, true);
    xtestTap(display, XK_Home);
    xtestKey(display, XK_Shift_L, false);
    ASSERT_TRUE(harness->app().waitForLine("→ show bubble", std::chrono::seconds(10), from))
        << harness->app().tail();
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return bubbleShown(*harness); }))
        << "no bubble on screen";
    EXPECT_TRUE(harness->targetIsActive()) << "the bubble took the focus";

    // A click elsewhere on the desktop takes it away.
    XTestFakeMotionEvent(display, 0, 5, 5, CurrentTime);
    XTestFakeButtonEvent(display, 1, x11::kTrue, CurrentTime);
    XTestFakeButtonEvent(display, 1, x11::kFalse, CurrentTime);
    XSync(display, x11::kFalse);
    EXPECT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return !bubbleShown(*harness); }));
}

// The action panel worked with the user's own pointer and keyboard: text selected in a GTK field, the
// bubble clicked, and the model (the development build's file-backed stand-in) answering with kAnswer.
class SelectionPanelInApplication : public ::testing::Test {
protected:
    static constexpr const char* kAnswer = "Hello there, friend.";
    inline static const std::vector<KeySym> kTyped{XK_h, XK_e, XK_l, XK_l, XK_o, XK_space,
                                                   XK_f, XK_r, XK_e, XK_n, XK_d};

    void SetUp() override {
        {
            std::ofstream reply(folder_ / "model-reply.txt");
            reply << kAnswer;
        }
        DictationHarness::Options options;
        options.target = TargetApplication::GtkTextView;
        options.settings = {{"selection_assistant_enabled", true}};
        options.modelReplyFile = folder_ / "model-reply.txt";
        std::string whyNot;
        harness_ = DictationHarness::start(whyNot, options);
        if (!harness_) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(harness_->launchFailure().empty()) << harness_->launchFailure();
        ui_ = std::make_unique<UiDriver>(harness_->display(), static_cast<int>(harness_->app().pid()));
        if (!ui_->available()) GTEST_SKIP() << UiDriver::whyUnavailable().value_or("no accessibility bus");
        ASSERT_TRUE(harness_->activateTarget());
    }

    // Types "hello frend", selects it, clicks the bubble and waits for the panel.
    void openPanel() {
        std::optional<XWindowAttributes> bubble;
        ASSERT_TRUE(selectTypedTextForTheBubble(*harness_, kTyped, "hello frend", &bubble));
        ASSERT_TRUE(ui_->clickAt(bubble->x + bubble->width / 2, bubble->y + bubble->height / 2));
        ASSERT_TRUE(ui_->waitFor(button("Grammar"), std::chrono::seconds(10))) << "no panel on screen:\n"
                                                                               << ui_->dump();
        EXPECT_FALSE(bubbleShown(*harness_)) << "the bubble stays while the panel shows";
        // Every action is a named button, the translation's and the transforms' toggle too.
        for (const char* name : {"Polish", "Translate", "Change", "Other modes"})
            EXPECT_TRUE(ui_->find(button(name))) << name << " is no named button:\n" << ui_->dump();
    }

    static UiQuery button(const std::string& name) {
        UiQuery query;
        query.role = "push button";
        query.name = name;
        return query;
    }

    // The answer replaced the selection, the panel went away, the other application kept the focus and
    // the clipboard came back.
    void expectReplaced() {
        EXPECT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return harness_->fieldText() == kAnswer; }))
            << "the field holds \"" << harness_->fieldText().value_or("(unreadable)") << "\"\n"
            << harness_->app().tail();
        EXPECT_TRUE(ui_->waitUntilGone(button("Grammar"), std::chrono::seconds(10)))
            << "the panel stays after replacing";
        EXPECT_TRUE(harness_->targetIsActive());
        std::optional<std::string> clipboard;
        EXPECT_TRUE(harness_->clipboardRestored(clipboard))
            << "the clipboard holds " << clipboard.value_or("nothing");
    }

    TempDir folder_;
    std::unique_ptr<DictationHarness> harness_;
    std::unique_ptr<UiDriver> ui_;
};

TEST_F(SelectionPanelInApplication, AnInstantActionReplacesTheSelection) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    harness_->saveScreenshot("selection-panel-in-application");
    const size_t from = harness_->app().lineCount();
    std::string failure;
    ASSERT_TRUE(ui_->click(button("Grammar"), std::chrono::seconds(5), failure)) << failure;
    ASSERT_TRUE(harness_->app().waitForLine("model answered", std::chrono::seconds(15), from))
        << harness_->app().tail();
    expectReplaced();
}

TEST_F(SelectionPanelInApplication, AChatAnswerIsAppliedInPlaceOfTheSelection) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    std::string failure;
    UiQuery chatTab;
    chatTab.role = "page tab";
    chatTab.name = "Chat";
    ASSERT_TRUE(ui_->click(chatTab, std::chrono::seconds(5), failure)) << failure << "\n" << ui_->dump();
    UiQuery field;
    field.name = "Ask for a change\u2026";
    ASSERT_TRUE(ui_->click(field, std::chrono::seconds(5), failure)) << failure << "\n" << ui_->dump();
    // The user types once the caret shows in the field: on a busy machine the panel takes the keyboard a
    // moment after the click, and a key pressed before that goes to the application in front.
    ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] {
        const auto now = ui_->find(field);
        return now && now->focused;
    })) << "the panel's field never took the keyboard:\n"
        << ui_->dump();

    // The panel takes the keyboard for its field while the other application stays the one replaced.
    const size_t from = harness_->app().lineCount();
    for (KeySym letter : {XK_w, XK_a, XK_r, XK_m, XK_e, XK_r}) ui_->tapKey(letter);
    ui_->tapKey(XK_Return);
    ASSERT_TRUE(harness_->app().waitForLine("model answered", std::chrono::seconds(15), from))
        << harness_->app().tail();
    const auto apply = ui_->waitFor(button("Apply"), std::chrono::seconds(10));
    ASSERT_TRUE(apply) << "no Apply button under the answer:\n" << ui_->dump();
    harness_->saveScreenshot("selection-panel-chat-in-application");
    ASSERT_TRUE(ui_->click(*apply));
    expectReplaced();
}

} // namespace
} // namespace talvora::testing
