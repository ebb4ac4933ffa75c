#include "overlays/PillMetrics.h"

#include "foundation/Text.h"
#include "overlays/WrappedLines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

using testing::repeated;

// A state in a phase, with the fields the sizes depend on.
struct Pill {
    OverlayPhase phase = OverlayPhase::Recording;
    bool commandMode = false;
    std::optional<std::string> message;
    bool hovering = false;
    bool livePreview = false;
    std::string transcript;
    RecordingTriggerMode mode = RecordingTriggerMode::Hold;

    void fill(RecordingOverlayState& s) const {
        s.phase.set(phase);
        s.isCommandMode.set(commandMode);
        s.errorMessage.set(message);
        s.pillHovering.set(hovering);
        s.livePreviewEnabled = livePreview;
        s.partialTranscript.set(transcript);
        s.recordingTriggerMode.set(mode);
    }
};

TEST(PillMetricsTest, TheCapsuleIsAsWideAsItsPhaseAndToastNeed) {
    struct Case {
        const char* name;
        Pill pill;
        double width;
    };
    const Case cases[] = {
        {"initializing", {OverlayPhase::Initializing}, 68},
        {"recording", {OverlayPhase::Recording}, 88},
        {"recording in Edit Mode", {OverlayPhase::Recording, true}, 108},
        {"transcribing", {OverlayPhase::Transcribing}, 72},
        {"update", {OverlayPhase::UpdateAvailable}, 210},
        {"a toast without a message", {OverlayPhase::Feedback}, 72},
        {"a toast with an empty message", {OverlayPhase::Feedback, false, ""}, 72},
        {"10 characters: the minimum", {OverlayPhase::Feedback, false, "0123456789"}, 200},
        {"30 characters", {OverlayPhase::Feedback, false, repeated("x", 30)}, 268},
        {"60 characters: the maximum", {OverlayPhase::Feedback, false, repeated("x", 60)}, 430},
        // 30 emoji with skin tone are 240 bytes but 30 characters.
        {"characters, not bytes", {OverlayPhase::Feedback, false, repeated("👍🏽", 30)}, 268},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOverlayState state;
        c.pill.fill(state);
        EXPECT_NEAR(PillMetrics::capsuleWidth(state), c.width, 1e-9);
    }
}

TEST(PillMetricsTest, GutterTranscriptAndFinishDependOnThePhase) {
    for (OverlayPhase phase :
         {OverlayPhase::Initializing, OverlayPhase::Recording, OverlayPhase::Transcribing,
          OverlayPhase::Feedback, OverlayPhase::UpdateAvailable}) {
        SCOPED_TRACE(std::string(rawValue(phase)));
        const bool recording = phase == OverlayPhase::Recording;
        RecordingOverlayState state;
        Pill{phase, false, std::nullopt, true, true, "hello", RecordingTriggerMode::Toggle}.fill(state);
        EXPECT_EQ(PillMetrics::gutter(state), recording ? 28 : 0) << "only a hovered recording pill widens";
        EXPECT_EQ(PillMetrics::showsTranscript(state), recording);
        EXPECT_EQ(PillMetrics::offersFinishControl(state), recording);
    }
    RecordingOverlayState state;
    Pill{}.fill(state);
    EXPECT_EQ(PillMetrics::gutter(state), 0) << "not hovered";
    Pill{OverlayPhase::Recording, false, std::nullopt, false, false, "hello"}.fill(state);
    EXPECT_FALSE(PillMetrics::showsTranscript(state)) << "live preview off";
    Pill{OverlayPhase::Recording, false, std::nullopt, false, true, ""}.fill(state);
    EXPECT_FALSE(PillMetrics::showsTranscript(state)) << "no text yet";
    EXPECT_FALSE(PillMetrics::offersFinishControl(state)) << "a held recording ends on release";
}

TEST(PillMetricsTest, ThePanelIsTheCapsuleWidenedUnderThePointerOrWithItsTranscript) {
    // A 1440 × 900 display with a 30-high top bar and a 60-high dock: visible 30 … 840.
    const ScreenRect vf{0, 30, 1440, 810};
    const Pill recording{};
    const Pill hovered{OverlayPhase::Recording, false, std::nullopt, true};
    const Pill transcribingHovered{OverlayPhase::Transcribing, false, std::nullopt, true};
    const Pill live{OverlayPhase::Recording, false, std::nullopt, false, true, "hello"};
    const Pill liveHovered{OverlayPhase::Recording, false, std::nullopt, true, true, "hello"};
    struct Case {
        const char* name;
        Pill pill;
        PillPosition position;
        ScreenRect frame;
        std::optional<bool> transcriptAbove;
    };
    const Case cases[] = {
        {"at rest: the capsule", recording, PillPosition::Bottom, {676, 786, 88, 28}, std::nullopt},
        {"hovered: 28 more on each side", hovered, PillPosition::Bottom, {648, 786, 144, 28}, std::nullopt},
        {"hovered at the left: the margin limits the widening and it touches the edge",
         hovered,
         PillPosition::BottomLeft,
         {0, 786, 140, 28},
         std::nullopt},
        {"hovered at the right", hovered, PillPosition::TopRight, {1300, 56, 140, 28}, std::nullopt},
        {"hovered while transcribing: no widening",
         transcribingHovered,
         PillPosition::Bottom,
         {684, 786, 72, 28},
         std::nullopt},
        {"transcript at the bottom: above the capsule",
         live,
         PillPosition::Bottom,
         {530, 728, 380, 86},
         true},
        {"transcript at the top: below the capsule", live, PillPosition::Top, {530, 56, 380, 86}, false},
        {"transcript in the middle row: above", live, PillPosition::Right, {1060, 363, 380, 86}, true},
        {"transcript at the bottom right: kept inside",
         live,
         PillPosition::BottomRight,
         {1060, 728, 380, 86},
         true},
        {"transcript at the top left", live, PillPosition::TopLeft, {0, 56, 380, 86}, false},
        {"transcript and hover: still 380", liveHovered, PillPosition::Bottom, {530, 728, 380, 86}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOverlayState state;
        c.pill.fill(state);
        const PillFrame frame = pillFrame(state, c.position, vf);
        EXPECT_EQ(frame.rect, c.frame);
        EXPECT_EQ(frame.transcriptAbove, c.transcriptAbove);
    }
}

TEST(PillMetricsTest, OnAScreenNarrowerThanTheTranscriptThePanelStartsAtItsLeftEdge) {
    // Like every clamped overlay: the panel's beginning stays on screen rather than hanging off it.
    RecordingOverlayState state;
    Pill{OverlayPhase::Recording, false, std::nullopt, false, true, "hello"}.fill(state);
    const PillFrame narrow = pillFrame(state, PillPosition::Bottom, {100, 0, 300, 600});
    EXPECT_EQ(narrow.rect, (ScreenRect{100, 488, 380, 86}));
}

TEST(PillMetricsTest, ToastsAreCutTo90CharactersWithAnEllipsis) {
    EXPECT_EQ(truncatedToastMessage(repeated("a", 90)), repeated("a", 90));
    const std::string cut = truncatedToastMessage(repeated("a", 91));
    EXPECT_EQ(cut, repeated("a", 89) + "…");
    EXPECT_EQ(text::characterCount(cut), 90u);
    // Characters, not bytes or code points: an emoji with its skin tone is one.
    EXPECT_EQ(truncatedToastMessage(repeated("👍🏽", 90)), repeated("👍🏽", 90));
    EXPECT_EQ(truncatedToastMessage(repeated("é", 45) + repeated("👍🏽", 46)),
              repeated("é", 45) + repeated("👍🏽", 44) + "…");
    EXPECT_EQ(truncatedToastMessage(""), "");
}

// Every byte 10 wide, so a line of 50 holds five.
double tenEachForWrapping(std::string_view piece) { return 10.0 * static_cast<double>(piece.size()); }

TEST(WrappedLinesTest, WordsGoToTheNextLineWhenTheyNoLongerFit) {
    struct Case {
        const char* text;
        double lineWidth;
        size_t lines;
    };
    const Case cases[] = {
        {"", 50, 1},
        {"ab cd", 50, 1},           // 50: exactly full
        {"ab cde", 50, 2},          // 60
        {"a b c d e f g h", 50, 3}, // three words to a line
        {"abcdefghijkl", 50, 3},    // a word wider than a line fills whole lines
        {"ab abcdefghijkl", 50, 4}, // ... from a line of its own
        {"abcdefghijk ab", 50, 3},  // its rest leaves room on its last line
        {"ab", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.lineWidth));
        EXPECT_EQ(wrappedLineCount(c.text, c.lineWidth, tenEachForWrapping), c.lines);
    }
}

} // namespace
} // namespace talvora
