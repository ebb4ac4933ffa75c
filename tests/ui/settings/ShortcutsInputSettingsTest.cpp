#include "ui/settings/ShortcutsInputSettings.h"
#include "ui/settings/PillPositionChoice.h"
#include "ui/settings/VoiceMacroEditor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using Page = ShortcutsInputSettings;

// ---- Warnings ----

TEST(ShortcutsInputBannersTest, EachWarningShowsExactlyWhileItsConditionHolds) {
    struct Case {
        const char* what;
        Page::BannerInputs inputs;
        Page::Banners expected;
    };
    const std::string error = "Global shortcut monitoring could not start.";
    const std::vector<Case> cases{
        {"all well", {false, true, std::nullopt}, {false, false, std::nullopt}},
        {"lost after update, trust still missing", {true, false, std::nullopt}, {true, true, std::nullopt}},
        {"lost after update, trust back", {true, true, std::nullopt}, {true, false, std::nullopt}},
        {"trusted, engine failed", {false, true, error}, {false, true, error}},
        {"untrusted, engine failed", {false, false, error}, {false, true, error}},
        {"untrusted, no engine error", {false, false, std::nullopt}, {false, true, std::nullopt}},
        {"nothing sees the keyboard, the desktop's own key toggles", {false, false, error, true}, {}},
        {"the desktop's own key, and the lost permission still shows", {true, false, error, true}, {true}},
    };
    for (const Case& c : cases) EXPECT_EQ(Page::banners(c.inputs), c.expected) << c.what;
}

TEST(ShortcutsInputBannersTest, ExplanationsNameTheApplicationByItsDisplayName) {
    const std::string lost = Page::accessibilityLostExplanation("Talvora Dev");
    const std::string shortcuts = Page::shortcutsNotWorkingExplanation("Talvora Dev");
    for (const std::string& text : {lost, shortcuts}) {
        EXPECT_THAT(text, ::testing::HasSubstr("Talvora Dev"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("macOS")));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Mac ")));
    }
    EXPECT_THAT(shortcuts, ::testing::HasSubstr("click Re-check \u2014 no relaunch needed."));
}

// ---- Delays ----

TEST(ShortcutsInputDelayTest, SlidersOnlyProduceWholeStepsInsideTheirRange) {
    struct Case {
        double seconds;
        Page::DelaySlider slider;
        double expected;
    };
    const std::vector<Case> cases{
        {0.0, Page::kStartDelaySlider, 0.0},     {0.025, Page::kStartDelaySlider, 0.025},
        {0.03, Page::kStartDelaySlider, 0.025},  {0.0374, Page::kStartDelaySlider, 0.025},
        {0.075, Page::kStartDelaySlider, 0.075}, {0.5, Page::kStartDelaySlider, 0.5},
        {0.9, Page::kStartDelaySlider, 0.5},     {-0.1, Page::kStartDelaySlider, 0.0},
        {0.26, Page::kStopDelaySlider, 0.25},    {1.0, Page::kStopDelaySlider, 1.0},
        {7.0, Page::kStopDelaySlider, 1.0},      {std::nan(""), Page::kStopDelaySlider, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(Page::snapped(c.seconds, c.slider), c.expected) << c.seconds;
}

TEST(ShortcutsInputDelayTest, TwentyOnePositionsEachAnExactMultipleOfTheStep) {
    for (Page::DelaySlider slider : {Page::kStartDelaySlider, Page::kStopDelaySlider}) {
        std::vector<double> positions;
        for (int i = 0; i <= 40; ++i) {
            const double value = Page::snapped(slider.maximum * i / 40.0, slider);
            if (positions.empty() || positions.back() != value) positions.push_back(value);
        }
        EXPECT_EQ(positions.size(), 21u);
        EXPECT_EQ(positions.back(), slider.maximum);
    }
    EXPECT_EQ(Page::delayText(25), "25 ms");
    EXPECT_EQ(Page::delayText(1000), "1000 ms");
}

// ---- Captions ----

TEST(ShortcutsInputCaptionsTest, ClipboardCaptionsNameTheApplicationWhereTheyShould) {
    const std::string name = "Talvora Dev";
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(Page::preserveClipboardCaption(name)), 2u);
    EXPECT_EQ(count(Page::clipboardHistoryCaption(name)), 1u);
    EXPECT_EQ(count(Page::pressEnterCaption(name)), 1u);
    EXPECT_EQ(count(Page::scratchThatCaption(name)), 1u);
    EXPECT_EQ(Page::preserveClipboardCaption(name).rfind(name + " will temporarily place", 0), 0u);
    EXPECT_THAT(Page::pressEnterCaption(name),
                ::testing::HasSubstr("ends with \"press enter\", Talvora Dev removes those words"));
    EXPECT_EQ(count(Page::alwaysPasteCaption(name)), 1u);
}

TEST(ShortcutsInputCaptionsTest, EditModeChoicesInDisplayOrderWithThisDesktopsKeyNames) {
    std::vector<std::string> styles, modifiers;
    for (auto style : Page::kInvocationStyles) styles.push_back(Page::label(style));
    for (auto modifier : Page::kExtraModifiers) modifiers.push_back(Page::label(modifier));
    EXPECT_THAT(styles, ::testing::ElementsAre("Automatic", "Manual"));
    EXPECT_THAT(modifiers, ::testing::ElementsAre("Super", "Ctrl", "Alt", "Shift"));
}

// ---- Always-paste applications ----

TEST(AlwaysPasteAppRowTest, InstalledApplicationsShowTheirNameOthersTheirIdentifier) {
    struct Case {
        std::optional<Page::InstalledApplication> installed;
        Page::AlwaysPasteAppRow expected;
    };
    const std::vector<Case> cases{
        {Page::InstalledApplication{"Kitty", "kitty"}, {"kitty", true, "Kitty", "kitty", "kitty"}},
        {Page::InstalledApplication{"Kitty", std::nullopt}, {"kitty", true, "Kitty", "kitty", std::nullopt}},
        {std::nullopt, {"kitty", false, "kitty", "Not installed \u2014 kitty", std::nullopt}},
        // A desktop file without a name still lists the identifier as title.
        {Page::InstalledApplication{"", std::nullopt}, {"kitty", true, "kitty", "kitty", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(Page::alwaysPasteAppRow("kitty", c.installed), c.expected);
}

// ---- Voice macros ----

VoiceMacro macro(const char* command, const char* payload) {
    VoiceMacro m;
    m.command = command;
    m.payload = payload;
    return m;
}

TEST(VoiceMacroListTest, DeletingRemovesEveryMacroOfThatIdAndKeepsTheOrder) {
    const VoiceMacro a = macro("a", "1"), b = macro("b", "2"), c = macro("c", "3");
    VoiceMacro bAgain = macro("b again", "4");
    bAgain.id = b.id;
    EXPECT_EQ(Page::withoutMacro({a, b, c, bAgain}, b.id), (std::vector<VoiceMacro>{a, c}));
    EXPECT_EQ(Page::withoutMacro({a, c}, b.id), (std::vector<VoiceMacro>{a, c})) << "already gone: unchanged";
    EXPECT_TRUE(Page::withoutMacro({a}, a.id).empty());
}

TEST(VoiceMacroEditorTest, SaveNeedsACommandBeyondWhiteSpaceAndAnyText) {
    struct Case {
        const char* command;
        const char* payload;
        bool canSave;
    };
    const std::vector<Case> cases{
        {"", "", false},           {"", "text", false},   {"   \n\t", "text", false},
        {"\u2003", "text", false},                       // an em space is white space too
        {"sig", "", false},        {"sig", "   ", true}, // the text is pasted as typed, spaces included
        {"sig", "\n", true},       {"...", "text", true}, {" sig ", "Best,\nAda", true},
    };
    for (const Case& c : cases) {
        VoiceMacroEditor editor(VoiceMacroEditorTarget::create());
        editor.command = c.command;
        editor.payload = c.payload;
        EXPECT_EQ(editor.canSave(), c.canSave)
            << "command '" << c.command << "' payload '" << c.payload << "'";
        EXPECT_EQ(editor.saved({}, Uuid::random()).has_value(), c.canSave);
    }
}

TEST(VoiceMacroEditorTest, AddingAppendsANewMacroWithTheCommandTrimmedAndTheTextAsTyped) {
    const VoiceMacro first = macro("sig", "Best");
    VoiceMacroEditor editor(VoiceMacroEditorTarget::create());
    EXPECT_EQ(editor.title(), "Add Macro");
    EXPECT_EQ(editor.command, "");
    EXPECT_EQ(editor.payload, "");
    editor.command = "  sig \n";
    editor.payload = "  Cheers,\n";
    const Uuid fresh = Uuid::random();
    const auto saved = editor.saved({first}, fresh);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ((*saved)[0], first) << "the earlier macro with the same command keeps precedence";
    EXPECT_EQ((*saved)[1].id, fresh);
    EXPECT_EQ((*saved)[1].command, "sig");
    EXPECT_EQ((*saved)[1].payload, "  Cheers,\n");
}

TEST(VoiceMacroEditorTest, EditingReplacesTheMacroWhereItStandsAndKeepsItsId) {
    const VoiceMacro a = macro("a", "1"), b = macro("b", "2"), c = macro("c", "3");
    VoiceMacroEditor editor(VoiceMacroEditorTarget::edit(b));
    EXPECT_EQ(editor.title(), "Edit Macro");
    EXPECT_EQ(editor.command, "b");
    EXPECT_EQ(editor.payload, "2");
    EXPECT_EQ(editor.target().identity(), b.id.string());
    EXPECT_EQ(VoiceMacroEditorTarget::create().identity(), "create");
    editor.command = "bee";
    const auto saved = editor.saved({a, b, c}, Uuid::random());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 3u);
    EXPECT_EQ((*saved)[1].id, b.id);
    EXPECT_EQ((*saved)[1].command, "bee");
    EXPECT_EQ((*saved)[0], a);
    EXPECT_EQ((*saved)[2], c);

    // Deleted meanwhile: saving brings it back, last, under its old id.
    const auto again = editor.saved({a, c}, Uuid::random());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 3u);
    EXPECT_EQ(again->back().id, b.id);
}

// ---- Pill position ----

TEST(PillPositionChoiceTest, GridRowsAndNames) {
    std::vector<std::string> names;
    for (const auto& row : PillPositionChoice::kRows)
        for (PillPosition position : row) names.push_back(PillPositionChoice::name(position));
    EXPECT_THAT(names,
                ::testing::ElementsAre("Top left", "Top center", "Top right", "Middle left", "Center",
                                       "Middle right", "Bottom left", "Bottom center", "Bottom right"));
    EXPECT_EQ(rawValue(PillPositionChoice::kRows[1][2]), "right");
}

TEST(PillPositionChoiceTest, CaptionOfAStoredValueThatNamesNoPlaceIsTheBottomCentre) {
    EXPECT_EQ(PillPositionChoice::caption("right"), "Middle right");
    EXPECT_EQ(PillPositionChoice::caption("topLeft"), "Top left");
    for (const char* odd : {"", "middle", "Right", "bottom "})
        EXPECT_EQ(PillPositionChoice::caption(odd), "Bottom center") << odd;
}

} // namespace
} // namespace talvora
