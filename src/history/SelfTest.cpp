#include "history/SelfTest.h"

#include "Murmant/Core/Audio/AudioConverter.h"
#include "Murmant/Core/Audio/AudioFile.h"
#include "Transcription/LanguageRouter.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/PCMChunkConverter.h"
#include "Transcription/SpeechLocaleResolver.h"
#include "Transcription/TranscriptLanguage.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "platform/OnDeviceSpeech.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/SystemLocale.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <semaphore>
#include <thread>

namespace talvora {

namespace fs = std::filesystem;

namespace {

using Check = Result<void, Error>;

Error failure(std::string message) { return SelfTest::Failure{std::move(message)}.error(); }

void write(const std::function<void(std::string_view)>& sink, std::FILE* fallback, std::string_view text) {
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), fallback);
    std::fflush(fallback);
}

void print(const SelfTest::Services& services, const std::string& line) {
    write(services.standardOutput, stdout, line + "\n");
}

// A check's log line.
void log(const SelfTest::Services& services, const std::string& line) { print(services, "  " + line); }

// Waits for the one answer of an operation that completes on another thread. A second answer is
// ignored rather than allowed to break the waiting side.
template <class T> class Answer {
public:
    Answer() : state_(std::make_shared<State>()) {}
    std::function<void(T)> completion() const {
        return [state = state_](T value) {
            if (state->answered.exchange(true)) return;
            state->promise.set_value(std::move(value));
        };
    }
    T wait() { return state_->promise.get_future().get(); }

private:
    struct State {
        std::atomic<bool> answered{false};
        std::promise<T> promise;
    };
    std::shared_ptr<State> state_;
};

// Removes a fixture when its check ends, whatever the outcome; a failed removal is ignored.
struct FixtureCleanup {
    fs::path path;
    ~FixtureCleanup() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

// The collected live previews of one streaming session; the session calls in from its own thread.
struct Collector {
    std::mutex lock;
    std::vector<std::string> storage;

    void append(const std::string& text) {
        std::lock_guard guard(lock);
        storage.push_back(text);
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return storage;
    }
};

std::string selectedWhisperVariant(const SelfTest::Services& services) {
    return LocalModelSelection::selectedVariant(TranscriptionEngineID::Whisper, services.defaults);
}

// A fresh Whisper engine; a build without one cannot get the selected model ready.
Result<std::shared_ptr<TranscriptionEngine>, Error> makeWhisperEngine(const SelfTest::Services& services) {
    std::shared_ptr<TranscriptionEngine> engine =
        services.makeEngine ? services.makeEngine(TranscriptionEngineID::Whisper) : nullptr;
    if (!engine)
        return fail(failure("Whisper is not available in this build, so the model " +
                            selectedWhisperVariant(services) + " cannot be prepared"));
    return engine;
}

// Gets a Whisper engine ready. A failure keeps the engine's error and says which model it was, since the
// engine's own text need not name it.
Check prepare(const SelfTest::Services& services, TranscriptionEngine& engine, ProgressCallback progress) {
    Answer<Result<void, Error>> prepared;
    engine.prepare("auto", std::move(progress), prepared.completion());
    Check result = prepared.wait();
    if (result) return result;
    const Error& error = result.error();
    return fail(Error(error.domain, error.code,
                      "could not prepare the Whisper model " + selectedWhisperVariant(services) + ": " +
                          error.localizedDescription()));
}

std::vector<std::string> supportedLocales(OnDeviceSpeech& speech) {
    Answer<std::vector<std::string>> locales;
    speech.supportedLocales(locales.completion());
    return locales.wait();
}

std::string routeName(const LanguageRoute& route) {
    if (auto model = LocalModelCatalog::model(route.engine, route.variant)) return model->displayName;
    return std::string(displayName(route.engine));
}

std::vector<LanguageRoute> routes(const SelfTest::Services& services, std::string_view language,
                                  const std::vector<std::string>& appleLocales) {
    return LanguageRouter::routes(language, appleLocales, services.isInstalled);
}

std::int16_t toInt16(float v) {
    const float scaled = std::round(v * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

void SelfTest::runAndExit(const Services& services) {
    const int status = run(services);
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends at once: worker threads of the platform services may still be running, and static destructors
    // must not race them.
    std::_Exit(status);
}

int SelfTest::run(const Services& services) {
    struct Outcome {
        std::optional<std::string> failure;
    } outcome;
    std::binary_semaphore done(0);

    std::thread task([&] {
        auto sequence = [&]() -> Check {
            if (auto r = checkAppleCannotDoHindi(services); !r) return r;
            if (auto r = checkWhisperTranscribesHindi(services); !r) return r;
            if (auto r = checkWhisperTranscribesEnglishWithPartials(services); !r) return r;
            print(services, "Parakeet SKIPPED — not available on this computer");
            return checkSettingsRoutesReflectInstalledModels(services);
        };
        Check result = sequence();
        if (result)
            outcome.failure.reset();
        else
            outcome.failure = result.error().localizedDescription();
        done.release();
    });
    done.acquire();
    task.join();

    if (outcome.failure) {
        write(services.standardError, stderr, "SelfTest FAILED: " + *outcome.failure + "\n");
        return 1;
    }
    print(services, "SelfTest passed");
    return 0;
}

Check SelfTest::checkAppleCannotDoHindi(const Services& services) {
    std::vector<std::string> identifiers = supportedLocales(services.speech);
    for (auto& identifier : identifiers) identifier = text::lowercased(identifier);
    log(services, "System Speech on-device locales: " + std::to_string(identifiers.size()));
    if (std::any_of(identifiers.begin(), identifiers.end(),
                    [](const std::string& id) { return id.starts_with("hi"); }))
        return fail(
            failure("System Speech now ships a Hindi locale, so this test's premise is stale. That is good "
                    "news — update LanguageRouter's expectations."));
    log(services, "System Speech cannot transcribe Hindi — confirmed");
    return {};
}

Check SelfTest::checkWhisperTranscribesHindi(const Services& services) {
    auto fixture = makeFixture(services, kHindiSentence, services.synthesizer.hindiVoice());
    if (!fixture) return fail(fixture.error());
    FixtureCleanup cleanup{fixture.value()};

    const std::string variant = selectedWhisperVariant(services);
    log(services, "preparing Whisper (" + variant + ")…");
    auto engine = makeWhisperEngine(services);
    if (!engine) return fail(engine.error());

    const double started = services.clock.now();
    ProgressCallback progress = [&services](const ModelPreparationProgress& report) {
        print(services, "    " + std::string(rawValue(report.phase)) + ": " + report.detail);
    };
    if (auto prepared = prepare(services, *engine.value(), progress); !prepared) return prepared;
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", services.clock.now() - started);
    log(services, std::string("prepared in ") + elapsed + "s");

    if (!services.isInstalled(TranscriptionEngineID::Whisper, variant))
        return fail(failure("Whisper reports as not installed after preparing, so Settings would keep "
                            "offering to download it."));

    Answer<Result<std::string, Error>> transcribed;
    engine.value()->transcribeFile(fixture.value(), "hi", {}, std::stop_token{}, transcribed.completion());
    Result<std::string, Error> transcript = transcribed.wait();
    if (!transcript) return fail(transcript.error());

    log(services, std::string("spoken:     ") + kHindiSentence);
    log(services, "transcript: " + transcript.value());
    if (transcript.value().empty()) return fail(failure("Whisper returned nothing for Hindi audio"));
    const TranscriptScript script = TranscriptLanguage::dominantScript(transcript.value());
    if (script != TranscriptScript::Devanagari)
        return fail(failure("Whisper did not return Devanagari for Hindi audio — got " +
                            std::string(rawValue(script)) + ".\ntranscript: " + transcript.value()));
    log(services, "Whisper transcribed Hindi in Devanagari — confirmed");
    return {};
}

Check SelfTest::checkWhisperTranscribesEnglishWithPartials(const Services& services) {
    auto fixture = makeFixture(services, kEnglishSentence, std::nullopt);
    if (!fixture) return fail(fixture.error());
    FixtureCleanup cleanup{fixture.value()};

    auto engine = makeWhisperEngine(services);
    if (!engine) return fail(engine.error());
    if (auto prepared = prepare(services, *engine.value(), nullptr); !prepared) return prepared;

    auto chunks = pcm16Chunks(fixture.value());
    if (!chunks) return fail(chunks.error());

    auto made = engine.value()->makeSession("en", {});
    if (!made) return fail(made.error());
    std::shared_ptr<TranscriptionSession> session = made.value();
    // Shared with the session, which may still call in after this check has returned.
    auto collector = std::make_shared<Collector>();
    session->setOnPartialTranscript([collector](const std::string& text) { collector->append(text); });
    session->start();
    for (const auto& chunk : chunks.value()) {
        session->appendPCM16(chunk);
        services.clock.blockingSleep(kChunkPause);
    }
    Answer<Result<std::string, Error>> committed;
    session->commitAndAwaitFinal(committed.completion());
    Result<std::string, Error> finalText = committed.wait();
    if (!finalText) return fail(finalText.error());

    const std::vector<std::string> partials = collector->all();
    log(services, "streamed:  " + finalText.value());
    log(services, "partials:  " + std::to_string(partials.size()) + " updates");
    if (auto verdict = judgeStreamedTranscript(finalText.value(), partials)) return fail(failure(*verdict));
    log(services, "Whisper streaming produced a clean transcript — confirmed");
    return {};
}

Check SelfTest::checkSettingsRoutesReflectInstalledModels(const Services& services) {
    std::vector<SpeechLocale> supported;
    for (const auto& identifier : supportedLocales(services.speech)) supported.emplace_back(identifier);
    const SpeechLocale current(services.systemLocale.currentIdentifier());
    std::vector<std::string> appleLocales;
    for (const auto& option : SpeechLocaleResolver::pickerOptions(supported, current))
        if (option.code != "auto") appleLocales.push_back(option.code);

    const std::vector<LanguageRoute> gujarati = routes(services, "gu", appleLocales);
    log(services, "Gujarati routes:");
    if (gujarati.empty()) return fail(failure("Gujarati has no routes"));
    for (const auto& route : gujarati)
        print(services,
              "    " + routeName(route) + " — " + (route.isInstalled ? "downloaded" : "needs download"));
    if (std::any_of(gujarati.begin(), gujarati.end(),
                    [](const LanguageRoute& r) { return r.engine != TranscriptionEngineID::Whisper; }))
        return fail(failure("Gujarati offered a non-Whisper engine"));
    if (!gujarati.front().isInstalled)
        return fail(failure("The top Gujarati route is not marked installed, so the pane would offer to "
                            "download a model that is already on disk."));

    const std::vector<LanguageRoute> english = routes(services, "en", appleLocales);
    std::string names;
    for (const auto& route : english) names += (names.empty() ? "" : ", ") + routeName(route);
    log(services, "English routes: " + names);
    if (english.empty() || english.front().engine != TranscriptionEngineID::AppleSpeech)
        return fail(failure("System Speech should lead for English"));
    if (std::none_of(english.begin(), english.end(), [](const LanguageRoute& r) {
            return r.engine == TranscriptionEngineID::Parakeet && r.isInstalled;
        }))
        return fail(failure("Parakeet is prepared but does not show as installed for English"));
    log(services, "Settings routes reflect what is on disk — confirmed");
    return {};
}

Result<fs::path, Error> SelfTest::makeFixture(const Services& services, const std::string& text,
                                              const std::optional<std::string>& voice) {
    const fs::path fixture =
        services.temporaryDirectory / ("talvora-selftest-" + Uuid::random().string() + ".wav");
    auto status =
        services.synthesizer.synthesize(SpeechSynthesisRequest{fixture, kSpeakingRate, voice, text});
    if (!status) return fail(status.error());
    if (status.value() != 0)
        return fail(
            failure("`" + services.synthesizer.toolName() + "` exited " + std::to_string(status.value())));
    return fixture;
}

Result<std::vector<std::vector<std::uint8_t>>, Error> SelfTest::pcm16Chunks(const fs::path& file) {
    auto opened = murmant::AudioFile::open(file);
    if (!opened) return fail(opened.error());
    murmant::AudioFile& reader = *opened.value();
    const murmant::AudioFormat source = reader.processingFormat();

    // Room for the whole file; an empty file still gets a buffer, and then yields no samples.
    const std::int64_t length = reader.length();
    std::shared_ptr<murmant::AudioPCMBuffer> input;
    if (length <= std::numeric_limits<std::uint32_t>::max())
        input = murmant::AudioPCMBuffer::make(source,
                                              static_cast<std::uint32_t>(std::max<std::int64_t>(length, 1)));
    if (!input) return fail(failure("could not allocate a fixture buffer"));
    if (auto read = reader.read(*input, static_cast<std::uint32_t>(length)); !read) return fail(read.error());

    const auto& recorder = PCMChunkConverter::recorderFormat();
    std::unique_ptr<murmant::AudioConverter> converter;
    if (recorder)
        converter = murmant::AudioConverter::make(source, {recorder->sampleRate, recorder->channelCount});
    if (!converter) return fail(failure("could not build a fixture converter"));

    const double capacity = std::max(
        1.0, std::ceil(static_cast<double>(input->frameLength()) * recorder->sampleRate / source.sampleRate));
    if (capacity * recorder->channelCount > static_cast<double>(murmant::AudioPCMBuffer::kMaxSamples))
        return fail(failure("could not allocate the converted fixture buffer"));

    // The converter adds no priming delay, so one pass plus the end of the stream is the whole output.
    std::vector<std::vector<float>> planes(recorder->channelCount);
    converter->process(*input, planes);
    converter->flush(planes);
    std::vector<float>& samples = planes.front();
    samples.resize(std::min(samples.size(), static_cast<std::size_t>(capacity)));
    if (samples.empty()) return fail(failure("the fixture produced no samples"));

    std::vector<std::vector<std::uint8_t>> chunks;
    for (std::size_t start = 0; start < samples.size(); start += kChunkSamples) {
        const std::size_t end = std::min(samples.size(), start + kChunkSamples);
        std::vector<std::uint8_t> chunk;
        chunk.reserve((end - start) * 2);
        for (std::size_t i = start; i < end; ++i) {
            const auto v = static_cast<std::uint16_t>(toInt16(samples[i]));
            chunk.push_back(static_cast<std::uint8_t>(v & 0xFF));
            chunk.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::optional<std::string> SelfTest::judgeStreamedTranscript(const std::string& finalText,
                                                             const std::vector<std::string>& partials) {
    if (finalText.empty()) return "Whisper streaming returned nothing";
    if (partials.empty())
        return "Whisper produced no live-preview updates. The re-decode loop never ran, or its results never "
               "reached onPartialTranscript.";
    if (std::all_of(partials.begin(), partials.end(), [](const std::string& p) { return p.empty(); }))
        return "Whisper's live-preview updates were all empty";
    const std::string lowered = text::lowercased(finalText);
    if (lowered.find("ship") == std::string::npos) return "Whisper streaming lost the sentence: " + finalText;
    if (repeatsRunOfWords(words(lowered))) return "Whisper streaming repeated a run of words: " + finalText;
    return std::nullopt;
}

std::vector<std::string> SelfTest::words(std::string_view text) {
    // A character (grapheme cluster) is a letter when its first scalar is alphabetic; the marks that extend
    // a cluster (vowel signs, viramas, nuktas, joiners) go with the character they follow.
    std::vector<std::string> out;
    std::string current;
    bool inLetter = false;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const auto c = static_cast<UChar32>(text::decodeUtf8(text, pos));
        const bool extendsCluster = u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) ||
                                    u_charType(c) == U_COMBINING_SPACING_MARK || c == 0x200D;
        if (!extendsCluster) inLetter = u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
        if (inLetter) {
            current.append(text.substr(start, pos - start));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool SelfTest::repeatsRunOfWords(const std::vector<std::string>& words) {
    const std::size_t count = words.size();
    const std::size_t longest = std::max<std::size_t>(3, count / 2);
    for (std::size_t n = 3; n <= longest; ++n)
        for (std::size_t s = 0; s + 2 * n <= count; ++s)
            if (std::equal(words.begin() + static_cast<std::ptrdiff_t>(s),
                           words.begin() + static_cast<std::ptrdiff_t>(s + n),
                           words.begin() + static_cast<std::ptrdiff_t>(s + n)))
                return true;
    return false;
}

} // namespace talvora
