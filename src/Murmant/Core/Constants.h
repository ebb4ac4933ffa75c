#pragma once

#include "Murmant/Core/ModelSupportConfig.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora::murmant {

// Fixed values shared by the Whisper engine. The computed members are built once, thread-safely.
struct Constants {
    static constexpr std::uint32_t defaultAudioReadFrameSize = 1'323'000; // 30 s at 44.1 kHz
    static constexpr int maxTokenContext = 224;
    static constexpr int defaultWindowSamples = 480'000; // 30 s at 16 kHz
    static constexpr const char* defaultLanguageCode = "en";
    static const std::string& defaultPrependPunctuations();
    static const std::string& defaultAppendPunctuations();
    static constexpr const char* defaultRemoteConfigName = "config.json";
    static constexpr const char* defaultRemoteEndpoint = "https://huggingface.co";
    // "<", "|" and ">".
    static const std::u32string& specialTokenCharacters();
    // Language name to code (112 entries).
    static const std::map<std::string, std::string>& languages();
    // The distinct codes of languages() (100).
    static const std::set<std::string>& languageCodes();
    static const ModelSupportConfig& fallbackModelSupportConfig();
    static const std::vector<std::string>& knownModels();
    // Variant folder name to the public repository that publishes its standard checkpoint
    // ("openai_whisper-small" to "openai/whisper-small"). Compressed variants have none.
    static const std::map<std::string, std::string>& standardCheckpointRepositories();
    // The standard repository of a variant, named by its folder or by its short form ("small").
    static std::optional<std::string> standardCheckpointRepository(const std::string& variant);
};

} // namespace talvora::murmant
