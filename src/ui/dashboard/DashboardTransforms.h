#pragma once

#include "Selection/Transform.h"
#include "Selection/TransformKeybindingStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What the transforms page shows and how its edits change the user's transforms. No Qt.
namespace DashboardTransforms {

std::string subtitle(std::string_view appName);
std::string shortcutExplanation(std::string_view appName);

struct Card {
    // Unique among the cards even when two transforms share an id.
    std::string key;
    Transform transform;
    bool canDelete = false; // the user's own transforms
    std::optional<std::string> shortcut; // the bound shortcut's display name
    std::string accessibleName;          // "Edit <name> transform"
};
// One card per transform of the resolved list (built-ins first), with its shortcut.
std::vector<Card> cards(const std::vector<Transform>& userTransforms, const TransformKeybindingStore& bindings);

// "New Transform" or "Edit Transform".
std::string editorTitle(bool creating);
// Save needs a name and an instruction that are more than white space.
bool canSave(std::string_view name, std::string_view instruction);

struct SaveOutcome {
    std::vector<Transform> userTransforms;
    // The id the saved transform has now.
    Uuid savedID;
    // A copy of a built-in that stops hiding it gets an id of its own; its shortcut moves with it.
    std::optional<Uuid> shortcutMovedFrom;
};
// The user's transforms after saving the sheet. `existing`: the transform edited (none: creating);
// `editorID`: the id the sheet recorded a shortcut under; `freshID`: an unused id. Nothing when the
// trimmed name or instruction is empty.
//
// A user transform may carry a built-in's id only while its name hides that built-in; otherwise the
// built-in would be listed beside it under the same id, and the shortcut recorded for one would run
// the other. A built-in edited under a new name is therefore saved as a copy with `freshID`.
std::optional<SaveOutcome> saved(std::vector<Transform> userTransforms, const std::optional<Transform>& existing,
                                 const Uuid& editorID, std::string_view name, std::string_view instruction,
                                 const Uuid& freshID);

// The user's transforms without any that has this id.
std::vector<Transform> withoutTransform(std::vector<Transform> userTransforms, const Uuid& id);

std::string deleteQuestion(std::string_view name);

} // namespace DashboardTransforms

} // namespace talvora
