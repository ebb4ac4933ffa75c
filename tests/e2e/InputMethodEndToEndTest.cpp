// Dictations into a GTK 3 field where fcitx5 is the desktop's input method, reached through GTK's own
// fcitx module: its keyboard engine sees every key first, ours included. No dictation of a row is lost
// silently: each lands in the field, or the application says it was not taken and offers it, with the text
// on the clipboard for the user's own paste.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

namespace talvora::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(InputMethodEndToEnd, WithFcitx5NoDictationOfARowIsLostSilently) {
    DictationHarness::Options options;
    options.target = TargetApplication::GtkTextView;
    options.fcitx5 = true;
    TALVORA_START_HARNESS(harness, options);
    ASSERT_TRUE(harness->targetIsActive()) << "the target is not the active window";
    auto& app = harness->app();
    int landed = 0;
    for (int dictation = 1; dictation <= 3; ++dictation) {
        SCOPED_TRACE("dictation " + std::to_string(dictation));
        const size_t taken = app.linesContaining("paste taken by the application").size();
        const size_t offered = app.linesContaining("the application did not take the paste").size();
        const size_t runsBefore = harness->history().size();
        const std::string before = harness->targetText().value_or("");
        std::string failure;
        ASSERT_TRUE(harness->startRecording(failure)) << failure;
        ASSERT_TRUE(harness->speak());
        harness->pressHoldKey(false);
        ASSERT_TRUE(waitUntil(seconds(60), [&] {
            return app.linesContaining("paste taken by the application").size() > taken ||
                   app.linesContaining("the application did not take the paste").size() > offered;
        })) << "neither taken nor offered\n"
            << app.tail();
        const auto runs = harness->history();
        ASSERT_GT(runs.size(), runsBefore);
        const std::string dictated = trimmed(runs.front().postProcessedTranscript);
        if (app.linesContaining("paste taken by the application").size() > taken) {
            ++landed;
            std::optional<std::string> text;
            EXPECT_TRUE(waitUntil(seconds(5), [&] {
                text = harness->targetText();
                return text && text->find(dictated) != std::string::npos;
            })) << "logged as taken, but the field holds \"" << text.value_or("") << "\"";
            continue;
        }
        // Offered: the prompt is on screen and the clipboard holds the dictation for the user's own paste.
        EXPECT_EQ(harness->targetText(), std::optional<std::string>(before));
        EXPECT_TRUE(harness->waitForApplicationWindow(milliseconds(5000))) << "no copy prompt on screen";
        std::optional<std::string> clipboard;
        EXPECT_TRUE(waitUntil(seconds(5), [&] {
            clipboard = harness->clipboardText();
            return clipboard && trimmed(*clipboard) == dictated;
        })) << "the clipboard holds \"" << clipboard.value_or("") << "\"";
        // The user pastes it by hand: the text arrives, and the prompt's wait ends with the read.
        xtestChord(harness->display(), XK_Control_L, XK_v);
        std::optional<std::string> text;
        const bool pasted = waitUntil(seconds(5), [&] {
            text = harness->targetText();
            return text && text->find(dictated) != std::string::npos;
        });
        std::cout << "dictation " << dictation << " offered; the user's own Control+V "
                  << (pasted ? "pasted it" : "pasted nothing") << std::endl;
    }
    std::cout << landed << " of 3 dictations taken by the field under fcitx5's GTK module" << std::endl;
}

} // namespace
} // namespace talvora::testing
