#include "ui/dashboard/DashboardStyles.h"

#include "foundation/ManualScheduler.h"
#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <map>

namespace talvora {
namespace {

using namespace DashboardStyles;

const std::string kSlack = "slack";
const std::string kMail = "thunderbird";

class DashboardStylesTest : public ::testing::Test {
protected:
    SettingsStore defaults;
    ManualScheduler main;
    WritingStyleStore store{defaults, main};
};

TEST_F(DashboardStylesTest, NamesComeFromTheSuggestionsThenTheInstalledAppsThenTheIdentifier) {
    const std::map<std::string, std::string> installed = {{"org.gnome.gedit", "Text Editor"},
                                                          {kSlack, "Slack (installed)"}};
    InstalledName lookup = [&](const std::string& id) -> std::optional<std::string> {
        auto it = installed.find(id);
        return it == installed.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(resolvedAppName(kSlack, lookup), "Slack");
    EXPECT_EQ(resolvedAppName("org.gnome.gedit", lookup), "Text Editor");
    EXPECT_EQ(resolvedAppName("com.example.gone", lookup), "com.example.gone");
    EXPECT_EQ(resolvedAppName("com.example.gone", nullptr), "com.example.gone");

    // Case is ignored, equal names keep their order.
    const std::map<std::string, std::string> apps = {
        {"b", "zed"}, {"c", "Alpha"}, {"d", "alpha"}, {"e", "Beta"}, {"f", "ALPHA"}};
    InstalledName names = [&](const std::string& id) -> std::optional<std::string> { return apps.at(id); };
    EXPECT_EQ(displayOrder({"b", "d", "e", "c", "f"}, names), (std::vector<std::string>{"d", "c", "f", "e", "b"}));
}

TEST_F(DashboardStylesTest, TheSheetOffersOnlyAppsWithoutAStyleAndReseedsUntouchedExamples) {
    store.setInstruction("Mine.", kSlack);
    AddStyleSheet sheet(store);
    ASSERT_FALSE(sheet.availableSuggestions().empty());
    EXPECT_EQ(sheet.availableSuggestions().front().name, "Thunderbird");
    EXPECT_EQ(sheet.selectedBundleID(), kMail);
    EXPECT_EQ(sheet.instruction(), WritingStyleStore::suggestedPlaceholder(kMail));

    struct Step {
        const char* name;
        std::optional<std::string> typed;
        std::string select;
        std::string expected;
    };
    const std::string discord = "discord";
    const Step steps[] = {
        {"untouched example follows", std::nullopt, discord, WritingStyleStore::suggestedPlaceholder(discord)},
        {"other app clears an untouched example", std::nullopt, "", ""},
        {"empty text takes the example", std::nullopt, kMail, WritingStyleStore::suggestedPlaceholder(kMail)},
        {"edited text stays", "Short, please.", discord, "Short, please."},
        {"edited text stays for another app too", std::nullopt, "", "Short, please."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.typed) sheet.setInstruction(*step.typed);
        sheet.select(step.select);
        EXPECT_EQ(sheet.instruction(), step.expected);
    }
}

TEST_F(DashboardStylesTest, WithEverySuggestionStyledTheSheetOpensOnAnotherApp) {
    for (const auto& app : suggestedApps()) store.setInstruction("x", app.bundleID);
    AddStyleSheet sheet(store);
    EXPECT_TRUE(sheet.availableSuggestions().empty());
    EXPECT_EQ(sheet.selectedBundleID(), "");
    EXPECT_EQ(sheet.instruction(), "");
    EXPECT_FALSE(sheet.canSave());
}

TEST_F(DashboardStylesTest, SavingValidatesAndAsksBeforeReplacingAnotherStyle) {
    struct Case {
        const char* name;
        std::string custom;
        std::string instruction;
        AddStyleSheet::SaveResult result;
        std::optional<std::string> error;
    };
    using R = AddStyleSheet::SaveResult;
    const Case cases[] = {
        {"no identifier", "  ", "Be brief.", R::Invalid, "Enter a bundle identifier."},
        {"no instruction", "org.example.app", " \n", R::Invalid, "Enter a writing instruction."},
        {"new app, trimmed", "  org.example.app \t", "  Be brief. ", R::Saved, std::nullopt},
        {"app with a style", "org.example.styled", "Be brief.", R::NeedsConfirmation, std::nullopt},
        {"app with the same style", "org.example.same", "Same.", R::Saved, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        WritingStyleStore styles(fresh, main);
        styles.setInstruction("Old.", "org.example.styled");
        styles.setInstruction("Same.", "org.example.same");
        AddStyleSheet sheet(styles);
        sheet.select("");
        sheet.setCustomBundleID(c.custom);
        sheet.setInstruction(c.instruction);
        EXPECT_EQ(sheet.save(), c.result);
        EXPECT_EQ(sheet.errorMessage(), c.error);
        if (c.result == R::Saved) {
            EXPECT_EQ(styles.instruction(sheet.effectiveBundleID()), std::string(text::trimmed(c.instruction)));
        }
        if (c.result == R::NeedsConfirmation) {
            EXPECT_EQ(styles.instruction(std::string("org.example.styled")), "Old.") << "nothing replaced yet";
            sheet.confirmOverwrite();
            EXPECT_EQ(styles.instruction(std::string("org.example.styled")), "Be brief.");
        }
    }
}

TEST_F(DashboardStylesTest, ACardSavesEachChangeButNotOverAChangeMadeElsewhere) {
    store.setInstruction("Casual.", kSlack);
    StyleCardEditor card(store, kSlack);
    EXPECT_EQ(card.text(), "Casual.");

    EXPECT_TRUE(card.edit("Casual. "));
    EXPECT_TRUE(card.edit("Casual. Short"));
    EXPECT_EQ(store.instruction(kSlack), "Casual. Short");

    // Changed elsewhere and heard: the card shows it.
    store.setInstruction("From the sheet.", kSlack);
    EXPECT_TRUE(card.storeChanged());
    EXPECT_EQ(card.text(), "From the sheet.");
    EXPECT_FALSE(card.storeChanged()) << "nothing new";

    // Changed elsewhere, not heard yet: the card's next keystroke does not overwrite it.
    store.setInstruction("Changed again.", kSlack);
    EXPECT_FALSE(card.edit("From the sheet!"));
    EXPECT_TRUE(card.changedElsewhere());
    EXPECT_EQ(store.instruction(kSlack), "Changed again.");
    EXPECT_FALSE(card.edit("From the sheet!!")) << "still waiting for the user";
    EXPECT_FALSE(card.storeChanged()) << "the user's text is not replaced behind their back";
    EXPECT_EQ(card.text(), "From the sheet!!");

    card.keepMine();
    EXPECT_FALSE(card.changedElsewhere());
    EXPECT_EQ(store.instruction(kSlack), "From the sheet!!");
    EXPECT_TRUE(card.edit("Mine"));

    store.setInstruction("Theirs", kSlack);
    EXPECT_FALSE(card.edit("Mine!"));
    card.takeStored();
    EXPECT_EQ(card.text(), "Theirs");
    EXPECT_EQ(store.instruction(kSlack), "Theirs");
}

TEST_F(DashboardStylesTest, ClearingACardRemovesTheStyleAndItsNextTextAddsItAgain) {
    store.setInstruction("Casual.", kSlack);
    StyleCardEditor card(store, kSlack);
    EXPECT_TRUE(card.edit(" \n"));
    EXPECT_FALSE(store.stylesByBundleID().contains(kSlack));
    EXPECT_EQ(card.text(), " \n");
    EXPECT_FALSE(card.storeChanged());
    EXPECT_TRUE(card.edit("Back"));
    EXPECT_EQ(store.instruction(kSlack), "Back");
}

TEST_F(DashboardStylesTest, Texts) {
    EXPECT_EQ(DashboardStyles::subtitle("Talvora"), "Teach Talvora how to write in each app.");
    EXPECT_EQ(instructionLabel("Talvora"), "How should Talvora write here?");
    EXPECT_EQ(suggestedApps().size(), 6u);
    for (const auto& app : suggestedApps())
        EXPECT_NE(WritingStyleStore::suggestedPlaceholder(app.bundleID), WritingStyleStore::suggestedPlaceholder(""))
            << app.name << " has an example of its own";
}

} // namespace
} // namespace talvora
