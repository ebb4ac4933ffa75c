#include "postprocessing/DictionaryStore.h"

#include "foundation/Text.h"
#include "postprocessing/StoredJson.h"
#include "postprocessing/VocabularyText.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace talvora {

using EntrySource = DictionaryEntry::Source;
using EntryStatus = DictionaryEntry::Status;

std::string_view description(DictionaryStoreError error) {
    switch (error) {
    case DictionaryStoreError::EmptyTerm: return "Enter a word or phrase.";
    case DictionaryStoreError::DuplicateTerm: return "That word or phrase is already in your Dictionary.";
    }
    return "Enter a word or phrase.";
}

DictionaryStore::DictionaryStore(SettingsStore& defaults, Scheduler& main, Keys keys)
    : defaults_(defaults), main_(main), keys_(std::move(keys)) {
    load();
    automaticLearningEnabled_.setSilently(defaults_.boolValue(keys_.automaticLearning).value_or(true));
    migrateLegacyVocabularyIfNeeded();
}

Connection DictionaryStore::observeEntries(std::function<void(const std::vector<DictionaryEntry>&)> slot,
                                           bool fireNow) {
    return entries_.observe(std::move(slot), fireNow);
}

Connection DictionaryStore::observeAutomaticLearningEnabled(std::function<void(const bool&)> slot,
                                                            bool fireNow) {
    return automaticLearningEnabled_.observe(std::move(slot), fireNow);
}

void DictionaryStore::setAutomaticLearningEnabled(bool enabled) {
    automaticLearningEnabled_.set(enabled);
    defaults_.set(keys_.automaticLearning, enabled);
}

void DictionaryStore::load() {
    std::optional<Value> raw = defaults_.object(keys_.storage);
    auto outcome = stored::readArray<DictionaryEntry>(raw, &DictionaryEntry::fromJson);
    if (outcome.damaged) {
        unreadableKeptAs_ = stored::keepUnreadableValueAside(defaults_, keys_.storage, *raw, main_.wallNow());
        stored::logUnreadableValue(log_, keys_.storage, *unreadableKeptAs_, outcome.items.size(),
                                   outcome.unreadableElements);
    }
    entries_.setSilently(std::move(outcome.items));
}

void DictionaryStore::migrateLegacyVocabularyIfNeeded() {
    if (defaults_.boolValue(keys_.migration).value_or(false)) return;
    std::string legacy = defaults_.stringValue(keys_.legacyVocabulary).value_or("");

    std::vector<DictionaryEntry> entries = entries_.get();
    Date now = main_.wallNow();
    size_t start = 0;
    for (size_t i = 0; i <= legacy.size(); ++i) {
        if (i < legacy.size() && legacy[i] != '\n' && legacy[i] != ',' && legacy[i] != ';') continue;
        std::string piece = vocabulary::cleaned(std::string_view(legacy).substr(start, i - start));
        start = i + 1;
        if (piece.empty() || lookup(entries, vocabulary::matchKey(piece))) continue;
        DictionaryEntry entry;
        entry.id = Uuid::random();
        entry.term = std::move(piece);
        entry.createdAt = now;
        entry.updatedAt = now;
        entries.push_back(std::move(entry));
    }
    entries_.set(std::move(entries));
    persist();
    defaults_.set(keys_.migration, true);
}

void DictionaryStore::persist() {
    OrderedJson array = OrderedJson::array();
    for (const auto& entry : entries_.get()) array.push_back(entry.toJson());
    defaults_.set(keys_.storage, stored::encodeData(array));
}

void DictionaryStore::commit(std::vector<DictionaryEntry> entries) {
    entries_.set(std::move(entries));
    persist();
}

std::optional<size_t> DictionaryStore::lookup(const std::vector<DictionaryEntry>& entries,
                                              const std::string& key) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (vocabulary::matchKey(entries[i].term) == key) return i;
    return std::nullopt;
}

std::optional<size_t> DictionaryStore::indexOf(const Uuid& id) const {
    const auto& entries = entries_.get();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) return i;
    return std::nullopt;
}

std::vector<std::string> DictionaryStore::activeTerms() const {
    std::vector<const DictionaryEntry*> inForce;
    for (const auto& entry : entries_.get())
        if (entry.status == EntryStatus::Active && entry.isEnabled) inForce.push_back(&entry);
    std::stable_sort(inForce.begin(), inForce.end(), [](const DictionaryEntry* a, const DictionaryEntry* b) {
        if (a->starred != b->starred) return a->starred;
        if (a->usageCount != b->usageCount) return a->usageCount > b->usageCount;
        return vocabulary::localizedCaseInsensitiveCompare(a->term, b->term) < 0;
    });
    std::vector<std::string> terms;
    terms.reserve(inForce.size());
    for (const auto* entry : inForce) terms.push_back(entry->term);
    return terms;
}

Result<DictionaryEntry, DictionaryStoreError> DictionaryStore::addManual(std::string_view text, Date at) {
    std::string term = vocabulary::cleaned(text);
    if (term.empty()) return fail(DictionaryStoreError::EmptyTerm);
    std::vector<DictionaryEntry> entries = entries_.get();
    auto found = lookup(entries, vocabulary::matchKey(term));
    if (!found) {
        DictionaryEntry entry;
        entry.id = Uuid::random();
        entry.term = std::move(term);
        entry.createdAt = at;
        entry.updatedAt = at;
        entries.push_back(entry);
        commit(std::move(entries));
        return entry;
    }
    DictionaryEntry& entry = entries[*found];
    if (entry.status == EntryStatus::Active) return fail(DictionaryStoreError::DuplicateTerm);
    // The user adopts a suggestion (or a rejected term): their spelling wins, history stays.
    entry.term = std::move(term);
    entry.source = EntrySource::Manual;
    entry.status = EntryStatus::Active;
    entry.isEnabled = true;
    entry.updatedAt = at;
    DictionaryEntry adopted = entry;
    commit(std::move(entries));
    return adopted;
}

void DictionaryStore::setStarred(bool starred, const Uuid& id) {
    auto index = indexOf(id);
    if (!index) return;
    std::vector<DictionaryEntry> entries = entries_.get();
    entries[*index].starred = starred;
    entries[*index].updatedAt = main_.wallNow();
    commit(std::move(entries));
}

void DictionaryStore::setEnabled(bool enabled, const Uuid& id) {
    auto index = indexOf(id);
    if (!index) return;
    std::vector<DictionaryEntry> entries = entries_.get();
    entries[*index].isEnabled = enabled;
    entries[*index].updatedAt = main_.wallNow();
    commit(std::move(entries));
}

void DictionaryStore::acceptSuggestion(const Uuid& id) {
    auto index = indexOf(id);
    if (!index) return;
    std::vector<DictionaryEntry> entries = entries_.get();
    entries[*index].status = EntryStatus::Active;
    entries[*index].isEnabled = true;
    entries[*index].updatedAt = main_.wallNow();
    commit(std::move(entries));
}

void DictionaryStore::deleteEntry(const Uuid& id) {
    std::vector<DictionaryEntry> entries = entries_.get();
    std::erase_if(entries, [&id](const DictionaryEntry& entry) { return entry.id == id; });
    commit(std::move(entries));
}

BackupArchive::MergeSummary DictionaryStore::importEntries(const std::vector<DictionaryEntry>& incoming) {
    auto merge = BackupArchive::mergeDictionary(entries_.get(), incoming);
    if (merge.summary.added >= 1) commit(std::move(merge.entries));
    return merge.summary;
}

BackupArchive::MergeSummary DictionaryStore::importEntries(const std::vector<DictionaryEntry>& incoming,
                                                           BackupArchive::DictionaryMerge prepared) {
    if (!BackupArchive::isMergeOf(entries_.get(), prepared.entries, prepared.summary))
        return importEntries(incoming);
    if (prepared.summary.added >= 1) commit(std::move(prepared.entries));
    return prepared.summary;
}

void DictionaryStore::observe(const std::vector<std::string>& candidateTerms, Date at) {
    if (!automaticLearningEnabled()) return;

    // Each term once per call, in the spelling that came first.
    std::vector<std::pair<std::string, std::string>> terms; // (term, key)
    std::unordered_set<std::string> seen;
    for (const auto& candidate : candidateTerms) {
        std::string term = vocabulary::cleaned(candidate);
        if (term.empty()) continue;
        std::string key = text::folded(term);
        if (seen.insert(key).second) terms.emplace_back(std::move(term), std::move(key));
    }
    if (terms.empty()) return;

    std::vector<DictionaryEntry> entries = entries_.get();

    // Keep at most the newest learned rejections.
    std::vector<const DictionaryEntry*> rejected;
    for (const auto& entry : entries)
        if (entry.source == EntrySource::Learned && entry.status == EntryStatus::Rejected)
            rejected.push_back(&entry);
    if (rejected.size() > kMaxLearnedRejected) {
        std::stable_sort(
            rejected.begin(), rejected.end(),
            [](const DictionaryEntry* a, const DictionaryEntry* b) { return a->updatedAt < b->updatedAt; });
        std::set<Uuid> evicted;
        for (size_t i = 0; i < rejected.size() - kMaxLearnedRejected; ++i) evicted.insert(rejected[i]->id);
        std::erase_if(entries,
                      [&evicted](const DictionaryEntry& entry) { return evicted.count(entry.id) > 0; });
    }

    // Keys of the list, computed once for all the lookups below.
    std::vector<std::string> keys;
    keys.reserve(entries.size() + terms.size());
    for (const auto& entry : entries) keys.push_back(vocabulary::matchKey(entry.term));

    for (auto& [term, key] : terms) {
        auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end()) {
            DictionaryEntry& entry = entries[static_cast<size_t>(found - keys.begin())];
            // Manual entries are the user's, and rejected ones stay rejected.
            if (entry.source != EntrySource::Learned || entry.status == EntryStatus::Rejected) continue;
            entry.observationCount += 1;
            if (entry.observationCount >= kObservationsToActivate) entry.status = EntryStatus::Active;
            entry.updatedAt = at;
            continue;
        }
        size_t learned = 0;
        size_t suggestions = 0;
        for (const auto& entry : entries) {
            if (entry.source != EntrySource::Learned || entry.status == EntryStatus::Rejected) continue;
            ++learned;
            if (entry.status == EntryStatus::Suggested) ++suggestions;
        }
        if (learned >= kMaxLearnedEntries || suggestions >= kMaxLearnedSuggestions) continue;
        DictionaryEntry entry;
        entry.id = Uuid::random();
        entry.term = term;
        entry.source = EntrySource::Learned;
        entry.status = EntryStatus::Suggested;
        entry.observationCount = 1;
        entry.createdAt = at;
        entry.updatedAt = at;
        entries.push_back(std::move(entry));
        keys.push_back(key);
    }
    commit(std::move(entries));
}

void DictionaryStore::recordUsage(std::string_view textIn) {
    std::string_view trimmed = text::trimmed(textIn);
    if (trimmed.empty()) return;
    std::vector<DictionaryEntry> entries = entries_.get();
    vocabulary::FoldedText folded(trimmed);
    bool counted = false;
    for (auto& entry : entries) {
        if (entry.status != EntryStatus::Active || !entry.isEnabled || entry.term.empty()) continue;
        if (folded.findWord(text::folded(entry.term))) {
            entry.usageCount += 1;
            counted = true;
        }
    }
    if (counted) commit(std::move(entries));
}

} // namespace talvora
