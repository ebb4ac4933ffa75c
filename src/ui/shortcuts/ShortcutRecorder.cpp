#include "ui/shortcuts/ShortcutRecorder.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include <string_view>

namespace talvora {

std::vector<std::string> desktopKeyCaps(std::string_view keys) {
    std::vector<std::string> caps;
    std::string cap;
    for (char c : keys) {
        // A "+" ends a key, unless no key has started (then it is the key itself).
        if (c == '+' && !cap.empty()) {
            caps.push_back(std::move(cap));
            cap.clear();
        } else {
            cap += c;
        }
    }
    if (!cap.empty()) caps.push_back(std::move(cap));
    return caps;
}

std::vector<std::string> shortcutKeyCaps(const ShortcutBinding& binding) {
    static constexpr std::string_view kSeparator = " + ";
    const std::string name = binding.displayName();
    std::vector<std::string> caps;
    std::size_t start = 0;
    for (std::size_t at = name.find(kSeparator); at != std::string::npos; at = name.find(kSeparator, start)) {
        caps.push_back(name.substr(start, at - start));
        start = at + kSeparator.size();
    }
    caps.push_back(name.substr(start));
    return caps;
}

std::string shortcutPresetMenuTitle(ShortcutPreset preset) {
    switch (preset) {
    case ShortcutPreset::FnKey: return "Fn";
    case ShortcutPreset::RightOption: return "Right Alt";
    case ShortcutPreset::F5: return "F5";
    }
    return {};
}

const ShortcutConfiguration& ShortcutRecorder::captureConfiguration() {
    static const ShortcutConfiguration configuration{
        ShortcutBinding::disabled(), ShortcutBinding::disabled(), ShortcutBinding::disabled(),
        ShortcutBinding::defaultCancel(), ShortcutModifiers::none()};
    return configuration;
}

ShortcutRecorder::ShortcutRecorder(ShortcutRowSetup setup, ShortcutRowHost host, LocalInputMonitors& monitors)
    : setup_(std::move(setup)), host_(std::move(host)), monitors_(monitors) {}

ShortcutRecorder::~ShortcutRecorder() {
    if (monitor_) monitors_.removeMonitor(*monitor_);
    if (backend_) backend_->stop();
}

void ShortcutRecorder::startCapture(std::uint64_t currentModifierFlags) {
    stopCapture(false);
    host_.setCapturing(true);
    captureInputState_ = {};
    currentBinding_.reset();

    auto backend = std::make_shared<LocalShortcutCaptureBackend>();
    backend->onInputEvent = [this](const ShortcutInputEvent& event) { handleInput(event); };
    backend->onKeyDownEvent = [this](const KeyInputEvent& event) { handleKeyDown(event); };
    backend->start(currentModifierFlags);
    backend_ = backend;
    std::weak_ptr<LocalShortcutCaptureBackend> weak = backend;
    monitor_ = monitors_.addKeyMonitor([weak](const KeyInputEvent& event) {
        // Held for the call: saving from inside it ends the recording and drops the backend.
        auto running = weak.lock();
        if (!running) return;
        switch (event.type) {
        case KeyInputEvent::Type::FlagsChanged: running->handleFlagsChanged(event); break;
        case KeyInputEvent::Type::KeyDown: running->handleKeyDown(event); break;
        case KeyInputEvent::Type::KeyUp: break;
        }
    });
    changed.emit();
}

void ShortcutRecorder::stopCapture(bool clearCaptureState) {
    if (monitor_) monitors_.removeMonitor(*std::exchange(monitor_, std::nullopt));
    if (auto backend = std::exchange(backend_, nullptr)) backend->stop();
    captureInputState_ = {};
    currentBinding_.reset();
    if (clearCaptureState) host_.setCapturing(false);
    changed.emit();
}

void ShortcutRecorder::hostEndedCapture() {
    if (backend_) stopCapture(false);
}

void ShortcutRecorder::save() {
    if (auto binding = currentBinding_) host_.onSelect(*binding);
    stopCapture(true);
}

void ShortcutRecorder::handleInput(const ShortcutInputEvent& event) {
    captureInputState_ = ShortcutMatcher::reduce(captureInputState_, event, captureConfiguration()).state;
    if (event.kind != ShortcutInputEvent::Kind::ModifierChanged) return;
    auto candidate =
        ShortcutBinding::fromModifierKeyCode(event.keyCode, captureInputState_.pressedModifierKeyCodes, true);
    if (!candidate) return;
    currentBinding_ = std::move(candidate);
    changed.emit();
}

void ShortcutRecorder::handleKeyDown(const KeyInputEvent& event) {
    namespace K = ShortcutKeyCode;
    if (currentBinding_ &&
        (event.keyCode == K::kReturn || event.keyCode == K::kKeypadEnter || event.keyCode == K::kEscape)) {
        save();
        return;
    }
    if (ShortcutBinding::isModifierKeyCode(event.keyCode)) return;
    auto candidate = ShortcutBinding::from(event, captureInputState_.pressedModifierKeyCodes);
    if (!candidate) return;
    currentBinding_ = std::move(candidate);
    changed.emit();
}

void ShortcutRecorder::select(const ShortcutBinding& binding) { host_.onSelect(binding); }

std::optional<std::string> ShortcutRecorder::validationMessage() const {
    auto message = host_.validationMessage ? host_.validationMessage() : std::nullopt;
    if (message && message->empty()) return std::nullopt;
    return message;
}

std::optional<std::string> ShortcutRecorder::hint() const {
    if (!isRecording()) return std::nullopt;
    return std::string(currentBinding_ ? kSaveHint : kRecordHint);
}

ShortcutChipContent ShortcutRecorder::chip() const {
    ShortcutChipContent chip;
    if (isRecording()) {
        chip.style = ShortcutChipContent::Style::Recording;
        if (currentBinding_ && currentBinding_->isEnabled())
            chip.keyCaps = shortcutKeyCaps(*currentBinding_);
        else
            chip.text = "Recording…";
        return chip;
    }
    const ShortcutBinding current = selection();
    if (current.isEnabled()) {
        chip.style = ShortcutChipContent::Style::Keys;
        chip.keyCaps = shortcutKeyCaps(current);
    } else {
        chip.style = ShortcutChipContent::Style::AddShortcut;
        chip.text = "Add shortcut";
    }
    return chip;
}

std::vector<ShortcutMenuItem> ShortcutRecorder::menuItems() {
    const ShortcutBinding current = selection();
    std::vector<ShortcutMenuItem> items;
    auto divider = [&items] { items.push_back({true, {}, {}, false, {}}); };
    auto choose = [this](ShortcutBinding binding) { return [this, binding] { select(binding); }; };

    items.push_back({false, "Record Shortcut…", "pencil", false, [this] { startCapture(); }});
    if (!setup_.presets.empty()) {
        divider();
        for (ShortcutPreset preset : setup_.presets) {
            const ShortcutBinding binding = ShortcutBinding::forPreset(preset);
            items.push_back({false, shortcutPresetMenuTitle(preset), current == binding ? "checkmark" : "",
                             false, choose(binding)});
        }
    }
    if (auto saved = host_.savedCustomShortcut ? host_.savedCustomShortcut() : std::nullopt;
        saved && saved->isEnabled() && *saved != current) {
        divider();
        items.push_back({false, "Use “" + saved->displayName() + "”", "", false, choose(*saved)});
    }
    if (setup_.resetOption) {
        divider();
        const bool selected = current == setup_.resetOption->binding;
        items.push_back({false,
                         selected ? setup_.resetOption->selectedTitle : setup_.resetOption->actionTitle,
                         selected ? "checkmark" : "", false, choose(setup_.resetOption->binding)});
    }
    if (setup_.canDisable) {
        divider();
        const bool disabled = !current.isEnabled();
        items.push_back({false, disabled ? "Disabled" : "Disable", disabled ? "checkmark" : "", true,
                         choose(ShortcutBinding::disabled())});
    }
    return items;
}

} // namespace talvora
