// A dictation counts as delivered only once the application took it: programs that paste otherwise, take
// the keys late, or could not take them at the moment of the paste (a modifier the user still holds, a
// menu that grabs the pointer) get the text or leave it offered, never the user's old clipboard and never
// a paste logged that did not happen. The targets are the GTK text view standing in for such programs.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How the run history's status ends for a dictation offered for copying instead of pasted.
constexpr std::string_view kOfferedInHistory = "; offered for copying";

DictationHarness::Options deliveryOptions(std::vector<std::string> targetArguments) {
    DictationHarness::Options options;
    options.target = TargetApplication::GtkTextView;
    options.targetArguments = std::move(targetArguments);
    return options;
}

#define DELIVERY_START_OR_SKIP(harness, ...)                                                                 \
    const auto harness##Options = deliveryOptions(__VA_ARGS__);                                              \
    TALVORA_START_HARNESS(harness, harness##Options);                                                        \
    ASSERT_TRUE(harness->targetIsActive()) << "the target is not the active window"

// Holds the shortcut, speaks and lets go; `beforeRelease` runs with the shortcut still down.
void speakAndReleaseForDelivery(DictationHarness& harness, const std::function<void()>& beforeRelease = {}) {
    std::string failure;
    ASSERT_TRUE(harness.startRecording(failure)) << failure;
    ASSERT_TRUE(harness.speak());
    if (beforeRelease) beforeRelease();
    harness.pressHoldKey(false);
}

// An editor where Control+V is no paste (Emacs scrolls) gets the text by Shift+Insert; one where no key
// pastes never asks for the text, and the dictation is offered for copying, never logged as pasted.
TEST(DeliveryEndToEnd, AnEditorWhereControlVIsNoPasteGetsTheTextByShiftInsert) {
    DELIVERY_START_OR_SKIP(harness, {"--paste-keys", "shift-insert", "--program-name", "emacs"});
    auto& app = harness->app();
    std::string failure;
    const auto text = harness->dictate(failure);
    ASSERT_TRUE(text) << failure;
    EXPECT_FALSE(trimmed(*text).empty());
    EXPECT_TRUE(app.waitForLine("paste taken by the application", seconds(10)).has_value()) << app.tail();
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds \"" << clipboard.value_or("") << "\"";
}

TEST(DeliveryEndToEnd, AProgramThatNeverAsksForTheTextLeavesItOfferedNotPasted) {
    DELIVERY_START_OR_SKIP(harness, {"--paste-keys", "none"});
    auto& app = harness->app();
    speakAndReleaseForDelivery(*harness);
    ASSERT_TRUE(app.waitForLine("paste keys posted", seconds(60)).has_value()) << app.tail();
    ASSERT_TRUE(app.waitForLine("the application did not take the paste", seconds(10)).has_value())
        << app.tail();
    EXPECT_TRUE(harness->waitForApplicationWindow(milliseconds(5000))) << "no copy prompt on screen";
    harness->saveScreenshot("copy-prompt-paste-not-taken", milliseconds(600));
    EXPECT_TRUE(app.linesContaining("paste taken by the application").empty()) << app.tail();
    EXPECT_EQ(harness->targetText(), std::optional<std::string>(""));
    // The run history says so too.
    std::string status;
    EXPECT_TRUE(waitUntil(seconds(5),
                          [&] {
                              const auto runs = harness->history();
                              status = runs.empty() ? std::string() : runs.front().postProcessingStatus;
                              return status.ends_with(kOfferedInHistory);
                          }))
        << "the history's status: " << status;
    // The prompt still offers the text: the clipboard holds it for a paste by hand meanwhile.
    const auto clipboard = harness->clipboardText();
    ASSERT_TRUE(clipboard);
    EXPECT_NE(*clipboard, DictationHarness::kClipboardBefore);
    EXPECT_FALSE(trimmed(*clipboard).empty());
}

// A program that handles the keys 5 s late (a heavy page) reads the clipboard then: it gets the dictation,
// not the clipboard the user had before, which comes back only after that read.
TEST(DeliveryEndToEnd, AProgramThatTakesTheKeysLateGetsTheDictationNotTheOldClipboard) {
    DELIVERY_START_OR_SKIP(harness, {"--key-delay", "5"});
    auto& app = harness->app();
    std::string failure;
    const auto text = harness->dictate(failure);
    ASSERT_TRUE(text) << failure;
    EXPECT_FALSE(trimmed(*text).empty());
    EXPECT_EQ(text->find(DictationHarness::kClipboardBefore), std::string::npos) << *text;
    const auto runs = harness->history();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(trimmed(*text), trimmed(runs.front().postProcessedTranscript));
    EXPECT_TRUE(app.waitForLine("paste taken by the application", seconds(10)).has_value()) << app.tail();
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds \"" << clipboard.value_or("") << "\"";
    // Offered while it waited, the text was pasted after all: the history says it as of any pasted run.
    EXPECT_FALSE(app.linesContaining("after the text was offered").empty()) << app.tail();
    std::string status;
    EXPECT_TRUE(waitUntil(seconds(5),
                          [&] {
                              const auto runs = harness->history();
                              status = runs.empty() ? std::string(kOfferedInHistory)
                                                    : runs.front().postProcessingStatus;
                              return !status.ends_with(kOfferedInHistory);
                          }))
        << "the history's status: " << status;
}

// Shift still held when the text is ready: no chord goes out until it comes up, then the text lands.
TEST(DeliveryEndToEnd, AShiftHeldAtThePasteDoesNotLoseTheText) {
    DELIVERY_START_OR_SKIP(harness, {});
    auto& app = harness->app();
    Display* x = harness->display();
    const size_t runsBefore = harness->history().size();
    speakAndReleaseForDelivery(*harness, [&] { xtestKey(x, XK_Shift_L, true); });
    const bool waited = app.waitForLine("the user holds a modifier key", seconds(60)).has_value();
    std::this_thread::sleep_for(milliseconds(500));
    const auto beforeRelease = harness->targetText();
    xtestKey(x, XK_Shift_L, false);
    ASSERT_TRUE(waited) << app.tail();
    EXPECT_EQ(beforeRelease, std::optional<std::string>("")) << "keys went out while Shift was down";
    std::optional<std::string> text;
    ASSERT_TRUE(waitUntil(seconds(15), [&] {
        text = harness->targetText();
        return text && !text->empty();
    })) << app.tail();
    ASSERT_GT(harness->history().size(), runsBefore);
    EXPECT_EQ(trimmed(*text), trimmed(harness->history().front().postProcessedTranscript));
    EXPECT_TRUE(app.waitForLine("paste taken by the application", seconds(10)).has_value()) << app.tail();
}

// A menu that grabs only the pointer (a browser's context menu) open at the paste would take the keys: the
// paste waits until it closes, and the text lands in the field, not in the menu.
TEST(DeliveryEndToEnd, AMenuThatGrabsOnlyThePointerIsWaitedFor) {
    const auto menuKeys = std::filesystem::path(::testing::TempDir()) / "talvora-menu-keys";
    std::filesystem::remove(menuKeys);
    DELIVERY_START_OR_SKIP(harness, {"--menu-on-signal", "--menu-output", menuKeys.string()});
    auto& app = harness->app();
    const auto pid = harness->targetPid();
    ASSERT_TRUE(pid);
    speakAndReleaseForDelivery(*harness, [&] { kill(*pid, SIGUSR1); });
    const bool waited = app.waitForLine("another application holds the keyboard", seconds(60)).has_value();
    std::this_thread::sleep_for(seconds(1));
    const auto whileOpen = harness->targetText();
    kill(*pid, SIGUSR2);
    ASSERT_TRUE(waited) << app.tail();
    EXPECT_EQ(whileOpen, std::optional<std::string>("")) << "the text arrived while the menu was open";
    std::optional<std::string> text;
    ASSERT_TRUE(waitUntil(seconds(30), [&] {
        text = harness->targetText();
        return text && !text->empty();
    })) << app.tail();
    EXPECT_FALSE(std::filesystem::exists(menuKeys)) << "the menu took keys";
    EXPECT_TRUE(app.waitForLine("paste taken by the application", seconds(10)).has_value()) << app.tail();
}

#undef DELIVERY_START_OR_SKIP

} // namespace
} // namespace talvora::testing
