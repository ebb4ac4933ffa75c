#include "postprocessing/WritingStyleStore.h"

#include "foundation/ManualScheduler.h"
#include "postprocessing/VocabularyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvora {
namespace {

using testing::dataOf;
using testing::dateSince2001;
using testing::storedText;

constexpr const char* kKey = "writing_styles_by_bundle_v1";
const std::string kMail = "com.apple.mail";

class WritingStyleStoreTest : public ::testing::Test {
protected:
    SettingsStore defaults;
    ManualScheduler main{dateSince2001(800'000'000)};
};

TEST_F(WritingStyleStoreTest, StoresTrimmedInstructionsKeyedExactlyByBundleIdentifier) {
    WritingStyleStore styles(defaults, main);
    styles.setInstruction("  Short and formal. \n", kMail);
    styles.setInstruction("Casual.", "com.tinyspeck.slackmacgap");
    EXPECT_EQ(styles.instruction(kMail), "Short and formal.");
    EXPECT_EQ(styles.instruction(std::string("com.apple.Mail")), std::nullopt) << "case-sensitive";
    EXPECT_EQ(styles.instruction(std::string(" com.apple.mail")), std::nullopt) << "not trimmed";
    EXPECT_EQ(styles.instruction(std::nullopt), std::nullopt);
    EXPECT_EQ(styles.instruction(std::string()), std::nullopt);
    EXPECT_EQ(storedText(defaults, kKey),
              R"({"com.apple.mail":"Short and formal.","com.tinyspeck.slackmacgap":"Casual."})");

    WritingStyleStore reread(defaults, main);
    EXPECT_EQ(reread.stylesByBundleID(), styles.stylesByBundleID());
}

TEST_F(WritingStyleStoreTest, ABlankOrMissingInstructionRemovesTheEntry) {
    WritingStyleStore styles(defaults, main);
    int published = 0;
    auto watch = styles.observeStyles([&](const WritingStyleStore::Styles& map) {
        ++published;
        // Observers already read the new instruction.
        EXPECT_EQ(styles.instruction(kMail), map.count(kMail) ? std::optional(map.at(kMail)) : std::nullopt);
    });
    for (std::optional<std::string> blank :
         {std::optional<std::string>(" \n\t"), std::optional<std::string>()}) {
        styles.setInstruction("Formal.", kMail);
        styles.setInstruction(blank, kMail);
        EXPECT_EQ(styles.instruction(kMail), std::nullopt);
        EXPECT_TRUE(styles.stylesByBundleID().empty());
        EXPECT_EQ(storedText(defaults, kKey), "{}");
    }
    styles.setInstruction(std::nullopt, "never.set"); // removing an absent entry is harmless
    EXPECT_EQ(published, 5);
}

TEST_F(WritingStyleStoreTest, UnreadableStoredValuesKeepWhatCanBeReadAndAreKeptAside) {
    struct Case {
        const char* name;
        Value stored;
        WritingStyleStore::Styles expected;
    };
    const Case cases[] = {
        {"not JSON", Value(dataOf("{\"a\":")), {}},
        {"an array", Value(dataOf(R"(["a"])")), {}},
        {"not data", Value("{}"), {}},
        {"one member not a string",
         Value(dataOf(R"({"a":"Formal.","b":3,"c":" Casual "})")),
         {{"a", "Formal."}, {"c", " Casual "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        fresh.set(kKey, c.stored);
        WritingStyleStore styles(fresh, main);
        EXPECT_EQ(styles.stylesByBundleID(), c.expected);
        ASSERT_TRUE(styles.unreadableValueKeptAs());
        EXPECT_EQ(fresh.object(*styles.unreadableValueKeptAs()), c.stored);
        EXPECT_EQ(fresh.object(kKey), c.stored) << "untouched until the next change";
    }
    SettingsStore fresh;
    fresh.set(kKey, dataOf(R"({"a":" Casual \n"})"));
    WritingStyleStore styles(fresh, main);
    EXPECT_FALSE(styles.unreadableValueKeptAs());
    EXPECT_EQ(styles.instruction(std::string("a")), "Casual") << "trimmed when read";
}

TEST_F(WritingStyleStoreTest, SuggestedPlaceholdersMatchTheWholeIdentifierExactly) {
    EXPECT_EQ(WritingStyleStore::suggestedPlaceholder("thunderbird"),
              "Full, professional sentences with a proper greeting and sign-off. No slang or abbreviations.");
    EXPECT_EQ(
        WritingStyleStore::suggestedPlaceholder("org.gnome.Notes"),
        "Terse, telegraphic notes. Fragments and short lines are fine \u2014 this is for me, not a reader.");
    const std::string generic =
        "Describe how writing should sound here \u2014 tone, length, formality, and anything to avoid.";
    for (const char* other : {"Thunderbird", "thunderbird.extra", "", "org.example.editor"})
        EXPECT_EQ(WritingStyleStore::suggestedPlaceholder(other), generic) << other;
}

TEST_F(WritingStyleStoreTest, ReadersOnAnotherThreadNeverSeeAHalfUpdatedMap) {
    WritingStyleStore styles(defaults, main);
    // Both entries exist throughout: a reader must never catch the map half rebuilt (an entry missing).
    styles.setInstruction("v0", "a");
    styles.setInstruction("v0", "b");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            auto a = styles.instruction(std::string("a"));
            auto b = styles.instruction(std::string("b"));
            ++reads;
            if (!a || !b) ++torn;
        }
    });
    while (reads == 0) std::this_thread::yield(); // the reader is running
    for (int i = 1; i <= 2000; ++i) styles.setInstruction(std::string("v").append(std::to_string(i)), i % 2 ? "a" : "b");
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}

} // namespace
} // namespace talvora
