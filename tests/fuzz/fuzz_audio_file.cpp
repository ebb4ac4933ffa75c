// A WAV file handed to the application (an audio file to transcribe, a saved recording). Parsing it in
// memory, reading it from disk in blocks and loading it as 16 kHz mono for Whisper must refuse what is
// malformed or absurd (rates, sizes) with an error, without crashing or asking for gigabytes.

#include "fuzz/FuzzSupport.h"

#include "Murmant/Core/Audio/AudioFile.h"
#include "Murmant/Core/Audio/AudioPCMBuffer.h"
#include "Murmant/Core/Audio/AudioProcessor.h"
#include "Murmant/Core/Audio/WavFileReader.h"

using namespace talvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto path = fuzz::freshFolder() / "audio.wav";
    fuzz::writeFile(path, fuzz::bytesOf(data, size));

    auto parsed = WavFileReader::parse(bytes);
    if (parsed) {
        // 8-bit samples come back as 16-bit ones and 24-bit as 32-bit: at most twice the file's bytes.
        fuzz::check(parsed->data.size() <= 2 * size, "the samples parsed are more than the file holds");
        (void)parsed->monoFloatSamples();
    }
    auto read = WavFileReader::read(path);
    fuzz::check(static_cast<bool>(read) == static_cast<bool>(parsed),
                "reading the file and parsing its bytes disagree");
    if (read && parsed) fuzz::check(read->data == parsed->data, "reading and parsing give other samples");

    if (auto file = murmant::AudioFile::open(path)) {
        auto buffer = murmant::AudioPCMBuffer::make((*file)->processingFormat(), 4096);
        while (buffer) {
            if (!(*file)->read(*buffer, 4096) || buffer->frameLength() == 0) break;
        }
    }
    if (auto loaded = murmant::AudioProcessor::loadAudio(path.string())) {
        fuzz::check((*loaded)->format().sampleRate == murmant::AudioProcessor::kSampleRate &&
                        (*loaded)->format().channelCount == 1,
                    "loaded audio is not 16 kHz mono");
    }
    return 0;
}
