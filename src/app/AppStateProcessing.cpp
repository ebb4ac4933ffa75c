// The transcript processing chain (Edit Mode, wake commands and spoken transforms, voice macros, the
// rule chain and on-device cleanup) and the voice macros it consults.
#include "Selection/TransformStore.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationContext.h"
#include "app/DictationLanguageModel.h"
#include "context/LinuxApplicationAliases.h"
#include "foundation/Text.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/CleanupPrompt.h"
#include "postprocessing/RuleChain.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/WritingStyleStore.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace talvora {

namespace appstate {

std::string trimmed(std::string_view text) { return std::string(text::trimmed(text)); }

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trimmed(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace appstate

namespace {

using Outcome = AppState::TranscriptProcessingOutcome;
using Kind = Outcome::Kind;

std::string seconds(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fs", value);
    return buffer;
}

std::string_view phraseText(WakePhrase phrase) {
    return phrase == WakePhrase::HeyTalvora ? "Hey Talvora" : "Talvora";
}

Outcome outcome(Kind kind, std::string text = {}, double elapsed = 0) {
    Outcome o;
    o.kind = kind;
    o.text = std::move(text);
    o.elapsed = elapsed;
    return o;
}

Outcome wakeFailed(WakePhrase phrase, std::string reason) {
    Outcome o = outcome(Kind::WakeCommandFailedFallback, std::move(reason));
    o.phrase = phrase;
    return o;
}

// Splits at commas and at every line break character; pieces trimmed, empty ones dropped.
std::vector<std::string> vocabularyTerms(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    auto take = [&](size_t end) {
        std::string piece = appstate::trimmed(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    for (size_t pos = 0; pos < text.size();) {
        const size_t at = pos;
        const char32_t c = text::decodeUtf8(text, pos);
        if (c == U',' || text::isNewline(c)) {
            take(at);
            start = pos;
        }
    }
    take(text.size());
    return out;
}

std::optional<VoiceMacro> matchMacro(const std::vector<AppState::PrecomputedMacro>& macros,
                                     std::string_view text) {
    const std::string normalized = AppState::normalize(text);
    if (normalized.empty()) return std::nullopt;
    for (const auto& macro : macros)
        if (macro.normalizedCommand == normalized) return macro.original;
    return std::nullopt;
}

// What the pure part of the chain decided for a dictation.
struct ChainPlan {
    enum class Step { Wake, Macro, Exact, Cancelled, OnlyFillers, Basic, Smart } step = Step::Basic;
    std::optional<WakePhraseMatch> wake;
    std::optional<VoiceMacro> macro;
};

} // namespace

std::string AppState::TranscriptProcessingOutcome::statusMessage(bool isRetry) const {
    switch (kind) {
    case Kind::VoiceMacro: return "Voice macro used: " + text;
    case Kind::SmartCleanupSucceeded:
        return isRetry ? "Smart on-device cleanup succeeded (retried, " + seconds(elapsed) + ")"
                       : "Smart on-device cleanup succeeded (" + seconds(elapsed) + ")";
    case Kind::SmartCleanupFallback: return "Smart cleanup unavailable; basic cleanup used (" + text + ")";
    case Kind::CommandModeSucceeded:
        return "Edit mode succeeded (" + std::string(invocationRawValue(invocation)) + ")";
    case Kind::CommandModeFailedFallback:
        return "Edit mode failed, using selected text (" + std::string(invocationRawValue(invocation)) + ")";
    case Kind::WakeCommandSucceeded:
        return std::string(phraseText(phrase)) + " command succeeded (" + seconds(elapsed) + ")";
    case Kind::WakeCommandFailedFallback:
        return std::string(phraseText(phrase)) + " command unavailable; pasted request (" + text + ")";
    case Kind::TransformApplied:
        return "Transform \u201C" + text + "\u201D applied (" + seconds(elapsed) + ")";
    case Kind::SkippedEmptyRawTranscript:
        return "Skipped macros and post-processing for empty raw transcript";
    case Kind::DeterministicCleanup: return "Basic on-device cleanup used";
    case Kind::PreservedExactWording: return "Preserved exact wording, skipped post-processing";
    case Kind::SpokenCancellation: return "Cancelled by the speaker; nothing pasted";
    case Kind::OnlyFillerWords: return "Only filler words heard; nothing pasted";
    }
    return {};
}

std::string AppState::structureInstruction(const std::optional<SpokenStructureRequest>& request) {
    if (!request) return {};
    std::string out;
    switch (request->mode) {
    case WritingMode::Auto: break;
    case WritingMode::Prose:
        out = "Write the result as flowing prose in full sentences, never as a list.";
        break;
    case WritingMode::Bullets:
        out = "Write the result as a bulleted list, one item per line, each line starting with \"- \".";
        break;
    case WritingMode::Numbered:
        out = "Write the result as a numbered list, one item per line, numbered from 1.";
        break;
    case WritingMode::Email:
        out = "Write the result as a short email body: a greeting line if one was spoken, then the message "
              "in short "
              "paragraphs, then a sign-off if one was spoken.";
        break;
    case WritingMode::Notes:
        out = "Write the result as terse notes: short lines, no filler, no full-sentence padding.";
        break;
    }
    if (request->count)
        out += " Produce exactly " + std::to_string(*request->count) + " items \u2014 no more, no fewer.";
    return out;
}

std::string AppState::resolvedSystemPrompt(const std::string& customSystemPrompt) {
    if (appstate::trimmed(customSystemPrompt).empty())
        return std::string(CleanupPrompt::cleanupSessionInstructions());
    return customSystemPrompt;
}

AppContext AppState::fallbackContextAtStop() {
    AppContext context;
    if (auto front = dictation_.context.frontmostApplication()) {
        context.appName = front->localizedName;
        context.bundleIdentifier = front->bundleIdentifier;
        if (front->windowTitle) {
            std::string title = appstate::trimmed(*front->windowTitle);
            for (auto& c : title)
                if (c == '\n') c = ' ';
            if (!title.empty()) context.windowTitle = title;
        }
    }
    context.currentActivity = stopContextActivity;
    return context;
}

// ---- Voice macros ----

std::string AppState::normalize(std::string_view input) {
    const std::string lower = text::precomposed(text::lowercased(input));
    std::string out;
    for (size_t pos = 0; pos < lower.size();) {
        const size_t at = pos;
        const char32_t c = text::decodeUtf8(lower, pos);
        if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0) continue;
        out.append(lower, at, pos - at);
    }
    return appstate::trimmed(out);
}

void AppState::precomputeMacros() {
    std::vector<PrecomputedMacro> list;
    for (const auto& macro : voiceMacros()) list.push_back({macro, normalize(macro.command)});
    precomputedMacros_ = std::move(list);
}

std::optional<VoiceMacro> AppState::findMatchingMacro(std::string_view transcript) const {
    return matchMacro(precomputedMacros_, transcript);
}

// ---- The chain ----

void AppState::processTranscript(std::string transcript, SessionIntent intent, AppContext context,
                                 ProcessingInputs inputs,
                                 std::function<void(TranscriptProcessingResult)> done) {
    processTranscriptWith(std::make_shared<ChainControl>(), std::move(transcript), std::move(intent),
                          std::move(context), std::move(inputs), std::move(done));
}

void AppState::processTranscriptWith(std::shared_ptr<ChainControl> control, std::string transcript,
                                     SessionIntent intent, AppContext context, ProcessingInputs inputs,
                                     std::function<void(TranscriptProcessingResult)> done) {
    auto chain = std::make_shared<ChainSnapshot>();
    chain->control = std::move(control);
    chain->trimmed = appstate::trimmed(transcript);
    chain->transcript = std::move(transcript);
    chain->intent = std::move(intent);
    chain->context = std::move(context);
    chain->inputs = std::move(inputs);
    if (chain->trimmed.empty()) {
        done({"", outcome(Kind::SkippedEmptyRawTranscript), "", std::nullopt});
        return;
    }
    chain->vocabulary = vocabularyTerms(chain->inputs.customVocabulary);
    chain->corrections = TranscriptTidier::CorrectionMapping::parse(chain->inputs.wordCorrections);
    const AppWritingContext writing = linuxapplicationaliases::classify(
        chain->context.appName, chain->context.bundleIdentifier, chain->context.windowTitle);
    chain->formality = writingFormality(writing);
    if (chain->intent.isCommand) {
        runEditModeStep(chain, std::move(done));
        return;
    }
    // Read on the main thread, where they change.
    chain->emojiPolicy = currentEmojiPolicy(defaults_);
    chain->writingStyle = dictation_.writingStyles.instruction(chain->context.bundleIdentifier);
    chain->transforms = TransformStore::resolved(userTransforms());
    chain->macros = precomputedMacros_;
    chain->wakeScreenContextEnabled = wakeScreenContextEnabled();

    processingQueue_.runThenPost(
        services_.main,
        [chain] {
            ChainPlan plan;
            if (chain->inputs.wakeCommandsEnabled) {
                if (auto wake =
                        WakePhraseMatcher::match(chain->trimmed, chain->inputs.plainTalvoraWakeWordEnabled)) {
                    plan.step = ChainPlan::Step::Wake;
                    plan.wake = std::move(wake);
                    return plan;
                }
            }
            if (auto macro = matchMacro(chain->macros, chain->trimmed)) {
                plan.step = ChainPlan::Step::Macro;
                plan.macro = std::move(macro);
                return plan;
            }
            if (chain->inputs.cleanupMode == SmartCleanupMode::Exact) {
                plan.step = ChainPlan::Step::Exact;
                return plan;
            }
            RuleChain::Outcome rules = RuleChain::run(chain->trimmed, chain->emojiPolicy, chain->corrections);
            if (rules.cancelled) {
                plan.step = ChainPlan::Step::Cancelled;
                return plan;
            }
            if (rules.onlyFillers) {
                plan.step = ChainPlan::Step::OnlyFillers;
                return plan;
            }
            chain->structure = std::move(rules.structure);
            chain->ruleText = std::move(rules.basicText);
            chain->preTidy = std::move(rules.smartInput);
            chain->spokenText = std::move(rules.spokenText);
            plan.step = chain->inputs.cleanupMode == SmartCleanupMode::Basic ? ChainPlan::Step::Basic
                                                                             : ChainPlan::Step::Smart;
            return plan;
        },
        lifetime_.guard([this, chain, done = std::move(done)](ChainPlan plan) {
            switch (plan.step) {
            case ChainPlan::Step::Wake: runWakeStep(chain, std::move(*plan.wake), done); return;
            case ChainPlan::Step::Macro:
                log_.info("Voice macro triggered: %s", plan.macro->command.c_str());
                done({plan.macro->payload, outcome(Kind::VoiceMacro, plan.macro->command), "", std::nullopt});
                return;
            case ChainPlan::Step::Exact:
                done({chain->trimmed, outcome(Kind::PreservedExactWording), "", std::nullopt});
                return;
            case ChainPlan::Step::Cancelled:
                log_.info("Dictation withdrawn by the speaker; nothing will be pasted");
                done({"", outcome(Kind::SpokenCancellation), "", std::nullopt});
                return;
            case ChainPlan::Step::OnlyFillers:
                done({"", outcome(Kind::OnlyFillerWords), "", std::nullopt});
                return;
            case ChainPlan::Step::Basic:
                done({chain->ruleText, outcome(Kind::DeterministicCleanup), "", std::nullopt,
                      chain->spokenText});
                return;
            case ChainPlan::Step::Smart: runSmartCleanupStep(chain, done); return;
            }
        }));
}

void AppState::runEditModeStep(std::shared_ptr<ChainSnapshot> chain,
                               std::function<void(TranscriptProcessingResult)> done) {
    DictationLanguageModel::SelectionTransform request;
    request.selectedText = chain->intent.selectedText;
    request.command = chain->transcript;
    request.appName = chain->context.appName;
    request.bundleIdentifier = chain->context.bundleIdentifier;
    request.windowTitle = chain->context.windowTitle;
    request.vocabulary = chain->vocabulary;
    request.formality = chain->formality;
    request.sessionID = chain->inputs.smartSessionID;
    const CommandInvocation invocation = chain->intent.invocation;
    chain->control->call = dictation_.languageModel.transformSelection(
        std::move(request), 4.0,
        lifetime_.guard([this, chain, invocation, done](Result<SmartCleanupResponse, Error> response) {
            if (response) {
                Outcome o = outcome(Kind::CommandModeSucceeded);
                o.invocation = invocation;
                done({response->text, o, response->prompt, std::nullopt});
                return;
            }
            log_.error("Edit mode failed: %s", response.error().localizedDescription().c_str());
            Outcome o = outcome(Kind::CommandModeFailedFallback, response.error().localizedDescription());
            o.invocation = invocation;
            done({chain->intent.selectedText, o, "", std::nullopt});
        }));
}

void AppState::runWakeStep(std::shared_ptr<ChainSnapshot> chain, WakePhraseMatch match,
                           std::function<void(TranscriptProcessingResult)> done) {
    const WakePhrase phrase = match.phrase;
    const std::string command = appstate::trimmed(match.command);
    if (command.empty()) {
        done({"", wakeFailed(phrase, "empty request"), "", std::nullopt});
        return;
    }
    const auto& previousText = chain->inputs.previousText;
    if (auto transform = TransformStore::match(command, chain->transforms)) {
        if (!previousText || appstate::trimmed(*previousText).empty()) {
            done({"", wakeFailed(phrase, "no recent dictation to transform"), "", std::nullopt});
            return;
        }
        chain->control->call = dictation_.languageModel.applyTransform(
            transform->instruction, *previousText, chain->vocabulary, 5.0,
            lifetime_.guard([this, phrase, command, name = transform->name, target = *previousText,
                             done](Result<SmartCleanupResponse, Error> response) {
                if (response) {
                    done({response->text, outcome(Kind::TransformApplied, name, response->latency),
                          response->prompt, target});
                    return;
                }
                log_.error("Transform failed: %s", response.error().localizedDescription().c_str());
                done(
                    {command, wakeFailed(phrase, response.error().localizedDescription()), "", std::nullopt});
            }));
        return;
    }
    auto execute = [this, chain, phrase, command, done](std::optional<std::string> screenText) {
        if (chain->control->cancelled) {
            done({command, wakeFailed(phrase, Error::cancelled().localizedDescription()), "", std::nullopt});
            return;
        }
        DictationLanguageModel::WakeCommand request;
        request.command = command;
        request.appName = chain->context.appName;
        request.bundleIdentifier = chain->context.bundleIdentifier;
        request.windowTitle = chain->context.windowTitle;
        request.contextSummary = chain->context.currentActivity;
        request.selectedText = chain->context.selectedText;
        request.previousText = chain->inputs.previousText;
        request.screenText = std::move(screenText);
        request.vocabulary = chain->vocabulary;
        request.formality = chain->formality;
        chain->control->call = dictation_.languageModel.executeCommand(
            std::move(request), 5.0,
            lifetime_.guard(
                [this, chain, phrase, command, done](Result<WakeCommandResponse, Error> response) {
                    if (response) {
                        Outcome o = outcome(Kind::WakeCommandSucceeded, {}, response->latency);
                        o.phrase = phrase;
                        std::optional<std::string> target;
                        const auto& previous = chain->inputs.previousText;
                        if (response->replacesPreviousText && previous && !previous->empty())
                            target = *previous;
                        done({response->text, o, response->prompt, target});
                        return;
                    }
                    log_.error("Wake command failed: %s", response.error().localizedDescription().c_str());
                    done({command, wakeFailed(phrase, response.error().localizedDescription()), "",
                          std::nullopt});
                }));
    };
    if (chain->wakeScreenContextEnabled)
        dictation_.context.visibleText(lifetime_.guard(execute));
    else
        execute(std::nullopt);
}

void AppState::runSmartCleanupStep(std::shared_ptr<ChainSnapshot> chain,
                                   std::function<void(TranscriptProcessingResult)> done) {
    SmartCleanupRequest request;
    request.transcript = chain->preTidy;
    request.appName = chain->context.appName;
    request.bundleIdentifier = chain->context.bundleIdentifier;
    request.windowTitle = chain->context.windowTitle;
    request.selectedText = chain->context.selectedText;
    request.textBeforeCaret = chain->context.textBeforeCaret;
    request.contextSummary = chain->context.currentActivity;
    request.vocabulary = chain->vocabulary;
    for (const auto& c : chain->corrections) request.corrections.push_back({c.spoken, c.replacement});
    request.outputLanguage = chain->inputs.outputLanguage;
    request.formality = chain->formality;
    std::vector<std::string> parts{chain->inputs.customSystemPrompt, chain->inputs.customContextPrompt};
    if (chain->writingStyle) parts.push_back("Writing style for this app: " + *chain->writingStyle);
    parts.push_back(structureInstruction(chain->structure));
    if (chain->emojiPolicy == EmojiPolicy::Never)
        parts.emplace_back("Do not add emoji that were not spoken.");
    for (const auto& part : parts) {
        if (appstate::trimmed(part).empty()) continue;
        if (!request.customInstructions.empty()) request.customInstructions += '\n';
        request.customInstructions += part;
    }
    const double timeout = text::characterCount(chain->trimmed) <= 500 ? 8.0 : 12.0;
    cleanupWithOneRetry(
        std::move(request), chain->inputs.smartSessionID, timeout, chain->control,
        [this, chain, done](Result<SmartCleanupResponse, Error> response) {
            if (response) {
                done({response->text, outcome(Kind::SmartCleanupSucceeded, {}, response->latency),
                      response->prompt, std::nullopt, chain->spokenText});
                return;
            }
            const Error& error = response.error();
            const std::string reason = error.localizedDescription();
            // Without an on-device model the basic cleanup is the expected path, not a failure.
            const bool noModel = error.is(SmartCleanupError::kDomain, SmartCleanupError::Unavailable) ||
                                 error.is(LanguageModelGenerationError::kDomain,
                                          LanguageModelGenerationError::AssetsUnavailable);
            if (noModel)
                log_.info("On-device smart cleanup unavailable, basic cleanup used: %s", reason.c_str());
            else
                log_.error("On-device smart cleanup failed: %s", reason.c_str());
            Outcome fallback = outcome(Kind::SmartCleanupFallback, reason);
            // A model that is still being prepared keeps its notice; one that cannot exist here does
            // not get announced after every dictation.
            fallback.noLanguageModel = noModel && SmartCleanupError::unavailableReason(reason) ==
                                                      LanguageModelUnavailableReason::DeviceNotEligible;
            done({chain->ruleText, fallback, "", std::nullopt, chain->spokenText});
        });
}

void AppState::cleanupWithOneRetry(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                                   std::shared_ptr<ChainControl> control,
                                   std::function<void(Result<SmartCleanupResponse, Error>)> done) {
    auto retry = [this, request, timeout, control, done](Result<SmartCleanupResponse, Error> response) {
        if (response || !AppleFoundationModelsPostProcessor::isRetryable(response.error())) {
            done(std::move(response));
            return;
        }
        log_.info("On-device smart cleanup transient failure, retrying once: %s",
                  response.error().localizedDescription().c_str());
        control->retryPause =
            services_.main.after(0.4, lifetime_.guard([this, request, timeout, control, done] {
                if (control->cancelled) {
                    done(fail(Error::cancelled()));
                    return;
                }
                // A fresh session: the warmed one may be what failed.
                control->call =
                    dictation_.languageModel.cleanup(request, std::nullopt, timeout, lifetime_.guard(done));
            }));
    };
    control->call =
        dictation_.languageModel.cleanup(std::move(request), sessionID, timeout, lifetime_.guard(retry));
}

} // namespace talvora
