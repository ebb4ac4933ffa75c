#include "postprocessing/ClipboardVocabulary.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakePasteboardReader.h"
#include "postprocessing/VocabularyNotificationManager.h"
#include "postprocessing/VocabularyTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::dateSince2001;

class ClipboardVocabularyTest : public ::testing::Test {
protected:
    ClipboardVocabularyTest() { defaults.set("dictionary_migrated_custom_vocabulary_v1", true); }

    // The menu item's action: add, and confirm when something was added.
    std::optional<std::string> chooseMenuItem() {
        auto added = ClipboardVocabulary::addFromClipboard(pasteboard, dictionary, main.wallNow());
        if (added) checkmark.flashCheckmark();
        return added;
    }
    std::vector<std::string> terms() const {
        std::vector<std::string> out;
        for (const auto& e : dictionary.entries()) out.push_back(e.term);
        return out;
    }

    SettingsStore defaults;
    ManualScheduler main{dateSince2001(800'000'000)};
    DictionaryStore dictionary{defaults, main};
    FakePasteboardReader pasteboard;
    VocabularyNotificationManager checkmark{main};
};

TEST_F(ClipboardVocabularyTest, AddsEachPieceAsAManualEntryAndReportsThemInOrder) {
    pasteboard.text = "Acme, Zed;\n  Quux ";
    EXPECT_EQ(chooseMenuItem(), "Acme, Zed, Quux");
    EXPECT_THAT(terms(), ::testing::ElementsAre("Acme", "Zed", "Quux"));
    for (const auto& e : dictionary.entries()) {
        EXPECT_EQ(e.source, DictionaryEntry::Source::Manual);
        EXPECT_EQ(e.status, DictionaryEntry::Status::Active);
        EXPECT_EQ(e.createdAt, main.wallNow());
    }
}

TEST_F(ClipboardVocabularyTest, NothingAddedMeansNoAnswerAndNoCheckmark) {
    struct Case {
        const char* name;
        std::optional<std::string> clipboard;
    };
    const Case cases[] = {
        {"no text", std::nullopt},
        {"empty", ""},
        {"spaces and line breaks", "  \n\t \n"},
        {"only separators", ", ;"},
        {"already active", "acme"},
        {"already active, other spacing", "ACME   cloud"},
    };
    ASSERT_TRUE(dictionary.addManual("Acme", main.wallNow()));
    ASSERT_TRUE(dictionary.addManual("Acme Cloud", main.wallNow()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.text = c.clipboard;
        EXPECT_EQ(chooseMenuItem(), std::nullopt);
        EXPECT_FALSE(checkmark.showCheckmark());
        EXPECT_EQ(dictionary.entries().size(), 2u);
    }
}

TEST_F(ClipboardVocabularyTest, ATwoWordTermIsOneEntryAndASuggestionIsAdopted) {
    dictionary.observe({"kubernetes"}, main.wallNow());
    pasteboard.text = "Acme Cloud\nKubernetes";
    EXPECT_EQ(chooseMenuItem(), "Acme Cloud, Kubernetes");
    ASSERT_EQ(dictionary.entries().size(), 2u);
    EXPECT_EQ(dictionary.entries()[0].term, "Kubernetes");
    EXPECT_EQ(dictionary.entries()[0].source, DictionaryEntry::Source::Manual);
    EXPECT_EQ(dictionary.entries()[1].term, "Acme Cloud");
    pasteboard.text = "acme   cloud";
    EXPECT_EQ(chooseMenuItem(), std::nullopt);
}

TEST_F(ClipboardVocabularyTest, ClipboardsThatAreNotWordListsAddNothingOfTheDocument) {
    // A paragraph is skipped as a term; the words around it still count.
    pasteboard.text = "Acme\n" + std::string(101, 'x') + "\nZed";
    EXPECT_EQ(chooseMenuItem(), "Acme, Zed");
    // A whole document adds nothing at all.
    std::string document;
    for (int i = 0; i < 101; ++i) document += "word" + std::to_string(i) + "\n";
    pasteboard.text = document;
    EXPECT_EQ(chooseMenuItem(), std::nullopt);
    EXPECT_EQ(dictionary.entries().size(), 2u);
}

TEST_F(ClipboardVocabularyTest, TheCheckmarkShowsForTwoSecondsAfterTheLatestAdd) {
    std::vector<bool> shown;
    auto watch = checkmark.observeShowCheckmark([&shown](const bool& on) { shown.push_back(on); });
    pasteboard.text = "Kubernetes";
    ASSERT_TRUE(chooseMenuItem());
    EXPECT_TRUE(checkmark.showCheckmark());
    main.advance(1.5);
    pasteboard.text = "Docker";
    ASSERT_TRUE(chooseMenuItem());
    main.advance(1.999);
    EXPECT_TRUE(checkmark.showCheckmark()) << "the first flash must not hide the second";
    main.advance(0.001);
    EXPECT_FALSE(checkmark.showCheckmark());
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false}));

    pasteboard.text = "Kubernetes"; // a duplicate: no flash
    EXPECT_EQ(chooseMenuItem(), std::nullopt);
    EXPECT_FALSE(checkmark.showCheckmark());
    EXPECT_EQ(main.pendingCount(), 0u);
}

} // namespace
} // namespace talvora
