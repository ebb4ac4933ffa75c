#include "services/BackupArchive.h"

#include <gtest/gtest.h>

#include <optional>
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
        {"composed and decomposed accents are the same term",
         {"Cr\u00E8me"},
         {"cre\u0300me", "\u00C9clair", "E\u0301CLAIR"},
         {"Cr\u00E8me", "\u00C9clair"},
         {1, 2}},
        {"full case mapping", {"STRASSE"}, {"stra\u00DFe", "\u0130stanbul", "i\u0307stanbul"},
         {"STRASSE", "stra\u00DFe", "\u0130stanbul"}, {2, 1}},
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
        {"decomposed accent", {{"caf\u00E9", "x"}}, {{"CAFE\u0301", "y"}}, {"caf\u00E9"}, {0, 1}},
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

// ---- The document ----

// A valid document with `members` spliced in after the required ones (later members replace earlier ones
// of the same name when parsed).
std::string document(const std::string& dictionary = "[]", const std::string& snippets = "[]",
                     const std::string& format = "\"talvora.backup\"", const std::string& version = "1") {
    return R"({"format":)" + format + R"(,"version":)" + version + R"(,"exportedAt":"2026-03-01T10:00:00Z","dictionary":)" +
           dictionary + R"(,"snippets":)" + snippets + "}";
}

constexpr const char* kEntry =
    R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","term":"Talvora","source":"manual","status":"active",)"
    R"("isEnabled":true,"observationCount":0,"createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})";

TEST(BackupArchiveTest, EncodedDocumentListsSortedMembersAndReadsBackEveryField) {
    const std::vector<DictionaryEntry> entries{entry("Quantum"), entry("maybe", DictionaryEntry::Status::Suggested)};
    const std::vector<Snippet> snippets{snippet("sig", "Best,\nAda")};
    const std::string bytes = BackupArchive::encode(entries, snippets, Date{1'772'359'200});

    // Members sorted by key, dates as UTC text in whole seconds.
    const auto dictionaryAt = bytes.find("\"dictionary\"");
    const auto exportedAt = bytes.find("\"exportedAt\": \"2026-03-01T10:00:00Z\"");
    const auto formatAt = bytes.find("\"format\": \"talvora.backup\"");
    const auto snippetsAt = bytes.find("\"snippets\"");
    const auto versionAt = bytes.find("\"version\": 1");
    ASSERT_NE(versionAt, std::string::npos) << bytes;
    EXPECT_LT(dictionaryAt, exportedAt);
    EXPECT_LT(exportedAt, formatAt);
    EXPECT_LT(formatAt, snippetsAt);
    EXPECT_LT(snippetsAt, versionAt);
    EXPECT_NE(bytes.find("\"createdAt\": \"1970-01-01T00:16:40Z\""), std::string::npos);

    auto decoded = BackupArchive::decode(bytes, Date{5});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->exportedAt, Date{1'772'359'200});
    ASSERT_EQ(decoded->dictionary.size(), 2u);
    DictionaryEntry expected = entries[0];
    expected.createdAt = Date{1000}; // whole seconds
    expected.updatedAt = Date{2000};
    EXPECT_EQ(decoded->dictionary[0], expected);
    EXPECT_EQ(decoded->dictionary[1].status, DictionaryEntry::Status::Suggested);
    ASSERT_EQ(decoded->snippets.size(), 1u);
    EXPECT_EQ(decoded->snippets[0], snippets[0]);

    auto empty = BackupArchive::decode(BackupArchive::encode({}, {}, Date{0}), Date{0});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->dictionary.empty());
    EXPECT_TRUE(empty->snippets.empty());
}

TEST(BackupArchiveTest, DecodeNamesWhyAFileCannotBeUsed) {
    using Error = BackupArchive::ImportError;
    const Error unreadable = BackupArchive::Unreadable{};
    const Error notABackup = BackupArchive::NotABackup{};
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Error> error; // nothing: decodes
    };
    const std::vector<Case> cases{
        {"version 2", document("[]", "[]", "\"talvora.backup\"", "2"), Error{BackupArchive::TooNew{2}}},
        {"version 0", document("[]", "[]", "\"talvora.backup\"", "0"), std::nullopt},
        {"version -3", document("[]", "[]", "\"talvora.backup\"", "-3"), std::nullopt},
        {"marker in other case", document("[]", "[]", "\"Talvora.Backup\"", "9"), notABackup},
        {"plain text", "hello", unreadable},
        {"empty file", "", unreadable},
        {"array", "[1,2]", unreadable},
        {"no format", R"({"version":1})", unreadable},
        {"format a number", R"({"format":5})", unreadable},
        {"only the marker", R"({"format":"talvora.backup"})", unreadable},
        {"only another marker", R"({"format":"other.backup"})", notABackup},
        {"unknown status", document(std::string(kEntry).replace(std::string(kEntry).find("active"), 6, "banned")),
         unreadable},
        {"numeric dates", document(R"([{"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","term":"x","source":"manual",)"
                                   R"("status":"active","isEnabled":true,"observationCount":0,"createdAt":1,"updatedAt":2}])"),
         unreadable},
        {"entry without id", document(R"([{"term":"x"}])"), unreadable},
        {"snippet without expansion",
         document("[]", R"([{"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","trigger":"x"}])"), unreadable},
        {"nested too deep", std::string(5000, '[') + std::string(5000, ']'), unreadable},
        {"unknown members", R"({"extra":{"a":1},)" + document().substr(1), std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = BackupArchive::decode(c.bytes, Date{0});
        if (!c.error) {
            EXPECT_TRUE(decoded) << c.name;
            continue;
        }
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), *c.error) << c.name;
    }
    EXPECT_EQ(BackupArchive::message(BackupArchive::TooNew{2}),
              "This backup was made by a newer version of Talvora (format 2). Update Talvora and try again.");
    EXPECT_EQ(BackupArchive::message(unreadable),
              "That file couldn't be read. It may be damaged or not a Talvora backup.");
    EXPECT_EQ(BackupArchive::message(notABackup), "That isn't a Talvora backup file.");
}

TEST(BackupArchiveTest, DecodeRefusesFilesBeyondTheImportLimits) {
    using Error = BackupArchive::ImportError;
    const std::string id = R"("id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427")";
    auto entries = [&](size_t count, const std::string& term = "w") {
        const std::string one = "{" + id + R"(,"term":")" + term +
                                R"(","source":"manual","status":"active","isEnabled":true,"observationCount":0,)"
                                R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})";
        std::string out = "[";
        for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + one;
        return out + "]";
    };
    auto snippets = [&](size_t count, const std::string& trigger = "t", const std::string& expansion = "e") {
        const std::string one = "{" + id + R"(,"trigger":")" + trigger + R"(","expansion":")" + expansion + "\"}";
        std::string out = "[";
        for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + one;
        return out + "]";
    };
    auto repeated = [](const std::string& character, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += character;
        return out;
    };
    const size_t maxItems = BackupArchive::kMaxItems;
    const size_t maxLength = BackupArchive::kMaxTextLength;
    std::string largest = document();
    largest.resize(BackupArchive::kMaxFileBytes, ' ');

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Error> error; // nothing: decodes
    };
    const std::vector<Case> cases{
        {"largest file", largest, std::nullopt},
        {"one byte more", largest + " ", Error{BackupArchive::TooLarge{}}},
        {"most snippets", document("[]", snippets(maxItems)), std::nullopt},
        {"one snippet more", document("[]", snippets(maxItems + 1)), Error{BackupArchive::TooManyItems{}}},
        {"one entry more", document(entries(maxItems + 1)), Error{BackupArchive::TooManyItems{}}},
        {"longest term, counted in characters", document(entries(1, repeated("\u00e9", maxLength))), std::nullopt},
        {"longer term", document(entries(1, repeated("w", maxLength + 1))), Error{BackupArchive::TextTooLong{}}},
        {"longer trigger", document("[]", snippets(1, repeated("t", maxLength + 1))),
         Error{BackupArchive::TextTooLong{}}},
        {"longer expansion", document("[]", snippets(1, "t", repeated("\u00e9", maxLength + 1))),
         Error{BackupArchive::TextTooLong{}}},
        {"a newer version is named first", document("[]", snippets(maxItems + 1), "\"talvora.backup\"", "2"),
         Error{BackupArchive::TooNew{2}}},
        {"another marker is named first", document("[]", snippets(maxItems + 1), "\"other.backup\""),
         Error{BackupArchive::NotABackup{}}},
        {"a broken file is named as such", document("[]", snippets(maxItems + 1)) + ",", Error{BackupArchive::Unreadable{}}},
        {"long lists elsewhere are not the backup's", document("[]", "[]").insert(1, "\"other\":{\"list\":" + snippets(maxItems + 1) + "},"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = BackupArchive::decode(c.bytes, Date{0});
        if (!c.error) {
            EXPECT_TRUE(decoded) << c.name;
            continue;
        }
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), *c.error) << c.name;
    }
    EXPECT_EQ(BackupArchive::message(BackupArchive::TooLarge{}),
              "That file is too large to be a Talvora backup (more than 64 MB).");
    EXPECT_EQ(BackupArchive::message(BackupArchive::TooManyItems{}),
              "That backup holds more than 100000 words or snippets, more than Talvora can import.");
    EXPECT_EQ(BackupArchive::message(BackupArchive::TextTooLong{}),
              "That backup holds a word or snippet longer than 10000 characters, longer than Talvora can import.");
}

TEST(BackupArchiveTest, AbsentOptionalFieldsReadAsTheirDefaults) {
    const std::string entryWithoutCounts = kEntry;
    const std::string bareSnippet = R"([{"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","trigger":"t","expansion":"e"}])";
    auto decoded = BackupArchive::decode(document("[" + entryWithoutCounts + "]", bareSnippet), Date{777});
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->dictionary[0].starred);
    EXPECT_EQ(decoded->dictionary[0].usageCount, 0);
    EXPECT_EQ(decoded->dictionary[0].createdAt, Date{1'767'323'045});
    const Snippet& s = decoded->snippets[0];
    EXPECT_TRUE(s.isEnabled);
    EXPECT_EQ(s.usageCount, 0);
    EXPECT_EQ(s.createdAt, Date{777});
    EXPECT_EQ(s.updatedAt, Date{777});
}

TEST(BackupArchiveTest, SuggestedFilenameCarriesTheLocalDay) {
    const Date date{1'772'359'200}; // 2026-03-01 10:00 UTC
    EXPECT_EQ(BackupArchive::suggestedFilename(date), "Talvora-" + date.localDayStamp() + ".talvorabackup");
}

} // namespace
} // namespace talvora
