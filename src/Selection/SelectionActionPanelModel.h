#pragma once

#include "Selection/SelectionChatSession.h"
#include "Selection/SelectionContext.h"
#include "Selection/SelectionParts.h"
#include "Selection/Transform.h"
#include "Selection/TranslationLanguage.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "foundation/Uuid.h"
#include "platform/OnDeviceLanguageModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AppleFoundationModelsPostProcessor;

// The failures of the panel's own checks, as Error values of this domain with one sentence each.
struct SelectionActionError {
    static constexpr const char* kDomain = "SelectionActionError";
    enum Code { NoLanguage = 1, TranslationUnavailable = 2 };

    static Error noLanguage() { return {kDomain, NoLanguage, "Choose a language first."}; }
    static Error translationUnavailable() {
        return {kDomain, TranslationUnavailable, "Translation is unavailable."};
    }
};

// What the selection action panel shows and does, for one opening of the panel: the instant actions
// (grammar, polish, a custom request, the transforms, translation), one at a time, and the chat about the
// same selection. A finished text is written over the selection by the replacer: the panel closes just
// before the paste, or shows a toast when the text could only be left on the clipboard. Main thread only.
class SelectionActionPanelModel {
public:
    enum class Tab { instant, chat };

    // Which action runs; a transform is named by its id.
    struct ActionID {
        enum class Kind { transform, grammar, polish, translate, custom };
        Kind kind = Kind::grammar;
        Uuid transformID;

        static ActionID transform(const Uuid& id) { return {Kind::transform, id}; }
        static ActionID grammar() { return {Kind::grammar, {}}; }
        static ActionID polish() { return {Kind::polish, {}}; }
        static ActionID translate() { return {Kind::translate, {}}; }
        static ActionID custom() { return {Kind::custom, {}}; }
        bool operator==(const ActionID& other) const {
            return kind == other.kind && (kind != Kind::transform || transformID == other.transformID);
        }
    };

    // The services every panel works with; each must outlive the panels.
    struct Services {
        Scheduler& scheduler;
        AppleFoundationModelsPostProcessor& languageModel;
        OnDeviceLanguageModel& chatModel;
        SettingsStore& settings;
        // The user's preferred spellings, passed to the model.
        std::function<std::vector<std::string>()> vocabulary;
        // Plays the sound that marks a result pasted over the selection.
        std::function<void()> playCompletionSound;
    };

    static constexpr const char* translateTargetStorageKey = "selection_translate_target_v1";
    static constexpr const char* userTransformsStorageKey = "user_transforms";
    static constexpr const char* copiedToast = "Copied \u2014 paste it yourself";
    static constexpr double kTimeout = 15.0;
    static constexpr double kToastSeconds = 1.8;
    // What the panel's actions want the language model for, in the sentence that says it is missing.
    static constexpr const char* kModelPurpose = "rewriting selected text";

    static constexpr const char* grammarCommand =
        "Fix grammar, spelling and punctuation. Keep meaning and wording.";
    static constexpr const char* polishCommand =
        "Improve clarity, flow, and tone while staying close to the original voice.";

    // `translator` (may be null) and `replacer` must outlive the model. `dismiss` closes the panel; the
    // model may be destroyed from inside it.
    SelectionActionPanelModel(const Services& services, SelectionContext context, TextTranslating* translator,
                              SelectionReplacing& replacer, std::optional<std::string> styleInstruction,
                              std::function<void()> dismiss);
    ~SelectionActionPanelModel();
    SelectionActionPanelModel(const SelectionActionPanelModel&) = delete;
    SelectionActionPanelModel& operator=(const SelectionActionPanelModel&) = delete;

    Published<Tab> tab{Tab::instant};
    Published<std::optional<ActionID>> runningAction;
    Published<std::optional<std::string>> errorText;
    Published<std::optional<std::string>> toast;
    Published<std::string> customRequest;
    Published<bool> showOtherModes{false};
    Published<std::optional<TranslationLanguage>> translateTarget;
    Published<std::string> chatInput;

    const SelectionContext& context() const { return context_; }
    SelectionChatSession& chat() { return *chat_; }
    const std::vector<Transform>& transforms() const { return transforms_; }
    TextTranslating* translator() const { return translator_; }
    const std::optional<std::string>& styleInstruction() const { return styleInstruction_; }
    double timeout() const { return kTimeout; }
    bool isApplying() const { return isApplying_; }
    bool isCancelled() const { return cancelled_; }
    // Whether the on-device model the chat talks to can answer now (asked anew at every call).
    bool isChatAvailable() const { return services_.chatModel.availability().isAvailable; }

    // The instant actions; each returns at once. Ignored while another action runs.
    void runGrammar();
    void runPolish();
    void runCustom();
    void runTransform(const Transform& transform);
    void runTranslate();

    // Chooses the translation target and keeps it for later panels; translates nothing.
    void setTranslateTarget(const TranslationLanguage& language);
    // Hands the chat input to the chat session.
    void sendChat();
    // Writes a finished text over the selection (also the chat's Apply).
    void applyResult(const std::string& text);
    // The panel is closing: stops the running action and drops whatever it still delivers, unless its
    // result is already being written into the other application.
    void cancelInFlight();
    // The close button.
    void close();

    // The command sent for a request, with the application's writing style when there is one.
    std::string commandWithStyle(const std::string& command) const;
    // The sentence shown for a failed action.
    static std::string friendly(const Error& error);

private:
    using Completion = std::function<void(Result<std::string, Error>)>;
    // Starts an asynchronous operation; returns what stops it.
    using Operation = std::function<std::function<void()>(Completion)>;

    void perform(ActionID id, Operation operation);
    void finishAction(Result<std::string, Error> outcome);
    std::function<void()> transformCommand(const std::string& command, Completion done);
    std::function<void()> applyTransform(const std::string& instruction, Completion done);
    std::function<void()> translate(Completion done);
    std::vector<Transform> resolvedTransforms() const;
    std::optional<TranslationLanguage> loadTranslateTarget() const;
    void callDismiss() const;

    Services services_;
    SelectionContext context_;
    TextTranslating* translator_;
    SelectionReplacing& replacer_;
    std::optional<std::string> styleInstruction_;
    std::function<void()> dismiss_;
    std::vector<Transform> transforms_;
    std::unique_ptr<SelectionChatSession> chat_;
    std::function<void()> actionCancel_;
    // Counts the started actions, so the outcome of one that was stopped is never taken for a later one's.
    unsigned actionGeneration_ = 0;
    bool cancelled_ = false;
    bool isApplying_ = false;
    Lifetime lifetime_;
};

} // namespace talvora
