#include "Murmant/Core/Audio/AudioFile.h"

#include <algorithm>
#include <cerrno>

namespace talvora::murmant {

Result<std::unique_ptr<AudioFile>, Error> AudioFile::open(const std::filesystem::path& path) {
    auto layout = WavFileReader::readLayout(path);
    if (!layout) return fail(layout.error());
    const AudioFormat format{static_cast<double>(layout.value().sampleRate), layout.value().channels};
    const std::uint32_t rate = layout.value().sampleRate;
    if (rate < kMinSampleRate || rate > kMaxSampleRate)
        return fail(Error(kErrorDomain, EINVAL,
                          "The audio file \"" + path.filename().string() + "\" has a sample rate of " +
                              std::to_string(rate) + " Hz, which is not supported (1000 to 384000 Hz)."));
    if (!format.isValid())
        return fail(Error(kErrorDomain, EINVAL,
                          "The audio file \"" + path.filename().string() + "\" has a sample rate of " +
                              std::to_string(layout.value().sampleRate) + " Hz and " +
                              std::to_string(layout.value().channels) + " channels, which cannot be read."));
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return fail(
            Error(kErrorDomain, EIO, "Could not open the audio file \"" + path.filename().string() + "\"."));
    return std::unique_ptr<AudioFile>(new AudioFile(path, layout.value(), std::move(stream)));
}

AudioFile::AudioFile(std::filesystem::path path, WavLayout layout, std::ifstream stream)
    : path_(std::move(path)),
      layout_(layout), format_{static_cast<double>(layout.sampleRate), layout.channels},
      stream_(std::move(stream)) {}

void AudioFile::setFramePosition(std::int64_t frame) {
    position_ = std::clamp<std::int64_t>(frame, 0, length());
}

Result<void, Error> AudioFile::read(AudioPCMBuffer& buffer, std::uint32_t frames) {
    if (!(buffer.format() == format_))
        return fail(Error(kErrorDomain, EINVAL, "The buffer does not have the file's processing format."));
    if (frames > buffer.frameCapacity())
        return fail(Error(kErrorDomain, EINVAL, "The buffer is too small for the frames asked for."));
    const std::int64_t count = std::min<std::int64_t>(frames, length() - position_);
    buffer.setFrameLength(0);
    if (count <= 0) return {};
    const std::uint64_t frameBytes = layout_.bytesPerFrame();
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * frameBytes;
    scratch_.resize(static_cast<size_t>(bytes));
    stream_.clear();
    stream_.seekg(
        static_cast<std::streamoff>(layout_.dataOffset + static_cast<std::uint64_t>(position_) * frameBytes));
    stream_.read(reinterpret_cast<char*>(scratch_.data()), static_cast<std::streamsize>(bytes));
    if (static_cast<std::uint64_t>(stream_.gcount()) != bytes)
        return fail(
            Error(kErrorDomain, EIO,
                  "The audio file \"" + path_.filename().string() + "\" ended early or could not be read."));
    std::vector<float*> planes(format_.channelCount);
    for (std::uint32_t c = 0; c < format_.channelCount; ++c) planes[c] = buffer.channelData(c);
    WavFileReader::decodeFrames(layout_, scratch_.data(), static_cast<std::uint64_t>(count), planes.data());
    buffer.setFrameLength(static_cast<std::uint32_t>(count));
    position_ += count;
    return {};
}

} // namespace talvora::murmant
