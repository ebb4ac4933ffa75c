#include "overlays/NotchCopyCard.h"

#include "platform/fake/FakePasteboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

class NotchCopyCardTest : public ::testing::Test {
public:
    NotchCopyCard::Content content(CopyPromptReason reason, std::optional<CopyPromptApp> app = std::nullopt) {
        NotchCopyCard::Content c;
        c.text = "\n  first line\n\nsecond line  \n";
        c.reason = reason;
        c.app = std::move(app);
        c.onRegrant = [this] { calls.push_back("regrant"); };
        c.onCopy = [this] { calls.push_back("copy:" + *pasteboard.plainText()); };
        c.onAlwaysPaste = [this](const CopyPromptApp& a) { calls.push_back("always:" + a.bundleID); };
        return c;
    }

    FakePasteboard pasteboard;
    std::vector<std::string> calls;
};

TEST_F(NotchCopyCardTest, CopiesTheTextUnchangedOnceThenTellsTheIsland) {
    NotchCopyCard card(pasteboard, content(CopyPromptReason::NoEditableField));
    EXPECT_EQ(card.copyLabel(), "Copy");
    EXPECT_EQ(card.copySymbol(), "doc.on.doc");
    card.copy();
    EXPECT_EQ(pasteboard.plainText(), "\n  first line\n\nsecond line  \n");
    EXPECT_EQ(calls, std::vector<std::string>{"copy:\n  first line\n\nsecond line  \n"})
        << "the island hears of the copy after the text is on the clipboard";
    EXPECT_EQ(card.copyLabel(), "Copied");
    EXPECT_EQ(card.copySymbol(), "checkmark");

    pasteboard.copyFromElsewhere({});
    card.copy();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(pasteboard.plainText().has_value()) << "a second click copies nothing";

    // Without a handler the card still copies and confirms.
    NotchCopyCard::Content bare = content(CopyPromptReason::NoEditableField);
    bare.onCopy = nullptr;
    NotchCopyCard quiet(pasteboard, bare);
    quiet.copy();
    EXPECT_TRUE(quiet.copied());
    EXPECT_TRUE(pasteboard.plainText().has_value());
}

TEST_F(NotchCopyCardTest, HeadlineAndReGrantFollowTheReason) {
    NotchCopyCard missingField(pasteboard, content(CopyPromptReason::NoEditableField));
    EXPECT_FALSE(missingField.headlineIsWarning());
    EXPECT_EQ(missingField.headlineSymbol(), "waveform");
    EXPECT_EQ(missingField.headline(), "Copy your dictation");
    EXPECT_FALSE(missingField.showsRegrant());
    missingField.regrant();
    EXPECT_TRUE(calls.empty());

    NotchCopyCard lost(pasteboard, content(CopyPromptReason::AccessibilityLost));
    EXPECT_TRUE(lost.headlineIsWarning());
    EXPECT_EQ(lost.headlineSymbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(lost.headline(), "Accessibility bus is not running or not enabled");
    EXPECT_TRUE(lost.showsRegrant());
    EXPECT_EQ(lost.regrantLabel(), "Enable");
    lost.regrant();
    EXPECT_EQ(calls, std::vector<std::string>{"regrant"});

    NotchCopyCard typing(pasteboard, content(CopyPromptReason::TypingNotAllowed));
    EXPECT_TRUE(typing.headlineIsWarning());
    EXPECT_EQ(typing.headline(), "Typing into other apps was not allowed");
    EXPECT_TRUE(typing.showsRegrant());
    EXPECT_EQ(typing.regrantLabel(), "Allow");

    NotchCopyCard::Content noHandler = content(CopyPromptReason::AccessibilityLost);
    noHandler.onRegrant = nullptr;
    EXPECT_FALSE(NotchCopyCard(pasteboard, noHandler).showsRegrant());
}

TEST_F(NotchCopyCardTest, AlwaysPasteRowNamesTheApplicationAndWorksOnce) {
    NotchCopyCard none(pasteboard, content(CopyPromptReason::NoEditableField));
    EXPECT_FALSE(none.showsAlwaysPasteRow());
    EXPECT_FALSE(none.alwaysPasteEnabled());
    EXPECT_EQ(none.alwaysPasteLabel(), "");
    none.alwaysPaste();
    EXPECT_TRUE(calls.empty());

    const CopyPromptApp app{"org.example.editor", "Editor"};
    NotchCopyCard card(pasteboard, content(CopyPromptReason::NoEditableField, app));
    ASSERT_TRUE(card.showsAlwaysPasteRow());
    EXPECT_TRUE(card.alwaysPasteEnabled());
    EXPECT_EQ(card.alwaysPasteSymbol(), "plus.circle");
    EXPECT_EQ(card.alwaysPasteLabel(), "Always paste in Editor");
    EXPECT_EQ(card.alwaysPasteToolTip(), "Skip the focus check in Editor and paste there from now on. "
                                         "Removable in Settings ▸ Shortcuts & Input.");

    // The application is handed on first, the confirmation follows.
    bool confirmedBeforeHandler = true;
    NotchCopyCard::Content c = content(CopyPromptReason::NoEditableField, app);
    NotchCopyCard* self = nullptr;
    c.onAlwaysPaste = [&](const CopyPromptApp& a) {
        confirmedBeforeHandler = self->taughtApp();
        calls.push_back("always:" + a.bundleID);
    };
    NotchCopyCard ordered(pasteboard, c);
    self = &ordered;
    ordered.alwaysPaste();
    EXPECT_FALSE(confirmedBeforeHandler);
    ordered.alwaysPaste();
    EXPECT_EQ(calls, std::vector<std::string>{"always:org.example.editor"});
    EXPECT_TRUE(ordered.taughtApp());
    EXPECT_FALSE(ordered.alwaysPasteEnabled());
    EXPECT_EQ(ordered.alwaysPasteSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(ordered.alwaysPasteLabel(), "Always pasting in Editor");
    EXPECT_EQ(ordered.alwaysPasteToolTip(),
              "Editor is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.");

    // Without a handler the row still confirms and stops taking clicks.
    NotchCopyCard::Content bare = content(CopyPromptReason::NoEditableField, app);
    bare.onAlwaysPaste = nullptr;
    NotchCopyCard quiet(pasteboard, bare);
    quiet.alwaysPaste();
    EXPECT_TRUE(quiet.taughtApp());

    // Drawn again with new content, the card keeps its confirmations.
    ordered.setContent(content(CopyPromptReason::NoEditableField, CopyPromptApp{"b", "B"}));
    EXPECT_EQ(ordered.alwaysPasteLabel(), "Always pasting in B");
}

} // namespace
} // namespace talvora
