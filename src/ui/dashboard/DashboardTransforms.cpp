#include "ui/dashboard/DashboardTransforms.h"

#include "Selection/TransformStore.h"
#include "foundation/Text.h"

#include <algorithm>
#include <map>

namespace talvora::DashboardTransforms {

std::string subtitle(std::string_view appName) {
    return "Rewrite, clean up, or restructure your last dictation. Say \u201cHey " + std::string(appName) +
           ", polish that\u201d.";
}

std::string shortcutExplanation(std::string_view appName) {
    return "Select text in any app, press this shortcut, and " + std::string(appName) +
           " runs this transform on the selection.";
}

std::vector<Card> cards(const std::vector<Transform>& userTransforms, const TransformKeybindingStore& bindings) {
    std::vector<Card> out;
    std::map<Uuid, int> seen;
    for (Transform& transform : TransformStore::resolved(userTransforms)) {
        Card card;
        const int occurrence = seen[transform.id]++;
        card.key = transform.id.string() + (occurrence ? "#" + std::to_string(occurrence) : std::string());
        card.canDelete = !transform.isBuiltIn;
        if (auto binding = bindings.binding(transform.id)) card.shortcut = binding->displayName();
        card.accessibleName = "Edit " + transform.name + " transform";
        card.transform = std::move(transform);
        out.push_back(std::move(card));
    }
    return out;
}

std::string editorTitle(bool creating) { return creating ? "New Transform" : "Edit Transform"; }

bool canSave(std::string_view name, std::string_view instruction) {
    return !text::trimmed(name).empty() && !text::trimmed(instruction).empty();
}

namespace {

const Transform* builtInWithID(const Uuid& id) {
    for (const Transform& builtIn : TransformStore::builtIns())
        if (builtIn.id == id) return &builtIn;
    return nullptr;
}

// Whether a user transform under this name may keep the id: any id but a built-in's, and a built-in's
// only while the name hides that built-in.
bool mayKeepID(const Uuid& id, std::string_view name) {
    const Transform* builtIn = builtInWithID(id);
    return !builtIn || TransformStore::normalize(builtIn->name) == TransformStore::normalize(name);
}

} // namespace

std::optional<SaveOutcome> saved(std::vector<Transform> userTransforms, const std::optional<Transform>& existing,
                                 const Uuid& editorID, std::string_view name, std::string_view instruction,
                                 const Uuid& freshID) {
    const std::string trimmedName(text::trimmed(name));
    const std::string trimmedInstruction(text::trimmed(instruction));
    if (trimmedName.empty() || trimmedInstruction.empty()) return std::nullopt;

    SaveOutcome outcome;
    if (existing) {
        auto it = std::find_if(userTransforms.begin(), userTransforms.end(),
                               [&](const Transform& t) { return t.id == existing->id; });
        if (it != userTransforms.end()) {
            it->name = trimmedName;
            it->instruction = trimmedInstruction;
            outcome.savedID = it->id;
            if (!mayKeepID(it->id, trimmedName)) {
                // The user's copy of a built-in renamed: the built-in shows again under its own id.
                outcome.shortcutMovedFrom = it->id;
                it->id = freshID;
                outcome.savedID = freshID;
            }
            outcome.userTransforms = std::move(userTransforms);
            return outcome;
        }
    }
    // Creating, or a built-in saved as the user's own copy.
    const Uuid id = mayKeepID(editorID, trimmedName) ? editorID : freshID;
    userTransforms.push_back(Transform{id, trimmedName, trimmedInstruction, false});
    outcome.userTransforms = std::move(userTransforms);
    outcome.savedID = id;
    return outcome;
}

std::vector<Transform> withoutTransform(std::vector<Transform> userTransforms, const Uuid& id) {
    std::erase_if(userTransforms, [&](const Transform& t) { return t.id == id; });
    return userTransforms;
}

std::string deleteQuestion(std::string_view name) {
    return "Delete the transform \u201c" + std::string(name) + "\u201d?";
}

} // namespace talvora::DashboardTransforms
