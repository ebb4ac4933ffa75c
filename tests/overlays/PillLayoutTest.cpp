#include "overlays/PillLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

TEST(PillLayoutTest, EachPhaseAndToastChoosesItsContent) {
    using K = PillContentKind;
    using F = OverlayFeedbackKind;
    struct Case {
        const char* name;
        OverlayPhase phase;
        F kind;
        std::optional<std::string> message;
        PillContent expected;
    };
    const Case cases[] = {
        {"initializing", OverlayPhase::Initializing, F::Error, "stale", {K::InitializingDots, ""}},
        {"recording", OverlayPhase::Recording, F::Error, std::nullopt, {K::Recording, ""}},
        {"transcribing", OverlayPhase::Transcribing, F::Error, std::nullopt, {K::Processing, ""}},
        {"update", OverlayPhase::UpdateAvailable, F::Error, std::nullopt, {K::UpdateAvailable, ""}},
        {"error with a message",
         OverlayPhase::Feedback,
         F::Error,
         "Microphone busy",
         {K::ErrorMessage, "Microphone busy"}},
        {"error without a message",
         OverlayPhase::Feedback,
         F::Error,
         std::nullopt,
         {K::FailureIndicator, ""}},
        {"error with an empty message", OverlayPhase::Feedback, F::Error, "", {K::FailureIndicator, ""}},
        {"cleanup notice",
         OverlayPhase::Feedback,
         F::BasicCleanupFallback,
         "Used basic cleanup",
         {K::BasicCleanupNotice, "Used basic cleanup"}},
        {"cleanup notice without a message",
         OverlayPhase::Feedback,
         F::BasicCleanupFallback,
         std::nullopt,
         {K::BasicCleanupNotice, "The language model is still downloading — used Basic cleanup"}},
        {"cleanup notice with an empty message stays empty",
         OverlayPhase::Feedback,
         F::BasicCleanupFallback,
         "",
         {K::BasicCleanupNotice, ""}},
        {"dismissed hint without a message",
         OverlayPhase::Feedback,
         F::DismissedHint,
         std::nullopt,
         {K::DismissedHint, "Dismissed — recover from the Dashboard"}},
        {"dismissed hint with an empty message stays empty",
         OverlayPhase::Feedback,
         F::DismissedHint,
         "",
         {K::DismissedHint, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOverlayState state;
        state.phase.set(c.phase);
        state.feedbackKind.set(c.kind);
        state.errorMessage.set(c.message);
        EXPECT_EQ(PillLayout::content(state), c.expected);
    }
}

TEST(PillLayoutTest, TheControlsMoveIntoTheGutterButNeverBeyondIt) {
    RecordingOverlayState state; // recording, 88 wide
    struct Case {
        const char* name;
        double panelWidth;
        PillCapsuleRow row;
    };
    const Case cases[] = {
        {"at rest: over the capsule's ends", 88, {88, 0, 0}},
        {"hovered: in the full gutter, 6 clear of the capsule", 144, {88, 28, 28}},
        {"hovered by the screen's edge: the narrower gutter", 140, {88, 26, 26}},
        {"with the transcript: no further than the gutter", 380, {88, 146, 28}},
        {"a panel narrower than the capsule cuts it", 60, {60, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PillCapsuleRow row = PillLayout::capsuleRow(state, c.panelWidth);
        EXPECT_DOUBLE_EQ(row.capsuleWidth, c.row.capsuleWidth);
        EXPECT_DOUBLE_EQ(row.inset, c.row.inset);
        EXPECT_DOUBLE_EQ(row.controlOffset, c.row.controlOffset);
    }
}

TEST(PillLayoutTest, HoverRevealsDiscardAndForAHandsFreeRecordingFinish) {
    struct Case {
        const char* name;
        OverlayPhase phase;
        RecordingTriggerMode mode;
        bool hovering, discard, finish;
    };
    const Case cases[] = {
        {"held recording under the pointer", OverlayPhase::Recording, RecordingTriggerMode::Hold, true, true,
         false},
        {"hands-free under the pointer", OverlayPhase::Recording, RecordingTriggerMode::Toggle, true, true,
         true},
        {"hands-free, pointer away", OverlayPhase::Recording, RecordingTriggerMode::Toggle, false, false,
         false},
        {"transcribing under the pointer", OverlayPhase::Transcribing, RecordingTriggerMode::Toggle, true,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOverlayState state;
        state.phase.set(c.phase);
        state.recordingTriggerMode.set(c.mode);
        state.pillHovering.set(c.hovering);
        EXPECT_EQ(PillLayout::showsCancelControl(state), c.discard);
        EXPECT_EQ(PillLayout::showsFinishControl(state), c.finish);
    }
}

} // namespace
} // namespace talvora
