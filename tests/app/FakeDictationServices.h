#pragma once

#include "Transcription/LocalModelStore.h"
#include "Transcription/TranscriptionEngine.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/DictationContext.h"
#include "app/DictationLanguageModel.h"
#include "app/DictationOverlay.h"
#include "app/DictationServices.h"
#include "context/UserTextInputAppStore.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "history/DictationStatsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAlertSoundPlayer.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioInputDevices.h"
#include "platform/fake/FakeGlobalShortcutBackend.h"
#include "platform/fake/FakeKeyInjector.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeProcessActivity.h"
#include "platform/fake/FakeSystemAudioStatus.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/SnippetStore.h"
#include "postprocessing/WritingStyleStore.h"
#include "support/TestSupport.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace talvora::testing {

// The focused application as a test describes it. Every asynchronous answer comes on a later turn of
// the main scheduler, as the real service's do.
class FakeDictationContext : public DictationContext {
public:
    explicit FakeDictationContext(Scheduler& main) : main_(main) {}

    AppSelectionSnapshot snapshot;
    AppContext context{std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, "You are dictating in a text editor."};
    // While set, collectContext() answers only when releaseContext() is called.
    bool holdContext = false;
    // While set, editableFocus() answers only when releaseFocus() is called, there and then.
    bool holdFocus = false;
    AXAvailability availability = AXAvailability::Available;
    EditableFocus focus = EditableFocus::Editable;
    bool selectSucceeds = true;
    std::set<std::string> alwaysPaste;
    std::optional<std::string> screenText;
    std::optional<FrontmostApplication> frontmost =
        FrontmostApplication{4242, "Text Editor", "org.example.editor", "notes.txt"};

    int snapshotRequests = 0;
    int contextRequests = 0;
    int screenTextRequests = 0;
    std::vector<std::string> selectRequests;

    void collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) override {
        ++snapshotRequests;
        main_.post([done, s = snapshot] { done(s); });
    }
    void collectContext(std::function<void(AppContext)> done) override {
        ++contextRequests;
        if (holdContext) {
            heldContext_.push_back(std::move(done));
            return;
        }
        main_.post([done, c = context] { done(c); });
    }
    void releaseContext() {
        auto held = std::move(heldContext_);
        for (auto& done : held) main_.post([done, c = context] { done(c); });
    }
    void accessibilityAvailability(std::function<void(AXAvailability)> done) override {
        main_.post([done, a = availability] { done(a); });
    }
    void editableFocus(std::function<void(EditableFocus)> done) override {
        if (holdFocus) {
            heldFocus_.push_back(std::move(done));
            return;
        }
        main_.post([done, f = focus] { done(f); });
    }
    void releaseFocus() {
        auto held = std::move(heldFocus_);
        for (auto& done : held) done(focus);
    }
    void selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done) override {
        selectRequests.push_back(text);
        main_.post([done, ok = selectSucceeds] { done(ok); });
    }
    // What the field holds before the caret when it is read again at the paste (nothing: unreadable).
    std::optional<std::string> textBeforeCaretNow;
    int caretTextRequests = 0;
    void currentTextBeforeCaret(std::function<void(std::optional<std::string>)> done) override {
        ++caretTextRequests;
        main_.post([done, t = textBeforeCaretNow] { done(t); });
    }
    bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID) override {
        return bundleID && alwaysPaste.contains(std::string(*bundleID));
    }
    void visibleText(std::function<void(std::optional<std::string>)> done) override {
        ++screenTextRequests;
        main_.post([done, t = screenText] { done(t); });
    }
    std::optional<FrontmostApplication> frontmostApplication() override { return frontmost; }

    // This application's process, as FakeDictationEnvironment names it.
    static constexpr int kOwnProcess = 1000;
    // While one of our windows is in front: the application the user worked in before it (nothing: none
    // seen), and whether our window gives the keyboard back to it when asked.
    std::optional<FrontmostApplication> userFront;
    bool keyboardReturns = true;
    int keyboardReturnRequests = 0;
    // Set: the application in front once the stop has looked at it (our menu closed meanwhile).
    std::optional<FrontmostApplication> frontmostAfterStop;
    std::optional<FrontmostApplication> userApplication() override {
        auto user = frontmost && frontmost->processIdentifier == kOwnProcess ? userFront : frontmost;
        if (frontmostAfterStop) frontmost = *std::exchange(frontmostAfterStop, std::nullopt);
        return user;
    }
    // What would receive keys typed now.
    KeyboardHolder holder = KeyboardHolder::Window;
    KeyboardHolder keyboardHolder() override { return holder; }
    void returnKeyboardToUser(std::function<void(bool)> done) override {
        if (!frontmost || frontmost->processIdentifier != kOwnProcess) return done(true);
        ++keyboardReturnRequests;
        const bool returned = keyboardReturns && userFront;
        if (returned) frontmost = userFront;
        main_.post([done, returned] { done(returned); });
    }

private:
    Scheduler& main_;
    std::vector<std::function<void(AppContext)>> heldContext_;
    std::vector<std::function<void(EditableFocus)>> heldFocus_;
};

// Records every overlay call as one line ("recording(hold,0)", "done(1)", ...).
class FakeDictationOverlay : public DictationOverlay {
public:
    std::vector<std::string> calls;
    DictationOverlayActions actions;

    int dismissalsCleared = 0;

    void setActions(DictationOverlayActions a) override { actions = std::move(a); }
    void clearPendingDismissal() override { ++dismissalsCleared; }
    void presentDictationInitializing(RecordingTriggerMode mode, bool cmd) override {
        calls.push_back("initializing(" + std::string(rawValue(mode)) + "," + (cmd ? "1" : "0") + ")");
    }
    void presentDictationRecording(RecordingTriggerMode mode, bool cmd) override {
        calls.push_back("recording(" + std::string(rawValue(mode)) + "," + (cmd ? "1" : "0") + ")");
    }
    void presentDictationTransitionToRecording(RecordingTriggerMode mode, bool cmd) override {
        calls.push_back("transition(" + std::string(rawValue(mode)) + "," + (cmd ? "1" : "0") + ")");
    }
    void setRecordingTriggerMode(RecordingTriggerMode mode, bool animated) override {
        calls.push_back("triggerMode(" + std::string(rawValue(mode)) + "," + (animated ? "1" : "0") + ")");
    }
    void presentDictationAudioLevel(float) override { ++levels; }
    void presentDictationPartial(const std::string& text) override {
        calls.push_back("partial(" + text + ")");
    }
    void presentDictationTranscribing() override { calls.push_back("transcribing"); }
    void presentDictationCleaningUp() override { calls.push_back("cleaningUp"); }
    void presentDictationError(const std::string& message) override {
        calls.push_back("error(" + message + ")");
    }
    void presentDictationDone(bool reminder) override { calls.push_back(reminder ? "done(1)" : "done(0)"); }
    void presentDictationFallbackDone(double delay) override {
        calls.push_back("fallbackDone(" + std::to_string(static_cast<int>(delay)) + ")");
    }
    void presentDictationNotice(const std::string& message) override {
        calls.push_back("notice(" + message + ")");
    }
    static std::string reasonName(CopyPromptReason reason) {
        switch (reason) {
        case CopyPromptReason::AccessibilityLost: return "accessibilityLost";
        case CopyPromptReason::TypingNotAllowed: return "typingNotAllowed";
        case CopyPromptReason::NotTypedThere: return "notTypedThere";
        case CopyPromptReason::NotTaken: return "notTaken";
        case CopyPromptReason::TypingUnavailable: return "typingUnavailable";
        case CopyPromptReason::NoPasteKeyInLayout: return "noPasteKeyInLayout";
        case CopyPromptReason::NoEditableField: break;
        }
        return "noEditableField";
    }
    // "copyPrompt(text,reason,application)", with ",note" before the ")" when there is one.
    void presentDictationCopyPrompt(const std::string& text, CopyPromptReason reason,
                                    const std::optional<CopyPromptApp>& app,
                                    const std::string& note) override {
        calls.push_back("copyPrompt(" + text + "," + reasonName(reason) + "," + (app ? app->bundleID : "-") +
                        (note.empty() ? "" : "," + note) + ")");
        copyPromptShowing = true;
    }
    bool isShowingCopyPrompt() const override { return copyPromptShowing; }
    void dismissCopyPrompt() override {
        if (std::exchange(copyPromptShowing, false)) calls.push_back("copyPromptDismissed");
    }
    // The prompt is on screen until it is dismissed (by the controller, or by the test as the user).
    bool copyPromptShowing = false;
    void presentDictationDismissed() override { calls.push_back("dismissed"); }
    void handleUpdateOverlayPressed() override { calls.push_back("updatePressed"); }
    bool showPostTranscriptionUpdateReminderIfNeeded() override {
        calls.push_back("reminder");
        return reminderShows;
    }
    void showDebugUpdateAvailableOverlay() override { calls.push_back("debugUpdate"); }
    void setDebugShowsUpdateReminderAfterDictation(bool on) override { debugReminderSwitch = on; }
    void startDebugOverlay() override { calls.push_back("startDemo"); }
    void stopDebugOverlay() override { calls.push_back("stopDemo"); }
    // What the reminder answers; the development switch as last forwarded.
    bool reminderShows = false;
    std::optional<bool> debugReminderSwitch;

    bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    int levels = 0;
};

// The on-device model, scripted per operation: each call takes the next scripted answer (an
// unavailable error when none is left) and delivers it on a later turn of the main scheduler.
class FakeLanguageModel : public DictationLanguageModel {
public:
    explicit FakeLanguageModel(Scheduler& main) : main_(main) {}

    struct CleanupCall {
        SmartCleanupRequest request;
        std::optional<Uuid> sessionID;
        double timeout = 0;
    };
    std::deque<Result<SmartCleanupResponse, Error>> cleanupAnswers;
    std::deque<Result<SmartCleanupResponse, Error>> selectionAnswers;
    std::deque<Result<SmartCleanupResponse, Error>> transformAnswers;
    std::deque<Result<WakeCommandResponse, Error>> commandAnswers;
    std::vector<CleanupCall> cleanupCalls;
    std::vector<SelectionTransform> selectionCalls;
    std::vector<std::pair<std::string, std::string>> transformCalls; // instruction, text
    std::vector<WakeCommand> commandCalls;
    std::vector<std::pair<Uuid, bool>> prepared;
    std::vector<Uuid> cancelled;

    void prepare(const Uuid& id, bool editMode) override { prepared.emplace_back(id, editMode); }
    void cancel(const Uuid& id) override { cancelled.push_back(id); }
    ModelCall cleanup(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                      Completion<SmartCleanupResponse> completion) override {
        cleanupCalls.push_back({request, sessionID, timeout});
        return answer(cleanupAnswers, std::move(completion));
    }
    ModelCall transformSelection(SelectionTransform request, double,
                                 Completion<SmartCleanupResponse> completion) override {
        selectionCalls.push_back(request);
        return answer(selectionAnswers, std::move(completion));
    }
    ModelCall applyTransform(std::string instruction, std::string text, std::vector<std::string>, double,
                             Completion<SmartCleanupResponse> completion) override {
        transformCalls.emplace_back(instruction, text);
        return answer(transformAnswers, std::move(completion));
    }
    ModelCall executeCommand(WakeCommand request, double,
                             Completion<WakeCommandResponse> completion) override {
        commandCalls.push_back(request);
        return answer(commandAnswers, std::move(completion));
    }

private:
    template <class T> ModelCall answer(std::deque<Result<T, Error>>& queue, Completion<T> completion) {
        Result<T, Error> result = fail(SmartCleanupError::unavailable("no scripted answer"));
        if (!queue.empty()) {
            result = queue.front();
            queue.pop_front();
        }
        main_.post([completion, result] { completion(result); });
        return ModelCall();
    }
    Scheduler& main_;
};

// A live session whose final text the test chooses.
class ScriptedSession : public TranscriptionSession {
public:
    void setOnPartialTranscript(PartialCallback callback) override {
        std::lock_guard lock(mutex_);
        partial_ = std::move(callback);
    }
    PartialCallback onPartialTranscript() const override {
        std::lock_guard lock(mutex_);
        return partial_;
    }
    void start() override { started = true; }
    void appendPCM16(std::span<const std::uint8_t> chunk) override {
        std::lock_guard lock(mutex_);
        appendedBytes += chunk.size();
    }
    void commitAndAwaitFinal(TextCompletion completion) override {
        committed = true;
        if (holdFinal) {
            heldFinal = std::move(completion);
            return;
        }
        completion(finalResult);
    }
    // While set, the final text waits until releaseFinal() is called.
    bool holdFinal = false;
    TextCompletion heldFinal;
    void releaseFinal() {
        if (auto done = std::exchange(heldFinal, nullptr)) done(finalResult);
    }
    void cancel() override { ++cancelCount; }
    void sendPartial(const std::string& text) {
        if (auto cb = onPartialTranscript()) cb(text);
    }

    Result<std::string, Error> finalResult = std::string();
    bool started = false;
    bool committed = false;
    int cancelCount = 0;
    size_t appendedBytes = 0;

private:
    mutable std::mutex mutex_;
    PartialCallback partial_;
};

// The speech engine of the tests: live sessions with a scripted final text, file transcription with a
// scripted result.
class ScriptedEngine : public TranscriptionEngine {
public:
    explicit ScriptedEngine(TranscriptionEngineID id = TranscriptionEngineID::AppleSpeech, bool ready = true)
        : ready(ready), id_(id) {}
    TranscriptionEngineID id() const override { return id_; }
    bool isReady() const override { return ready; }
    void prepare(const std::string&, ProgressCallback, VoidCompletion completion) override { completion({}); }
    Result<std::shared_ptr<TranscriptionSession>, Error>
    makeSession(const std::string& language, const std::vector<std::string>& vocabulary) override {
        sessionLanguages.push_back(language);
        sessionVocabulary = vocabulary;
        if (sessionError) return fail(*sessionError);
        lastSession = std::make_shared<ScriptedSession>();
        lastSession->finalResult = nextFinal;
        lastSession->holdFinal = holdFinals;
        return std::shared_ptr<TranscriptionSession>(lastSession);
    }
    void transcribeFile(const std::filesystem::path& file, const std::string&,
                        const std::vector<std::string>&, std::stop_token,
                        TextCompletion completion) override {
        transcribedFiles.push_back(file);
        transcribedFileExisted.push_back(std::filesystem::exists(file));
        if (holdFiles) {
            heldFiles.push_back(std::move(completion));
            return;
        }
        completion(fileResult);
    }
    // Sessions made while set hold their final text (ScriptedSession::holdFinal).
    bool holdFinals = false;
    // While set, file transcriptions wait until finishHeldFile() answers the oldest one.
    bool holdFiles = false;
    std::deque<TextCompletion> heldFiles;
    void finishHeldFile(Result<std::string, Error> result) {
        if (heldFiles.empty()) return;
        auto done = std::move(heldFiles.front());
        heldFiles.pop_front();
        done(std::move(result));
    }

    std::optional<Error> sessionError;
    Result<std::string, Error> nextFinal = std::string();
    Result<std::string, Error> fileResult = std::string();
    std::shared_ptr<ScriptedSession> lastSession;
    std::vector<std::string> sessionLanguages;
    std::vector<std::string> sessionVocabulary;
    std::vector<std::filesystem::path> transcribedFiles;
    std::vector<bool> transcribedFileExisted;
    std::atomic<bool> ready;

private:
    TranscriptionEngineID id_;
};

// Everything the dictation controller needs beyond the basic services, on fakes.
struct FakeDictationEnvironment {
    explicit FakeDictationEnvironment(Scheduler& main, SettingsStore& defaults)
        : devices(main), context(main), languageModel(main),
          localModels(defaults, LocalModelPaths(modelsHome.path())),
          engine(std::make_shared<ScriptedEngine>()),
          whisper(std::make_shared<ScriptedEngine>(TranscriptionEngineID::Whisper, false)),
          engines({engine, whisper}, defaults, localModels, main), dictionary(defaults, main),
          snippets(defaults, main), writingStyles(defaults, main), stats(defaults, main),
          alwaysPasteApps(defaults), services{shortcuts,  devices,          capture,
                                              keys,       pasteboard,       sounds,
                                              audio,      activity,         context,
                                              overlay,    languageModel,    engines,
                                              dictionary, snippets,         writingStyles,
                                              stats,      alwaysPasteApps,  nullptr,
                                              nullptr,    nullptr,          [this] { return online; },
                                              1000,       &primarySelection} {
        services.accessibility = &accessibility;
    }

    FakeGlobalShortcutBackend shortcuts;
    FakeAudioInputDevices devices;
    FakeAudioCapture capture;
    FakeKeyInjector keys;
    FakePasteboard pasteboard;
    FakePasteboard primarySelection;
    // The fields' reports of inserted text (none unless a test plays one).
    FakeAccessibility accessibility;
    FakeAlertSoundPlayer sounds;
    FakeSystemAudioStatus audio;
    FakeProcessActivity activity;
    FakeDictationContext context;
    FakeDictationOverlay overlay;
    FakeLanguageModel languageModel;
    TempDir modelsHome;
    LocalModelStore localModels;
    std::shared_ptr<ScriptedEngine> engine;
    // Registered, not ready: nothing is transcribed with it unless a test makes it ready.
    std::shared_ptr<ScriptedEngine> whisper;
    TranscriptionEngineRegistry engines;
    DictionaryStore dictionary;
    SnippetStore snippets;
    WritingStyleStore writingStyles;
    DictationStatsStore stats;
    UserTextInputAppStore alwaysPasteApps;
    bool online = true;
    DictationServices services;
};

} // namespace talvora::testing
