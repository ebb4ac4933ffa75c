#pragma once

#include "postprocessing/WritingStyleStore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What the writing-styles page shows, and its two editors. No Qt.
namespace DashboardStyles {

struct SuggestedApp {
    std::string bundleID;
    std::string name;
    bool operator==(const SuggestedApp&) const = default;
};
// Well-known applications offered first when adding a style, each with an example instruction
// (WritingStyleStore::suggestedPlaceholder).
const std::vector<SuggestedApp>& suggestedApps();

std::string subtitle(std::string_view appName);
std::string emptyMessage(std::string_view appName);
std::string instructionLabel(std::string_view appName);

// The installed application's name for an identifier, or nothing.
using InstalledName = std::function<std::optional<std::string>(const std::string& bundleID)>;
// A suggested application's name, else the installed application's name, else the identifier.
std::string resolvedAppName(const std::string& bundleID, const InstalledName& installedName);
// Sorted by resolved name, ignoring letter case; equal names keep their order.
std::vector<std::string> displayOrder(std::vector<std::string> bundleIDs, const InstalledName& installedName);

// The suggested applications that have no style yet, in their order.
std::vector<SuggestedApp> availableSuggestions(const WritingStyleStore& store);
// The instruction after the picker moved to `selection` ("" = another app): an example still
// untouched follows the selection; the user's own text stays.
std::string reseeded(std::string_view instruction, std::string_view selection);

std::string deleteQuestion(std::string_view appName);
std::string overwriteQuestion(std::string_view appName);
std::string changedElsewhereQuestion(std::string_view appName);

} // namespace DashboardStyles

// One style card's instruction, edited in place and saved on every change. It saves only over what it
// last read or wrote: when the store holds something else for the application (changed elsewhere), the
// edit waits for the user to choose between their text and the stored one.
class StyleCardEditor {
public:
    StyleCardEditor(WritingStyleStore& store, std::string bundleID);

    const std::string& bundleID() const { return bundleID_; }
    const std::string& text() const { return text_; }
    // The user's text differs from a change made elsewhere; nothing is saved until resolved.
    bool changedElsewhere() const { return conflict_; }

    // The user typed. False: not saved, because the style changed elsewhere.
    bool edit(std::string text);
    // Resolving a conflict: save the card's text over the other change, or show the stored one.
    void keepMine();
    void takeStored();
    // The store published a change. True when the card now shows other text.
    bool storeChanged();

private:
    void write();

    WritingStyleStore& store_;
    std::string bundleID_;
    std::string text_;
    // What the store held for the application when the card last read or wrote it.
    std::optional<std::string> seen_;
    bool conflict_ = false;
};

// The "Add App Style" sheet.
class AddStyleSheet {
public:
    enum class SaveResult { Invalid, NeedsConfirmation, Saved };

    // Opens on the first suggested application without a style and its example, or on another app.
    explicit AddStyleSheet(WritingStyleStore& store);

    std::vector<DashboardStyles::SuggestedApp> availableSuggestions() const;
    const std::string& selectedBundleID() const { return selected_; }
    const std::string& customBundleID() const { return custom_; }
    const std::string& instruction() const { return instruction_; }
    const std::optional<std::string>& errorMessage() const { return error_; }
    std::string effectiveBundleID() const;
    bool canSave() const;

    void select(const std::string& bundleID);
    void setCustomBundleID(std::string text) { custom_ = std::move(text); }
    void setInstruction(std::string text) { instruction_ = std::move(text); }

    // Saved: stored, the sheet closes. NeedsConfirmation: the application already has another style;
    // nothing stored until confirmOverwrite(). Invalid: errorMessage() says why.
    SaveResult save();
    void confirmOverwrite();

private:
    WritingStyleStore& store_;
    std::string selected_;
    std::string custom_;
    std::string instruction_;
    std::optional<std::string> error_;
};

} // namespace talvora
