// A notice stays on screen long enough to read: the stages of a dictation still being transcribed wait.
#include "app/NoticeKeepingOverlay.h"

#include "app/FakeDictationServices.h"
#include "foundation/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;

class NoticeKeepingOverlayTest : public ::testing::Test {
protected:
    ManualScheduler main;
    testing::FakeDictationOverlay shown;
    NoticeKeepingOverlay overlay{shown, main};
};

TEST_F(NoticeKeepingOverlayTest, StagesOfTheDictationUnderWayWaitUntilTheNoticeWasReadAndOnlyTheLastShows) {
    overlay.presentDictationNotice("Finish the current dictation first.");
    main.advance(0.3);
    overlay.presentDictationCleaningUp();
    overlay.presentDictationDone(true);
    main.advance(1.6);
    EXPECT_THAT(shown.calls, ElementsAre("notice(Finish the current dictation first.)"));
    main.advance(0.1);
    EXPECT_THAT(shown.calls, ElementsAre("notice(Finish the current dictation first.)", "done(1)"));
    // Once read, stages show at once again.
    overlay.presentDictationTranscribing();
    EXPECT_EQ(shown.calls.back(), "transcribing");
}

TEST_F(NoticeKeepingOverlayTest, NewsReplacesTheNoticeAtOnceAndDropsTheStagesThatWaited) {
    struct Case {
        const char* name;
        std::function<void(DictationOverlay&)> news;
        const char* call;
    };
    const std::vector<Case> cases = {
        {"a new dictation", [](auto& o) { o.presentDictationInitializing(RecordingTriggerMode::Hold, false); },
         "initializing(hold,0)"},
        {"an error", [](auto& o) { o.presentDictationError("No audio recorded"); }, "error(No audio recorded)"},
        {"text to copy",
         [](auto& o) { o.presentDictationCopyPrompt("words", CopyPromptReason::NotTypedThere, std::nullopt, ""); },
         "copyPrompt(words,notTypedThere,-)"},
        {"another notice", [](auto& o) { o.presentDictationNotice("second"); }, "notice(second)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.calls.clear();
        overlay.presentDictationNotice("first");
        overlay.presentDictationDone(false);
        c.news(overlay);
        main.advance(5.0);
        EXPECT_THAT(shown.calls, ElementsAre("notice(first)", c.call));
    }
}

TEST_F(NoticeKeepingOverlayTest, WithoutANoticeEveryStageShowsAtOnce) {
    overlay.presentDictationTranscribing();
    overlay.presentDictationCleaningUp();
    overlay.presentDictationFallbackDone(4.0);
    EXPECT_THAT(shown.calls, ElementsAre("transcribing", "cleaningUp", "fallbackDone(4)"));
}

// A text the application did not take waits on the prompt: whether it is still on screen, and closing it
// when the application takes the text late, are the wrapped overlay's.
TEST_F(NoticeKeepingOverlayTest, TheCopyPromptOnScreenIsTheWrappedOverlays) {
    overlay.presentDictationCopyPrompt("words", CopyPromptReason::NotTaken, std::nullopt, "");
    EXPECT_TRUE(overlay.isShowingCopyPrompt());
    overlay.dismissCopyPrompt();
    EXPECT_FALSE(overlay.isShowingCopyPrompt());
    EXPECT_EQ(shown.calls.back(), "copyPromptDismissed");
}

} // namespace
} // namespace talvora
