#include "ui/shortcuts/DictationShortcutEditor.h"

#include "ShortcutCore/ShortcutKeyCode.h"

namespace talvora {

ShortcutRowSetup DictationShortcutEditor::roleSectionSetup(ShortcutRole role) {
    ShortcutRowSetup setup;
    setup.role = role;
    switch (role) {
    case ShortcutRole::Hold:
        setup.name = "Push to talk";
        setup.detail = "Hold to say something short";
        break;
    case ShortcutRole::Toggle:
        setup.name = "Hands-free mode";
        setup.detail = "Dictate hands-free — press to start and stop";
        break;
    case ShortcutRole::CopyAgain:
        setup.name = "Paste again";
        setup.detail = "Re-insert your last dictation at the cursor";
        break;
    case ShortcutRole::Cancel: return cancelSectionSetup();
    }
    setup.presets.assign(kShortcutPresets.begin(), kShortcutPresets.end());
    setup.canDisable = true;
    return setup;
}

ShortcutRowSetup DictationShortcutEditor::cancelSectionSetup() {
    ShortcutRowSetup setup;
    setup.role = ShortcutRole::Cancel;
    setup.name = "Cancel";
    setup.detail = "Stop hands-free dictation without pasting";
    setup.canDisable = false;
    setup.resetOption =
        ShortcutResetOption{"Esc (Default)", "Reset to Esc", ShortcutBinding::defaultCancel()};
    return setup;
}

DictationShortcutEditor::DictationShortcutEditor(Layout layout, ShortcutSettings& settings,
                                                 ShortcutCaptureArbiter& arbiter,
                                                 LocalInputMonitors& monitors,
                                                 std::function<bool()> openKeyboardSettings)
    : layout_(layout), settings_(settings), arbiter_(arbiter),
      openKeyboardSettings_(std::move(openKeyboardSettings)) {
    std::vector<ShortcutRole> roles{ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain};
    if (layout_ == Layout::Settings) roles.push_back(ShortcutRole::Cancel);
    for (ShortcutRole role : roles) {
        const std::size_t i = index(role);
        ShortcutRowHost host;
        host.selection = [this, role] { return settings_.binding(role); };
        host.validationMessage = [this, i] { return messages_[i]; };
        host.savedCustomShortcut = [this, role] { return settings_.savedCustomShortcut(role); };
        host.isCapturing = [this, i] { return participants_[i] && arbiter_.isCapturing(*participants_[i]); };
        host.setCapturing = [this, i](bool capturing) {
            if (participants_[i]) arbiter_.setCapturing(*participants_[i], capturing);
            changed.emit();
        };
        host.onSelect = [this, role](const ShortcutBinding& binding) { select(role, binding); };
        rows_.push_back(std::make_unique<ShortcutRecorder>(
            role == ShortcutRole::Cancel ? cancelSectionSetup() : roleSectionSetup(role), std::move(host),
            monitors));
        ShortcutRecorder* recorder = rows_.back().get();
        participants_[i] = arbiter_.join([recorder] { recorder->hostEndedCapture(); });
        connections_.push_back(recorder->changed.connect([this] { changed.emit(); }));
    }
    connections_.push_back(settings_.changed.connect([this] { changed.emit(); }));
}

DictationShortcutEditor::~DictationShortcutEditor() {
    connections_.clear();
    for (auto& participant : participants_)
        if (participant) arbiter_.leave(*participant);
}

ShortcutRecorder* DictationShortcutEditor::row(ShortcutRole role) const {
    for (const auto& recorder : rows_)
        if (recorder->setup().role == role) return recorder.get();
    return nullptr;
}

std::optional<ShortcutRole> DictationShortcutEditor::activeCaptureRole() const {
    for (ShortcutRole role : kShortcutRoles) {
        const auto& participant = participants_[index(role)];
        if (participant && arbiter_.isCapturing(*participant)) return role;
    }
    return std::nullopt;
}

std::optional<std::string> DictationShortcutEditor::validationMessage(ShortcutRole role) const {
    return messages_[index(role)];
}

void DictationShortcutEditor::select(ShortcutRole role, const ShortcutBinding& binding) {
    messages_[index(role)] = settings_.setShortcut(binding, role);
    changed.emit();
}

std::optional<std::string> DictationShortcutEditor::introText() const {
    if (layout_ != Layout::Settings) return std::nullopt;
    return std::string(kIntroText);
}

std::optional<std::string> DictationShortcutEditor::bothDisabledWarning() const {
    if (layout_ != Layout::Settings) return std::nullopt;
    if (settings_.binding(ShortcutRole::Hold).isEnabled() ||
        settings_.binding(ShortcutRole::Toggle).isEnabled())
        return std::nullopt;
    return std::string(kBothDisabledWarning);
}

bool DictationShortcutEditor::bindingUsesFn(ShortcutRole role) const {
    const ShortcutBinding binding = settings_.binding(role);
    return binding.isEnabled() && (binding.keyCode == ShortcutKeyCode::kFunction ||
                                   binding.modifiers.contains(ShortcutModifiers::function()));
}

std::optional<std::string> DictationShortcutEditor::fnHint() const {
    if (layout_ == Layout::Settings) {
        if (!settings_.usesFnShortcut()) return std::nullopt;
        return std::string(kSettingsFnHint);
    }
    // The setup step looks at the three shortcuts it shows; the cancel key is not its business.
    for (ShortcutRole role : {ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain})
        if (bindingUsesFn(role)) return std::string(kSetupFnHint);
    return std::nullopt;
}

void DictationShortcutEditor::openKeyboardSettings() {
    const bool opened = openKeyboardSettings_ && openKeyboardSettings_();
    keyboardSettingsMessage_ = opened ? std::nullopt : std::optional<std::string>(kNoKeyboardSettings);
    changed.emit();
}

void DictationShortcutEditor::appear() {
    messages_ = {};
    keyboardSettingsMessage_.reset();
    changed.emit();
}

void DictationShortcutEditor::disappear() {
    for (auto& recorder : rows_) recorder->disappear();
    arbiter_.endAll();
    changed.emit();
}

} // namespace talvora
