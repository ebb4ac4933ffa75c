#include "ui/settings/VoiceMacroEditor.h"

#include "foundation/Text.h"

#include <algorithm>

namespace talvora {

namespace {
std::string trimmed(const std::string& text) { return std::string(text::trimmed(text)); }
} // namespace

VoiceMacroEditor::VoiceMacroEditor(VoiceMacroEditorTarget target) : target_(std::move(target)) {
    if (const auto& macro = target_.macro()) {
        command = macro->command;
        payload = macro->payload;
    }
}

bool VoiceMacroEditor::canSave() const { return !trimmed(command).empty() && !payload.empty(); }

std::optional<std::vector<VoiceMacro>> VoiceMacroEditor::saved(std::vector<VoiceMacro> macros,
                                                               const Uuid& newID) const {
    if (!canSave()) return std::nullopt;
    VoiceMacro macro;
    macro.id = target_.macro() ? target_.macro()->id : newID;
    macro.command = trimmed(command);
    macro.payload = payload;
    auto existing =
        std::find_if(macros.begin(), macros.end(), [&](const VoiceMacro& m) { return m.id == macro.id; });
    if (existing != macros.end())
        *existing = std::move(macro);
    else
        macros.push_back(std::move(macro));
    return macros;
}

} // namespace talvora
