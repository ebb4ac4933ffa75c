#pragma once

#include "Murmant/Core/AudioInputConfig.h"
#include "Murmant/Core/LogitsFiltering.h"
#include "Murmant/Core/ModelComputeOptions.h"
#include "Murmant/Core/ModelPreparationStep.h"

#include "KeldrinCore/Logging.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::murmant {

// Components the pipeline defines; a configuration only carries them.
class AudioProcessing;
class FeatureExtracting;
class AudioEncoding;
class TextDecoding;
class SegmentSeeking;
class VoiceActivityDetector;

// What the Whisper pipeline is to load and how, read once by the pipeline's initializer. Nothing is
// validated or defaulted here.
class MurmantConfig {
public:
    std::optional<std::string> model;
    std::optional<std::filesystem::path> downloadBase;
    std::optional<std::string> modelRepo;
    std::optional<std::string> modelToken;
    std::optional<std::string> modelEndpoint;
    std::optional<std::string> modelFolder;
    std::optional<std::filesystem::path> tokenizerFolder;
    std::optional<ModelComputeOptions> computeOptions;
    std::optional<AudioInputConfig> audioInputConfig;
    std::shared_ptr<AudioProcessing> audioProcessor;
    std::shared_ptr<FeatureExtracting> featureExtractor;
    std::shared_ptr<AudioEncoding> audioEncoder;
    std::shared_ptr<TextDecoding> textDecoder;
    std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters;
    std::shared_ptr<SegmentSeeking> segmentSeeker;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector;
    bool verbose = false;
    keldrin::Logging::LogLevel logLevel = keldrin::Logging::LogLevel::info;
    std::optional<bool> prewarm;
    std::optional<bool> load;
    bool download = true;
    bool useBackgroundDownloadSession = false;
    // Told how the download, conversion and loading of the model advance (on the creating thread).
    ModelPreparationCallback preparationProgress;
};

} // namespace talvora::murmant
