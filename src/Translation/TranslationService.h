#pragma once

#include "Selection/TranslationLanguage.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Timeout.h"
#include "platform/LanguageRecognizer.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/SystemLocale.h"
#include "platform/TranslationEngine.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvora {

// The translator's own errors, each with the sentence the panel shows.
namespace translationerror {
inline constexpr const char* kDomain = "TranslationServiceError";
enum Code { needsDownload = 1, modelUnavailable, timedOut, emptyInput, emptyOutput, sameLanguage };

// The target's language data is not installed; `package` names what to install, when known.
Error makeNeedsDownload(const TranslationLanguage& target, const std::optional<std::string>& package);
// No installed pair translates into `target` and the language model cannot step in: the sentence says
// what is missing and where to get it.
Error makeModelUnavailable(const TranslationLanguage& target, LanguageModelUnavailableReason reason);
Error makeTimedOut(double seconds);
Error makeEmptyInput();
Error makeEmptyOutput();
// The text is already in the target's language and differs from it only in script or region, which
// the translator cannot convert. `language` is the language's name.
Error makeSameLanguage(std::string_view language, const TranslationLanguage& target);
} // namespace translationerror

// The application's translator. A pair whose language data is installed is translated offline by the
// machine's translation engine; a pair the engine could translate once its data is installed fails with
// a message naming what to install; any other pair goes to the on-device language model, raced against
// a 15-second time-out. The source language is recognised from the text.
//
// Called on the main thread; the detection and the engine run on a thread of their own per call, so
// calls may overlap. The per-pair sessions are kept under a lock of the service's own.
class TranslationService : public TextTranslating {
public:
    static constexpr double kFallbackTimeout = 15.0;
    static constexpr const char* kDefaultSourceID = "en";

    struct Services {
        Scheduler& main;
        TranslationEngine& engine;
        LanguageRecognizer& recognizer;
        OnDeviceLanguageModel& model;
        SystemLocale& locale; // names the languages in the user's language
    };

    explicit TranslationService(Services services);
    // Stops the translations under way (their `done` is not called) and waits for their threads.
    ~TranslationService() override;
    TranslationService(const TranslationService&) = delete;
    TranslationService& operator=(const TranslationService&) = delete;

    // The menu's 16 targets, named in the user's language and sorted by name.
    std::vector<TranslationLanguage> availableLanguages() override;
    void translate(std::string text, TranslationLanguage target,
                   std::function<void(Result<std::string, Error>)> done) override;

    // Blocks until the background part of every translation started so far has ended (its answer is
    // then queued on the main scheduler).
    void waitForBackgroundWork();

    static const std::array<std::string_view, 16>& curatedIdentifiers();
    // The language code of an identifier: "zh" for "zh-Hans", "pt" for "pt-BR"; the identifier in lower
    // case when it has none.
    static std::string languageCode(std::string_view identifier);
    // True when two identifiers of one language also agree on script and region, once each is completed
    // with its likely script and region ("pt" is Brazilian Portuguese, "zh" Simplified Chinese).
    static bool sameVariant(std::string_view a, std::string_view b);
    // The model's instructions for a translation into the named language.
    static std::string fallbackInstructions(std::string_view languageName);

private:
    // What the background part of a call found: the answer, or that the model has to be asked.
    struct Finding {
        std::optional<Result<std::string, Error>> answer;
    };
    static Finding answered(Result<std::string, Error> result) { return Finding{std::move(result)}; }
    struct Job {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    Finding find(const std::string& text, const TranslationLanguage& target, std::stop_token stop);
    Result<std::string, Error> directTranslate(const std::string& text, const std::string& sourceID,
                                               const std::string& targetID, std::stop_token stop);
    std::shared_ptr<TranslationPairSession> cachedSession(const std::string& sourceID,
                                                          const std::string& targetID);
    void forgetSession(const std::string& key);
    void askModel(std::string text, TranslationLanguage target,
                  std::function<void(Result<std::string, Error>)> done);
    void startJob(std::function<void(std::stop_token)> work);

    Services services_;
    std::mutex cacheLock_;
    std::map<std::string, std::shared_ptr<TranslationPairSession>> sessionCache_;
    std::mutex jobsLock_;
    std::vector<Job> jobs_;
    std::vector<RaceHandle> races_; // main thread
    Lifetime lifetime_;
};

} // namespace talvora
