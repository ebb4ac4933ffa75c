#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace talvora::meetingWaveform {

// Bars shown for a meeting's recording.
constexpr int kBuckets = 220;

// The recording's length in seconds from its WAV header; 0 when the file cannot be read as WAV.
double fileSeconds(const std::filesystem::path& file);

// The waveform of a WAV file: the peak of the first channel in each run of max(1, frames / buckets)
// frames, scaled so that silence is 0.06 and the loudest run 0.98. Reads the file once, in chunks, so
// an hour of audio never sits in memory. Nothing when the file cannot be read or holds no frames.
std::optional<std::vector<float>> sample(const std::filesystem::path& file, int buckets = kBuckets);

} // namespace talvora::meetingWaveform
