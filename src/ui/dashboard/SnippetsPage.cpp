#include "ui/dashboard/SnippetsPage.h"

#include "postprocessing/SnippetStore.h"

#include <algorithm>

namespace talvora {

std::string SnippetEditorTarget::identity() const { return existing ? existing->id.string() : "create"; }

SnippetEditor::SnippetEditor(SnippetEditorTarget target) : target_(std::move(target)) {
    if (target_.existing) {
        trigger = target_.existing->trigger;
        expansion = target_.existing->expansion;
    }
}

std::string SnippetEditor::title() const { return target_.isCreate() ? "New Snippet" : "Edit Snippet"; }

SnippetsPage::SnippetsPage(SnippetStore& store, std::function<Date()> now)
    : store_(store), now_(std::move(now)) {}

std::vector<Snippet> SnippetsPage::displayOrder(const std::vector<Snippet>& snippets) {
    std::vector<Snippet> sorted = snippets;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Snippet& a, const Snippet& b) { return a.updatedAt > b.updatedAt; });
    return sorted;
}

std::string SnippetsPage::subtitle(std::string_view appName) {
    return "The stuff you shouldn't have to re-type. Say a trigger and " + std::string(appName) +
           " drops the text in.";
}

std::vector<Snippet> SnippetsPage::sortedSnippets() const { return displayOrder(store_.snippets()); }

std::optional<std::string> SnippetsPage::save(const SnippetEditorTarget& target, std::string_view trigger,
                                              std::string_view expansion) {
    const Date at = now_();
    const auto& snippets = store_.snippets();
    const bool stillThere =
        target.existing && std::any_of(snippets.begin(), snippets.end(), [&target](const Snippet& s) {
            return s.id == target.existing->id;
        });
    if (stillThere) {
        auto updated = store_.update(target.existing->id, trigger, expansion, at);
        if (!updated) return std::string(description(updated.error()));
        return std::nullopt;
    }
    auto added = store_.add(trigger, expansion, at);
    if (!added) return std::string(description(added.error()));
    return std::nullopt;
}

bool SnippetsPage::save(SnippetEditor& editor) {
    editor.errorMessage = save(editor.target(), editor.trigger, editor.expansion);
    return !editor.errorMessage.has_value();
}

void SnippetsPage::setEnabled(const Uuid& id, bool enabled) { store_.setEnabled(enabled, id); }
void SnippetsPage::deleteSnippet(const Uuid& id) { store_.deleteSnippet(id); }

} // namespace talvora
