#include "Murmant/Core/Audio/AudioChunker.h"

#include "Murmant/Core/Audio/EnergyVAD.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/Logging.h"

#include <algorithm>
#include <cstdio>

namespace talvora::murmant {

using keldrin::Logging;

namespace {

std::string seconds2(int samples) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(samples) / 16000.0f));
    return text;
}

} // namespace

TranscriptionResults
AudioChunking::updateSeekOffsetsForResults(const std::vector<TranscriptionOutcome>& chunkedResults,
                                           const std::vector<AudioChunk>& audioChunks) {
    TranscriptionResults output;
    for (size_t i = 0; i < chunkedResults.size(); ++i) {
        const TranscriptionOutcome& outcome = chunkedResults[i];
        if (!outcome) {
            Logging::error("Error transcribing chunk " + std::to_string(i) + ": " + outcome.error().message);
            continue;
        }
        if (outcome.value().empty() || i >= audioChunks.size()) continue;
        const float offsetSeconds = static_cast<float>(audioChunks[i].seekOffsetIndex) / 16000.0f;
        for (const auto& result : outcome.value()) {
            if (!result) continue;
            std::vector<TranscriptionSegment> moved;
            for (const TranscriptionSegment& segment : result->segments())
                moved.push_back(segment.offsetBy(offsetSeconds));
            result->setSeekTime(offsetSeconds);
            result->setSegments(std::move(moved));
            output.push_back(result);
        }
    }
    return output;
}

VADAudioChunker::VADAudioChunker(int windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : windowPadding_(windowPadding),
      vad_(vad ? std::move(vad) : std::make_shared<EnergyVAD>(EnergyVAD::makeDefault())) {}

Result<std::vector<AudioChunk>, Error>
VADAudioChunker::chunkAll(const std::vector<float>& audioArray, int maxChunkLength,
                          const std::optional<DecodingOptions>& decodeOptions, std::stop_token stop) {
    const int count = static_cast<int>(std::min<size_t>(audioArray.size(), static_cast<size_t>(INT32_MAX)));
    if (maxChunkLength >= count) return std::vector<AudioChunk>{AudioChunk{0, audioArray}};

    const DecodingOptions options = decodeOptions.value_or(DecodingOptions{});
    std::vector<AudioChunk> chunks;
    for (const auto& [clipStart, clipEndAsGiven] : options.prepareSeekClips(count)) {
        // A clip that starts inside the audio but ends past it ends with the audio; one that starts
        // outside it is refused below.
        const int clipEnd =
            clipStart >= 0 && clipStart < count ? std::min(clipEndAsGiven, count) : clipEndAsGiven;
        long long start = clipStart;
        while (start < static_cast<long long>(clipEnd) - windowPadding_) {
            if (stop.stop_requested()) return fail(Error::cancelled());
            if (start >= count || start < 0)
                return fail(WhisperError::audioProcessingFailed("startIndex is outside the buffer size"));
            long long cut;
            if (start + maxChunkLength < clipEnd) {
                const long long chunkEnd = std::min<long long>(start + maxChunkLength, count);
                const long long searchStart = start + (chunkEnd - start) / 2;
                std::vector<float> window(audioArray.begin() + searchStart,
                                          audioArray.begin() + std::max(searchStart, chunkEnd));
                const std::vector<bool> activity = vad_->voiceActivity(window);
                const std::optional<IndexRange> silence = vad_->findLongestSilence(activity);
                if (silence) {
                    const long long middle =
                        silence->startIndex + (silence->endIndex - silence->startIndex) / 2;
                    cut = searchStart + middle * vad_->frameLengthSamples();
                } else {
                    cut = chunkEnd;
                }
            } else {
                cut = std::min<long long>(clipEnd, count);
            }
            if (cut <= start) break;
            Logging::debug("Found chunk from " + seconds2(static_cast<int>(start)) + " to " +
                           seconds2(static_cast<int>(cut)));
            AudioChunk chunk;
            chunk.seekOffsetIndex = static_cast<int>(start);
            chunk.audioSamples.assign(audioArray.begin() + start, audioArray.begin() + cut);
            chunks.push_back(std::move(chunk));
            start = cut;
        }
    }
    return chunks;
}

} // namespace talvora::murmant
