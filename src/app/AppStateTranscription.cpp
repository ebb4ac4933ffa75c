// Stop and transcribe: the stop delay, the recorder's stop, the run from raw transcript to the finishing
// step, its failure, the run history entry, and the spoken commands "press enter" and "scratch that".
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationContext.h"
#include "app/DictationOverlay.h"
#include "context/LinuxApplicationAliases.h"
#include "foundation/Regex.h"
#include "history/DictationStatsStore.h"
#include "platform/KeyInjector.h"
#include "postprocessing/ContinuationFormatter.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/DictionaryTermLearner.h"
#include "postprocessing/LiteralTokenFormatter.h"
#include "postprocessing/ScratchCommandMatcher.h"
#include "postprocessing/SnippetStore.h"

#include <cmath>

namespace talvora {

namespace {

// The panel of a run the history could not take.
std::string notSavedToHistoryNotice(const Error& why) {
    if (why.is(PipelineHistoryStore::kErrorDomain, PipelineHistoryStore::diskFull))
        return "Not saved to history: the disk is full";
    return "Not saved to history";
}

} // namespace

// ---- Stop ----

void AppState::requestStopAndTranscribe() {
    if (!isRecording()) return;
    pendingStopWorkItem_.cancel();
    pendingStopWorkItem_ = {};
    const double delay = shortcutStopDelay();
    if (delay > 0) {
        log_.info("stop requested — holding the mic open for %ldms", std::lround(delay * 1000.0));
        pendingStopWorkItem_ = services_.main.after(delay, lifetime_.guard([this] {
            pendingStopWorkItem_ = {};
            stopAndTranscribe();
        }));
        return;
    }
    stopAndTranscribe();
}

void AppState::stopAndTranscribe() {
    pendingStopWorkItem_.cancel();
    pendingStopWorkItem_ = {};
    cancelPendingShortcutStart(true);
    resolvingStartAttempt_.reset();
    cancelRecordingInitializationTimer();
    resetShortcutSession();
    isMouseHoldSessionActive_ = false;
    activeRecordingTriggerMode_.reset();

    auto run = std::make_shared<PipelineRun>();
    run->stopStartedAt = services_.main.now();
    run->intent = std::exchange(currentSessionIntent_, SessionIntent::dictation());
    run->smartSessionID = std::exchange(smartCleanupSessionID_, std::nullopt);
    clearRecorderCallbacks();
    audioLevelSubscription_.disconnect();
    {
        std::lock_guard lock(partialTranscriptLock_);
        pendingPartialTranscript_.reset();
    }
    debugStatusMessage.set("Preparing audio");
    run->capturedContext = std::exchange(capturedContext_, std::nullopt);
    // Stopped from our own menu or window, the dictation is for the application the user works in.
    if (auto front = dictation_.context.userApplication())
        run->stopBundleIdentifier = appstate::nonEmptyTrimmed(front->bundleIdentifier);
    run->contextCapture = std::exchange(contextCaptureTask_, nullptr);
    run->fromOwnInterface = startedInOwnInterface_ || stoppedInOwnInterface_;
    startedInOwnInterface_ = stoppedInOwnInterface_ = false;

    lastRawTranscript.set("");
    lastPostProcessedTranscript.set("");
    lastContextSummary.set("");
    lastPostProcessingStatus.set("");
    lastPostProcessingPrompt.set("");
    lastContextScreenshotDataURL.set(std::nullopt);
    lastContextScreenshotStatus.set("No screenshot");

    isRecording.set(false);
    endAudioInterruption();
    isTranscribing.set(true);
    statusText.set("Preparing audio...");
    errorMessage.set(std::nullopt);
    playAlertSound(stopSoundName());
    dictation_.overlay.presentDictationTranscribing();
    cleaningUpShown_ = false;
    stoppingRun_ = run;
    audioRecorder_.stopRecording(lifetime_.guard([this, run](std::optional<std::filesystem::path> file) {
        handleRecorderStopped(std::move(file), run);
    }));
}

void AppState::handleRecorderStopped(std::optional<std::filesystem::path> file,
                                     std::shared_ptr<PipelineRun> run) {
    // A dictation cancelled while its recorder stopped, then followed by another stop, must not take
    // the newer dictation's place.
    const bool superseded = run != stoppingRun_;
    if (!superseded) stoppingRun_.reset();
    if (!file && superseded) {
        if (needsMicrophoneRefreshAfterRecording_ && !isRecording() && !isTranscribing())
            refreshAvailableMicrophones();
        return;
    }
    if (!file) {
        // Nothing was handed out: a newer recording's file, if any, is not this run's to delete.
        isTranscribing.set(false);
        tearDownNativeStreamingSession();
        releaseAutomaticTermination();
        errorMessage.set("No audio recorded");
        statusText.set("Error");
        dictation_.overlay.presentDictationDone(false);
        if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
        return;
    }
    if (superseded || !isTranscribing()) {
        // Cancelled while the recorder stopped. A dictation started since then owns the live session and
        // the cleanup session now: only this recording's file goes.
        if (!isRecording() && !isTranscribing()) tearDownNativeStreamingSession();
        audioRecorder_.cleanup(*file);
        if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
        return;
    }
    run->recordingClosedAt = services_.main.now();
    run->savedAudio = saveAudioFile(*file);
    // Measured on the saved copy where there is one: that is what was read from the recording's folder.
    run->recordedSeconds = recordedSeconds(run->savedAudio ? run->savedAudio->fileURL : *file);
    if (run->savedAudio) {
        // The saved copy is what is transcribed and kept: the recording itself can go now.
        audioRecorder_.cleanup(*file);
        run->fileToTranscribe = run->savedAudio->fileURL;
    } else {
        run->recorderFile = *file;
        // Read where it was made, whatever its path names by now.
        run->fileToTranscribe = audioRecorder_.pathThroughFolder(*file);
    }
    transcribingAudioFileName_ = run->audioFileName();
    statusText.set("Transcribing...");
    debugStatusMessage.set("Transcribing audio");
    run->streamingSession = std::exchange(nativeStreamingSession_, nullptr);
    audioRecorder_.setOnPCM16Samples(nullptr);
    if (transcriptionTask_) transcriptionTask_->cancel();
    transcriptionTask_ = run;
    runPipeline(run);
}

// ---- The run ----

void AppState::runPipeline(std::shared_ptr<PipelineRun> run) {
    resolveRawTranscript(run, [this, run](Result<std::string, Error> raw) {
        if (run->cancelled || (!raw && raw.error().isCancellation())) {
            endRunQuietly(run);
            return;
        }
        if (!raw) {
            const Error error = raw.error();
            resolveRunContext(run, [this, run, error](AppContext context) {
                if (run->cancelled) {
                    endRunQuietly(run);
                    return;
                }
                failRun(run, error, std::move(context));
                run->cancelStreamingSession();
            });
            return;
        }
        continueWithRawTranscript(run, std::move(*raw));
    });
}

void AppState::resolveRawTranscript(std::shared_ptr<PipelineRun> run,
                                    std::function<void(Result<std::string, Error>)> done) {
    auto fromFile = [this, run, done] {
        if (run->cancelled) {
            done(fail(Error::cancelled()));
            return;
        }
        transcribeAudioFile(run->fileToTranscribe, run->stop.get_token(), done);
    };
    if (!run->streamingSession) {
        fromFile();
        return;
    }
    auto& main = services_.main;
    run->streamingSession->commitAndAwaitFinal(
        [this, &main, run, done, fromFile, alive = lifetime_.token()](Result<std::string, Error> final) {
            if (alive.expired()) return;
            main.post(lifetime_.guard([this, run, done, fromFile, final = std::move(final)] {
                if (run->cancelled) {
                    done(fail(Error::cancelled()));
                    return;
                }
                if (final && !final->empty()) {
                    done(*final);
                    return;
                }
                if (!final) {
                    if (final.error().isCancellation()) {
                        done(final);
                        return;
                    }
                    log_.error("streaming transcription failed, falling back to file: %s",
                               final.error().localizedDescription().c_str());
                    run->cancelStreamingSession();
                }
                fromFile();
            }));
        });
}

void AppState::transcribeAudioFile(const std::filesystem::path& file, std::stop_token stop,
                                   std::function<void(Result<std::string, Error>)> done) {
    auto engine = resolveTranscriptionEngine().engine;
    auto& main = services_.main;
    engine->transcribeFile(file, transcriptionLanguage(),
                           TranscriptionVocabulary::terms(speechRecognitionVocabulary()), stop,
                           [&main, done, alive = lifetime_.token()](Result<std::string, Error> text) {
                               if (alive.expired()) return;
                               main.post([done, text = std::move(text), alive] {
                                   if (!alive.expired()) done(text);
                               });
                           });
}

void AppState::resolveRunContext(std::shared_ptr<PipelineRun> run, std::function<void(AppContext)> done) {
    if (run->capturedContext) {
        done(*run->capturedContext);
        return;
    }
    if (run->contextCapture) {
        run->contextCapture->whenFinished(lifetime_.guard([this, done](std::optional<AppContext> context) {
            done(context ? *context : fallbackContextAtStop());
        }));
        return;
    }
    done(fallbackContextAtStop());
}

void AppState::continueWithRawTranscript(std::shared_ptr<PipelineRun> run, std::string raw) {
    run->transcribedAt = services_.main.now();
    run->commands = parseTranscriptCommands(raw, isPressEnterVoiceCommandEnabled());
    if (run->cancelled) {
        endRunQuietly(run);
        return;
    }
    if (!run->intent.isCommand && isScratchThatCommandEnabled()) {
        const std::string normalized = ScratchCommandMatcher::normalize(run->commands.text);
        for (auto phrase : ScratchCommandMatcher::phrases)
            run->isScratch = run->isScratch || normalized == phrase;
    }
    const std::string trimmedCommand = appstate::trimmed(run->commands.text);
    if (!run->isScratch && !trimmedCommand.empty()) lastTranscript.set(trimmedCommand);

    resolveRunContext(run, [this, run](AppContext context) {
        const auto previous = recentDictationHistoryItem(context, services_.main.wallNow());
        std::optional<std::string> previousText;
        if (previous) previousText = previous->postProcessedTranscript;
        if (run->cancelled) {
            endRunQuietly(run);
            return;
        }
        if (run->isScratch) {
            releaseRecorderFile(*run);
            if (isTranscribing())
                completeScratchCommand(previousText, run->commands.text, context, run->audioFileName());
            run->cancelStreamingSession();
            return;
        }
        debugStatusMessage.set("Running post-processing");
        dictation_.overlay.presentDictationCleaningUp();
        cleaningUpShown_ = true;
        ProcessingInputs inputs;
        inputs.customVocabulary = appstate::joinedLines(dictation_.dictionary.activeTerms());
        inputs.wordCorrections = wordCorrections();
        inputs.customSystemPrompt = customSystemPrompt();
        inputs.customContextPrompt = customContextPrompt();
        inputs.outputLanguage = outputLanguage();
        inputs.cleanupMode = smartCleanupMode();
        inputs.wakeCommandsEnabled = wakeCommandsEnabled();
        inputs.plainTalvoraWakeWordEnabled = plainTalvoraWakeWordEnabled();
        inputs.previousText = previousText;
        inputs.smartSessionID = run->smartSessionID;
        processTranscriptWith(run->chain, run->commands.text, run->intent, context, std::move(inputs),
                              [this, run, context](TranscriptProcessingResult result) {
                                  if (run->cancelled) {
                                      endRunQuietly(run);
                                      return;
                                  }
                                  finishRun(run, context, std::move(result));
                                  run->cancelStreamingSession();
                              });
    });
}

void AppState::endRunQuietly(const std::shared_ptr<PipelineRun>& run) {
    // The canceller owns what the user sees; only the bookkeeping of the run ends here.
    releaseRecorderFile(*run);
    if (transcriptionTask_ == run) transcriptionTask_.reset();
    if (!isTranscribing()) releaseAutomaticTermination();
    run->cancelStreamingSession();
}

void AppState::publishContext(const AppContext& context) {
    lastContextSummary.set(context.currentActivity);
    lastContextScreenshotDataURL.set(std::nullopt);
    lastContextScreenshotStatus.set(notCapturedScreenshotStatus);
    lastContextAppName.set(context.appName.value_or(""));
    lastContextBundleIdentifier.set(context.bundleIdentifier.value_or(""));
    lastContextWindowTitle.set(context.windowTitle.value_or(""));
    lastContextSelectedText.set(context.selectedText.value_or(""));
    lastContextLLMPrompt.set("");
}

void AppState::finishRun(std::shared_ptr<PipelineRun> run, AppContext context,
                         TranscriptProcessingResult result) {
    if (!isTranscribing()) return;
    publishContext(context);
    const bool withdrawn = result.outcome.kind == TranscriptProcessingOutcome::Kind::SpokenCancellation;
    std::string finalText = appstate::trimmed(result.finalTranscript);
    std::optional<std::string> textToFit;
    if (!run->intent.isCommand && !withdrawn) {
        finalText = dictation_.snippets.expand(finalText).text;
        const AppWritingContext writing =
            linuxapplicationaliases::classify(context.appName, context.bundleIdentifier, context.windowTitle);
        finalText = LiteralTokenFormatter::format(finalText, writing, dictation_.dictionary.activeTerms());
        std::optional<std::string_view> before;
        if (context.textBeforeCaret) before = *context.textBeforeCaret;
        textToFit = finalText;
        finalText = ContinuationFormatter::format(finalText, before, false);
    }
    std::string status = result.outcome.statusMessage(false);
    if (run->commands.pressEnter && !withdrawn) status += "; detected press enter command";
    lastPostProcessingPrompt.set(result.prompt);
    lastRawTranscript.set(run->commands.text);
    lastPostProcessedTranscript.set(finalText);
    lastPostProcessingStatus.set(status);
    if (!run->intent.isCommand) {
        const Date now = services_.main.wallNow();
        // Learned from what the user said, whichever cleanup ran: a snippet's expansion and a word
        // correction's replacement are the user's own texts, not new vocabulary.
        if (!result.spokenText.empty())
            dictation_.dictionary.observe(DictionaryTermLearner::candidates(result.spokenText), now);
        if (!finalText.empty()) {
            dictation_.dictionary.recordUsage(finalText);
            dictation_.stats.record(finalText, now);
        }
    }
    log_.info("dictation timings: stop %.1fms, transcription %.1fms, processing %.1fms",
              (run->recordingClosedAt - run->stopStartedAt) * 1000.0,
              (run->transcribedAt - run->recordingClosedAt) * 1000.0,
              (services_.main.now() - run->transcribedAt) * 1000.0);
    pendingHistoryNotice_.reset();
    std::optional<Uuid> historyID;
    if (isAccidentalTap(*run, finalText.empty() && appstate::trimmed(run->commands.text).empty())) {
        forgetRunAudio(*run);
    } else if (auto stored = recordPipelineHistoryEntry(run->commands.text, finalText, result.prompt,
                                                        resolvedSystemPrompt(customSystemPrompt()), context,
                                                        status, run->intent, run->audioFileName());
               !stored) {
        forgetRunAudio(*run);
        // The panel of a run that is not kept must not look like a saved one's (the launch alert already
        // said so when there is no history at all).
        if (!stored.error().is(PipelineHistoryStore::kErrorDomain, PipelineHistoryStore::notLoaded))
            pendingHistoryNotice_ = notSavedToHistoryNotice(stored.error());
    } else {
        historyID = *stored;
    }
    releaseRecorderFile(*run);
    if (transcriptionTask_ == run) transcriptionTask_.reset();
    transcribingAudioFileName_.reset();
    lastTranscript.set(finalText);
    isTranscribing.set(false);
    releaseAutomaticTermination();
    debugStatusMessage.set("Done");
    if (withdrawn) {
        // Nothing is pasted and no Return pressed; the entry above keeps the words and the audio.
        statusText.set("Cancelled");
        dictation_.overlay.clearPendingDismissal();
        if (!presentPendingNotice()) dictation_.overlay.presentDictationDone(false);
        if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
        scheduleReadyStatusReset(2.0, std::set<std::string>{"Cancelled"});
        return;
    }
    Delivery delivery{finalText,
                      run->commands.pressEnter,
                      result.outcome,
                      result.replacementTarget,
                      run->stopBundleIdentifier,
                      run->fromOwnInterface};
    delivery.historyID = historyID;
    delivery.textToFit = std::move(textToFit);
    deliver(std::move(delivery));
}

void AppState::failRun(std::shared_ptr<PipelineRun> run, const Error& error, AppContext context) {
    if (!isTranscribing()) return;
    if (transcriptionTask_ == run) transcriptionTask_.reset();
    transcribingAudioFileName_.reset();
    const std::string message = formattedTranscriptionError(error);
    errorMessage.set(message);
    isTranscribing.set(false);
    releaseAutomaticTermination();
    statusText.set("Error");
    dictation_.overlay.presentDictationError(message);
    const std::string status = "Error: " + error.localizedDescription();
    lastPostProcessedTranscript.set("");
    lastRawTranscript.set("");
    lastContextSummary.set("");
    lastPostProcessingStatus.set(status);
    lastPostProcessingPrompt.set("");
    lastContextScreenshotDataURL.set(std::nullopt);
    lastContextScreenshotStatus.set(notCapturedScreenshotStatus);
    // Kept with its audio so the run can be retried from the history; a tap has nothing to retry.
    if (isAccidentalTap(*run, true) ||
        !recordPipelineHistoryEntry("", "", "", resolvedSystemPrompt(customSystemPrompt()), context, status,
                                    run->intent, run->audioFileName()))
        forgetRunAudio(*run);
    releaseRecorderFile(*run);
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
}

// ---- Run history entries ----

Result<Uuid, Error> AppState::recordPipelineHistoryEntry(
    const std::string& rawTranscript, const std::string& postProcessedTranscript,
    const std::string& postProcessingPrompt, const std::string& systemPrompt, const AppContext& context,
    const std::string& processingStatus, const SessionIntent& intent,
    const std::optional<std::string>& audioFileName) {
    PipelineHistoryItem item;
    if (intent.isCommand) {
        item.intent = intent.invocation == CommandInvocation::Manual
                          ? PipelineHistoryItemIntent::commandManual
                          : PipelineHistoryItemIntent::commandAutomatic;
        item.selectedText = intent.selectedText;
    }
    item.capturedSelection = context.selectedText;
    item.id = Uuid::random();
    item.timestamp = services_.main.wallNow();
    item.rawTranscript = rawTranscript;
    item.postProcessedTranscript = postProcessedTranscript;
    item.postProcessingPrompt = postProcessingPrompt;
    item.systemPrompt = systemPrompt;
    item.contextSummary = context.currentActivity;
    item.contextScreenshotStatus = notCapturedScreenshotStatus;
    item.postProcessingStatus = processingStatus;
    item.debugStatus = debugStatusMessage();
    item.customVocabulary = appstate::joinedLines(dictation_.dictionary.activeTerms());
    item.audioFileName = audioFileName;
    item.contextAppName = context.appName;
    item.contextBundleIdentifier = context.bundleIdentifier;
    item.contextWindowTitle = context.windowTitle;
    if (auto stored = storeHistoryItem(item); !stored) return fail(stored.error());
    return item.id;
}

Result<void, Error> AppState::storeHistoryItem(const PipelineHistoryItem& item) {
    auto& store = *pipelineHistoryStore_;
    Result<void, Error> outcome;
    const std::string id = item.id.string();
    if (!store.isStoreLoaded()) {
        const std::string why = store.loadProblem().value_or("The run history is not available.");
        log_.info("run %s is not kept: %s", id.c_str(), why.c_str());
        outcome = fail(Error(PipelineHistoryStore::kErrorDomain, PipelineHistoryStore::notLoaded, why));
    } else if (auto trimmed = store.append(item, maxPipelineHistoryCount); !trimmed) {
        // Insert and trim to the newest entries in one step.
        const std::string why = trimmed.error().localizedDescription();
        log_.error("run %s could not be stored in the run history: %s", id.c_str(), why.c_str());
        errorMessage.set("Unable to save run history entry: " + why);
        return fail(trimmed.error());
    } else {
        for (const auto& name : *trimmed) deleteAudioFile(name);
        // Only a run in the history file outlives the process.
        if (store.location() == PipelineHistoryStoreLocation::onDisk)
            log_.info("run %s saved in the history", id.c_str());
        else
            log_.info("run %s kept for this session only: the history file is not open", id.c_str());
    }
    auto loaded = store.loadAllHistory();
    if (loaded) pipelineHistory.set(std::move(*loaded));
    return outcome;
}

void AppState::forgetRunAudio(const PipelineRun& run) {
    if (auto name = run.audioFileName()) deleteAudioFile(*name);
}

bool AppState::isAccidentalTap(const PipelineRun& run, bool producedNothing) const {
    if (!producedNothing || !run.recordedSeconds || *run.recordedSeconds >= kShortestKeptRecordingSeconds)
        return false;
    log_.info("a %.2f s recording that gave nothing is a tap of the shortcut: not kept in the history",
              *run.recordedSeconds);
    return true;
}

void AppState::releaseRecorderFile(PipelineRun& run) {
    if (auto file = std::exchange(run.recorderFile, std::nullopt)) audioRecorder_.cleanup(*file);
}

// ---- Press enter ----

AppState::TranscriptCommandParsingResult AppState::parseTranscriptCommands(std::string_view transcript,
                                                                           bool pressEnterCommandEnabled) {
    if (!pressEnterCommandEnabled) return {appstate::trimmed(transcript), false};
    static const Regex pattern =
        Regex::compile(R"((?i)(?:^|[ \t\r\n,;:\-]+)press[ \t\r\n]+enter[\s\p{P}]*$)");
    if (auto match = pattern.firstMatch(transcript)) {
        std::string rest(transcript.substr(0, match->range.begin));
        rest.append(transcript.substr(match->range.end));
        return {appstate::trimmed(rest), true};
    }
    return {appstate::trimmed(transcript), false};
}

// ---- Scratch that ----

void AppState::completeScratchCommand(std::optional<std::string> previousText,
                                      const std::string& rawTranscript, const AppContext& context,
                                      const std::optional<std::string>& audioFileName) {
    publishContext(context);
    lastPostProcessingPrompt.set("");
    lastRawTranscript.set(rawTranscript);
    lastPostProcessedTranscript.set("");
    transcriptionTask_.reset();
    transcribingAudioFileName_.reset();
    isTranscribing.set(false);
    releaseAutomaticTermination();
    debugStatusMessage.set("Done");
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
    if (!previousText) {
        finishScratchCommand(false, rawTranscript, context, audioFileName);
        return;
    }
    performAfterShortcutReleased(
        0, lifetime_.guard([this, text = *previousText, rawTranscript, context, audioFileName] {
            dictation_.context.selectTextImmediatelyBeforeCaret(
                text, lifetime_.guard([this, rawTranscript, context, audioFileName](bool selected) {
                    // Only a deletion whose keys were really posted counts as scratched: otherwise the text
                    // is still there and must stay eligible for the next "scratch that".
                    const bool scratched = selected && pressDelete();
                    if (scratched) previousDictationInvalidatedAt = services_.main.wallNow();
                    finishScratchCommand(scratched, rawTranscript, context, audioFileName);
                }));
        }));
}

bool AppState::pressDelete() {
    auto posted = dictation_.keys.post(KeyChord::deleteBackward());
    if (!posted) log_.error("could not press Delete: %s", posted.error().c_str());
    return static_cast<bool>(posted);
}

void AppState::finishScratchCommand(bool scratched, const std::string& rawTranscript,
                                    const AppContext& context,
                                    const std::optional<std::string>& audioFileName) {
    const std::string status = scratched ? "Scratched last dictation" : "Nothing to scratch";
    lastPostProcessingStatus.set(status);
    PipelineHistoryItem item;
    item.capturedSelection = context.selectedText;
    item.timestamp = services_.main.wallNow();
    item.rawTranscript = rawTranscript;
    item.postProcessingPrompt = "";
    item.systemPrompt = resolvedSystemPrompt(customSystemPrompt());
    item.contextSummary = context.currentActivity;
    item.contextScreenshotStatus = notCapturedScreenshotStatus;
    item.postProcessingStatus = status;
    item.debugStatus = debugStatusMessage();
    item.customVocabulary = appstate::joinedLines(dictation_.dictionary.activeTerms());
    item.audioFileName = audioFileName;
    item.contextAppName = context.appName;
    item.contextBundleIdentifier = context.bundleIdentifier;
    item.contextWindowTitle = context.windowTitle;
    // No entry names the audio of a scratch that was not stored.
    if (!storeHistoryItem(item) && audioFileName) deleteAudioFile(*audioFileName);
    statusText.set(status);
    if (scratched)
        dictation_.overlay.presentDictationDone(false);
    else
        dictation_.overlay.presentDictationError("Nothing to scratch");
    scheduleReadyStatusReset(3.0, std::set<std::string>{status});
}

} // namespace talvora
