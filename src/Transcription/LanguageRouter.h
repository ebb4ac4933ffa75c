#pragma once

#include "Transcription/LocalModel.h"
#include "Transcription/TranscriptionEngine.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace talvora {

// One way to transcribe one language: an engine, its model and what to hand it as the language.
struct LanguageRoute {
    TranscriptionEngineID engine = TranscriptionEngineID::AppleSpeech;
    std::string variant;       // empty for the speech analyser
    std::string languageValue; // the platform locale as passed in ("en-US"), else the code ("en")
    bool isInstalled = false;  // always true for the speech analyser

    // "appleSpeech//en-US", "whisper/openai_whisper-small/en".
    std::string id() const;
    bool operator==(const LanguageRoute&) const = default;
};

// How well an engine option covers the chosen languages.
struct LanguageCoverage {
    enum class Kind { Partial, Unconstrained, All, None };
    Kind kind = Kind::Unconstrained;
    // For Partial: the chosen codes the option lacks (for the one-language-at-a-time speech analyser,
    // all chosen codes when it lacks none).
    std::vector<std::string> missing;

    static LanguageCoverage partial(std::vector<std::string> missing) {
        return {Kind::Partial, std::move(missing)};
    }
    static LanguageCoverage unconstrained() { return {Kind::Unconstrained, {}}; }
    static LanguageCoverage all() { return {Kind::All, {}}; }
    static LanguageCoverage none() { return {Kind::None, {}}; }
    bool operator==(const LanguageCoverage&) const = default;
};

// One engine choice offered by the speech-model settings.
struct EngineOption {
    TranscriptionEngineID engine = TranscriptionEngineID::AppleSpeech;
    std::optional<LocalModel> model; // absent for the speech analyser
    LanguageCoverage coverage;
    bool isInstalled = false; // always true for the speech analyser

    // "appleSpeech/", "whisper/openai_whisper-small".
    std::string id() const;
    bool operator==(const EngineOption&) const = default;
};

// Which engine and model can transcribe the languages the user speaks. Pure: it reads no settings and
// touches the disk only through the installed check it is given.
struct LanguageRouter {
    // Whether the model of an engine and variant is on disk (called synchronously, not kept).
    using InstalledCheck = std::function<bool(TranscriptionEngineID, const std::string& variant)>;

    // The routes for one language, best first: installed before not installed, then by rating.
    static std::vector<LanguageRoute> routes(std::string_view language,
                                             const std::vector<std::string>& appleLocales,
                                             const InstalledCheck& isInstalled);
    // The speech analyser and every catalogue model with their coverage of the chosen languages, in the
    // order the settings offer them.
    static std::vector<EngineOption> engineOptions(const std::vector<std::string>& languages,
                                                   const std::vector<std::string>& appleLocales,
                                                   const InstalledCheck& isInstalled);
    // Every language some engine can handle, as (code, name) sorted by name. Names are in the language
    // of `displayLocale` (an ICU locale id; empty means the process's current locale).
    static std::vector<std::pair<std::string, std::string>>
    allLanguages(const std::vector<std::string>& appleLocales, const std::string& displayLocale = {});

    // Trimmed, lower-cased, cut at the first "-" ("en-US" -> "en"; "EN_us" -> "en_us").
    static std::string normalize(std::string_view language);
    static LanguageCoverage coverage(const std::unordered_set<std::string>& supported,
                                     const std::vector<std::string>& chosen, bool supportsDetection);
    // 100 - (speed + 10 x accuracy); 0 without a model. Lower comes first.
    static int score(const std::optional<LocalModel>& model);
};

} // namespace talvora

template <> struct std::hash<talvora::LanguageRoute> {
    std::size_t operator()(const talvora::LanguageRoute& route) const noexcept;
};
