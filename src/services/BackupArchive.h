#pragma once

#include "postprocessing/DictionaryEntry.h"
#include "foundation/Result.h"
#include "postprocessing/Snippet.h"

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
    using ImportError = std::variant<TooNew, Unreadable, NotABackup>;
    static std::string message(const ImportError& error);

    // The document's bytes.
    static std::string encode(const std::vector<DictionaryEntry>& dictionary, const std::vector<Snippet>& snippets,
                              Date exportedAt);
    // The document in `bytes`. A layout that does not read in full is unreadable, except that a "format"
    // naming something else says so; the marker is checked before the version. Snippet dates that are
    // absent read as `readAt`.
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
    // term is neither empty nor already present (among the existing entries and those appended before
    // it). Appended entries get a new id and keep every other field as imported.
    static DictionaryMerge mergeDictionary(const std::vector<DictionaryEntry>& existing,
                                           const std::vector<DictionaryEntry>& incoming);
    // The existing snippets unchanged and in order, then each incoming snippet whose trimmed,
    // lower-cased trigger is not empty and not yet present, and whose expansion is not empty (as it is,
    // untrimmed). Appended snippets get a new id and keep every other field as imported.
    static SnippetMerge mergeSnippets(const std::vector<Snippet>& existing,
                                      const std::vector<Snippet>& incoming);
};

} // namespace talvora
