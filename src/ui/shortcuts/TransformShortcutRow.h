#pragma once

#include "Selection/TransformKeybindingStore.h"
#include "foundation/Signal.h"
#include "ui/shortcuts/ShortcutCaptureArbiter.h"
#include "ui/shortcuts/ShortcutRecorder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

// The row that records, changes or clears one transform's global shortcut. Recording works like the
// dictation shortcut rows (same recorder); a finished recording is stored at once and then reported,
// and so is a clear; the host checks the shortcut in `onChange` and may take it back, in which case the
// transform keeps the shortcut it had before the recording.
class TransformShortcutRow {
public:
    using OnChange = std::function<void(const std::optional<ShortcutBinding>&)>;

    TransformShortcutRow(Uuid transformID, TransformKeybindingStore& store, ShortcutCaptureArbiter& arbiter,
                         LocalInputMonitors& monitors, OnChange onChange);
    ~TransformShortcutRow();
    TransformShortcutRow(const TransformShortcutRow&) = delete;
    TransformShortcutRow& operator=(const TransformShortcutRow&) = delete;

    bool isRecording() const { return recorder_->isRecording(); }
    const std::optional<ShortcutBinding>& binding() const { return binding_; }
    const std::optional<ShortcutBinding>& pendingBinding() const { return recorder_->pendingBinding(); }

    // ---- What the row shows ----
    std::string displayedName() const;
    bool displayedUsesMonospace() const;
    std::string displayedSubtitle() const;
    // "Done" while recording, else "Change…" or "Record…".
    std::string primaryTitle() const;
    // "Cancel" while recording, "Clear" when a shortcut is saved, else nothing.
    std::string secondaryTitle() const;
    // The line under the row while recording; empty otherwise.
    std::string hint() const;

    // ---- Actions ----
    void primary();   // start recording, or finish it
    void secondary(); // cancel the recording, or clear the shortcut
    void startCapture() { recorder_->startCapture(); }
    void finishCapture() { recorder_->save(); }
    void cancelCapture() { recorder_->cancelRecording(); }
    void clear();
    // The row leaves the screen: a recording in progress is dropped.
    void disappear() { recorder_->disappear(); }

    // The recorder, for the window's key events.
    ShortcutRecorder& recorder() { return *recorder_; }

    Signal<> changed;

private:
    Uuid transformID_;
    TransformKeybindingStore& store_;
    ShortcutCaptureArbiter& arbiter_;
    OnChange onChange_;
    std::optional<ShortcutBinding> binding_;
    std::optional<ShortcutCaptureArbiter::Participant> participant_;
    std::unique_ptr<ShortcutRecorder> recorder_;
    Connection recorderChanged_;
};

} // namespace talvora
