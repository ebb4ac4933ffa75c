#include "postprocessing/DictionaryTermLearner.h"

#include "foundation/ManualScheduler.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/VocabularyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::dataOf;
using testing::dateSince2001;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Source = DictionaryEntry::Source;
using EntryStatus = DictionaryEntry::Status;

// ---- Candidate extraction ----

TEST(DictionaryTermLearnerTest, CandidatesFollowCapitalsDistinctiveMarksAndSentenceStarts) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"I talked to Priya about Kubernetes today", {"Priya", "Kubernetes"}},
        {"Hello there. Docker works", {}},   // sentence starts, nothing distinctive
        {"Really? Docker! Podman", {}},      // after ? and !
        {"we met, Docker said", {"Docker"}}, // a comma does not end a sentence
        {"NASA approved it", {"NASA"}},      // an acronym even at the start
        {"iPhone gpt-4 snake_case g++ x2", {"iPhone", "gpt-4", "snake_case", "g++", "x2"}},
        {"Done. iPhone and GPT works", {"iPhone", "GPT"}}, // distinctive after a full stop
        {"see https and HTTPServer and http2", {}},        // anything starting with http
        {"in 2024 we paid 3.5 each", {}},                  // no letter
        {"ask The team and YOUR boss or Thé", {}},         // common words, any case or accent
        // Punctuation that ends a token is the sentence's, not the term's.
        {"we use Kubernetes.", {"Kubernetes"}},
        {"we use Node.js. Then Vue.js...", {"Node.js", "Vue.js"}},
        {"ask the Joneses' team", {"Joneses"}},
        {"it is the Joneses’", {"Joneses"}},
        {"tag it draft_- now", {}},         // only the joiners made it distinctive
        {"go with plan A. or ask The.", {}}, // a single letter, a common word
        {"we use Kubernetes?", {"Kubernetes"}},
        {"say \"Kubernetes\" and 'Podman'", {"Kubernetes", "Podman"}},
        {"we use Kubernetes, daily", {"Kubernetes"}},
        {"a b c", {}}, // single letters are never tokens
        {"met Zoë’s team", {"Zoë’s"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DictionaryTermLearner::candidates(c.text), c.expected);
    }
}

TEST(DictionaryTermLearnerTest, LongRunsAreCutIntoTokensOfAtMost64CodePoints) {
    std::string run = "X" + std::string(70, 'a');
    auto found = DictionaryTermLearner::candidates("say " + run + "Y");
    // "X" and 63 letters (capitalised after "say"), then the rest, whose "Y" is an inner capital.
    EXPECT_THAT(found, ElementsAre(run.substr(0, 64), std::string(7, 'a') + "Y"));
    EXPECT_EQ(DictionaryTermLearner::commonWords().size(), 64u);
}

// ---- The learning step and usage counting ----

class DictionaryLearningTest : public ::testing::Test {
protected:
    DictionaryLearningTest() { defaults.set("dictionary_migrated_custom_vocabulary_v1", true); }

    DictionaryStore& open() {
        store = std::make_unique<DictionaryStore>(defaults, main);
        return *store;
    }
    static DictionaryEntry make(const std::string& term, Source source, EntryStatus status,
                                double updatedAt = 0) {
        DictionaryEntry e;
        e.id = Uuid::random();
        e.term = term;
        e.source = source;
        e.status = status;
        e.createdAt = dateSince2001(0);
        e.updatedAt = dateSince2001(updatedAt);
        return e;
    }
    void storeEntries(const std::vector<DictionaryEntry>& entries) {
        OrderedJson array = OrderedJson::array();
        for (const auto& e : entries) array.push_back(e.toJson());
        defaults.set("dictionary_entries_v1", dataOf(json::encodeCompact(array)));
    }
    const DictionaryEntry* find(const std::string& term) const {
        for (const auto& e : store->entries())
            if (e.term == term) return &e;
        return nullptr;
    }

    SettingsStore defaults;
    ManualScheduler main{dateSince2001(700'000'000)};
    std::unique_ptr<DictionaryStore> store;
};

TEST_F(DictionaryLearningTest, ATermSeenInThreeDictationsBecomesActive) {
    auto& dictionary = open();
    for (int call = 1; call <= 3; ++call) {
        dictionary.observe(DictionaryTermLearner::candidates("I asked Priya, Priya and PRIYA"),
                           dateSince2001(call));
        const DictionaryEntry* priya = find("Priya");
        ASSERT_NE(priya, nullptr);
        EXPECT_EQ(priya->observationCount, call);
        EXPECT_EQ(priya->source, Source::Learned);
        EXPECT_EQ(priya->status, call < 3 ? EntryStatus::Suggested : EntryStatus::Active);
        EXPECT_EQ(priya->createdAt, dateSince2001(1));
        EXPECT_EQ(priya->updatedAt, dateSince2001(call));
    }
    EXPECT_EQ(dictionary.entries().size(), 1u) << "three spellings, one entry";
    EXPECT_THAT(dictionary.activeTerms(), ElementsAre("Priya"));
}

TEST_F(DictionaryLearningTest, ManualAndRejectedEntriesAreLeftAloneAndEmptyCandidatesWriteNothing) {
    auto manual = make("Acme", Source::Manual, EntryStatus::Suggested, 5);
    auto rejected = make("Zed", Source::Learned, EntryStatus::Rejected, 6);
    storeEntries({manual, rejected});
    auto& dictionary = open();
    dictionary.observe({"acme", " zed ", "  "}, dateSince2001(50));
    EXPECT_EQ(dictionary.entries(), (std::vector<DictionaryEntry>{manual, rejected}));

    int writes = 0;
    auto watch = defaults.observe("dictionary_entries_v1", [&writes](const std::string&) { ++writes; });
    dictionary.observe({" ", "\n"}, dateSince2001(51));
    dictionary.observe({}, dateSince2001(51));
    EXPECT_EQ(writes, 0);
}

TEST_F(DictionaryLearningTest, WithLearningOffNothingIsLearnedButUsageIsStillCounted) {
    auto suggestion = make("Priya", Source::Learned, EntryStatus::Suggested);
    suggestion.observationCount = 2;
    auto manual = make("Acme", Source::Manual, EntryStatus::Active);
    storeEntries({suggestion, manual});
    auto& dictionary = open();
    dictionary.setAutomaticLearningEnabled(false);
    dictionary.observe({"Priya", "Kubernetes"}, dateSince2001(9));
    dictionary.recordUsage("Acme and Priya");
    EXPECT_EQ(find("Priya")->observationCount, 2);
    EXPECT_EQ(find("Priya")->status, EntryStatus::Suggested);
    EXPECT_EQ(find("Kubernetes"), nullptr);
    EXPECT_EQ(find("Acme")->usageCount, 1);
}

TEST_F(DictionaryLearningTest, AtOneHundredSuggestionsNoNewOneIsMadeButKnownOnesStillCount) {
    std::vector<DictionaryEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(make("Term" + std::to_string(i), Source::Learned, EntryStatus::Suggested));
    entries[0].observationCount = 2;
    // Manual entries do not count against the learner's limits.
    entries.push_back(make("Manual", Source::Manual, EntryStatus::Suggested));
    storeEntries(entries);
    auto& dictionary = open();
    dictionary.observe({"Brandnew"}, dateSince2001(9));
    EXPECT_EQ(find("Brandnew"), nullptr);
    dictionary.observe({"Term0"}, dateSince2001(9));
    EXPECT_EQ(find("Term0")->status, EntryStatus::Active);
    // One suggestion fewer: the next new term fits.
    dictionary.observe({"Brandnew"}, dateSince2001(10));
    ASSERT_NE(find("Brandnew"), nullptr);
    EXPECT_EQ(find("Brandnew")->status, EntryStatus::Suggested);
}

TEST_F(DictionaryLearningTest, AtThreeHundredLearnedEntriesNoNewOneIsMadeEvenPartWayThroughACall) {
    std::vector<DictionaryEntry> entries;
    for (int i = 0; i < 299; ++i)
        entries.push_back(make("Active" + std::to_string(i), Source::Learned, EntryStatus::Active));
    storeEntries(entries);
    auto& dictionary = open();
    dictionary.observe({"First", "Second"}, dateSince2001(9));
    EXPECT_NE(find("First"), nullptr);
    EXPECT_EQ(find("Second"), nullptr);
    EXPECT_EQ(dictionary.entries().size(), 300u);
}

TEST_F(DictionaryLearningTest, BeyondThreeHundredLearnedRejectionsTheOldestAreEvicted) {
    std::vector<DictionaryEntry> entries;
    for (int i = 0; i < 301; ++i)
        entries.push_back(
            make("Rejected" + std::to_string(i), Source::Learned, EntryStatus::Rejected, 1000 - i));
    // A manual rejection is the user's and never evicted, however old.
    entries.push_back(make("ManualRejected", Source::Manual, EntryStatus::Rejected, -5));
    storeEntries(entries);

    {
        auto& dictionary = open();
        dictionary.observe({" "}, dateSince2001(2000)); // nothing to learn: nothing evicted
        EXPECT_EQ(dictionary.entries().size(), 302u);
    }
    auto& dictionary = open();
    dictionary.observe({"Something"}, dateSince2001(2000));
    EXPECT_EQ(find("Rejected300"), nullptr) << "the oldest learned rejection goes";
    EXPECT_NE(find("Rejected299"), nullptr);
    EXPECT_NE(find("ManualRejected"), nullptr);
    EXPECT_NE(find("Something"), nullptr);
    EXPECT_EQ(dictionary.entries().size(), 302u);
}

TEST_F(DictionaryLearningTest, ADeletedLearnedTermStartsAgainFromScratch) {
    auto& dictionary = open();
    dictionary.observe({"Priya"}, dateSince2001(1));
    dictionary.observe({"Priya"}, dateSince2001(2));
    dictionary.acceptSuggestion(find("Priya")->id);
    EXPECT_EQ(find("Priya")->source, Source::Learned);
    dictionary.deleteEntry(find("Priya")->id);
    dictionary.observe({"Priya"}, dateSince2001(3));
    EXPECT_EQ(find("Priya")->observationCount, 1);
    EXPECT_EQ(find("Priya")->status, EntryStatus::Suggested);
}

TEST_F(DictionaryLearningTest, UsageCountsWholeWordOccurrencesOncePerCall) {
    struct Case {
        const char* text;
        int gained;
    };
    const Case cases[] = {
        {"acme ships today", 1},
        {"ACME, again acme", 1},
        {"acmeCorp", 0},
        {"acme2", 0},
        {"xacme", 0},
        {"acmeCorp then Acme.", 1}, // the first occurrence does not count, the second does
        {"Ácme!", 1},               // accents and case ignored
        {"🙂acme🙂", 1},        // emoji are boundaries
        {"   ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        storeEntries({make("Acme", Source::Manual, EntryStatus::Active)});
        auto& dictionary = open();
        dictionary.recordUsage(c.text);
        EXPECT_EQ(dictionary.entries()[0].usageCount, c.gained);
        EXPECT_EQ(dictionary.entries()[0].updatedAt, dateSince2001(0)) << "usage is not an edit";
    }
}

TEST_F(DictionaryLearningTest, UsageSkipsTermsNotInForceAndCountsMultiWordTerms) {
    auto disabled = make("Zed", Source::Manual, EntryStatus::Active);
    disabled.isEnabled = false;
    storeEntries({make("Acme Cloud", Source::Learned, EntryStatus::Active), disabled,
                  make("Quux", Source::Learned, EntryStatus::Suggested)});
    auto& dictionary = open();
    int writes = 0;
    auto watch = defaults.observe("dictionary_entries_v1", [&writes](const std::string&) { ++writes; });
    dictionary.recordUsage("zed and quux");
    EXPECT_EQ(writes, 0) << "nothing counted, nothing written";
    dictionary.recordUsage("move to acme cloud, zed, quux");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(dictionary.entries()[0].usageCount, 1);
    EXPECT_EQ(dictionary.entries()[1].usageCount, 0);
    EXPECT_EQ(dictionary.entries()[2].usageCount, 0);
}

} // namespace
} // namespace talvora
