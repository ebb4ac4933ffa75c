#pragma once

#include "postprocessing/DictionaryEntry.h"
#include "postprocessing/Snippet.h"

#include <vector>

namespace talvora {

// The merge rules a backup import applies to the dictionary and the snippets. Pure functions: the
// stores call them and decide what to keep.
class BackupArchive {
public:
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
