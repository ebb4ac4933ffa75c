#include "ui/dashboard/DashboardStyles.h"

#include "foundation/Text.h"
#include <unicode/coll.h>

#include <algorithm>
#include <memory>

namespace talvora {

namespace DashboardStyles {

const std::vector<SuggestedApp>& suggestedApps() {
    // By the desktop-file ids Linux desktops know these applications by.
    static const std::vector<SuggestedApp> apps = {
        {"slack", "Slack"},           {"thunderbird", "Thunderbird"},
        {"org.gnome.Notes", "Notes"}, {"signal-desktop", "Signal"},
        {"discord", "Discord"},       {"teams-for-linux", "Microsoft Teams"},
    };
    return apps;
}

std::string subtitle(std::string_view appName) {
    return "Teach " + std::string(appName) + " how to write in each app.";
}

std::string emptyMessage(std::string_view appName) {
    return "Add an app and describe how " + std::string(appName) +
           " should write there \u2014 casual in Slack, buttoned-up in Thunderbird. The instruction is "
           "applied automatically when you dictate into that app.";
}

std::string instructionLabel(std::string_view appName) {
    return "How should " + std::string(appName) + " write here?";
}

std::string resolvedAppName(const std::string& bundleID, const InstalledName& installedName) {
    for (const SuggestedApp& app : suggestedApps())
        if (app.bundleID == bundleID) return app.name;
    if (installedName)
        if (auto name = installedName(bundleID); name && !name->empty()) return *name;
    return bundleID;
}

namespace {

// The user's locale, ignoring letter case. The POSIX locale's collation sorts like bytes (capitals
// first), so under it the root collation is used.
int compareNames(std::string_view a, std::string_view b) {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    UErrorCode status = U_ZERO_ERROR;
    if (collator) {
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return result;
    }
    const std::string la = text::lowercased(a), lb = text::lowercased(b);
    return la.compare(lb);
}

} // namespace

std::vector<std::string> displayOrder(std::vector<std::string> bundleIDs, const InstalledName& installedName) {
    std::vector<std::pair<std::string, std::string>> named;
    for (auto& id : bundleIDs) named.emplace_back(resolvedAppName(id, installedName), std::move(id));
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return compareNames(a.first, b.first) < 0;
    });
    std::vector<std::string> out;
    for (auto& [name, id] : named) out.push_back(std::move(id));
    return out;
}

std::vector<SuggestedApp> availableSuggestions(const WritingStyleStore& store) {
    std::vector<SuggestedApp> out;
    for (const SuggestedApp& app : suggestedApps())
        if (!store.instruction(app.bundleID)) out.push_back(app);
    return out;
}

std::string reseeded(std::string_view instruction, std::string_view selection) {
    if (!instruction.empty()) {
        const bool isExample = std::any_of(suggestedApps().begin(), suggestedApps().end(), [&](const auto& app) {
            return WritingStyleStore::suggestedPlaceholder(app.bundleID) == instruction;
        });
        if (!isExample) return std::string(instruction);
    }
    return selection.empty() ? std::string() : WritingStyleStore::suggestedPlaceholder(selection);
}

std::string deleteQuestion(std::string_view appName) {
    return "Delete the writing style for " + std::string(appName) + "?";
}

std::string overwriteQuestion(std::string_view appName) {
    return std::string(appName) + " already has a writing style. Replace it with this one?";
}

std::string changedElsewhereQuestion(std::string_view appName) {
    return "The writing style for " + std::string(appName) +
           " was changed elsewhere while you were editing it. Replace that change with your text?";
}

} // namespace DashboardStyles

// ---- StyleCardEditor ----

StyleCardEditor::StyleCardEditor(WritingStyleStore& store, std::string bundleID)
    : store_(store), bundleID_(std::move(bundleID)) {
    seen_ = store_.instruction(bundleID_);
    text_ = seen_.value_or("");
}

bool StyleCardEditor::edit(std::string text) {
    if (text == text_) return true;
    text_ = std::move(text);
    if (!conflict_ && store_.instruction(bundleID_) != seen_) conflict_ = true;
    if (conflict_) return false;
    write();
    return true;
}

void StyleCardEditor::keepMine() {
    conflict_ = false;
    write();
}

void StyleCardEditor::takeStored() {
    conflict_ = false;
    seen_ = store_.instruction(bundleID_);
    text_ = seen_.value_or("");
}

bool StyleCardEditor::storeChanged() {
    if (conflict_) return false;
    std::optional<std::string> stored = store_.instruction(bundleID_);
    if (stored == seen_) return false;
    // Every keystroke is saved at once, so the card has nothing unsaved to lose: show the change.
    seen_ = std::move(stored);
    text_ = seen_.value_or("");
    return true;
}

void StyleCardEditor::write() {
    // What the store will hold, set first: the store publishes before it returns.
    const std::string_view trimmed = text::trimmed(text_);
    seen_ = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    store_.setInstruction(text_, bundleID_);
}

// ---- AddStyleSheet ----

AddStyleSheet::AddStyleSheet(WritingStyleStore& store) : store_(store) {
    const auto available = availableSuggestions();
    if (!available.empty()) {
        selected_ = available.front().bundleID;
        instruction_ = WritingStyleStore::suggestedPlaceholder(selected_);
    }
}

std::vector<DashboardStyles::SuggestedApp> AddStyleSheet::availableSuggestions() const {
    return DashboardStyles::availableSuggestions(store_);
}

std::string AddStyleSheet::effectiveBundleID() const {
    return std::string(text::trimmed(selected_.empty() ? custom_ : selected_));
}

bool AddStyleSheet::canSave() const {
    return !effectiveBundleID().empty() && !text::trimmed(instruction_).empty();
}

void AddStyleSheet::select(const std::string& bundleID) {
    selected_ = bundleID;
    instruction_ = DashboardStyles::reseeded(instruction_, bundleID);
}

AddStyleSheet::SaveResult AddStyleSheet::save() {
    const std::string id = effectiveBundleID();
    if (id.empty()) {
        error_ = "Enter a bundle identifier.";
        return SaveResult::Invalid;
    }
    const std::string trimmed(text::trimmed(instruction_));
    if (trimmed.empty()) {
        error_ = "Enter a writing instruction.";
        return SaveResult::Invalid;
    }
    error_.reset();
    if (auto existing = store_.instruction(id); existing && *existing != trimmed)
        return SaveResult::NeedsConfirmation;
    store_.setInstruction(trimmed, id);
    return SaveResult::Saved;
}

void AddStyleSheet::confirmOverwrite() {
    const std::string id = effectiveBundleID();
    const std::string trimmed(text::trimmed(instruction_));
    if (id.empty() || trimmed.empty()) return;
    store_.setInstruction(trimmed, id);
}

} // namespace talvora
