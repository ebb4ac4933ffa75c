#include "services/BackupArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

DictionaryEntry entry(const std::string& term,
                      DictionaryEntry::Status status = DictionaryEntry::Status::Active) {
    DictionaryEntry e;
    e.id = Uuid::random();
    e.term = term;
    e.source = DictionaryEntry::Source::Learned;
    e.status = status;
    e.isEnabled = false;
    e.observationCount = 2;
    e.starred = true;
    e.usageCount = 9;
    e.createdAt = Date{1000.5};
    e.updatedAt = Date{2000.25};
    return e;
}

Snippet snippet(const std::string& trigger, const std::string& expansion) {
    Snippet s;
    s.id = Uuid::random();
    s.trigger = trigger;
    s.expansion = expansion;
    s.isEnabled = false;
    s.usageCount = 3;
    s.createdAt = Date{10};
    s.updatedAt = Date{20};
    return s;
}

std::vector<std::string> termsOf(const std::vector<DictionaryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.term);
    return out;
}
std::vector<std::string> triggersOf(const std::vector<Snippet>& snippets) {
    std::vector<std::string> out;
    for (const auto& s : snippets) out.push_back(s.trigger);
    return out;
}

TEST(BackupArchiveTest, DictionaryMergeAppendsTermsNotYetPresentByTrimmedLowerCaseText) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> incoming;
        std::vector<std::string> merged;
        BackupArchive::MergeSummary summary;
    };
    const Case cases[] = {
        {"new terms in incoming order", {"Acme"}, {"Zed", "Quux"}, {"Acme", "Zed", "Quux"}, {2, 0}},
        {"duplicate of an existing term", {"Acme"}, {"  ACME\n"}, {"Acme"}, {0, 1}},
        {"duplicate within the import", {}, {"Zed", "zed ", "Zed"}, {"Zed"}, {1, 2}},
        {"empty after trimming", {"Acme"}, {"", " \n\t"}, {"Acme"}, {0, 2}},
        {"inner spacing and accents differ",
         {"Acme Cloud", "creme"},
         {"Acme  Cloud", "crème"},
         {"Acme Cloud", "creme", "Acme  Cloud", "crème"},
         {2, 0}},
        {"term kept untrimmed", {}, {"  Zed "}, {"  Zed "}, {1, 0}},
        {"existing duplicates stay", {"a", "A"}, {"b"}, {"a", "A", "b"}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DictionaryEntry> existing, incoming;
        for (const auto& t : c.existing) existing.push_back(entry(t));
        for (const auto& t : c.incoming) incoming.push_back(entry(t));
        auto merge = BackupArchive::mergeDictionary(existing, incoming);
        EXPECT_EQ(termsOf(merge.entries), c.merged);
        EXPECT_EQ(merge.summary, c.summary);
        for (size_t i = 0; i < existing.size(); ++i) EXPECT_EQ(merge.entries[i], existing[i]);
    }
}

TEST(BackupArchiveTest, AppendedEntriesGetANewIdAndKeepEveryOtherField) {
    auto incoming = entry("Zed", DictionaryEntry::Status::Rejected);
    auto merge = BackupArchive::mergeDictionary({}, {incoming});
    ASSERT_EQ(merge.entries.size(), 1u);
    EXPECT_NE(merge.entries[0].id, incoming.id);
    auto withOldId = merge.entries[0];
    withOldId.id = incoming.id;
    EXPECT_EQ(withOldId, incoming);
}

TEST(BackupArchiveTest, SnippetMergeSkipsEmptyAndDuplicateTriggersAndEmptyExpansions) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> existing;
        std::vector<std::pair<std::string, std::string>> incoming;
        std::vector<std::string> merged;
        BackupArchive::MergeSummary summary;
    };
    const Case cases[] = {
        {"new triggers in incoming order",
         {{"sig", "Best"}},
         {{"addr", "1 Main"}, {"tel", "555"}},
         {"sig", "addr", "tel"},
         {2, 0}},
        {"duplicate of an existing trigger", {{"sig", "Best"}}, {{" SIG ", "Other"}}, {"sig"}, {0, 1}},
        {"duplicate within the import", {}, {{"a", "1"}, {"A", "2"}}, {"a"}, {1, 1}},
        {"empty trigger", {}, {{" \n", "x"}}, {}, {0, 1}},
        {"empty expansion", {}, {{"a", ""}}, {}, {0, 1}},
        {"blank expansion is not empty", {}, {{"a", " "}}, {"a"}, {1, 0}},
        {"a skipped empty expansion does not claim its trigger", {}, {{"a", ""}, {"a", "x"}}, {"a"}, {1, 1}},
        {"accents differ", {{"cafe", "x"}}, {{"café", "y"}}, {"cafe", "café"}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Snippet> existing, incoming;
        for (const auto& [t, e] : c.existing) existing.push_back(snippet(t, e));
        for (const auto& [t, e] : c.incoming) incoming.push_back(snippet(t, e));
        auto merge = BackupArchive::mergeSnippets(existing, incoming);
        EXPECT_EQ(triggersOf(merge.snippets), c.merged);
        EXPECT_EQ(merge.summary, c.summary);
        for (size_t i = 0; i < existing.size(); ++i) EXPECT_EQ(merge.snippets[i], existing[i]);
    }
    auto incoming = snippet(" Sig ", "Best");
    auto merge = BackupArchive::mergeSnippets({}, {incoming});
    ASSERT_EQ(merge.snippets.size(), 1u);
    EXPECT_NE(merge.snippets[0].id, incoming.id);
    auto withOldId = merge.snippets[0];
    withOldId.id = incoming.id;
    EXPECT_EQ(withOldId, incoming);
}

} // namespace
} // namespace talvora
