// Retry of stored dictations and recovery of dismissed ones: the saved audio is transcribed and
// processed again, and the result goes into the history entry and onto the clipboard, never pasted.
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "history/DictationStatsStore.h"
#include "history/SavedAudioFileName.h"
#include "postprocessing/DictionaryStore.h"

namespace talvora {

namespace {

constexpr const char* kPressEnterSuffix = "; detected press enter command";

} // namespace

std::optional<std::filesystem::path>
AppState::existingSavedAudioFile(const std::optional<std::string>& fileName) const {
    if (!fileName) return std::nullopt;
    auto folder = audioStorageDirectory();
    if (!folder) return std::nullopt;
    // A stored name is only ever a bare name of our own form inside the audio folder.
    auto file = SavedAudioFileName::path(*folder, *fileName);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
    return file;
}

void AppState::reprocessAudioFile(const std::filesystem::path& file, const PipelineHistoryItem& item,
                                  bool isRetry, std::function<void(Result<ReprocessedAudio, Error>)> done) {
    // The vocabulary and the cleanup prompt as they are now; the other settings once the text is there.
    std::string vocabulary = appstate::joinedLines(dictation_.dictionary.activeTerms());
    std::string systemPrompt = customSystemPrompt();
    transcribeAudioFile(
        file, std::stop_token{},
        lifetime_.guard(
            [this, item, isRetry, vocabulary, systemPrompt, done](Result<std::string, Error> raw) {
                if (!raw) {
                    done(fail(raw.error()));
                    return;
                }
                // A trailing "press enter" is noted, never carried out.
                const auto parsed = parseTranscriptCommands(*raw, isPressEnterVoiceCommandEnabled());

                SessionIntent intent = SessionIntent::dictation();
                if (item.selectedText) {
                    if (item.intent == PipelineHistoryItemIntent::commandAutomatic)
                        intent = SessionIntent::command(CommandInvocation::Automatic, *item.selectedText);
                    else if (item.intent == PipelineHistoryItemIntent::commandManual)
                        intent = SessionIntent::command(CommandInvocation::Manual, *item.selectedText);
                }
                AppContext context;
                context.currentActivity = item.contextSummary;

                ProcessingInputs inputs;
                inputs.customVocabulary = vocabulary;
                inputs.wordCorrections = wordCorrections();
                inputs.customSystemPrompt = systemPrompt;
                inputs.customContextPrompt = customContextPrompt();
                inputs.outputLanguage = outputLanguage();
                inputs.cleanupMode = smartCleanupMode();
                inputs.wakeCommandsEnabled = wakeCommandsEnabled();
                inputs.plainTalvoraWakeWordEnabled = plainTalvoraWakeWordEnabled();
                processTranscript(parsed.text, std::move(intent), std::move(context), std::move(inputs),
                                  [parsed, isRetry, done](TranscriptProcessingResult result) {
                                      std::string status = result.outcome.statusMessage(isRetry);
                                      if (parsed.pressEnter) status += kPressEnterSuffix;
                                      done(ReprocessedAudio{parsed.text, std::move(result.finalTranscript),
                                                            std::move(status), std::move(result.prompt)});
                                  });
            }));
}

void AppState::retryTranscription(const PipelineHistoryItem& item) {
    if (!item.audioFileName || retryingItemIDs().contains(item.id)) return;
    auto ids = retryingItemIDs();
    ids.insert(item.id);
    retryingItemIDs.set(ids);

    auto file = existingSavedAudioFile(item.audioFileName);
    if (!file) {
        ids.erase(item.id);
        retryingItemIDs.set(std::move(ids));
        errorMessage.set("Audio file not found for retry.");
        return;
    }

    reprocessAudioFile(*file, item, true, [this, item](Result<ReprocessedAudio, Error> result) {
        auto& store = *pipelineHistoryStore_;
        if (result) {
            const std::string text = appstate::trimmed(result->finalTranscript);
            PipelineHistoryItem updated = item;
            updated.rawTranscript = result->rawTranscript;
            updated.postProcessedTranscript = text;
            updated.postProcessingPrompt = result->postProcessingPrompt;
            updated.postProcessingStatus = result->processingStatus;
            updated.debugStatus = "Retried";
            if (auto saved = store.update(updated); !saved) {
                errorMessage.set("Failed to save retry result: " + saved.error().localizedDescription());
            } else {
                if (auto loaded = store.loadAllHistory()) pipelineHistory.set(std::move(*loaded));
                if (!text.empty()) {
                    lastTranscript.set(text);
                    putRecoveredTextOnClipboard(text);
                }
            }
        } else {
            PipelineHistoryItem updated = item;
            updated.postProcessingStatus = "Error: " + result.error().localizedDescription();
            updated.debugStatus = "Retry failed";
            if (store.update(updated)) {
                if (auto loaded = store.loadAllHistory()) pipelineHistory.set(std::move(*loaded));
            }
        }
        auto remaining = retryingItemIDs();
        remaining.erase(item.id);
        retryingItemIDs.set(std::move(remaining));
    });
}

void AppState::recoverDismissedDictation(const PipelineHistoryItem& item) {
    if (item.postProcessingStatus != dismissedStatus || !item.audioFileName) return;
    if (retryingItemIDs().contains(item.id)) return;
    auto setRecoveryError = [this](const Uuid& id, std::string text) {
        auto errors = recoveryErrorsByItemID();
        errors[id] = std::move(text);
        recoveryErrorsByItemID.set(std::move(errors));
    };
    if (isRecording() || isTranscribing()) {
        setRecoveryError(item.id, kFinishCurrentDictationFirst);
        return;
    }
    auto file = existingSavedAudioFile(item.audioFileName);
    if (!file) {
        setRecoveryError(item.id, "The saved audio for this dictation is missing.");
        return;
    }

    auto ids = retryingItemIDs();
    ids.insert(item.id);
    retryingItemIDs.set(std::move(ids));
    if (recoveryErrorsByItemID().contains(item.id)) {
        auto errors = recoveryErrorsByItemID();
        errors.erase(item.id);
        recoveryErrorsByItemID.set(std::move(errors));
    }

    reprocessAudioFile(
        *file, item, false, [this, item, setRecoveryError](Result<ReprocessedAudio, Error> result) {
            if (!result) {
                setRecoveryError(item.id, formattedTranscriptionError(result.error()));
            } else if (const std::string text = appstate::trimmed(result->finalTranscript); text.empty()) {
                setRecoveryError(item.id, "No speech detected in the saved audio.");
            } else {
                PipelineHistoryItem updated = item;
                updated.rawTranscript = result->rawTranscript;
                updated.postProcessedTranscript = text;
                updated.postProcessingPrompt = result->postProcessingPrompt;
                updated.postProcessingStatus = result->processingStatus;
                updated.debugStatus = "Recovered";
                auto& store = *pipelineHistoryStore_;
                if (auto saved = store.update(updated); !saved) {
                    setRecoveryError(item.id, "Failed to save the recovered dictation: " +
                                                  saved.error().localizedDescription());
                } else {
                    if (auto loaded = store.loadAllHistory()) pipelineHistory.set(std::move(*loaded));
                    lastTranscript.set(text);
                    putRecoveredTextOnClipboard(text);
                    // Counted on the day it was recovered.
                    dictation_.stats.record(text, services_.main.wallNow());
                }
            }
            auto remaining = retryingItemIDs();
            remaining.erase(item.id);
            retryingItemIDs.set(std::move(remaining));
        });
}

void AppState::retryPipelineHistoryItem(const Uuid& id) {
    for (const auto& item : pipelineHistory()) {
        if (item.id != id) continue;
        retryTranscription(item);
        return;
    }
}

// ---- The clipboard while a paste is under way ----

void AppState::putRecoveredTextOnClipboard(const std::string& text) {
    // Written now, the text would be what a dictation's pending Control+V pastes.
    if (pastesInFlight_ > 0) {
        clipboardTextAfterPaste_ = text;
        return;
    }
    dictation_.pasteboard.clearContents();
    dictation_.pasteboard.writeString(text, {});
}

void AppState::beginPasteInFlight() { ++pastesInFlight_; }

void AppState::endPasteInFlight() {
    if (pastesInFlight_ == 0 || --pastesInFlight_ > 0) return;
    if (auto text = std::exchange(clipboardTextAfterPaste_, std::nullopt)) putRecoveredTextOnClipboard(*text);
}

} // namespace talvora
