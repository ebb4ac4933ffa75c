#pragma once

#include "platform/TranslationEngine.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Offline translation with Apertium. Its installed language pairs are the modes in its modes folder
// ("eng-spa.mode" translates English into Spanish); a pair that one of Debian's Apertium packages would
// add counts as supported, with that package to install. A translation runs the apertium program as a
// child process (no shell) with the text on its standard input, bounded in time and in size.
class ApertiumTranslationEngine : public TranslationEngine {
public:
    struct Options {
        std::filesystem::path modesDirectory = "/usr/share/apertium/modes";
        std::string program = "apertium";
        double timeoutSeconds = 30.0;
        size_t maxInputBytes = 512 * 1024;
        size_t maxOutputBytes = 8 * 1024 * 1024;
    };

    // A pair of languages (two-letter codes where there is one) and the Debian package that brings it.
    struct PackagedPair {
        std::string_view source;
        std::string_view target;
        std::string_view package;
    };

    static constexpr const char* kErrorDomain = "Apertium";
    enum ErrorCode { notInstalled = 1, failed, timedOut, tooLong };

    ApertiumTranslationEngine();
    explicit ApertiumTranslationEngine(Options options);

    TranslationPairStatus status(std::string_view source, std::string_view target) override;
    std::optional<std::string> packageFor(std::string_view source, std::string_view target) override;
    std::shared_ptr<TranslationPairSession> makeSession(std::string_view source,
                                                        std::string_view target) override;

    // The installed modes that translate from one language into another ("spa-eng_US"), sorted.
    std::vector<std::string> installedModes() const;
    // The mode to use for a pair: the one for the target's region when there is one ("pt-BR"), else the
    // one without a variant, else the first; nothing when no installed mode translates the pair.
    std::optional<std::string> modeFor(std::string_view source, std::string_view target) const;

    // The language of an identifier or an Apertium code, as a two-letter code where there is one:
    // "spa" and "es-ES" give "es".
    static std::string normalisedLanguage(std::string_view code);
    static const std::vector<PackagedPair>& packagedPairs();

private:
    Options options_;
};

} // namespace talvora
