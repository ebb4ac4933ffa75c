#pragma once

#include "foundation/Date.h"
#include "foundation/Uuid.h"
#include "postprocessing/DictionaryEntry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class DictionaryStore;

// The dashboard's dictionary page without its view: the add field, the search and the message of the
// last failed add, over the shared dictionary store. The list itself has no state of its own: it is
// recomputed from the store's entries whenever they change.
class DictionaryPage {
public:
    DictionaryPage(DictionaryStore& store, std::function<Date()> now);

    // The entries the page lists: every entry that is not rejected, those whose lower-cased term holds
    // the lower-cased query when the query has more than spaces and tabs, starred first, then the most
    // used, then by term (case-insensitively); ties keep the store's order.
    static std::vector<DictionaryEntry> savedEntries(const std::vector<DictionaryEntry>& entries,
                                                     std::string_view query);
    // Spaces and tabs trimmed from both ends; line breaks stay.
    static std::string_view trimmedSpacesAndTabs(std::string_view text);
    // "Teach <app> the names, products, and acronyms it should always spell right."
    static std::string subtitle(std::string_view appName);

    std::vector<DictionaryEntry> savedEntries() const;

    const std::string& newTerm() const { return newTerm_; }
    void setNewTerm(std::string text) { newTerm_ = std::move(text); }
    const std::string& query() const { return query_; }
    void setQuery(std::string text) { query_ = std::move(text); }
    // Set by a failed add, cleared only by a successful one.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // "Add" is offered while the field holds more than spaces and tabs.
    bool canAdd() const { return !trimmedSpacesAndTabs(newTerm_).empty(); }
    // Adds the field's term (the store cleans it). Success empties the field and clears the message;
    // a failure shows the store's message and keeps the field. An empty field changes nothing.
    void addTerm();
    // Empty fields and no message, as when the page is first shown.
    void reset();

    void toggleStar(const Uuid& id);
    void acceptSuggestion(const Uuid& id);
    void setEnabled(const Uuid& id, bool enabled);
    void deleteEntry(const Uuid& id);

private:
    DictionaryStore& store_;
    std::function<Date()> now_;
    std::string newTerm_;
    std::string query_;
    std::optional<std::string> errorMessage_;
};

} // namespace talvora
