// Revert of the last cleaned insertion to the raw transcript the engine heard.
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationContext.h"
#include "app/DictationOverlay.h"
#include "postprocessing/RawRevertEligibility.h"

namespace talvora {

namespace {

constexpr const char* kNothingToRevert = "Nothing to revert: no recent cleaned dictation in this app.";
constexpr const char* kNoLongerAtCursor = "Couldn't revert: the dictated text is no longer at the cursor.";
constexpr const char* kPasteKeysFailed = "Couldn't revert: the paste keys could not be sent.";
constexpr const char* kRevertedStatus = "Reverted to literal transcript";

} // namespace

bool AppState::canRevertLastDictationToRaw() const {
    if (isRecording() || isTranscribing()) return false;
    auto item = recentDictationHistoryItem(std::nullopt, services_.main.wallNow());
    return item && RawRevertEligibility::revertTarget(item->rawTranscript, item->postProcessedTranscript);
}

void AppState::revertLastDictationToRaw() {
    if (isRecording() || isTranscribing()) return;
    const AppContext context = fallbackContextAtStop();
    auto item = recentDictationHistoryItem(context, services_.main.wallNow());
    std::optional<std::string> raw;
    if (item) raw = RawRevertEligibility::revertTarget(item->rawTranscript, item->postProcessedTranscript);
    if (!raw) {
        dictation_.overlay.presentDictationError(kNothingToRevert);
        return;
    }
    const std::string cleaned = appstate::trimmed(item->postProcessedTranscript);
    auto prepared = preparePaste(*raw);
    if (!prepared) {
        dictation_.overlay.presentDictationError(kPasteKeysFailed);
        return;
    }
    pasteAtCursorWhenShortcutReleased(
        *prepared, lifetime_.guard([this, entry = *item, raw = *raw, cleaned, prepared = *prepared] {
            // The raw text stays the clipboard's until the selection answers and the keys are posted.
            beginPasteInFlight();
            dictation_.context.selectTextImmediatelyBeforeCaret(
                cleaned, lifetime_.guard([this, entry, raw, prepared](bool selected) {
                    if (!selected) {
                        endPasteInFlight();
                        restoreAfterPaste(prepared);
                        dictation_.overlay.presentDictationError(kNoLongerAtCursor);
                        return;
                    }
                    const bool pasted = !pasteAtCursor(prepared);
                    endPasteInFlight();
                    restoreAfterPaste(prepared);
                    if (!pasted) {
                        // The cleaned text is still there (selected): the history must not say otherwise.
                        dictation_.overlay.presentDictationError(kPasteKeysFailed);
                        return;
                    }
                    recordRawRevert(entry, raw);
                }));
        }));
}

void AppState::recordRawRevert(const PipelineHistoryItem& item, const std::string& rawTranscript) {
    PipelineHistoryItem updated = item;
    updated.postProcessedTranscript = rawTranscript;
    updated.postProcessingStatus = item.postProcessingStatus + " \u2014 reverted to literal transcript";
    auto& store = *pipelineHistoryStore_;
    if (auto saved = store.update(updated); !saved) {
        errorMessage.set("Unable to save revert in run history: " + saved.error().localizedDescription());
    } else if (auto loaded = store.loadAllHistory()) {
        pipelineHistory.set(std::move(*loaded));
    }
    lastTranscript.set(rawTranscript);
    statusText.set(kRevertedStatus);
    scheduleReadyStatusReset(3.0, std::set<std::string>{kRevertedStatus});
}

} // namespace talvora
