#include "Selection/SelectionActionPanelModel.h"

#include "Selection/TransformStore.h"
#include "foundation/Text.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"

#include <utility>

namespace talvora {

namespace {

std::string dataText(const SettingsStore& store, const char* key) {
    auto data = store.dataValue(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

} // namespace

SelectionActionPanelModel::SelectionActionPanelModel(const Services& services, SelectionContext context,
                                                     TextTranslating* translator,
                                                     SelectionReplacing& replacer,
                                                     std::optional<std::string> styleInstruction,
                                                     std::function<void()> dismiss)
    : services_(services), context_(std::move(context)), translator_(translator), replacer_(replacer),
      styleInstruction_(std::move(styleInstruction)), dismiss_(std::move(dismiss)) {
    transforms_ = resolvedTransforms();
    chat_ = std::make_unique<SelectionChatSession>(services_.chatModel, services_.scheduler, context_,
                                                   styleInstruction_, kTimeout);
    translateTarget.setSilently(loadTranslateTarget());
}

SelectionActionPanelModel::~SelectionActionPanelModel() {
    // An action still running is stopped; a result being pasted finishes on its own.
    if (isApplying_) return;
    cancelled_ = true;
    if (auto stop = std::exchange(actionCancel_, nullptr)) stop();
}

// Actions

void SelectionActionPanelModel::runGrammar() {
    perform(ActionID::grammar(), [this](Completion done) { return transformCommand(grammarCommand, done); });
}

void SelectionActionPanelModel::runPolish() {
    perform(ActionID::polish(), [this](Completion done) { return transformCommand(polishCommand, done); });
}

void SelectionActionPanelModel::runCustom() {
    const std::string request(text::trimmed(customRequest()));
    if (request.empty()) return;
    perform(ActionID::custom(), [this, request](Completion done) { return transformCommand(request, done); });
}

void SelectionActionPanelModel::runTransform(const Transform& transform) {
    perform(ActionID::transform(transform.id), [this, instruction = transform.instruction](Completion done) {
        return applyTransform(instruction, done);
    });
}

void SelectionActionPanelModel::runTranslate() {
    if (!translator_) return;
    perform(ActionID::translate(), [this](Completion done) { return translate(done); });
}

void SelectionActionPanelModel::perform(ActionID id, Operation operation) {
    if (runningAction()) return;
    if (auto stop = std::exchange(actionCancel_, nullptr)) stop();
    runningAction.set(id);
    errorText.set(std::nullopt);
    const unsigned generation = ++actionGeneration_;
    // The operation may finish before it returns; its stopper is kept only while it still runs.
    auto finished = std::make_shared<bool>(false);
    auto stop = operation(lifetime_.guard([this, generation, finished](Result<std::string, Error> outcome) {
        *finished = true;
        if (generation != actionGeneration_) return;
        actionCancel_ = nullptr;
        finishAction(std::move(outcome));
    }));
    if (!*finished) actionCancel_ = std::move(stop);
}

void SelectionActionPanelModel::finishAction(Result<std::string, Error> outcome) {
    if (outcome) {
        // The row keeps its spinner while the result is written.
        if (!cancelled_) applyResult(outcome.value());
        return;
    }
    runningAction.set(std::nullopt);
    if (outcome.error().isCancellation() || cancelled_) return;
    // Without the model the user is told what is missing and where to get it, not the cleanup's reason.
    if (outcome.error().is(SmartCleanupError::kDomain, SmartCleanupError::Unavailable)) {
        const LanguageModelAvailability now = services_.chatModel.availability();
        if (!now.isAvailable) {
            errorText.set(languageModelMissingSentence(kModelPurpose, now.reason));
            return;
        }
    }
    errorText.set(friendly(outcome.error()));
}

std::string SelectionActionPanelModel::commandWithStyle(const std::string& command) const {
    if (!styleInstruction_) return command;
    std::string_view style = text::trimmed(*styleInstruction_);
    if (style.empty()) return command;
    return command + " Also follow this app's writing style: " + std::string(style);
}

std::string SelectionActionPanelModel::friendly(const Error& error) {
    if (!error.localizedDescription().empty()) return error.localizedDescription();
    return "Something went wrong. Try again.";
}

std::function<void()> SelectionActionPanelModel::transformCommand(const std::string& command,
                                                                  Completion done) {
    AppleFoundationModelsPostProcessor::SelectionTransform request;
    request.selectedText = context_.text;
    request.command = commandWithStyle(command);
    request.appName = context_.appName;
    request.bundleIdentifier = context_.bundleID;
    request.windowTitle = context_.windowTitle;
    if (services_.vocabulary) request.vocabulary = services_.vocabulary();
    request.formality = WritingFormality::Balanced;
    request.feature = SmartCleanupError::Feature::Transform;
    ModelCall call = services_.languageModel.transformSelection(
        std::move(request), kTimeout, [done](Result<SmartCleanupResponse, Error> response) {
            if (!response) return done(fail(response.error()));
            done(std::move(response.value().text));
        });
    return [call] { call.cancel(); };
}

std::function<void()> SelectionActionPanelModel::applyTransform(const std::string& instruction,
                                                                Completion done) {
    std::vector<std::string> vocabulary;
    if (services_.vocabulary) vocabulary = services_.vocabulary();
    ModelCall call = services_.languageModel.applyTransform(
        commandWithStyle(instruction), context_.text, std::move(vocabulary), kTimeout,
        [done](Result<SmartCleanupResponse, Error> response) {
            if (!response) return done(fail(response.error()));
            done(std::move(response.value().text));
        });
    return [call] { call.cancel(); };
}

std::function<void()> SelectionActionPanelModel::translate(Completion done) {
    if (!translator_) {
        done(fail(SelectionActionError::translationUnavailable()));
        return {};
    }
    if (!translateTarget()) {
        done(fail(SelectionActionError::noLanguage()));
        return {};
    }
    // The translator offers no way to stop it; a late translation is dropped by the cancelled flag.
    translator_->translate(context_.text, *translateTarget(), std::move(done));
    return {};
}

// Applying

void SelectionActionPanelModel::applyResult(const std::string& text) {
    if (cancelled_) return;
    isApplying_ = true;
    // The model may be gone by the time the replacer is done (the panel closes before the paste), so
    // what must still happen then does not go through it.
    auto sound = services_.playCompletionSound;
    Scheduler& scheduler = services_.scheduler;
    replacer_.replace(
        text, context_, lifetime_.guard([this] { callDismiss(); }),
        [this, sound, &scheduler, alive = lifetime_.token()](SelectionReplacing::Outcome outcome) {
            if (outcome == SelectionReplacing::Outcome::replaced) {
                if (sound) sound();
                return;
            }
            if (alive.expired()) return;
            isApplying_ = false;
            runningAction.set(std::nullopt);
            toast.set(std::string(copiedToast));
            scheduler.after(kToastSeconds, lifetime_.guard([this] { callDismiss(); }));
        });
}

void SelectionActionPanelModel::cancelInFlight() {
    // Closing the panel from the step before the paste must not stop the paste.
    if (isApplying_) return;
    cancelled_ = true;
    if (auto stop = std::exchange(actionCancel_, nullptr)) stop();
}

void SelectionActionPanelModel::close() { callDismiss(); }

void SelectionActionPanelModel::callDismiss() const {
    // A copy: dismissing may destroy this model, and with it the callback being run.
    auto dismiss = dismiss_;
    if (dismiss) dismiss();
}

// Translation target and transforms

void SelectionActionPanelModel::setTranslateTarget(const TranslationLanguage& language) {
    translateTarget.set(language);
    std::string encoded;
    try {
        encoded = json::encodeCompact(language.toJson());
        (void)language.toJson().dump(); // strict: refuses text that is not valid UTF-8
    } catch (const nlohmann::json::exception&) {
        return;
    }
    services_.settings.set(translateTargetStorageKey, Value(Data(encoded.begin(), encoded.end())));
}

std::optional<TranslationLanguage> SelectionActionPanelModel::loadTranslateTarget() const {
    if (auto document = readStoredJson(dataText(services_.settings, translateTargetStorageKey))) {
        if (auto stored = TranslationLanguage::fromJson(*document)) return stored;
    }
    if (translator_) {
        auto languages = translator_->availableLanguages();
        if (!languages.empty()) return languages.front();
    }
    return std::nullopt;
}

std::vector<Transform> SelectionActionPanelModel::resolvedTransforms() const {
    // Read as the dashboard reads them: one damaged entry hides only itself.
    return TransformStore::resolved(Transform::readStoredList(services_.settings, userTransformsStorageKey,
                                                              services_.scheduler.wallNow()));
}

// Chat

void SelectionActionPanelModel::sendChat() {
    const std::string message(text::trimmed(chatInput()));
    if (message.empty()) return;
    if (chat_->isResponding()) return;
    chatInput.set(std::string());
    chat_->send(message);
}

} // namespace talvora
