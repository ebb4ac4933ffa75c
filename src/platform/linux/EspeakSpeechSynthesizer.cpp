#include "platform/linux/EspeakSpeechSynthesizer.h"

#include "Murmant/Core/Audio/AudioConverter.h"
#include "Murmant/Core/Audio/AudioFile.h"
#include "Transcription/WavFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvora {

namespace fs = std::filesystem;

namespace {

// Removes a file when it goes out of scope.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

// Reads a WAVE file of any linear PCM layout and returns it as 16-bit mono samples at `rate`.
Result<std::vector<std::int16_t>, Error> readAsMono16(const fs::path& file, double rate) {
    auto opened = murmant::AudioFile::open(file);
    if (!opened) return fail(opened.error());
    murmant::AudioFile& reader = *opened.value();
    const murmant::AudioFormat target{rate, 1};
    auto converter = murmant::AudioConverter::make(reader.processingFormat(), target);
    constexpr std::uint32_t kBlockFrames = 65536;
    auto block = murmant::AudioPCMBuffer::make(reader.processingFormat(), kBlockFrames);
    if (!converter || !block)
        return fail(SpeechSynthesisError::make(SpeechSynthesisError::ConversionFailed,
                                               "could not convert " + file.filename().string() + " to " +
                                                   std::to_string(static_cast<int>(rate)) + " Hz"));
    std::vector<std::vector<float>> planes(1);
    while (reader.framePosition() < reader.length()) {
        if (auto read = reader.read(*block, kBlockFrames); !read) return fail(read.error());
        if (block->frameLength() == 0) break;
        converter->process(*block, planes);
    }
    converter->flush(planes);
    std::vector<std::int16_t> samples;
    samples.reserve(planes[0].size());
    for (float v : planes[0]) {
        const float scaled = std::round(v * 32768.0f);
        samples.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f)));
    }
    return samples;
}

Error launchError(const fs::path& program, int code) {
    return SpeechSynthesisError::make(SpeechSynthesisError::LaunchFailed,
                                      "could not start " + program.string() + ": " + std::strerror(code));
}

} // namespace

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(fs::path program) : program_(std::move(program)) {}

Result<int, Error> EspeakSpeechSynthesizer::synthesize(const SpeechSynthesisRequest& request) {
    // espeak-ng opens its output with fopen(), which would follow a link planted under that name: create
    // the file ourselves first, exclusively, and let espeak-ng write into it.
    const fs::path raw = request.output.string() + ".espeak-ng.wav";
    int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(SpeechSynthesisError::make(
            SpeechSynthesisError::NoAudio, "could not create " + raw.string() + ": " + std::strerror(errno)));
    ::close(fd);
    RemoveOnExit rawCleanup{raw};

    std::vector<std::string> arguments{program_.string(), "-w", raw.string(), "-s",
                                       std::to_string(request.wordsPerMinute)};
    if (request.voice) {
        arguments.push_back("-v");
        arguments.push_back(*request.voice);
    }
    // The text is never taken for an option, even when it starts with a hyphen.
    arguments.push_back("--");
    arguments.push_back(request.text);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    if (int code = ::posix_spawn(&child, program_.c_str(), nullptr, nullptr, argv.data(), environ); code != 0)
        return fail(launchError(program_, code));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail(launchError(program_, errno));
    }
    // A program killed by a signal reports 128 + the signal, as shells do.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exitStatus != 0) return exitStatus;

    auto samples = readAsMono16(raw, kOutputSampleRate);
    if (!samples)
        return fail(SpeechSynthesisError::make(SpeechSynthesisError::NoAudio,
                                               "espeak-ng wrote no readable audio: " +
                                                   samples.error().localizedDescription()));
    auto writer = WavFileWriter::create(request.output, kOutputSampleRate, 1);
    if (!writer) return fail(writer.error());
    auto written = writer.value()->write(samples.value());
    if (written) written = writer.value()->finish();
    if (!written) {
        writer.value().reset();
        std::error_code ignored;
        fs::remove(request.output, ignored);
        return fail(written.error());
    }
    return 0;
}

} // namespace talvora
