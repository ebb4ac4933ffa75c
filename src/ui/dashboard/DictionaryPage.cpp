#include "ui/dashboard/DictionaryPage.h"

#include "foundation/Text.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/VocabularyText.h"

#include <algorithm>

namespace talvora {

DictionaryPage::DictionaryPage(DictionaryStore& store, std::function<Date()> now)
    : store_(store), now_(std::move(now)) {}

std::string_view DictionaryPage::trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string DictionaryPage::subtitle(std::string_view appName) {
    return "Teach " + std::string(appName) + " the names, products, and acronyms it should always spell right.";
}

std::vector<DictionaryEntry> DictionaryPage::savedEntries(const std::vector<DictionaryEntry>& entries,
                                                          std::string_view query) {
    // The trimmed query only decides whether to filter; the match uses the query as typed, so a trailing
    // space asks for terms with a space after the letters.
    const bool filtering = !trimmedSpacesAndTabs(query).empty();
    const std::string needle = filtering ? text::lowercased(query) : std::string();
    std::vector<DictionaryEntry> shown;
    for (const auto& entry : entries) {
        if (entry.status == DictionaryEntry::Status::Rejected) continue;
        if (filtering && text::lowercased(entry.term).find(needle) == std::string::npos) continue;
        shown.push_back(entry);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const DictionaryEntry& a, const DictionaryEntry& b) {
        if (a.starred != b.starred) return a.starred;
        if (a.usageCount != b.usageCount) return a.usageCount > b.usageCount;
        return vocabulary::localizedCaseInsensitiveCompare(a.term, b.term) < 0;
    });
    return shown;
}

std::vector<DictionaryEntry> DictionaryPage::savedEntries() const {
    return savedEntries(store_.entries(), query_);
}

void DictionaryPage::addTerm() {
    const std::string_view term = trimmedSpacesAndTabs(newTerm_);
    if (term.empty()) return;
    auto added = store_.addManual(term, now_());
    if (!added) {
        errorMessage_ = std::string(description(added.error()));
        return;
    }
    newTerm_.clear();
    errorMessage_.reset();
}

void DictionaryPage::reset() {
    newTerm_.clear();
    query_.clear();
    errorMessage_.reset();
}

void DictionaryPage::toggleStar(const Uuid& id) {
    const auto& entries = store_.entries();
    auto it = std::find_if(entries.begin(), entries.end(), [&id](const DictionaryEntry& e) { return e.id == id; });
    if (it != entries.end()) store_.setStarred(!it->starred, id);
}

void DictionaryPage::acceptSuggestion(const Uuid& id) { store_.acceptSuggestion(id); }
void DictionaryPage::setEnabled(const Uuid& id, bool enabled) { store_.setEnabled(enabled, id); }
void DictionaryPage::deleteEntry(const Uuid& id) { store_.deleteEntry(id); }

} // namespace talvora
