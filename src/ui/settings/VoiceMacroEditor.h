#pragma once

#include "app/VoiceMacro.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// What the voice macro sheet was opened for: a new macro, or one macro of the list.
class VoiceMacroEditorTarget {
public:
    static VoiceMacroEditorTarget create() { return VoiceMacroEditorTarget(std::nullopt); }
    static VoiceMacroEditorTarget edit(VoiceMacro macro) { return VoiceMacroEditorTarget(std::move(macro)); }

    bool isCreate() const { return !macro_; }
    const std::optional<VoiceMacro>& macro() const { return macro_; }
    // "create", or the edited macro's id.
    std::string identity() const { return macro_ ? macro_->id.string() : "create"; }

    bool operator==(const VoiceMacroEditorTarget&) const = default;

private:
    explicit VoiceMacroEditorTarget(std::optional<VoiceMacro> macro) : macro_(std::move(macro)) {}
    std::optional<VoiceMacro> macro_;
};

// The working copy of the voice macro sheet. Nothing reaches the list before saving.
class VoiceMacroEditor {
public:
    // Starts from the macro's command and text, or from empty fields for a new macro.
    explicit VoiceMacroEditor(VoiceMacroEditorTarget target);

    const VoiceMacroEditorTarget& target() const { return target_; }
    // "Add Macro" or "Edit Macro".
    std::string title() const { return target_.isCreate() ? "Add Macro" : "Edit Macro"; }

    std::string command;
    std::string payload;

    // A command with more than white space, and any text at all (white space counts: it is pasted as typed).
    bool canSave() const;
    // The list with the macro saved: the one with the same id replaced where it stands, else the macro
    // appended (a new one gets `newID`). Nothing when saving is not possible.
    std::optional<std::vector<VoiceMacro>> saved(std::vector<VoiceMacro> macros, const Uuid& newID) const;

private:
    VoiceMacroEditorTarget target_;
};

} // namespace talvora
