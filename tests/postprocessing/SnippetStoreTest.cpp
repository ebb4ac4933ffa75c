#include "postprocessing/SnippetStore.h"

#include "foundation/ManualScheduler.h"
#include "postprocessing/VocabularyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace talvora {
namespace {

using testing::dataOf;
using testing::dateSince2001;
using testing::keysWithPrefix;
using testing::storedText;

constexpr const char* kSnippetsKey = "snippets_v1";
constexpr const char* kSnippetId1 = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";

class SnippetStoreTest : public ::testing::Test {
protected:
    SnippetStore& open(bool seed = true) {
        store = std::make_unique<SnippetStore>(defaults, main, kSnippetsKey, seed);
        return *store;
    }
    // A store holding exactly these snippets (in order, all enabled unless told otherwise).
    SnippetStore& withSnippets(const std::vector<std::pair<std::string, std::string>>& pairs) {
        defaults.set(kSnippetsKey, dataOf("[]"));
        auto& snippets = open();
        for (const auto& [trigger, expansion] : pairs) {
            auto added = snippets.add(trigger, expansion, dateSince2001(1));
            EXPECT_TRUE(added) << trigger;
        }
        return snippets;
    }
    std::int64_t usage(const std::string& trigger) const {
        for (const auto& s : store->snippets())
            if (s.trigger == trigger) return s.usageCount;
        return -1;
    }

    SettingsStore defaults;
    ManualScheduler main{dateSince2001(800'000'000)};
    std::unique_ptr<SnippetStore> store;
};

// ---- Stored form ----

TEST_F(SnippetStoreTest, EncodesAllSevenKeysWithAnUpperCaseIdAndDatesSince2001) {
    Snippet s;
    s.id = *Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    s.trigger = "sig";
    s.expansion = "Best,\n\"Léa\" / Talvora";
    s.isEnabled = false;
    s.usageCount = 3;
    s.createdAt = dateSince2001(0.25);
    s.updatedAt = dateSince2001(-10);
    EXPECT_EQ(
        json::encodeCompact(s.toJson()),
        R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","trigger":"sig","expansion":"Best,\n\"Léa\" \/ Talvora",)"
        R"("isEnabled":false,"usageCount":3,"createdAt":0.25,"updatedAt":-10})");
}

TEST_F(SnippetStoreTest, DecodingFillsAbsentKeysAndRejectsMissingOrMistypedOnes) {
    const Date readAt = dateSince2001(42);
    const std::string base = std::string(R"("id":")") + kSnippetId1 + R"(","trigger":"t","expansion":"e")";
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"only the required keys", "{" + base + "}", true},
        {"lower-case id and unknown keys",
         R"({"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","trigger":"t","expansion":"e","x":1})", true},
        {"nulls for optional keys", "{" + base + R"(,"isEnabled":null,"usageCount":null,"createdAt":null})",
         true},
        {"no id", R"({"trigger":"t","expansion":"e"})", false},
        {"no trigger", "{" + std::string(R"("id":")") + kSnippetId1 + R"(","expansion":"e"})", false},
        {"no expansion", "{" + std::string(R"("id":")") + kSnippetId1 + R"(","trigger":"t"})", false},
        {"enabled as a string", "{" + base + R"(,"isEnabled":"true"})", false},
        {"fractional count", "{" + base + R"(,"usageCount":1.5})", false},
        {"date as text", "{" + base + R"(,"createdAt":"2024-01-01"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = json::parse(c.json);
        ASSERT_TRUE(parsed);
        auto decoded = Snippet::fromJson(*parsed, readAt);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (!decoded) continue;
        EXPECT_EQ(decoded->id.string(), kSnippetId1);
        EXPECT_TRUE(decoded->isEnabled);
        EXPECT_EQ(decoded->usageCount, 0);
        EXPECT_EQ(decoded->createdAt, readAt);
        EXPECT_EQ(decoded->updatedAt, readAt);
    }
}

TEST_F(SnippetStoreTest, WhatOneStoreWritesTheNextReadsBackUnchanged) {
    auto& snippets = withSnippets({{"sig", "Best, Ana"}, {"addr", "1 Main St\nSpringfield"}});
    snippets.setEnabled(false, snippets.snippets()[0].id);
    snippets.expand("addr");
    SnippetStore reread(defaults, main);
    EXPECT_EQ(reread.snippets(), snippets.snippets());
    EXPECT_EQ(reread.snippets()[1].usageCount, 1);
}

// ---- Seeding ----

TEST_F(SnippetStoreTest, AFreshInstallationGetsTheStartersSwitchedOff) {
    auto& snippets = open();
    ASSERT_EQ(snippets.snippets().size(), 2u);
    const Snippet& email = snippets.snippets()[0];
    const Snippet& intro = snippets.snippets()[1];
    EXPECT_EQ(email.trigger, "my email");
    EXPECT_EQ(email.expansion, SnippetStore::kStarterEmailPlaceholder);
    EXPECT_FALSE(email.isEnabled) << "a placeholder address must not replace what the user says";
    EXPECT_EQ(email.createdAt, main.wallNow());
    EXPECT_EQ(email.updatedAt, main.wallNow());
    EXPECT_EQ(intro.trigger, "intro email");
    EXPECT_EQ(intro.expansion, "Hey \u2014 would love to find some time to chat later this week. What does "
                               "your calendar look like?");
    EXPECT_FALSE(intro.isEnabled) << "an everyday phrase must not turn into a text the user never wrote";
    EXPECT_EQ(intro.updatedAt, main.wallNow().addingSeconds(-1.0));
    // Saved at once.
    SnippetStore reread(defaults, main);
    EXPECT_EQ(reread.snippets(), snippets.snippets());
    for (const char* spoken : {"send it to my email please", "send the intro email"})
        EXPECT_EQ(snippets.expand(spoken).text, spoken);
}

TEST_F(SnippetStoreTest, AStarterTheUserSwitchedOnStaysOnAcrossLoads) {
    auto& snippets = open();
    const Uuid intro = snippets.snippets()[1].id;
    snippets.setEnabled(true, intro);
    SnippetStore reread(defaults, main);
    ASSERT_EQ(reread.snippets().size(), 2u);
    EXPECT_TRUE(reread.snippets()[1].isEnabled);
    EXPECT_FALSE(reread.snippets()[0].isEnabled);
    EXPECT_EQ(reread.expand("send the intro email").text,
              "send the Hey \u2014 would love to find some time to chat later this week. What does your "
              "calendar look like?");
}

TEST_F(SnippetStoreTest, StartersAreSeededOnlyIntoAKeyThatWasNeverWritten) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        bool seed;
        size_t expected;
    };
    const Case cases[] = {
        {"empty array", Value(dataOf("[]")), true, 0},
        {"unreadable value", Value(dataOf("not json")), true, 0},
        {"value of another type", Value(7), true, 0},
        {"seeding off", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        if (c.stored) fresh.set(kSnippetsKey, *c.stored);
        SnippetStore snippets(fresh, main, kSnippetsKey, c.seed);
        EXPECT_EQ(snippets.snippets().size(), c.expected);
        EXPECT_EQ(fresh.object(kSnippetsKey), c.stored) << "nothing written";
    }
}

TEST_F(SnippetStoreTest, OneUnreadableSnippetCostsOnlyItselfAndTheStoredValueIsKeptAside) {
    const std::string original =
        std::string(R"([{"id":")") + kSnippetId1 +
        R"(","trigger":"sig","expansion":"Best"},{"id":"bad","trigger":"x","expansion":"y"}])";
    defaults.set(kSnippetsKey, dataOf(original));
    auto& snippets = open();
    ASSERT_EQ(snippets.snippets().size(), 1u);
    EXPECT_EQ(snippets.snippets()[0].trigger, "sig");
    ASSERT_TRUE(snippets.unreadableValueKeptAs());
    EXPECT_EQ(storedText(defaults, *snippets.unreadableValueKeptAs()), original);
    EXPECT_EQ(storedText(defaults, kSnippetsKey), original) << "untouched until something changes";

    SnippetStore again(defaults, main);
    EXPECT_EQ(keysWithPrefix(defaults, "snippets_v1.unreadable-").size(), 1u);
    ASSERT_TRUE(snippets.add("addr", "1 Main St", dateSince2001(5)));
    EXPECT_EQ(SnippetStore(defaults, main).snippets().size(), 2u);
    EXPECT_EQ(storedText(defaults, *snippets.unreadableValueKeptAs()), original);
}

// ---- Edits ----

TEST_F(SnippetStoreTest, AddingValidatesInOrderAndCleansTriggerAndExpansion) {
    auto& snippets = withSnippets({});
    auto added = snippets.add("  Café \t  Order\n", "\n  Two flat whites\nplease  \n", dateSince2001(7));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->trigger, "Café Order");
    EXPECT_EQ(added->expansion, "Two flat whites\nplease");
    EXPECT_TRUE(added->isEnabled);
    EXPECT_EQ(added->createdAt, dateSince2001(7));
    EXPECT_EQ(added->updatedAt, dateSince2001(7));
    const auto before = storedText(defaults, kSnippetsKey);

    struct Case {
        const char* trigger;
        const char* expansion;
        SnippetStoreError error;
    };
    const Case cases[] = {
        {"   ", "", SnippetStoreError::EmptyTrigger}, // trigger checked first
        {"new", " \n ", SnippetStoreError::EmptyExpansion},
        {"cafe order", "x", SnippetStoreError::DuplicateTrigger},
        {"CAFE   ORDER", "x", SnippetStoreError::DuplicateTrigger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        auto result = snippets.add(c.trigger, c.expansion, dateSince2001(8));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(snippets.snippets().size(), 1u);
    EXPECT_EQ(storedText(defaults, kSnippetsKey), before);
    EXPECT_EQ(description(SnippetStoreError::EmptyTrigger), "Enter a trigger phrase.");
    EXPECT_EQ(description(SnippetStoreError::EmptyExpansion), "Enter the text this snippet expands to.");
    EXPECT_EQ(description(SnippetStoreError::DuplicateTrigger),
              "A snippet with that trigger already exists.");
}

TEST_F(SnippetStoreTest, UpdatingKeepsItsOwnTriggerButNotAnotherOne) {
    auto& snippets = withSnippets({{"sig", "Best"}, {"addr", "1 Main St"}});
    const Snippet sig = snippets.snippets()[0];
    ASSERT_TRUE(snippets.update(sig.id, " SIG ", "Kind regards", dateSince2001(99)));
    EXPECT_EQ(snippets.snippets()[0].trigger, "SIG");
    EXPECT_EQ(snippets.snippets()[0].expansion, "Kind regards");
    EXPECT_EQ(snippets.snippets()[0].updatedAt, dateSince2001(99));
    EXPECT_EQ(snippets.snippets()[0].createdAt, sig.createdAt);

    auto clash = snippets.update(sig.id, "Addr", "x", dateSince2001(100));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), SnippetStoreError::DuplicateTrigger);
    // Validation comes before looking for the snippet; an unknown id is no error.
    auto empty = snippets.update(Uuid::random(), " ", "x", dateSince2001(100));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), SnippetStoreError::EmptyTrigger);
    const auto before = snippets.snippets();
    EXPECT_TRUE(snippets.update(Uuid::random(), "new", "x", dateSince2001(100)));
    EXPECT_EQ(snippets.snippets(), before);
}

TEST_F(SnippetStoreTest, EnableAndDelete) {
    auto& snippets = withSnippets({{"sig", "Best"}, {"addr", "1 Main St"}});
    main.advance(30);
    snippets.setEnabled(false, snippets.snippets()[0].id);
    EXPECT_FALSE(snippets.snippets()[0].isEnabled);
    EXPECT_EQ(snippets.snippets()[0].updatedAt, main.wallNow());
    int writes = 0;
    auto watch = defaults.observe(kSnippetsKey, [&writes](const std::string&) { ++writes; });
    snippets.setEnabled(true, Uuid::random());
    EXPECT_EQ(writes, 0);
    snippets.deleteSnippet(snippets.snippets()[0].id);
    ASSERT_EQ(snippets.snippets().size(), 1u);
    EXPECT_EQ(snippets.snippets()[0].trigger, "addr");
    EXPECT_EQ(SnippetStore(defaults, main).snippets(), snippets.snippets());
}

TEST_F(SnippetStoreTest, ImportAppendsOnlyNewNonEmptySnippetsAndWritesOnlyWhenOneWasAdded) {
    auto& snippets = withSnippets({{"sig", "Best"}});
    Snippet incoming;
    incoming.id = Uuid::random();
    incoming.trigger = " Addr ";
    incoming.expansion = "1 Main St";
    incoming.isEnabled = false;
    incoming.usageCount = 4;
    Snippet duplicate = incoming;
    duplicate.trigger = "SIG";
    Snippet empty = incoming;
    empty.trigger = "other";
    empty.expansion = "";

    auto summary = snippets.importSnippets({duplicate, incoming, empty});
    EXPECT_EQ(summary, (BackupArchive::MergeSummary{1, 2}));
    ASSERT_EQ(snippets.snippets().size(), 2u);
    Snippet expected = incoming;
    expected.id = snippets.snippets()[1].id;
    EXPECT_NE(expected.id, incoming.id);
    EXPECT_EQ(snippets.snippets()[1], expected);

    int writes = 0;
    auto watch = defaults.observe(kSnippetsKey, [&writes](const std::string&) { ++writes; });
    EXPECT_EQ(snippets.importSnippets({duplicate, empty}), (BackupArchive::MergeSummary{0, 2}));
    EXPECT_EQ(writes, 0);
}

TEST_F(SnippetStoreTest, AMergeMadeBeforehandIsTakenOnlyWhileTheSnippetsAreStillTheOnesItWasMadeFrom) {
    auto& snippets = withSnippets({{"sig", "Best"}});
    Snippet incoming;
    incoming.id = Uuid::random();
    incoming.trigger = "addr";
    incoming.expansion = "1 Main St";

    auto prepared = BackupArchive::mergeSnippets(snippets.snippets(), {incoming});
    const auto expected = prepared.snippets;
    EXPECT_EQ(snippets.importSnippets({incoming}, prepared), (BackupArchive::MergeSummary{1, 0}));
    EXPECT_EQ(snippets.snippets(), expected);

    // The user deleted a snippet meanwhile: the stale merge would bring it back, so it is made again.
    Snippet other = incoming;
    other.trigger = "tel";
    auto stale = BackupArchive::mergeSnippets(snippets.snippets(), {other});
    snippets.deleteSnippet(snippets.snippets()[0].id);
    EXPECT_EQ(snippets.importSnippets({other}, stale), (BackupArchive::MergeSummary{1, 0}));
    ASSERT_EQ(snippets.snippets().size(), 2u);
    EXPECT_EQ(snippets.snippets()[0].trigger, "addr");
    EXPECT_EQ(snippets.snippets()[1].trigger, "tel");
}

// ---- Expansion ----

TEST_F(SnippetStoreTest, TriggersExpandAsWholeWordsIgnoringCaseAndAccents) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"send it to my email please", "send it to ana@example.org please"},
        {"send it to my emails", "send it to my emails"},
        {"send it to my email.", "send it to ana@example.org."},
        {"My Email", "ana@example.org"},
        {"my émail", "ana@example.org"},
        {"my  email", "my  email"},
        {"my email", "ana@example.org"},
        {"(my email)", "(ana@example.org)"},
        {"2my email", "2my email"},
        {"my email🙂", "ana@example.org🙂"},
        {"", ""},
    };
    auto& snippets = withSnippets({{"my email", "ana@example.org"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(snippets.expand(c.text).text, c.expected);
    }
}

TEST_F(SnippetStoreTest, LongerTriggersWinThenListOrderAndExpansionsAreNotScannedAgain) {
    auto& snippets = withSnippets(
        {{"sig", "[short]"}, {"sig long", "[long]"}, {"abc", "[first]"}, {"xyz", "sig and xyz"}});
    // Only an import can bring a second trigger that folds to the same text.
    Snippet accented;
    accented.id = Uuid::random();
    accented.trigger = "ábc";
    accented.expansion = "[second]";
    ASSERT_EQ(snippets.importSnippets({accented}).added, 1);

    EXPECT_EQ(snippets.expand("sig long here").text, "[long] here");
    EXPECT_EQ(snippets.expand("sign here, sig").text, "sign here, [short]");
    EXPECT_EQ(snippets.expand("xyz").text, "sig and xyz");
    EXPECT_EQ(snippets.expand("ÁBC abc").text, "[first] [first]");
}

TEST_F(SnippetStoreTest, EachSnippetUsedCountsOncePerTextAndOnlyEligibleSnippetsExpand) {
    auto& snippets = withSnippets({{"sig", "Best"}, {"addr", "1 Main St"}, {"off", "never"}});
    snippets.setEnabled(false, snippets.snippets()[2].id);

    EXPECT_EQ(snippets.expand("sig, sig and sig").text, "Best, Best and Best");
    EXPECT_EQ(usage("sig"), 1);
    EXPECT_EQ(usage("addr"), 0);
    EXPECT_EQ(snippets.expand("off").text, "off");
    EXPECT_EQ(usage("off"), 0);

    int writes = 0;
    auto watch = defaults.observe(kSnippetsKey, [&writes](const std::string&) { ++writes; });
    EXPECT_EQ(snippets.expand("nothing to see").text, "nothing to see");
    EXPECT_EQ(writes, 0) << "no expansion, nothing saved";
    snippets.expand("sig addr");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(usage("sig"), 2);
    EXPECT_EQ(usage("addr"), 1);
}

TEST_F(SnippetStoreTest, StoredSnippetsWithEmptyFieldsNeverExpand) {
    defaults.set(
        kSnippetsKey,
        dataOf(
            std::string(R"([{"id":")") + kSnippetId1 +
            R"(","trigger":"sig","expansion":""},{"id":"0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E","trigger":"","expansion":"x"}])"));
    auto& snippets = open();
    ASSERT_EQ(snippets.snippets().size(), 2u);
    EXPECT_EQ(snippets.expand("sig x").text, "sig x");
    EXPECT_EQ(snippets.snippets()[0].usageCount, 0);
}

} // namespace
} // namespace talvora
