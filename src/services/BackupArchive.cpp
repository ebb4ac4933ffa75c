#include "services/BackupArchive.h"

#include "foundation/Text.h"

#include <set>
#include <string>

namespace talvora {

namespace {

std::string mergeKey(std::string_view text) { return text::lowercased(text::trimmed(text)); }

} // namespace

BackupArchive::DictionaryMerge BackupArchive::mergeDictionary(const std::vector<DictionaryEntry>& existing,
                                                              const std::vector<DictionaryEntry>& incoming) {
    DictionaryMerge merge{existing, {}};
    std::set<std::string> keys;
    for (const auto& entry : existing) keys.insert(mergeKey(entry.term));
    for (const auto& entry : incoming) {
        std::string key = mergeKey(entry.term);
        if (key.empty() || !keys.insert(key).second) {
            ++merge.summary.skipped;
            continue;
        }
        DictionaryEntry added = entry;
        added.id = Uuid::random();
        merge.entries.push_back(std::move(added));
        ++merge.summary.added;
    }
    return merge;
}

BackupArchive::SnippetMerge BackupArchive::mergeSnippets(const std::vector<Snippet>& existing,
                                                         const std::vector<Snippet>& incoming) {
    SnippetMerge merge{existing, {}};
    std::set<std::string> keys;
    for (const auto& snippet : existing) keys.insert(mergeKey(snippet.trigger));
    for (const auto& snippet : incoming) {
        std::string key = mergeKey(snippet.trigger);
        if (key.empty() || snippet.expansion.empty() || keys.count(key) > 0) {
            ++merge.summary.skipped;
            continue;
        }
        keys.insert(key);
        Snippet added = snippet;
        added.id = Uuid::random();
        merge.snippets.push_back(std::move(added));
        ++merge.summary.added;
    }
    return merge;
}

} // namespace talvora
