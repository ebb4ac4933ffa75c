#include "postprocessing/CorrectionLearningService.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeFocusedTextReader.h"
#include "postprocessing/VocabularyTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::dateSince2001;
using EntryStatus = DictionaryEntry::Status;

class CorrectionLearningServiceTest : public ::testing::Test {
public:
    CorrectionLearningServiceTest() {
        defaults.set("dictionary_migrated_custom_vocabulary_v1", true);
        dictionary = std::make_unique<DictionaryStore>(defaults, main);
        service = std::make_unique<CorrectionLearningService>(main, queue, reader, *dictionary);
        reader.setFrontmost("com.example.editor");
        reader.setFocused(field);
    }

    // Lets the accessibility queue finish and runs what it hands back, until nothing is left to do.
    void settle() {
        do {
            queue.drain();
        } while (main.runPending() > 0);
    }
    // A paste, and its snapshot 0.35 s later. Unless told otherwise, the paste is the field's whole text.
    void pasteAndSnapshot(const std::string& textAfterPaste, std::optional<std::string> pasted = std::nullopt) {
        field->setText(textAfterPaste);
        service->notePaste(pasted.value_or(textAfterPaste), 0.35);
        main.advance(0.35);
        settle();
    }
    void startDictation() {
        service->harvest();
        settle();
    }
    const DictionaryEntry* entry(const std::string& term) const {
        for (const auto& e : dictionary->entries())
            if (e.term == term) return &e;
        return nullptr;
    }

    SettingsStore defaults;
    ManualScheduler main{dateSince2001(700'000'000)};
    FakeFocusedTextReader reader;
    std::shared_ptr<FakeFocusedTextElement> field = std::make_shared<FakeFocusedTextElement>();
    // Declared after what its tasks use, so it stops first.
    SerialQueue queue{"test.accessibility"};
    std::unique_ptr<DictionaryStore> dictionary;
    std::unique_ptr<CorrectionLearningService> service;
};

TEST_F(CorrectionLearningServiceTest, AFixTypedOverAPastedNameBecomesASuggestionAndIsLoggedWithoutTheWords) {
    testing::LogCapture log;
    field->setText("I met Jon yesterday");
    service->notePaste("I met Jon yesterday", 0.35);
    main.advance(0.34);
    settle();
    EXPECT_FALSE(service->hasSnapshot()) << "not before 0.35 s";
    main.advance(0.01);
    settle();
    EXPECT_TRUE(service->hasSnapshot());

    field->setText("I met John yesterday");
    startDictation();
    const DictionaryEntry* john = entry("John");
    ASSERT_NE(john, nullptr);
    EXPECT_EQ(john->source, DictionaryEntry::Source::Learned);
    EXPECT_EQ(john->status, EntryStatus::Suggested);
    EXPECT_EQ(john->observationCount, 1);
    EXPECT_FALSE(service->hasSnapshot());

    auto lines = log.messages("CorrectionLearning");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("John"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("Jon"), std::string::npos) << lines[0];
    EXPECT_FALSE(log.contains("John"));
}

TEST_F(CorrectionLearningServiceTest, TheTermLosesSurroundingPunctuationAndThreeFixesMakeItActive) {
    for (int i = 0; i < 3; ++i) {
        pasteAndSnapshot("See you at the cafe");
        field->setText("See you at the café.");
        startDictation();
    }
    const DictionaryEntry* cafe = entry("café");
    ASSERT_NE(cafe, nullptr);
    EXPECT_EQ(cafe->observationCount, 3);
    EXPECT_EQ(cafe->status, EntryStatus::Active);
}

TEST_F(CorrectionLearningServiceTest, OnlyChangesInsideThePastedWordsAreLearned) {
    struct Case {
        const char* name;
        const char* afterPaste; // the field right after the paste
        const char* pasted;
        const char* later; // the field when the next dictation starts
        const char* learned; // nullptr: nothing
    };
    const Case cases[] = {
        {"typed after the paste", "Hello", "Hello", "Hello world", nullptr},
        {"typed after the paste, no space", "Hello", "Hello", "Helloworld", nullptr},
        {"typed after the paste's trailing space", "Hello ", "Hello ", "Hello world", nullptr},
        {"typed before the paste", "Hello", "Hello", "Oh Hello", nullptr},
        {"typed after the paste, text before it", "Dear team, Hello", "Hello", "Dear team, Hello Kim", nullptr},
        {"typed before the paste, in earlier text", "Dear team, Hello", "Hello", "Dear Kim, Hello", nullptr},
        {"a fix inside the pasted words", "Notes: I met Jon yesterday. More", "I met Jon yesterday",
         "Notes: I met John yesterday. More", "John"},
        {"a fix of the last pasted word", "Notes: ask Jon", "ask Jon", "Notes: ask Jan", "Jan"},
        {"a fix of the first pasted word", "Jon said hi", "Jon said hi", "John said hi", "John"},
        {"a fix of a later copy of the pasted words", "call Jon. call Jon", "call Jon",
         "call Jon. call Joan", "Joan"},
        {"the paste is not in the field", "something else", "I met Jon", "something elss", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Uuid> ids;
        for (const auto& e : dictionary->entries()) ids.push_back(e.id);
        for (const auto& id : ids) dictionary->deleteEntry(id);
        pasteAndSnapshot(c.afterPaste, std::string(c.pasted));
        field->setText(c.later);
        startDictation();
        std::vector<std::string> terms;
        for (const auto& e : dictionary->entries()) terms.push_back(e.term);
        EXPECT_EQ(terms, c.learned ? std::vector<std::string>{c.learned} : std::vector<std::string>{});
    }
}

TEST_F(CorrectionLearningServiceTest, TheSnapshotIsComparedForAtMost300Seconds) {
    for (double age : {300.0, 301.0}) {
        SCOPED_TRACE(age);
        field->setText("I met Jon yesterday");
        service->notePaste("I met Jon yesterday", 0.5); // whole and half seconds keep the virtual clock exact
        main.advance(0.5);
        settle();
        field->setText("I met John yesterday");
        main.advance(age);
        startDictation();
        EXPECT_EQ(entry("John") != nullptr, age <= 300.0);
        EXPECT_FALSE(service->hasSnapshot()) << "harvested either way";
        if (auto* john = entry("John")) dictionary->deleteEntry(john->id);
    }
}

TEST_F(CorrectionLearningServiceTest, EachSnapshotIsHarvestedOnce) {
    pasteAndSnapshot("I met Jon yesterday");
    field->setText("I met John yesterday");
    startDictation();
    startDictation();
    EXPECT_EQ(entry("John")->observationCount, 1);
}

TEST_F(CorrectionLearningServiceTest, NothingIsLearnedWhenTheFieldOrApplicationChangedOrCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void(CorrectionLearningServiceTest&)> between;
    };
    const Case cases[] = {
        {"another application", [](auto& t) { t.reader.setFrontmost("com.example.chat"); }},
        {"no frontmost application", [](auto& t) { t.reader.setFrontmost(std::nullopt); }},
        {"the field is gone", [](auto& t) { t.field->close(); }},
        {"the field turned secure", [](auto& t) { t.field->setSecure(true); }},
        {"learning switched off", [](auto& t) { t.dictionary->setAutomaticLearningEnabled(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader.setFrontmost("com.example.editor");
        field->setSecure(false);
        dictionary->setAutomaticLearningEnabled(true);
        pasteAndSnapshot("I met Jon yesterday");
        field->setText("I met John yesterday");
        c.between(*this);
        startDictation();
        EXPECT_EQ(entry("John"), nullptr);
        EXPECT_FALSE(service->hasSnapshot());
        EXPECT_EQ(field->secureValueReads(), 0);
    }
}

TEST_F(CorrectionLearningServiceTest, SecureFieldsAreNeverReadOrKept) {
    field->setSecure(true);
    field->setText("hunter2");
    service->notePaste("hunter2", 0.35);
    main.advance(0.35);
    settle();
    EXPECT_FALSE(service->hasSnapshot());
    EXPECT_EQ(field->valueReads(), 0);
    field->setText("hunter3");
    startDictation();
    EXPECT_TRUE(dictionary->entries().empty());
}

TEST_F(CorrectionLearningServiceTest,
       WithLearningOffNoSnapshotIsTakenAndAPasteIntoAnUnreadableFieldLeavesNone) {
    dictionary->setAutomaticLearningEnabled(false);
    pasteAndSnapshot("I met Jon yesterday");
    EXPECT_FALSE(service->hasSnapshot());
    EXPECT_EQ(reader.focusReads(), 0);

    dictionary->setAutomaticLearningEnabled(true);
    pasteAndSnapshot("I met Jon yesterday");
    EXPECT_TRUE(service->hasSnapshot());
    // A later paste into a field without text replaces the snapshot with none.
    field->setText(std::nullopt);
    service->notePaste("I met Jon yesterday", 0.35);
    main.advance(0.35);
    settle();
    EXPECT_FALSE(service->hasSnapshot());
    reader.setFocused(nullptr);
    pasteAndSnapshot("ignored");
    EXPECT_FALSE(service->hasSnapshot());
}

TEST_F(CorrectionLearningServiceTest, OnlyTheLastPastedFieldIsCompared) {
    auto other = std::make_shared<FakeFocusedTextElement>("Dear Ana");
    pasteAndSnapshot("I met Jon yesterday");
    reader.setFocused(other);
    service->notePaste("Dear Ana", 0.35);
    main.advance(0.35);
    settle();
    field->setText("I met John yesterday");
    other->setText("Dear Anna");
    startDictation();
    EXPECT_EQ(entry("John"), nullptr);
    EXPECT_NE(entry("Anna"), nullptr);
}

TEST_F(CorrectionLearningServiceTest, ASnapshotStillBeingReadWhenADictationStartsIsDropped) {
    // Hold the accessibility queue so the snapshot's read is still pending when the dictation starts.
    std::promise<void> gate;
    queue.async([future = gate.get_future().share()] { future.wait(); });
    field->setText("I met Jon yesterday");
    service->notePaste("I met Jon yesterday", 0.35);
    main.advance(0.35);
    service->harvest();
    main.runPending();
    gate.set_value();
    settle();
    EXPECT_FALSE(service->hasSnapshot()) << "it belonged to the paste before this dictation";
}

TEST_F(CorrectionLearningServiceTest, WorkScheduledBeforeTheServiceIsGoneDoesNothing) {
    field->setText("I met Jon yesterday");
    service->notePaste("I met Jon yesterday", 0.35);
    service->harvest();
    service.reset();
    main.advance(1);
    settle();
    EXPECT_TRUE(dictionary->entries().empty());
}

} // namespace
} // namespace talvora
