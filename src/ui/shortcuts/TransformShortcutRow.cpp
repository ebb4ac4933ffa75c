#include "ui/shortcuts/TransformShortcutRow.h"

namespace talvora {

TransformShortcutRow::TransformShortcutRow(Uuid transformID, TransformKeybindingStore& store,
                                           ShortcutCaptureArbiter& arbiter, LocalInputMonitors& monitors,
                                           OnChange onChange)
    : transformID_(transformID), store_(store), arbiter_(arbiter), onChange_(std::move(onChange)),
      binding_(store.binding(transformID)) {
    ShortcutRowHost host;
    host.selection = [this] { return binding_.value_or(ShortcutBinding::disabled()); };
    host.isCapturing = [this] { return participant_ && arbiter_.isCapturing(*participant_); };
    host.setCapturing = [this](bool capturing) {
        if (participant_) arbiter_.setCapturing(*participant_, capturing);
    };
    host.onSelect = [this](const ShortcutBinding& binding) {
        const std::optional<ShortcutBinding> previous = store_.binding(transformID_);
        store_.setBinding(binding, transformID_);
        binding_ = store_.binding(transformID_);
        if (onChange_) onChange_(binding);
        // The host may have taken it back: the shortcut that worked before stays then.
        if (previous && *previous != binding && !store_.binding(transformID_))
            store_.setBinding(*previous, transformID_);
        binding_ = store_.binding(transformID_);
        changed.emit();
    };
    recorder_ = std::make_unique<ShortcutRecorder>(ShortcutRowSetup{}, std::move(host), monitors);
    participant_ = arbiter_.join([this] { recorder_->hostEndedCapture(); });
    recorderChanged_ = recorder_->changed.connect([this] { changed.emit(); });
}

TransformShortcutRow::~TransformShortcutRow() {
    recorderChanged_.disconnect();
    recorder_->disappear();
    if (participant_) arbiter_.leave(*participant_);
}

std::string TransformShortcutRow::displayedName() const {
    if (const auto& pending = pendingBinding()) return pending->displayName();
    if (binding_) return binding_->displayName();
    return "No keybinding";
}

bool TransformShortcutRow::displayedUsesMonospace() const {
    return pendingBinding().has_value() || binding_.has_value();
}

std::string TransformShortcutRow::displayedSubtitle() const {
    if (isRecording())
        return pendingBinding() ? "Recorded \u2014 press Esc or Enter to save" : "Recording shortcut\u2026";
    return binding_ ? "Runs this transform on the current text selection."
                    : "Record a global shortcut to run this transform on the selection.";
}

std::string TransformShortcutRow::primaryTitle() const {
    if (isRecording()) return "Done";
    return binding_ ? "Change\u2026" : "Record\u2026";
}

std::string TransformShortcutRow::secondaryTitle() const {
    if (isRecording()) return "Cancel";
    return binding_ ? "Clear" : "";
}

std::string TransformShortcutRow::hint() const {
    if (!isRecording()) return {};
    return pendingBinding() ? "Press Esc or Enter to save." : "Press and hold the shortcut you want.";
}

void TransformShortcutRow::primary() {
    if (isRecording())
        finishCapture();
    else
        startCapture();
}

void TransformShortcutRow::secondary() {
    if (isRecording())
        cancelCapture();
    else if (binding_)
        clear();
}

void TransformShortcutRow::clear() {
    store_.clearBinding(transformID_);
    binding_.reset();
    if (onChange_) onChange_(std::nullopt);
    changed.emit();
}

} // namespace talvora
