// A transform's own shortcut in the running application: text selected in another application's field
// is rewritten in place by the language model's answer, through the clipboard and the paste chord, and
// the clipboard holds what it held before. The development build stands a file's text in for the model,
// so the answer is known and the time from the answer to the text in the field can be measured.
#include "ShortcutCore/ShortcutKeyCode.h"
#include "e2e/DictationHarness.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace talvora::testing {
namespace {

constexpr const char* kShoutId = "A0000000-0000-4000-8000-0000000000C1";
constexpr const char* kAnswer = "HELLO THERE, WORLD";

Data textData(const std::string& text) { return Data(text.begin(), text.end()); }

// Control+K runs "Shout".
std::vector<std::pair<std::string, Value>> shoutTransformSettings() {
    OrderedJson transforms = OrderedJson::array();
    transforms.push_back({{"id", kShoutId}, {"name", "Shout"}, {"instruction", "Write it in capitals"}});
    ShortcutBinding controlK;
    controlK.kind = ShortcutBindingKind::Key;
    controlK.keyCode = ShortcutKeyCode::kK;
    controlK.keyDisplay = "K";
    controlK.modifiers = ShortcutModifiers::control();
    OrderedJson bindings = OrderedJson::object();
    bindings[kShoutId] = controlK.toJson();
    return {{"user_transforms", textData(transforms.dump())},
            {"transform_keybindings", textData(bindings.dump())},
            {"selection_assistant_enabled", true}};
}

// The application with "Shout" on Control+K and the model's answer known, the target in front.
class TransformShortcutEndToEnd : public ::testing::TestWithParam<TargetApplication> {
protected:
    void SetUp() override {
        const auto replyFile = folder_ / "model-reply.txt";
        std::FILE* reply = std::fopen(replyFile.c_str(), "w");
        ASSERT_NE(reply, nullptr);
        std::fputs(kAnswer, reply);
        std::fclose(reply);

        DictationHarness::Options options;
        options.target = GetParam();
        options.settings = shoutTransformSettings();
        options.modelReplyFile = replyFile;
        std::string whyNot;
        harness_ = DictationHarness::start(whyNot, options);
        if (!harness_) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(harness_->launchFailure().empty()) << harness_->launchFailure();
        ASSERT_TRUE(harness_->activateTarget());
    }

    TempDir folder_;
    std::unique_ptr<DictationHarness> harness_;
};

TEST_P(TransformShortcutEndToEnd, TheShortcutRewritesTheSelectedTextInPlace) {
    DictationHarness* harness = harness_.get();
    Display* display = harness->display();

    for (KeySym letter : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_t, XK_h, XK_e, XK_r, XK_e})
        xtestTap(display, letter);
    ASSERT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return harness->fieldText() == "hello there"; }))
        << harness->fieldText().value_or("(unreadable)");
    xtestChord(display, XK_Control_L, XK_a);

    const size_t from = harness->app().lineCount();
    xtestChord(display, XK_Control_L, XK_k);
    const auto answered = harness->app().waitForLine("model answered", std::chrono::seconds(15), from);
    ASSERT_TRUE(answered) << "the transform did not ask the model:\n" << harness->app().tail();

    std::string text;
    const bool replaced = waitUntil(
        std::chrono::seconds(10),
        [&] {
            text = harness->fieldText().value_or("");
            return text == kAnswer;
        },
        std::chrono::milliseconds(1));
    const auto visible = std::chrono::steady_clock::now();
    ASSERT_TRUE(replaced) << "the field holds \"" << text << "\"\n" << harness->app().tail();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(visible - answered->arrived).count();
    // Of which the application's part: until the paste keys went to the field's window.
    const auto pasted = harness->app().waitForLine("paste keys posted", std::chrono::seconds(1), from);
    const long long ours =
        pasted ? std::chrono::duration_cast<std::chrono::milliseconds>(pasted->arrived - answered->arrived)
                     .count()
               : -1;
    std::printf(
        "[ figure ] %s: replacement visible %lld ms after the model's answer (paste keys sent at %lld ms)\n",
        targetName(GetParam()), static_cast<long long>(ms), ours);
    RecordProperty("replacement_visible_ms", static_cast<int>(ms));
    EXPECT_TRUE(harness->targetIsActive()) << "the transform took the focus";

    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds " << clipboard.value_or("nothing");
    const auto longest = harness->longestStall();
    ASSERT_TRUE(longest) << "the application did not report its longest stall";
    EXPECT_LE(*longest, DictationHarness::kLongestAcceptableStallMs) << harness->stalls().front();
}

// A hand holds the shortcut a moment before it lets go, and the keyboard is grabbed for the shortcut's
// key meanwhile (the application's window hears that as losing the keyboard): each press, one after the
// other, still finds the selection.
TEST_P(TransformShortcutEndToEnd, AShortcutHeldAMomentFindsTheSelectionEachTime) {
    DictationHarness* harness = harness_.get();
    Display* display = harness->display();

    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        // A new text each time (typed over the last answer), so each answer is seen to arrive.
        xtestChord(display, XK_Control_L, XK_a);
        const std::string text = "hello " + std::to_string(press);
        for (KeySym letter :
             std::vector<KeySym>{XK_h, XK_e, XK_l, XK_l, XK_o, XK_space, XK_0 + static_cast<KeySym>(press)})
            xtestTap(display, letter);
        ASSERT_TRUE(waitUntil(std::chrono::seconds(5), [&] { return harness->fieldText() == text; }))
            << harness->fieldText().value_or("(unreadable)");
        xtestChord(display, XK_Control_L, XK_a);
        const size_t from = harness->app().lineCount();
        xtestKey(display, XK_Control_L, true);
        xtestKey(display, XK_k, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // held as a hand holds it
        xtestKey(display, XK_k, false);
        xtestKey(display, XK_Control_L, false);
        ASSERT_TRUE(harness->app().waitForLine("model answered", std::chrono::seconds(15), from))
            << "the selection was not found:\n"
            << harness->app().tail();
        ASSERT_TRUE(harness->app().waitForLine("paste keys posted", std::chrono::seconds(10), from))
            << harness->app().tail();
        ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return harness->fieldText() == kAnswer; }))
            << harness->fieldText().value_or("(unreadable)");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TransformShortcutEndToEnd,
                         ::testing::Values(TargetApplication::GtkTextView, TargetApplication::QtTextField,
                                           TargetApplication::Chromium),
                         [](const auto& info) { return std::string(targetName(info.param)); });

} // namespace
} // namespace talvora::testing
