#pragma once

#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "postprocessing/DictionaryEntry.h"
#include "services/BackupArchive.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Why adding a term failed; description() is the sentence the dictionary page shows.
enum class DictionaryStoreError { EmptyTerm, DuplicateTerm };
std::string_view description(DictionaryStoreError error);

// The user-defaults keys of a dictionary store; the defaults are the application's.
struct DictionaryStoreKeys {
    std::string storage = "dictionary_entries_v1";
    std::string migration = "dictionary_migrated_custom_vocabulary_v1";
    std::string legacyVocabulary = "custom_vocabulary";
    std::string automaticLearning = "dictionary_automatic_learning_enabled";
};

// The personal dictionary: the user's and the learner's terms, kept as one JSON list in the user
// defaults and rewritten whole after every change. Main thread only (the application creates one).
//
// A stored list that cannot be read in full keeps its readable entries, and the stored value is first
// copied aside (unreadableValueKeptAs()), so the next write cannot lose what could not be read.
class DictionaryStore {
public:
    using Keys = DictionaryStoreKeys;

    // Learner limits, for learned entries only.
    static constexpr size_t kMaxLearnedEntries = 300; // not rejected
    static constexpr size_t kMaxLearnedSuggestions = 100;
    static constexpr size_t kMaxLearnedRejected = 300; // older ones are evicted
    static constexpr std::int64_t kObservationsToActivate = 3;

    // Loads the entries, reads the learning switch and migrates the legacy vocabulary once. `main`
    // gives the current time for edits that carry none.
    DictionaryStore(SettingsStore& defaults, Scheduler& main, Keys keys = {});
    DictionaryStore(const DictionaryStore&) = delete;
    DictionaryStore& operator=(const DictionaryStore&) = delete;

    const Keys& keys() const { return keys_; }

    // All entries in list order (order of creation), rejected ones included.
    const std::vector<DictionaryEntry>& entries() const { return entries_.get(); }
    [[nodiscard]] Connection observeEntries(std::function<void(const std::vector<DictionaryEntry>&)> slot,
                                            bool fireNow = false);

    // Whether the term learner and correction learning may run. Stored at once when set.
    bool automaticLearningEnabled() const { return automaticLearningEnabled_.get(); }
    void setAutomaticLearningEnabled(bool enabled);
    [[nodiscard]] Connection observeAutomaticLearningEnabled(std::function<void(const bool&)> slot,
                                                             bool fireNow = false);

    // The terms in force: active and enabled, starred first, then most used, then by term.
    std::vector<std::string> activeTerms() const;

    // Adds the typed term, or adopts a suggested or rejected entry with the same key.
    Result<DictionaryEntry, DictionaryStoreError> addManual(std::string_view text, Date at);
    void setStarred(bool starred, const Uuid& id);
    void setEnabled(bool enabled, const Uuid& id);
    void acceptSuggestion(const Uuid& id);
    void deleteEntry(const Uuid& id);
    // Merges entries from a backup (see BackupArchive::mergeDictionary); writes only when one was added.
    BackupArchive::MergeSummary importEntries(const std::vector<DictionaryEntry>& incoming);
    // The same, with `prepared` the merge of `incoming` made beforehand (off the main thread) from the
    // entries as they were then: taken as it is while the entries are still those, made again otherwise.
    BackupArchive::MergeSummary importEntries(const std::vector<DictionaryEntry>& incoming,
                                              BackupArchive::DictionaryMerge prepared);

    // The learning step: each distinct candidate counts once. No-op while learning is off.
    void observe(const std::vector<std::string>& candidateTerms, Date at);
    // Counts, once per call, each term in force that occurs as whole words in the final text.
    void recordUsage(std::string_view text);

    // Where the stored value was copied at load because it could not be read in full, if it was.
    const std::optional<std::string>& unreadableValueKeptAs() const { return unreadableKeptAs_; }

private:
    void load();
    void migrateLegacyVocabularyIfNeeded();
    void persist();
    // Index of the first entry whose match key equals `key`.
    std::optional<size_t> lookup(const std::vector<DictionaryEntry>& entries, const std::string& key) const;
    std::optional<size_t> indexOf(const Uuid& id) const;
    void commit(std::vector<DictionaryEntry> entries);

    SettingsStore& defaults_;
    Scheduler& main_;
    Keys keys_;
    Logger log_{"Dictionary"};
    Published<std::vector<DictionaryEntry>> entries_;
    Published<bool> automaticLearningEnabled_{true};
    std::optional<std::string> unreadableKeptAs_;
};

} // namespace talvora
