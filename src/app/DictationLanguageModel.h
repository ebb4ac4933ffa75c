#pragma once

#include "postprocessing/AppleFoundationModelsPostProcessor.h"

namespace talvora {

// The on-device language model as the dictation controller uses it: sessions warmed per recording,
// smart cleanup, Edit Mode, spoken transforms and wake commands. Completions run on the main thread.
class DictationLanguageModel {
public:
    template <class T> using Completion = AppleFoundationModelsPostProcessor::Completion<T>;
    using SelectionTransform = AppleFoundationModelsPostProcessor::SelectionTransform;
    using WakeCommand = AppleFoundationModelsPostProcessor::WakeCommand;

    virtual ~DictationLanguageModel() = default;
    virtual void prepare(const Uuid& sessionID, bool editMode) = 0;
    virtual void cancel(const Uuid& sessionID) = 0;
    virtual ModelCall cleanup(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                              Completion<SmartCleanupResponse> completion) = 0;
    virtual ModelCall transformSelection(SelectionTransform request, double timeout,
                                         Completion<SmartCleanupResponse> completion) = 0;
    virtual ModelCall applyTransform(std::string instruction, std::string text,
                                     std::vector<std::string> vocabulary, double timeout,
                                     Completion<SmartCleanupResponse> completion) = 0;
    virtual ModelCall executeCommand(WakeCommand request, double timeout,
                                     Completion<WakeCommandResponse> completion) = 0;
};

// The application's post-processor behind that view.
class PostProcessorLanguageModel final : public DictationLanguageModel {
public:
    explicit PostProcessorLanguageModel(AppleFoundationModelsPostProcessor& processor)
        : processor_(processor) {}
    void prepare(const Uuid& sessionID, bool editMode) override { processor_.prepare(sessionID, editMode); }
    void cancel(const Uuid& sessionID) override { processor_.cancel(sessionID); }
    ModelCall cleanup(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                      Completion<SmartCleanupResponse> completion) override {
        return processor_.cleanup(std::move(request), sessionID, timeout, std::move(completion));
    }
    ModelCall transformSelection(SelectionTransform request, double timeout,
                                 Completion<SmartCleanupResponse> completion) override {
        return processor_.transformSelection(std::move(request), timeout, std::move(completion));
    }
    ModelCall applyTransform(std::string instruction, std::string text, std::vector<std::string> vocabulary,
                             double timeout, Completion<SmartCleanupResponse> completion) override {
        return processor_.applyTransform(std::move(instruction), std::move(text), std::move(vocabulary),
                                         timeout, std::move(completion));
    }
    ModelCall executeCommand(WakeCommand request, double timeout,
                             Completion<WakeCommandResponse> completion) override {
        return processor_.executeCommand(std::move(request), timeout, std::move(completion));
    }

private:
    AppleFoundationModelsPostProcessor& processor_;
};

} // namespace talvora
