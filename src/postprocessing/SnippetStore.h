#pragma once

#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "postprocessing/Snippet.h"
#include "services/BackupArchive.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Why adding or editing a snippet failed; description() is the sentence the snippet editor shows.
enum class SnippetStoreError { EmptyTrigger, EmptyExpansion, DuplicateTrigger };
std::string_view description(SnippetStoreError error);

struct SnippetExpansionResult {
    std::string text;
};

// The user's snippets, kept as one JSON list in the user defaults and rewritten whole after every change,
// and the expansion of their triggers in finished dictations. Main thread only.
//
// A stored list that cannot be read in full keeps its readable snippets, and the stored value is first
// copied aside (unreadableValueKeptAs()), so the next write cannot lose what could not be read.
class SnippetStore {
public:
    static constexpr const char* kStorageKey = "snippets_v1";
    // The starter "my email" snippet holds this placeholder. Every starter is seeded switched off: its
    // trigger is an everyday phrase ("send the intro email"), and a text the user never wrote must not
    // replace what they said until they have read it and switched it on.
    static constexpr const char* kStarterEmailPlaceholder = "you@example.com";

    // Loads the list; with `seedDefaultsWhenEmpty`, a key that was never written gets the starters.
    SnippetStore(SettingsStore& defaults, Scheduler& main, std::string storageKey = kStorageKey,
                 bool seedDefaultsWhenEmpty = true);
    SnippetStore(const SnippetStore&) = delete;
    SnippetStore& operator=(const SnippetStore&) = delete;

    const std::string& storageKey() const { return storageKey_; }
    const std::vector<Snippet>& snippets() const { return snippets_.get(); }
    [[nodiscard]] Connection observeSnippets(std::function<void(const std::vector<Snippet>&)> slot,
                                             bool fireNow = false);

    Result<Snippet, SnippetStoreError> add(std::string_view trigger, std::string_view expansion, Date at);
    // An id that matches no snippet is not an error (nothing changes).
    Result<void, SnippetStoreError> update(const Uuid& id, std::string_view trigger,
                                           std::string_view expansion, Date at);
    void setEnabled(bool enabled, const Uuid& id);
    void deleteSnippet(const Uuid& id);
    // Merges snippets from a backup (see BackupArchive::mergeSnippets); writes only when one was added.
    BackupArchive::MergeSummary importSnippets(const std::vector<Snippet>& incoming);
    // The same, with `prepared` the merge of `incoming` made beforehand (off the main thread) from the
    // snippets as they were then: taken as it is while the snippets are still those, made again otherwise.
    BackupArchive::MergeSummary importSnippets(const std::vector<Snippet>& incoming,
                                               BackupArchive::SnippetMerge prepared);

    // Replaces every trigger of an enabled snippet that stands as whole words in the text (case and
    // accents ignored, longest trigger first) by its expansion, and counts each snippet used once.
    SnippetExpansionResult expand(std::string_view text);

    // The starter snippets, made at `t`.
    static std::vector<Snippet> starterSnippets(Date t);
    // Trimmed, inner white space runs joined by one space.
    static std::string cleanedTrigger(std::string_view trigger);

    const std::optional<std::string>& unreadableValueKeptAs() const { return unreadableKeptAs_; }

private:
    void persist();
    void commit(std::vector<Snippet> snippets);
    // Index of the first snippet whose trigger has the comparison key `key`.
    std::optional<size_t> findTrigger(const std::string& key) const;

    SettingsStore& defaults_;
    Scheduler& main_;
    std::string storageKey_;
    Logger log_{"Snippets"};
    Published<std::vector<Snippet>> snippets_;
    std::optional<std::string> unreadableKeptAs_;
};

} // namespace talvora
