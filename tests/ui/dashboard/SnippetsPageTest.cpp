#include "ui/dashboard/SnippetsPage.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/SnippetStore.h"
#include "ui/dashboard/ListsTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using talvora::testing::snippet;

std::vector<std::string> triggersOf(const std::vector<Snippet>& snippets) {
    std::vector<std::string> triggers;
    for (const auto& s : snippets) triggers.push_back(s.trigger);
    return triggers;
}

class SnippetsPageTest : public ::testing::Test {
protected:
    const Snippet* find(const std::string& trigger) const {
        for (const auto& s : store.snippets())
            if (s.trigger == trigger) return &s;
        return nullptr;
    }
    Snippet added(const std::string& trigger, const std::string& expansion) {
        auto result = store.add(trigger, expansion, main.wallNow());
        EXPECT_TRUE(result);
        main.advance(10);
        return result.value();
    }

    SettingsStore defaults;
    ManualScheduler main{Date{1'800'000'000}};
    SnippetStore store{defaults, main, "snippets_v1", false};
    SnippetsPage page{store, [this] { return main.wallNow(); }};
};

// ---- Order ----

TEST(SnippetsPageOrderTest, LatestChangeFirstAndEqualTimesKeepTheStoresOrder) {
    const std::vector<Snippet> snippets{snippet("a", "x", 100), snippet("b", "x", 300), snippet("c", "x", 200),
                                        snippet("d", "x", 300), snippet("e", "x", 100)};
    EXPECT_THAT(triggersOf(SnippetsPage::displayOrder(snippets)), ElementsAre("b", "d", "c", "a", "e"));
    EXPECT_TRUE(SnippetsPage::displayOrder({}).empty());
}

TEST_F(SnippetsPageTest, AddedSavedAndSwitchedSnippetsMoveToTheTopUsesDoNot) {
    Snippet one = added("one", "1");
    Snippet two = added("two", "2");
    added("three", "3");
    EXPECT_THAT(triggersOf(page.sortedSnippets()), ElementsAre("three", "two", "one"));

    page.setEnabled(one.id, false);
    main.advance(10);
    EXPECT_THAT(triggersOf(page.sortedSnippets()), ElementsAre("one", "three", "two"));

    // Saved from the editor without a change.
    SnippetEditor editor(SnippetEditorTarget::edit(two));
    EXPECT_TRUE(page.save(editor));
    main.advance(10);
    EXPECT_THAT(triggersOf(page.sortedSnippets()), ElementsAre("two", "one", "three"));

    store.expand("say three please");
    EXPECT_THAT(triggersOf(page.sortedSnippets()), ElementsAre("two", "one", "three"));
}

TEST(SnippetsPageTextTest, SubtitleAndEditorTitles) {
    EXPECT_EQ(SnippetsPage::subtitle("Talvora"),
              "The stuff you shouldn't have to re-type. Say a trigger and Talvora drops the text in.");
    SnippetEditor create(SnippetEditorTarget::create());
    EXPECT_EQ(create.title(), "New Snippet");
    EXPECT_EQ(create.trigger, "");
    EXPECT_EQ(create.expansion, "");
    EXPECT_EQ(create.target().identity(), "create");

    Snippet s = snippet("sig", "Best,\nAda", 1);
    SnippetEditor edit(SnippetEditorTarget::edit(s));
    EXPECT_EQ(edit.title(), "Edit Snippet");
    EXPECT_EQ(edit.trigger, "sig");
    EXPECT_EQ(edit.expansion, "Best,\nAda");
    EXPECT_EQ(edit.target().identity(), s.id.string());
    EXPECT_EQ(edit.errorMessage, std::nullopt);
}

// ---- Saving ----

TEST_F(SnippetsPageTest, SaveReportsTheFirstFailingCheckAndKeepsTheFields) {
    added("my address", "1 Main St");
    Snippet other = added("sig", "Best");
    struct Case {
        bool editing;
        std::string trigger;
        std::string expansion;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {false, "  \n", "", "Enter a trigger phrase."},
        {false, "x", " \n\t", "Enter the text this snippet expands to."},
        {false, "MY   Address", "dup", "A snippet with that trigger already exists."},
        {false, "my addréss", "dup", "A snippet with that trigger already exists."},
        {true, "  my address ", "dup", "A snippet with that trigger already exists."},
        {true, "", "", "Enter a trigger phrase."},
    };
    for (const auto& c : cases) {
        SnippetEditor editor(c.editing ? SnippetEditorTarget::edit(other) : SnippetEditorTarget::create());
        editor.trigger = c.trigger;
        editor.expansion = c.expansion;
        EXPECT_FALSE(page.save(editor)) << c.trigger;
        EXPECT_EQ(editor.errorMessage, c.message) << c.trigger;
        EXPECT_EQ(editor.trigger, c.trigger);
        EXPECT_EQ(editor.expansion, c.expansion);
    }
    EXPECT_EQ(store.snippets().size(), 2u);
    EXPECT_EQ(find("sig")->expansion, "Best");
}

TEST_F(SnippetsPageTest, SaveStoresCleanedTextsAndAnEditMayKeepItsOwnTrigger) {
    SnippetEditor create(SnippetEditorTarget::create());
    create.trigger = "  my   sign off \n";
    create.expansion = "\n  Best,\n\nAda  \n";
    EXPECT_TRUE(page.save(create));
    ASSERT_NE(find("my sign off"), nullptr);
    EXPECT_EQ(find("my sign off")->expansion, "Best,\n\nAda");

    SnippetEditor edit(SnippetEditorTarget::edit(*find("my sign off")));
    edit.trigger = "My Sign Off";
    edit.expansion = "Cheers";
    EXPECT_TRUE(page.save(edit));
    EXPECT_EQ(edit.errorMessage, std::nullopt);
    ASSERT_EQ(store.snippets().size(), 1u);
    EXPECT_EQ(store.snippets()[0].trigger, "My Sign Off");
    EXPECT_EQ(store.snippets()[0].expansion, "Cheers");
}

TEST_F(SnippetsPageTest, SavingASnippetDeletedMeanwhileKeepsTheTextAsANewSnippet) {
    Snippet sig = added("sig", "Best");
    SnippetEditor editor(SnippetEditorTarget::edit(sig));
    page.deleteSnippet(sig.id);
    ASSERT_TRUE(store.snippets().empty());

    editor.expansion = "Best wishes";
    EXPECT_TRUE(page.save(editor));
    ASSERT_EQ(store.snippets().size(), 1u);
    EXPECT_EQ(store.snippets()[0].trigger, "sig");
    EXPECT_EQ(store.snippets()[0].expansion, "Best wishes");
    EXPECT_NE(store.snippets()[0].id, sig.id);
    EXPECT_TRUE(store.snippets()[0].isEnabled);
}

TEST_F(SnippetsPageTest, ADeletedSnippetsTextStillMeetsTheChecksOfANewOne) {
    Snippet sig = added("sig", "Best");
    SnippetEditor editor(SnippetEditorTarget::edit(sig));
    page.deleteSnippet(sig.id);
    added("SIG", "Other"); // another snippet took the trigger meanwhile

    EXPECT_FALSE(page.save(editor));
    EXPECT_EQ(editor.errorMessage, "A snippet with that trigger already exists.");
    ASSERT_EQ(store.snippets().size(), 1u);
    EXPECT_EQ(store.snippets()[0].expansion, "Other");
}

TEST_F(SnippetsPageTest, DeletingRemovesOnlyThatSnippet) {
    Snippet a = added("a", "1");
    added("b", "2");
    page.deleteSnippet(a.id);
    EXPECT_THAT(triggersOf(store.snippets()), ElementsAre("b"));
    page.deleteSnippet(a.id);
    page.setEnabled(a.id, false);
    EXPECT_THAT(triggersOf(store.snippets()), ElementsAre("b"));
}

} // namespace
} // namespace talvora
