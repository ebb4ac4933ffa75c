#include "context/ScreenTextService.h"

#include "context/ContextTestRig.h"
#include "foundation/Text.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeWindowCapture.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::Answer;
using testing::ContextRig;
using testing::Gate;
using Role = AccessibilityRole;
using Element = std::shared_ptr<FakeAccessibilityElement>;

Element label(std::string text, Role role = Role::StaticText) {
    return FakeAccessibilityElement::make({.role = role, .value = std::move(text)});
}

Element group(std::vector<Element> children) {
    return FakeAccessibilityElement::make({.role = Role::Group, .children = std::move(children)});
}

class ScreenTextServiceTest : public ::testing::Test, protected ContextRig {
protected:
    FakeWindowCapture capture;
    FakeTextRecognizer recognizer;
    ScreenTextService screen{main, queue, workspace, accessibility, permissions, capture, recognizer};

    ScreenTextServiceTest() {
        workspace.set(frontmost());
        capture.setWindows(kPid, std::vector<CapturableWindow>{{7, 800, 600, true}});
        capture.setImage(7, CapturedImage{2, 2, std::vector<std::uint8_t>(16, 255)});
    }
    void showWindow(std::vector<Element> children) {
        app->update([&](auto& p) { p.focusedWindow = group(std::move(children)); });
    }
    std::optional<std::string> visible() {
        Answer<std::optional<std::string>> answer;
        screen.visibleText(answer.receiver(main));
        EXPECT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        return answer.value.value_or(std::nullopt);
    }
};

TEST_F(ScreenTextServiceTest, NothingToReadGivesNothing) {
    workspace.set(std::nullopt);
    EXPECT_EQ(visible(), std::nullopt);

    workspace.set(frontmost());
    permissions.screenCapture = false;
    EXPECT_EQ(visible(), std::nullopt) << "no window and no screen capture";
    EXPECT_TRUE(capture.captured().empty());

    // A screenshot without any text.
    permissions.screenCapture = true;
    recognizer.setLines(std::vector<std::string>{});
    EXPECT_EQ(visible(), std::nullopt);
    EXPECT_EQ(capture.captured(), std::vector<std::uint64_t>{7});
}

TEST_F(ScreenTextServiceTest, EnoughAccessibilityTextNeedsNoScreenshot) {
    showWindow({label(std::string(500, 'a'))});
    EXPECT_EQ(visible(), std::string(500, 'a'));
    EXPECT_TRUE(capture.captured().empty());
    EXPECT_EQ(recognizer.recognitions(), 0);
}

TEST_F(ScreenTextServiceTest, TheLongerOfAccessibilityAndRecognisedTextWins) {
    const std::string fifty(50, 'a');
    showWindow({label(fifty)});

    permissions.screenCapture = false;
    EXPECT_EQ(visible(), fifty);

    permissions.screenCapture = true;
    recognizer.setLines(std::vector<std::string>{std::string(150, 'r'), std::string(149, 's')});
    EXPECT_EQ(visible(), std::string(150, 'r') + "\n" + std::string(149, 's'));

    recognizer.setLines(std::vector<std::string>{std::string(50, 'r')});
    EXPECT_EQ(visible(), fifty) << "a tie keeps the accessibility text";

    recognizer.setUnavailableReason("Tesseract's English data is not installed.");
    EXPECT_EQ(visible(), fifty);
}

TEST_F(ScreenTextServiceTest, TheWalkCollectsEachTextOnceFromTextRolesOnly) {
    showWindow({
        label("Save"),
        group({label("Save"), label("x"), label(" Title ", Role::Heading)}),
        FakeAccessibilityElement::make({.role = Role::Button, .title = "Cancel"}), // not a text role
        FakeAccessibilityElement::make({.role = Role::TextField, .title = "Name", .description = "ignored"}),
        FakeAccessibilityElement::make({.role = Role::TextArea, .description = "Comments"}),
        label("Alpha\n\n\n\n\nBeta"),
    });
    EXPECT_EQ(visible(), "Save\nTitle\nName\nComments\nAlpha\n\nBeta");
}

TEST_F(ScreenTextServiceTest, APasswordFieldGivesItsLabelNeverItsValue) {
    auto password = FakeAccessibilityElement::make(
        {.role = Role::TextField, .secure = true, .value = "hunter2", .title = "Password"});
    showWindow({password});
    permissions.screenCapture = false;
    EXPECT_EQ(visible(), "Password");
    EXPECT_EQ(password->valueReads(), 0);
}

TEST_F(ScreenTextServiceTest, RecognisedTextKeepsItsLinesAsRecognised) {
    recognizer.setLines(std::vector<std::string>{"Alpha", "", "", "", "Beta"});
    EXPECT_EQ(visible(), "Alpha\n\n\n\nBeta");
}

TEST_F(ScreenTextServiceTest, LongTextKeepsItsHeadAndTail) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    showWindow({label(text)});
    auto result = visible();
    ASSERT_TRUE(result);
    EXPECT_EQ(text::characterCount(*result), 2401u);
    EXPECT_EQ(result->substr(0, 960), text.substr(0, 960));
    EXPECT_EQ(result->substr(960, 7), "\n[…]\n");
    EXPECT_EQ(result->substr(result->size() - 1436), text.substr(3000 - 1436));

    // Characters, not bytes, are counted.
    std::string emoji;
    for (int i = 0; i < 2400; ++i) emoji += "😀";
    showWindow({label(emoji)});
    EXPECT_EQ(visible(), emoji);
}

TEST_F(ScreenTextServiceTest, TheWalkIsBoundedInDepthElementsAndCharacters) {
    // Depth: the window is depth 0; the text at depth 25 is not entered.
    Element chain = label("depth 25");
    for (int depth = 24; depth >= 0; --depth)
        chain = FakeAccessibilityElement::make({.role = Role::StaticText,
                                                .value = "depth " + std::to_string(depth),
                                                .children = std::vector{chain}});
    ScreenTextService::Walk walk;
    ScreenTextService::collectText(*chain, 0, walk);
    ASSERT_EQ(walk.pieces.size(), 25u);
    EXPECT_EQ(walk.pieces.back(), "depth 24");

    // Elements: 901 at most are entered.
    std::vector<Element> many;
    for (int i = 0; i < 1000; ++i) many.push_back(label("item " + std::to_string(i)));
    ScreenTextService::Walk wide;
    ScreenTextService::collectText(*group(many), 0, wide);
    EXPECT_EQ(wide.visits, 901);
    EXPECT_EQ(wide.pieces.size(), 900u);

    // Characters: nothing is entered once the budget is spent; the last piece may overshoot.
    std::vector<Element> long_;
    for (int i = 0; i < 5; ++i) long_.push_back(label(std::string(3000, static_cast<char>('a' + i))));
    ScreenTextService::Walk budget;
    ScreenTextService::collectText(*group(long_), 0, budget);
    EXPECT_EQ(budget.pieces.size(), 3u);
    EXPECT_EQ(budget.budget, 7200 - 9000);
}

TEST_F(ScreenTextServiceTest, TheLargerOnScreenWindowIsCaptured) {
    capture.setWindows(
        kPid, std::vector<CapturableWindow>{
                  {1, 400, 300, true}, {2, 2000, 2000, false}, {3, 800, 600, true}, {4, 600, 800, true}});
    capture.setImage(3, CapturedImage{1, 1, {0, 0, 0, 255}});
    recognizer.setLines(std::vector<std::string>{"captured"});
    EXPECT_EQ(visible(), "captured");
    EXPECT_EQ(capture.captured(), std::vector<std::uint64_t>{3})
        << "minimised windows are no candidates; ties go "
           "to the first";
}

TEST_F(ScreenTextServiceTest, ManualAccessibilityIsAskedForAtEveryCall) {
    visible();
    visible();
    EXPECT_EQ(accessibility.manualAccessibilityRequests(), (std::vector<int>{kPid, kPid}));
}

TEST_F(ScreenTextServiceTest, ASlowRecognitionIsCutOffKeepingTheAccessibilityText) {
    showWindow({label("Short text")});
    Gate gate;
    recognizer.setBeforeRecognize([&](std::stop_token) { gate.wait(); });
    recognizer.setLines(std::vector<std::string>{std::string(300, 'r')});
    Answer<std::optional<std::string>> answer;
    screen.visibleText(answer.receiver(main));
    ASSERT_TRUE(gate.waitForArrival());
    main.advance(ScreenTextService::kTimeout);
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(*answer.value, "Short text");
    gate.open();
    settle();
    EXPECT_EQ(*answer.value, "Short text");
}

} // namespace
} // namespace talvora
