#include "postprocessing/SnippetStore.h"

#include "foundation/Text.h"
#include "postprocessing/StoredJson.h"
#include "postprocessing/VocabularyText.h"

#include <algorithm>
#include <set>

namespace talvora {

std::string_view description(SnippetStoreError error) {
    switch (error) {
    case SnippetStoreError::EmptyTrigger: return "Enter a trigger phrase.";
    case SnippetStoreError::EmptyExpansion: return "Enter the text this snippet expands to.";
    case SnippetStoreError::DuplicateTrigger: return "A snippet with that trigger already exists.";
    }
    return "Enter a trigger phrase.";
}

SnippetStore::SnippetStore(SettingsStore& defaults, Scheduler& main, std::string storageKey,
                           bool seedDefaultsWhenEmpty)
    : defaults_(defaults), main_(main), storageKey_(std::move(storageKey)) {
    std::optional<Value> raw = defaults_.object(storageKey_);
    Date readAt = main_.wallNow();
    auto outcome = stored::readArray<Snippet>(
        raw, [readAt](const Json& element) { return Snippet::fromJson(element, readAt); });
    if (outcome.damaged) {
        unreadableKeptAs_ = stored::keepUnreadableValueAside(defaults_, storageKey_, *raw, readAt);
        stored::logUnreadableValue(log_, storageKey_, *unreadableKeptAs_, outcome.items.size(),
                                   outcome.unreadableElements);
    }
    // Starters only for a key that was never written: a user who deleted them all keeps an empty list.
    if (outcome.items.empty() && seedDefaultsWhenEmpty && !raw) {
        snippets_.setSilently(starterSnippets(readAt));
        persist();
        return;
    }
    snippets_.setSilently(std::move(outcome.items));
}

Connection SnippetStore::observeSnippets(std::function<void(const std::vector<Snippet>&)> slot,
                                         bool fireNow) {
    return snippets_.observe(std::move(slot), fireNow);
}

std::vector<Snippet> SnippetStore::starterSnippets(Date t) {
    Snippet email;
    email.id = Uuid::random();
    email.trigger = "my email";
    email.expansion = kStarterEmailPlaceholder;
    email.isEnabled = false;
    email.createdAt = t;
    email.updatedAt = t;

    Snippet intro;
    intro.id = Uuid::random();
    intro.trigger = "intro email";
    intro.expansion =
        "Hey \u2014 would love to find some time to chat later this week. What does your calendar "
        "look like?";
    intro.isEnabled = false;
    intro.createdAt = t;
    intro.updatedAt = t.addingSeconds(-1.0);
    return {email, intro};
}

std::string SnippetStore::cleanedTrigger(std::string_view trigger) { return vocabulary::cleaned(trigger); }

void SnippetStore::persist() {
    OrderedJson array = OrderedJson::array();
    for (const auto& snippet : snippets_.get()) array.push_back(snippet.toJson());
    defaults_.set(storageKey_, stored::encodeData(array));
}

void SnippetStore::commit(std::vector<Snippet> snippets) {
    snippets_.set(std::move(snippets));
    persist();
}

std::optional<size_t> SnippetStore::findTrigger(const std::string& key) const {
    const auto& snippets = snippets_.get();
    for (size_t i = 0; i < snippets.size(); ++i)
        if (vocabulary::matchKey(snippets[i].trigger) == key) return i;
    return std::nullopt;
}

Result<Snippet, SnippetStoreError> SnippetStore::add(std::string_view triggerIn, std::string_view expansionIn,
                                                     Date at) {
    std::string trigger = cleanedTrigger(triggerIn);
    std::string expansion(text::trimmed(expansionIn));
    if (trigger.empty()) return fail(SnippetStoreError::EmptyTrigger);
    if (expansion.empty()) return fail(SnippetStoreError::EmptyExpansion);
    if (findTrigger(vocabulary::matchKey(trigger))) return fail(SnippetStoreError::DuplicateTrigger);
    Snippet snippet;
    snippet.id = Uuid::random();
    snippet.trigger = std::move(trigger);
    snippet.expansion = std::move(expansion);
    snippet.createdAt = at;
    snippet.updatedAt = at;
    std::vector<Snippet> snippets = snippets_.get();
    snippets.push_back(snippet);
    commit(std::move(snippets));
    return snippet;
}

Result<void, SnippetStoreError> SnippetStore::update(const Uuid& id, std::string_view triggerIn,
                                                     std::string_view expansionIn, Date at) {
    std::string trigger = cleanedTrigger(triggerIn);
    std::string expansion(text::trimmed(expansionIn));
    if (trigger.empty()) return fail(SnippetStoreError::EmptyTrigger);
    if (expansion.empty()) return fail(SnippetStoreError::EmptyExpansion);
    std::vector<Snippet> snippets = snippets_.get();
    auto it = std::find_if(snippets.begin(), snippets.end(), [&id](const Snippet& s) { return s.id == id; });
    if (it == snippets.end()) return {};
    auto clash = findTrigger(vocabulary::matchKey(trigger));
    if (clash && snippets[*clash].id != id) return fail(SnippetStoreError::DuplicateTrigger);
    it->trigger = std::move(trigger);
    it->expansion = std::move(expansion);
    it->updatedAt = at;
    commit(std::move(snippets));
    return {};
}

void SnippetStore::setEnabled(bool enabled, const Uuid& id) {
    std::vector<Snippet> snippets = snippets_.get();
    auto it = std::find_if(snippets.begin(), snippets.end(), [&id](const Snippet& s) { return s.id == id; });
    if (it == snippets.end()) return;
    it->isEnabled = enabled;
    it->updatedAt = main_.wallNow();
    commit(std::move(snippets));
}

void SnippetStore::deleteSnippet(const Uuid& id) {
    std::vector<Snippet> snippets = snippets_.get();
    std::erase_if(snippets, [&id](const Snippet& s) { return s.id == id; });
    commit(std::move(snippets));
}

BackupArchive::MergeSummary SnippetStore::importSnippets(const std::vector<Snippet>& incoming) {
    auto merge = BackupArchive::mergeSnippets(snippets_.get(), incoming);
    if (merge.summary.added >= 1) commit(std::move(merge.snippets));
    return merge.summary;
}

BackupArchive::MergeSummary SnippetStore::importSnippets(const std::vector<Snippet>& incoming,
                                                         BackupArchive::SnippetMerge prepared) {
    if (!BackupArchive::isMergeOf(snippets_.get(), prepared.snippets, prepared.summary))
        return importSnippets(incoming);
    if (prepared.summary.added >= 1) commit(std::move(prepared.snippets));
    return prepared.summary;
}

SnippetExpansionResult SnippetStore::expand(std::string_view text) {
    if (text.empty()) return {std::string(text)};

    struct Eligible {
        const Snippet* snippet;
        std::string foldedTrigger;
        size_t length;
    };
    std::vector<Eligible> eligible;
    for (const auto& snippet : snippets_.get()) {
        if (!snippet.isEnabled || snippet.trigger.empty() || snippet.expansion.empty()) continue;
        std::string foldedTrigger = text::folded(snippet.trigger);
        // A trigger made only of marks folds to nothing and could never match a character.
        if (foldedTrigger.empty()) continue;
        eligible.push_back({&snippet, std::move(foldedTrigger), text::characterCount(snippet.trigger)});
    }
    if (eligible.empty()) return {std::string(text)};
    // Longest first, so "my email signature" wins over "my email" at the same place.
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const Eligible& a, const Eligible& b) { return a.length > b.length; });

    vocabulary::FoldedText folded(text);
    std::string output;
    output.reserve(text.size());
    std::set<Uuid> used;
    size_t p = 0;
    while (p < folded.count()) {
        bool expanded = false;
        for (const auto& candidate : eligible) {
            auto end = folded.matchEnd(p, candidate.foldedTrigger);
            if (!end || !folded.isWordBounded(p, *end)) continue;
            output += candidate.snippet->expansion;
            used.insert(candidate.snippet->id);
            p = *end;
            expanded = true;
            break;
        }
        if (expanded) continue;
        output += folded.character(p);
        ++p;
    }
    if (!used.empty()) {
        std::vector<Snippet> snippets = snippets_.get();
        for (auto& snippet : snippets)
            if (used.count(snippet.id) > 0) snippet.usageCount += 1;
        commit(std::move(snippets));
    }
    return {std::move(output)};
}

} // namespace talvora
