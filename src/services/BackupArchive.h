#pragma once

#include "postprocessing/DictionaryEntry.h"
#include "foundation/Result.h"
#include "postprocessing/Snippet.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvora {

// The backup document of the dictionary and the snippets, and the merge rules an import applies to
// them. Pure functions: nothing here touches the stores or the disk.
//
// The document is one UTF-8 JSON object, pretty-printed with the members of every object sorted by key:
// "dictionary" and "snippets" (every entry and snippet in store order), "exportedAt", "format" (always
// "talvora.backup") and "version" (always 1). Dates are UTC date-time text with whole seconds and "Z".
class BackupArchive {
public:
    static constexpr const char* kFormat = "talvora.backup";
    static constexpr std::int64_t kVersion = 1;
    static constexpr const char* kExtension = "talvorabackup";

    // What an import takes at most; far beyond any real dictionary, and enough to keep a hostile or
    // damaged file from taking the memory and time of the application.
    static constexpr std::uint64_t kMaxFileBytes = 64u << 20;
    static constexpr size_t kMaxItems = 100'000;       // dictionary entries, and snippets, each
    static constexpr size_t kMaxTextLength = 10'000;  // characters of one term, trigger or expansion

    struct Payload {
        std::string format;
        std::int64_t version = 0;
        Date exportedAt;
        std::vector<DictionaryEntry> dictionary;
        std::vector<Snippet> snippets;
    };

    // Why a file cannot be imported; message() is the sentence the backup controls show.
    struct TooNew {
        std::int64_t version = 0;
        bool operator==(const TooNew&) const = default;
    };
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };
    struct NotABackup {
        bool operator==(const NotABackup&) const = default;
    };
    // The file is larger than kMaxFileBytes.
    struct TooLarge {
        bool operator==(const TooLarge&) const = default;
    };
    // More than kMaxItems entries or snippets.
    struct TooManyItems {
        bool operator==(const TooManyItems&) const = default;
    };
    // A term, trigger or expansion longer than kMaxTextLength characters.
    struct TextTooLong {
        bool operator==(const TextTooLong&) const = default;
    };
    using ImportError = std::variant<TooNew, Unreadable, NotABackup, TooLarge, TooManyItems, TextTooLong>;
    static std::string message(const ImportError& error);

    // The document's bytes.
    static std::string encode(const std::vector<DictionaryEntry>& dictionary, const std::vector<Snippet>& snippets,
                              Date exportedAt);
    // The document in `bytes`. A layout that does not read in full is unreadable, except that a "format"
    // naming something else says so; the marker is checked before the version, and the version before
    // the limits above. Snippet dates that are absent read as `readAt`.
    static Result<Payload, ImportError> decode(std::string_view bytes, Date readAt);
    // "Talvora-yyyy-MM-dd.talvorabackup", the day in the local time zone.
    static std::string suggestedFilename(Date date);

    // How many incoming items were added, and how many were passed over as empty or duplicate.
    struct MergeSummary {
        int added = 0;
        int skipped = 0;
        bool operator==(const MergeSummary&) const = default;
    };

    struct DictionaryMerge {
        std::vector<DictionaryEntry> entries;
        MergeSummary summary;
    };
    struct SnippetMerge {
        std::vector<Snippet> snippets;
        MergeSummary summary;
    };

    // The existing entries unchanged and in order, then each incoming entry whose trimmed, lower-cased
    // term (compared in composed form) is neither empty nor already present (among the existing entries
    // and those appended before it). Appended entries get a new id and keep every other field as imported.
    static DictionaryMerge mergeDictionary(const std::vector<DictionaryEntry>& existing,
                                           const std::vector<DictionaryEntry>& incoming);
    // The existing snippets unchanged and in order, then each incoming snippet whose trimmed,
    // lower-cased trigger is not empty and not yet present, and whose expansion is not empty (as it is,
    // untrimmed). Appended snippets get a new id and keep every other field as imported.
    static SnippetMerge mergeSnippets(const std::vector<Snippet>& existing,
                                      const std::vector<Snippet>& incoming);

    // Whether `merged` (with its summary) is a merge into exactly `existing`: the merge keeps the existing
    // items unchanged in front of the ones it added.
    template <class Item>
    static bool isMergeOf(const std::vector<Item>& existing, const std::vector<Item>& merged,
                          const MergeSummary& summary) {
        if (summary.added < 0 || merged.size() != existing.size() + static_cast<size_t>(summary.added)) return false;
        return std::equal(existing.begin(), existing.end(), merged.begin());
    }
};

} // namespace talvora
