#include "ui/dashboard/DictionaryPage.h"

#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/DictionaryStore.h"
#include "ui/dashboard/ListsTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using EntryStatus = DictionaryEntry::Status;
using talvora::testing::dictionaryEntry;

std::vector<std::string> termsOf(const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> terms;
    for (const auto& e : entries) terms.push_back(e.term);
    return terms;
}

class DictionaryPageTest : public ::testing::Test {
protected:
    DictionaryPageTest() { defaults.set("dictionary_migrated_custom_vocabulary_v1", true); }

    void seed(const std::vector<DictionaryEntry>& entries) { store.importEntries(entries); }
    const DictionaryEntry* find(const std::string& term) const {
        for (const auto& e : store.entries())
            if (e.term == term) return &e;
        return nullptr;
    }

    SettingsStore defaults;
    ManualScheduler main{Date{1'800'000'000}};
    DictionaryStore store{defaults, main};
    DictionaryPage page{store, [this] { return main.wallNow(); }};
};

// ---- The list ----

TEST(DictionaryPageListTest, SearchFiltersByLowerCasedSubstringOfTheQueryAsTyped) {
    const std::vector<DictionaryEntry> entries{dictionaryEntry("lab"), dictionaryEntry("ABBA"),
                                               dictionaryEntry("lab rat"), dictionaryEntry("a b"),
                                               dictionaryEntry("Crème")};
    struct Case {
        std::string query;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {"", {"a b", "ABBA", "Crème", "lab", "lab rat"}},
        {"   \t ", {"a b", "ABBA", "Crème", "lab", "lab rat"}}, // only blanks: no filter
        {"ab", {"ABBA", "lab", "lab rat"}},
        {"AB", {"ABBA", "lab", "lab rat"}},
        {"ab ", {"lab rat"}}, // the trailing space is part of what is matched
        {" ab", {}},
        {"CRÈME", {"Crème"}},
        {"zzz", {}},
    };
    for (const auto& c : cases)
        EXPECT_THAT(termsOf(DictionaryPage::savedEntries(entries, c.query)), ElementsAreArray(c.shown))
            << "query \"" << c.query << "\"";
}

TEST(DictionaryPageListTest, StarredFirstThenMostUsedThenTermIgnoringCaseAndTiesKeepStoreOrder) {
    auto tie1 = dictionaryEntry("Same");
    auto tie2 = dictionaryEntry("same");
    const std::vector<DictionaryEntry> entries{
        dictionaryEntry("cherry"),
        dictionaryEntry("popular", EntryStatus::Active, false, 50),
        tie1,
        dictionaryEntry("banana"),
        dictionaryEntry("zeta", EntryStatus::Active, true, 0),
        dictionaryEntry("Banana"),
        tie2,
        dictionaryEntry("apple"),
        dictionaryEntry("alpha", EntryStatus::Active, true, 3),
    };
    EXPECT_THAT(termsOf(DictionaryPage::savedEntries(entries, "")),
                ElementsAre("alpha", "zeta", "popular", "apple", "banana", "Banana", "cherry", "Same", "same"));
    // The case-only ties are the store's order, whichever way round the store holds them.
    const std::vector<DictionaryEntry> swapped{tie2, tie1};
    EXPECT_THAT(termsOf(DictionaryPage::savedEntries(swapped, "")), ElementsAre("same", "Same"));
}

TEST(DictionaryPageListTest, RejectedEntriesAreNeverListedSuggestedAndSwitchedOffOnesAre) {
    const std::vector<DictionaryEntry> entries{dictionaryEntry("gone", EntryStatus::Rejected),
                                               dictionaryEntry("maybe", EntryStatus::Suggested),
                                               dictionaryEntry("off", EntryStatus::Active, false, 0, false)};
    EXPECT_THAT(termsOf(DictionaryPage::savedEntries(entries, "")), ElementsAre("maybe", "off"));
    EXPECT_TRUE(DictionaryPage::savedEntries({dictionaryEntry("gone", EntryStatus::Rejected)}, "").empty());
}

TEST(DictionaryPageListTest, SubtitleNamesTheApplication) {
    EXPECT_EQ(DictionaryPage::subtitle("Talvora"),
              "Teach Talvora the names, products, and acronyms it should always spell right.");
}

// ---- Adding ----

TEST_F(DictionaryPageTest, AddIsOfferedOnlyForMoreThanSpacesAndTabs) {
    for (const char* text : {"", " ", "\t  \t"}) {
        page.setNewTerm(text);
        EXPECT_FALSE(page.canAdd()) << "\"" << text << "\"";
    }
    page.setNewTerm(" x ");
    EXPECT_TRUE(page.canAdd());
}

TEST_F(DictionaryPageTest, AnEmptyFieldAddsNothingAndKeepsAMessageAlreadyShown) {
    seed({dictionaryEntry("Talvora")});
    page.setNewTerm("talvora");
    page.addTerm();
    ASSERT_TRUE(page.errorMessage());

    page.setNewTerm("   ");
    page.addTerm();
    EXPECT_EQ(page.errorMessage(), "That word or phrase is already in your Dictionary.");
    EXPECT_EQ(page.newTerm(), "   ");
    EXPECT_EQ(store.entries().size(), 1u);
}

TEST_F(DictionaryPageTest, AddingStoresTheCleanedTermEmptiesTheFieldAndClearsTheMessage) {
    seed({dictionaryEntry("Talvora")});
    page.setNewTerm("TALVORA");
    page.addTerm();
    ASSERT_TRUE(page.errorMessage());

    page.setNewTerm("  Quantum   Leap\t");
    page.addTerm();
    EXPECT_EQ(page.newTerm(), "");
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    ASSERT_NE(find("Quantum Leap"), nullptr);
    EXPECT_EQ(find("Quantum Leap")->createdAt, main.wallNow());
}

TEST_F(DictionaryPageTest, ADuplicateInOtherCaseOrAccentsIsRefusedAndTheTypedTextStays) {
    seed({dictionaryEntry("Café")});
    for (const char* typed : {"café", "CAFE", "Cafe"}) {
        page.setNewTerm(typed);
        page.addTerm();
        EXPECT_EQ(page.errorMessage(), "That word or phrase is already in your Dictionary.") << typed;
        EXPECT_EQ(page.newTerm(), typed);
    }
    EXPECT_EQ(store.entries().size(), 1u);
}

TEST_F(DictionaryPageTest, AddingASuggestedTermAdoptsTheSuggestion) {
    seed({dictionaryEntry("kubectl", EntryStatus::Suggested)});
    page.setNewTerm("kubectl");
    page.addTerm();
    EXPECT_EQ(page.errorMessage(), std::nullopt);
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(store.entries()[0].status, EntryStatus::Active);
}

// ---- Row actions ----

TEST_F(DictionaryPageTest, RowActionsChangeTheirEntryAndTheListFollows) {
    seed({dictionaryEntry("alpha"), dictionaryEntry("beta", EntryStatus::Suggested),
          dictionaryEntry("gamma")});
    const Uuid gamma = find("gamma")->id;
    const Uuid beta = find("beta")->id;
    const Uuid alpha = find("alpha")->id;

    page.toggleStar(gamma);
    EXPECT_THAT(termsOf(page.savedEntries()), ElementsAre("gamma", "alpha", "beta"));
    page.toggleStar(gamma);
    EXPECT_FALSE(find("gamma")->starred);

    page.acceptSuggestion(beta);
    EXPECT_EQ(find("beta")->status, EntryStatus::Active);
    EXPECT_TRUE(find("beta")->isEnabled);

    page.setEnabled(alpha, false);
    EXPECT_FALSE(find("alpha")->isEnabled);
    EXPECT_THAT(termsOf(page.savedEntries()), ElementsAre("alpha", "beta", "gamma"));

    page.deleteEntry(alpha);
    EXPECT_EQ(find("alpha"), nullptr); // gone, not rejected
    EXPECT_THAT(termsOf(page.savedEntries()), ElementsAre("beta", "gamma"));

    page.toggleStar(alpha); // an id no longer there
    EXPECT_EQ(store.entries().size(), 2u);
}

TEST_F(DictionaryPageTest, TheQueryFiltersTheStoresCurrentEntries) {
    seed({dictionaryEntry("Kubernetes"), dictionaryEntry("kubectl"), dictionaryEntry("Postgres")});
    page.setQuery("KUB");
    EXPECT_THAT(termsOf(page.savedEntries()), ElementsAre("kubectl", "Kubernetes"));
    page.setNewTerm("kubeadm");
    page.addTerm();
    EXPECT_THAT(termsOf(page.savedEntries()), ElementsAre("kubeadm", "kubectl", "Kubernetes"));
}

} // namespace
} // namespace talvora
