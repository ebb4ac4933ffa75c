#pragma once

#include "foundation/Date.h"
#include "foundation/Uuid.h"
#include "postprocessing/Snippet.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class SnippetStore;

// What the snippet editor is open for: a new snippet, or the snippet a row showed.
struct SnippetEditorTarget {
    std::optional<Snippet> existing;

    static SnippetEditorTarget create() { return {}; }
    static SnippetEditorTarget edit(Snippet snippet) { return {std::move(snippet)}; }
    bool isCreate() const { return !existing.has_value(); }
    // "create", or the edited snippet's id.
    std::string identity() const;
};

// The editor sheet's state: the two fields, prefilled from the target, and the last message.
class SnippetEditor {
public:
    explicit SnippetEditor(SnippetEditorTarget target);

    const SnippetEditorTarget& target() const { return target_; }
    // "New Snippet" or "Edit Snippet".
    std::string title() const;

    std::string trigger;
    std::string expansion;
    std::optional<std::string> errorMessage;

private:
    SnippetEditorTarget target_;
};

// The dashboard's snippets page without its view: the list order, the editor and the row actions over
// the shared snippet store.
class SnippetsPage {
public:
    SnippetsPage(SnippetStore& store, std::function<Date()> now);

    // Latest change first; snippets changed at the same moment keep the store's order.
    static std::vector<Snippet> displayOrder(const std::vector<Snippet>& snippets);
    // "The stuff you shouldn't have to re-type. Say a trigger and <app> drops the text in."
    static std::string subtitle(std::string_view appName);

    std::vector<Snippet> sortedSnippets() const;

    // Stores the editor's fields for its target (the store trims and checks them) and returns nothing
    // when they were stored, or the message to show. An edited snippet that was deleted while the sheet
    // was open is stored as a new snippet: the user asked for this text to be kept.
    std::optional<std::string> save(const SnippetEditorTarget& target, std::string_view trigger,
                                    std::string_view expansion);
    // The editor's Save: on success the sheet may close (true); otherwise its message is set.
    bool save(SnippetEditor& editor);

    void setEnabled(const Uuid& id, bool enabled);
    void deleteSnippet(const Uuid& id);

private:
    SnippetStore& store_;
    std::function<Date()> now_;
};

} // namespace talvora
