#include "postprocessing/DictionaryStore.h"

#include "foundation/ManualScheduler.h"
#include "postprocessing/VocabularyTestSupport.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace talvora {
namespace {

using testing::dataOf;
using testing::dateSince2001;
using ::testing::ElementsAre;
using testing::keysWithPrefix;
using testing::storedText;
using Source = DictionaryEntry::Source;
using EntryStatus = DictionaryEntry::Status;

constexpr const char* kKey = "dictionary_entries_v1";
constexpr const char* kId1 = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
constexpr const char* kId2 = "0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E";

// One complete stored object with the given fields spliced in.
std::string entryJson(const std::string& id, const std::string& term, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","term":")" + term +
           R"(","source":"manual","status":"active","isEnabled":true,"observationCount":0,"createdAt":1,"updatedAt":2)" +
           extra + "}";
}

class DictionaryStoreTest : public ::testing::Test {
protected:
    // A store over the fixture's defaults; the migration is marked done unless a test wants it.
    DictionaryStore& open(bool markMigrated = true) {
        if (markMigrated && !defaults.contains("dictionary_migrated_custom_vocabulary_v1"))
            defaults.set("dictionary_migrated_custom_vocabulary_v1", true);
        store = std::make_unique<DictionaryStore>(defaults, main);
        return *store;
    }
    DictionaryEntry entry(const std::string& term, Source source, EntryStatus status, bool enabled = true,
                          bool starred = false, std::int64_t usage = 0) {
        DictionaryEntry e;
        e.id = Uuid::random();
        e.term = term;
        e.source = source;
        e.status = status;
        e.isEnabled = enabled;
        e.starred = starred;
        e.usageCount = usage;
        e.createdAt = dateSince2001(100);
        e.updatedAt = dateSince2001(200);
        return e;
    }
    void storeEntries(const std::vector<DictionaryEntry>& entries) {
        OrderedJson array = OrderedJson::array();
        for (const auto& e : entries) array.push_back(e.toJson());
        defaults.set(kKey, dataOf(json::encodeCompact(array)));
    }

    SettingsStore defaults;
    ManualScheduler main{dateSince2001(800'000'000)};
    std::unique_ptr<DictionaryStore> store;
};

// ---- Stored form ----

TEST_F(DictionaryStoreTest, EncodesAllTenKeysInFieldOrderWithDatesSince2001) {
    DictionaryEntry e;
    e.id = *Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    e.term = "Acme/Cloud \"X\"";
    e.source = Source::Learned;
    e.status = EntryStatus::Suggested;
    e.isEnabled = false;
    e.observationCount = 2;
    e.starred = true;
    e.usageCount = 5;
    e.createdAt = dateSince2001(800'000'000);
    e.updatedAt = dateSince2001(800'000'000.5);
    EXPECT_EQ(json::encodeCompact(e.toJson()),
              R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","term":"Acme\/Cloud \"X\"","source":"learned",)"
              R"("status":"suggested","isEnabled":false,"observationCount":2,"starred":true,"usageCount":5,)"
              R"("createdAt":800000000,"updatedAt":800000000.5})");
    EXPECT_NE(json::encodeCompact(entry("x", Source::Manual, EntryStatus::Rejected).toJson())
                  .find(R"("source":"manual","status":"rejected")"),
              std::string::npos);
}

TEST_F(DictionaryStoreTest, DecodesEachObjectOnItsOwnTerms) {
    const std::string id = std::string(R"("id":")") + kId1 + "\"";
    const std::string rest =
        R"("term":"t","source":"learned","status":"rejected","isEnabled":false,"observationCount":4,"createdAt":-1.25,"updatedAt":3)";
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"complete without starred and usageCount", "{" + id + "," + rest + "}", true},
        {"unknown keys", "{" + id + "," + rest + R"(,"note":"x","v":[1]})", true},
        {"null optional keys", "{" + id + "," + rest + R"(,"starred":null,"usageCount":null})", true},
        {"lower-case id", "{" + std::string(R"("id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427",)") + rest + "}",
         true},
        {"count written as 4.0", "{" + id + "," + std::string(rest).replace(rest.find("4"), 1, "4.0") + "}",
         true},
        {"no id", "{" + rest + "}", false},
        {"no term",
         "{" + id +
             R"(,"source":"learned","status":"active","isEnabled":true,"observationCount":0,"createdAt":1,"updatedAt":1})",
         false},
        {"no createdAt",
         "{" + id +
             R"(,"term":"t","source":"learned","status":"active","isEnabled":true,"observationCount":0,"updatedAt":1})",
         false},
        {"unknown status",
         "{" + id + "," + std::string(rest).replace(rest.find("rejected"), 8, "archived") + "}", false},
        {"unknown source",
         "{" + id + "," + std::string(rest).replace(rest.find("learned"), 7, "imported") + "}", false},
        {"fractional count", "{" + id + "," + std::string(rest).replace(rest.find("4"), 1, "4.5") + "}",
         false},
        {"enabled as 1", "{" + id + "," + std::string(rest).replace(rest.find("false"), 5, "1") + "}", false},
        {"starred as string", "{" + id + "," + rest + R"(,"starred":"yes"})", false},
        {"date as string", "{" + id + "," + std::string(rest).replace(rest.find("-1.25"), 5, "\"x\"") + "}",
         false},
        {"id not a UUID", "{" + std::string(R"("id":"entry-1",)") + rest + "}", false},
        {"not an object", R"("Acme")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = json::parse(c.json);
        ASSERT_TRUE(parsed) << c.json;
        auto decoded = DictionaryEntry::fromJson(*parsed);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (!decoded) continue;
        EXPECT_EQ(decoded->id.string(), kId1);
        EXPECT_FALSE(decoded->starred);
        EXPECT_EQ(decoded->usageCount, 0);
        EXPECT_EQ(decoded->observationCount, 4);
        EXPECT_EQ(decoded->status, EntryStatus::Rejected);
        EXPECT_EQ(decoded->createdAt, dateSince2001(-1.25));
    }
}

TEST_F(DictionaryStoreTest, WhatOneStoreWritesTheNextReadsBackUnchanged) {
    auto& first = open();
    ASSERT_TRUE(first.addManual("Kubernetes", dateSince2001(10.5)));
    first.observe({"Priya"}, dateSince2001(11));
    first.setStarred(true, first.entries()[0].id);
    first.recordUsage("kubernetes");
    auto written = first.entries();
    auto text = storedText(defaults, kKey);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->front(), '[');
    EXPECT_EQ(text->find(' '), std::string::npos) << "compact";

    DictionaryStore second(defaults, main);
    EXPECT_EQ(second.entries(), written);
    EXPECT_EQ(second.entries()[0].createdAt, dateSince2001(10.5));
    EXPECT_EQ(second.entries()[0].updatedAt, main.wallNow());
}

TEST_F(DictionaryStoreTest, TextThatIsNotValidUtf8IsSavedWithAReplacementCharacterNotDropped) {
    auto& dictionary = open();
    ASSERT_TRUE(dictionary.addManual("Acme", dateSince2001(1)));
    ASSERT_TRUE(dictionary.addManual("Zed\xFF", dateSince2001(2)));
    DictionaryStore reread(defaults, main);
    ASSERT_EQ(reread.entries().size(), 2u);
    EXPECT_EQ(reread.entries()[1].term, "Zed\xEF\xBF\xBD");
    EXPECT_FALSE(reread.unreadableValueKeptAs());
}

// ---- Unreadable stored values ----

TEST_F(DictionaryStoreTest, OneUnreadableEntryCostsOnlyItselfAndTheStoredValueIsKeptAside) {
    const std::string original =
        "[" + entryJson(kId1, "Acme") + "," +
        std::string(entryJson(kId2, "Zed")).replace(entryJson(kId2, "Zed").find("active"), 6, "archived") +
        "," + entryJson("2C1D2E3F-0000-4000-8000-000000000003", "Quux") + "]";
    defaults.set(kKey, dataOf(original));
    auto& dictionary = open();

    ASSERT_EQ(dictionary.entries().size(), 2u);
    EXPECT_EQ(dictionary.entries()[0].term, "Acme");
    EXPECT_EQ(dictionary.entries()[1].term, "Quux");
    ASSERT_TRUE(dictionary.unreadableValueKeptAs());
    EXPECT_EQ(*dictionary.unreadableValueKeptAs(), "dictionary_entries_v1.unreadable-20260509T061320Z");
    EXPECT_EQ(storedText(defaults, *dictionary.unreadableValueKeptAs()), original);
    // Nothing is written over the original until something changes.
    EXPECT_EQ(storedText(defaults, kKey), original);

    // Starting again before any change keeps the one copy.
    DictionaryStore again(defaults, main);
    EXPECT_EQ(again.unreadableValueKeptAs(), dictionary.unreadableValueKeptAs());
    EXPECT_EQ(keysWithPrefix(defaults, "dictionary_entries_v1.unreadable-").size(), 1u);

    // The first change writes what could be read; the copy stays.
    ASSERT_TRUE(dictionary.addManual("New", main.wallNow()));
    DictionaryStore reread(defaults, main);
    EXPECT_EQ(reread.entries().size(), 3u);
    EXPECT_FALSE(reread.unreadableValueKeptAs());
    EXPECT_EQ(storedText(defaults, *dictionary.unreadableValueKeptAs()), original);
}

TEST_F(DictionaryStoreTest, ValuesThatAreNotAListGiveAnEmptyDictionaryAndAreKeptAside) {
    struct Case {
        const char* name;
        Value stored;
    };
    const Case cases[] = {
        {"a string", Value("Acme, Zed")},
        {"invalid JSON", Value(dataOf("[{\"id\":"))},
        {"an object", Value(dataOf(entryJson(kId1, "Acme")))},
        {"invalid UTF-8", Value(dataOf("[\"\xFF\"]"))},
        // A megabyte that would take 43 MiB once read: far more than a stored list of this length takes.
        {"countless tiny values", Value(dataOf("[" + testing::repeated("{},", 400'000) + "{}]"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        fresh.set("dictionary_migrated_custom_vocabulary_v1", true);
        fresh.set(kKey, c.stored);
        DictionaryStore dictionary(fresh, main);
        EXPECT_TRUE(dictionary.entries().empty());
        ASSERT_TRUE(dictionary.unreadableValueKeptAs());
        EXPECT_EQ(fresh.object(*dictionary.unreadableValueKeptAs()), c.stored);
        EXPECT_EQ(fresh.object(kKey), c.stored);
    }
}

TEST_F(DictionaryStoreTest, ALongListOfShortWordsIsReadBack) {
    // Short terms with their counts and dates take the most memory for their length of any stored list:
    // 30,000 of them take more than the memory a list may take whatever its length.
    std::vector<DictionaryEntry> words;
    for (int i = 0; i < 30'000; ++i)
        words.push_back(entry("w" + std::to_string(i), Source::Learned, EntryStatus::Active, true, false, i));
    storeEntries(words);
    auto& dictionary = open();
    EXPECT_EQ(dictionary.entries().size(), words.size());
    EXPECT_FALSE(dictionary.unreadableValueKeptAs());
}

TEST_F(DictionaryStoreTest, AnEmptyOrMissingListIsNotDamage) {
    auto& dictionary = open();
    EXPECT_TRUE(dictionary.entries().empty());
    EXPECT_FALSE(dictionary.unreadableValueKeptAs());
    defaults.set(kKey, dataOf("[]"));
    DictionaryStore empty(defaults, main);
    EXPECT_FALSE(empty.unreadableValueKeptAs());
    EXPECT_TRUE(keysWithPrefix(defaults, "dictionary_entries_v1.unreadable").empty());
}

// ---- Migration of the legacy vocabulary ----

TEST_F(DictionaryStoreTest, MigratesTheLegacyVocabularyOnceAndLeavesItInPlace) {
    defaults.set("custom_vocabulary", "Foo, bar;\nfoo\r\n  Acme   Cloud ;;");
    auto& dictionary = open(/*markMigrated=*/false);

    ASSERT_EQ(dictionary.entries().size(), 3u);
    std::vector<std::string> terms;
    for (const auto& e : dictionary.entries()) {
        terms.push_back(e.term);
        EXPECT_EQ(e.source, Source::Manual);
        EXPECT_EQ(e.status, EntryStatus::Active);
        EXPECT_TRUE(e.isEnabled);
        EXPECT_EQ(e.observationCount, 0);
        EXPECT_EQ(e.createdAt, main.wallNow());
    }
    EXPECT_THAT(terms, ElementsAre("Foo", "bar", "Acme Cloud"));
    EXPECT_EQ(defaults.boolValue("dictionary_migrated_custom_vocabulary_v1"), true);
    EXPECT_EQ(defaults.stringValue("custom_vocabulary"), "Foo, bar;\nfoo\r\n  Acme   Cloud ;;");

    defaults.set("custom_vocabulary", "Other");
    DictionaryStore again(defaults, main);
    EXPECT_EQ(again.entries(), dictionary.entries());
}

TEST_F(DictionaryStoreTest, MigrationWithoutLegacyTextWritesAnEmptyListAndSetsTheFlag) {
    open(/*markMigrated=*/false);
    EXPECT_EQ(storedText(defaults, kKey), "[]");
    EXPECT_EQ(defaults.boolValue("dictionary_migrated_custom_vocabulary_v1"), true);
}

TEST_F(DictionaryStoreTest, MigrationSkipsTermsTheStoredListAlreadyHas) {
    storeEntries({entry("crème", Source::Learned, EntryStatus::Suggested)});
    defaults.set("custom_vocabulary", "Creme\nNew");
    auto& dictionary = open(/*markMigrated=*/false);
    ASSERT_EQ(dictionary.entries().size(), 2u);
    EXPECT_EQ(dictionary.entries()[0].term, "crème");
    EXPECT_EQ(dictionary.entries()[1].term, "New");
}

// ---- Edits ----

TEST_F(DictionaryStoreTest, AddingCleansTheTermAndRefusesEmptyAndDuplicateTermsWithoutWriting) {
    auto& dictionary = open();
    auto added = dictionary.addManual("  Acme \t  Cloud \n", dateSince2001(5));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->term, "Acme Cloud");
    EXPECT_EQ(added->source, Source::Manual);
    EXPECT_EQ(added->status, EntryStatus::Active);
    EXPECT_EQ(added->createdAt, dateSince2001(5));
    EXPECT_EQ(added->updatedAt, dateSince2001(5));
    EXPECT_EQ(dictionary.entries(), std::vector<DictionaryEntry>{*added});
    const auto before = storedText(defaults, kKey);

    int writes = 0;
    auto watch = defaults.observe(kKey, [&writes](const std::string&) { ++writes; });
    for (const char* duplicate : {"acme cloud", "ACME   CLOUD", "Ácme Cloud"}) {
        auto result = dictionary.addManual(duplicate, dateSince2001(6));
        ASSERT_FALSE(result) << duplicate;
        EXPECT_EQ(result.error(), DictionaryStoreError::DuplicateTerm);
    }
    for (const char* empty : {"", "   ", "\n\t "}) {
        auto result = dictionary.addManual(empty, dateSince2001(6));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), DictionaryStoreError::EmptyTerm);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(storedText(defaults, kKey), before);
    EXPECT_EQ(description(DictionaryStoreError::EmptyTerm), "Enter a word or phrase.");
    EXPECT_EQ(description(DictionaryStoreError::DuplicateTerm),
              "That word or phrase is already in your Dictionary.");
}

TEST_F(DictionaryStoreTest, AddingATermThatIsSuggestedOrRejectedAdoptsThatEntry) {
    for (auto status : {EntryStatus::Suggested, EntryStatus::Rejected}) {
        SettingsStore fresh;
        fresh.set("dictionary_migrated_custom_vocabulary_v1", true);
        auto learned = entry("creme", Source::Learned, status, /*enabled=*/false, /*starred=*/true, 7);
        learned.observationCount = 2;
        OrderedJson array = OrderedJson::array({learned.toJson()});
        fresh.set(kKey, dataOf(json::encodeCompact(array)));
        DictionaryStore dictionary(fresh, main);

        auto adopted = dictionary.addManual("Crème", dateSince2001(900));
        ASSERT_TRUE(adopted);
        ASSERT_EQ(dictionary.entries().size(), 1u);
        DictionaryEntry expected = learned;
        expected.term = "Crème";
        expected.source = Source::Manual;
        expected.status = EntryStatus::Active;
        expected.isEnabled = true;
        expected.updatedAt = dateSince2001(900);
        EXPECT_EQ(*adopted, expected);
        EXPECT_EQ(dictionary.entries()[0], expected);
    }
}

TEST_F(DictionaryStoreTest, StarEnableAcceptAndDeleteChangeOnlyTheirEntry) {
    auto suggestion = entry("Priya", Source::Learned, EntryStatus::Suggested, /*enabled=*/false);
    auto manual = entry("Acme", Source::Manual, EntryStatus::Active);
    storeEntries({suggestion, manual});
    auto& dictionary = open();
    main.advance(60);

    dictionary.setStarred(true, manual.id);
    EXPECT_TRUE(dictionary.entries()[1].starred);
    EXPECT_EQ(dictionary.entries()[1].updatedAt, main.wallNow());
    main.advance(1);
    dictionary.setStarred(true, manual.id); // same flag: still an edit
    EXPECT_EQ(dictionary.entries()[1].updatedAt, main.wallNow());
    dictionary.setEnabled(false, manual.id);
    EXPECT_FALSE(dictionary.entries()[1].isEnabled);
    EXPECT_EQ(dictionary.entries()[1].status, EntryStatus::Active);

    dictionary.acceptSuggestion(suggestion.id);
    EXPECT_EQ(dictionary.entries()[0].status, EntryStatus::Active);
    EXPECT_EQ(dictionary.entries()[0].source, Source::Learned);
    EXPECT_TRUE(dictionary.entries()[0].isEnabled);
    EXPECT_EQ(dictionary.entries()[0].updatedAt, main.wallNow());

    // Unknown ids change and write nothing.
    const auto before = dictionary.entries();
    int writes = 0;
    auto watch = defaults.observe(kKey, [&writes](const std::string&) { ++writes; });
    const Uuid unknown = Uuid::random();
    dictionary.setStarred(false, unknown);
    dictionary.setEnabled(true, unknown);
    dictionary.acceptSuggestion(unknown);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(dictionary.entries(), before);

    dictionary.deleteEntry(suggestion.id);
    ASSERT_EQ(dictionary.entries().size(), 1u);
    EXPECT_EQ(dictionary.entries()[0].id, manual.id);
    DictionaryStore reread(defaults, main);
    EXPECT_EQ(reread.entries(), dictionary.entries());
}

TEST_F(DictionaryStoreTest, ActiveTermsPutStarredFirstThenMostUsedThenByTerm) {
    storeEntries({
        entry("A", Source::Manual, EntryStatus::Active, true, false, 5),
        entry("off", Source::Manual, EntryStatus::Active, /*enabled=*/false, true, 9),
        entry("B", Source::Manual, EntryStatus::Active, true, /*starred=*/true, 0),
        entry("suggested", Source::Learned, EntryStatus::Suggested, true, true, 9),
        entry("d", Source::Manual, EntryStatus::Active, true, false, 0),
        entry("C", Source::Learned, EntryStatus::Active, true, false, 5),
        entry("rejected", Source::Learned, EntryStatus::Rejected, true, true, 9),
        entry("c", Source::Manual, EntryStatus::Active, true, false, 0),
    });
    auto& dictionary = open();
    // "c" and "d" compare without regard to case; "c" before "d".
    EXPECT_THAT(dictionary.activeTerms(), ElementsAre("B", "A", "C", "c", "d"));
}

TEST_F(DictionaryStoreTest, TheLearningSwitchDefaultsToOnAndIsStoredAtOnce) {
    auto& dictionary = open();
    EXPECT_TRUE(dictionary.automaticLearningEnabled());
    bool seen = true;
    auto watch = dictionary.observeAutomaticLearningEnabled([&seen](const bool& on) { seen = on; });
    dictionary.setAutomaticLearningEnabled(false);
    EXPECT_FALSE(seen);
    EXPECT_EQ(defaults.boolValue("dictionary_automatic_learning_enabled"), false);
    DictionaryStore reread(defaults, main);
    EXPECT_FALSE(reread.automaticLearningEnabled());
}

// ---- Backup import ----

TEST_F(DictionaryStoreTest, ImportAppendsNewTermsWithNewIdsAndKeepsTheirStatus) {
    auto existing = entry("Acme", Source::Manual, EntryStatus::Active);
    storeEntries({existing});
    auto& dictionary = open();
    auto rejected = entry("Zed", Source::Learned, EntryStatus::Rejected);

    auto summary = dictionary.importEntries({entry(" acme ", Source::Manual, EntryStatus::Active), rejected,
                                             entry("  ", Source::Manual, EntryStatus::Active)});
    EXPECT_EQ(summary, (BackupArchive::MergeSummary{1, 2}));
    ASSERT_EQ(dictionary.entries().size(), 2u);
    EXPECT_EQ(dictionary.entries()[0], existing);
    EXPECT_NE(dictionary.entries()[1].id, rejected.id);
    EXPECT_EQ(dictionary.entries()[1].status, EntryStatus::Rejected);
    EXPECT_TRUE(dictionary.activeTerms() == std::vector<std::string>{"Acme"});
    DictionaryStore reread(defaults, main);
    EXPECT_EQ(reread.entries(), dictionary.entries());
}

TEST_F(DictionaryStoreTest, ImportOfOnlyDuplicatesAndEmptyTermsWritesNothing) {
    storeEntries({entry("Acme", Source::Manual, EntryStatus::Active)});
    auto& dictionary = open();
    const auto before = dictionary.entries();
    int writes = 0;
    auto watch = defaults.observe(kKey, [&writes](const std::string&) { ++writes; });
    auto summary = dictionary.importEntries({entry("ACME", Source::Learned, EntryStatus::Suggested),
                                             entry("\n", Source::Manual, EntryStatus::Active)});
    EXPECT_EQ(summary, (BackupArchive::MergeSummary{0, 2}));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(dictionary.entries(), before);
}

TEST_F(DictionaryStoreTest, AMergeMadeBeforehandIsTakenOnlyWhileTheEntriesAreStillTheOnesItWasMadeFrom) {
    storeEntries({entry("Acme", Source::Manual, EntryStatus::Active)});
    auto& dictionary = open();
    const std::vector<DictionaryEntry> incoming{entry("Zed", Source::Manual, EntryStatus::Active),
                                                entry("Quux", Source::Manual, EntryStatus::Active)};

    // Unchanged since: the merge is taken as made (the ids it gave are kept) and saved.
    auto prepared = BackupArchive::mergeDictionary(dictionary.entries(), incoming);
    const auto expected = prepared.entries;
    EXPECT_EQ(dictionary.importEntries(incoming, prepared), (BackupArchive::MergeSummary{2, 0}));
    EXPECT_EQ(dictionary.entries(), expected);
    EXPECT_EQ(DictionaryStore(defaults, main).entries(), expected);

    // Changed since (the user added a word the backup also holds): merged again, nothing lost.
    const std::vector<DictionaryEntry> more{entry("Kappa", Source::Manual, EntryStatus::Active),
                                            entry("Lambda", Source::Manual, EntryStatus::Active)};
    auto stale = BackupArchive::mergeDictionary(dictionary.entries(), more);
    ASSERT_TRUE(dictionary.addManual("kappa", main.wallNow()));
    EXPECT_EQ(dictionary.importEntries(more, stale), (BackupArchive::MergeSummary{1, 1}));
    std::vector<std::string> terms;
    for (const auto& e : dictionary.entries()) terms.push_back(e.term);
    EXPECT_EQ(terms, (std::vector<std::string>{"Acme", "Zed", "Quux", "kappa", "Lambda"}));
    EXPECT_EQ(DictionaryStore(defaults, main).entries(), dictionary.entries());
}

} // namespace
} // namespace talvora
