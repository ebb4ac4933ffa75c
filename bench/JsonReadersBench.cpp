// The memory each reader of outside or stored JSON takes for a wide document: a list or object of
// countless tiny values ("[[],[],...]", "[{},{},...]", '["","",...]', '{"0":{},"1":{},...}'), and for the
// readers whose real documents are large, a real one ("Real"). Each input is made by one child process
// and read by another, forked from this small one: "peak MiB" is how much the reading process's resident
// high-water mark (getrusage) grew, its copy of the input included, "x input" that over the input's
// length, and "read" whether the reader took the document (1) or refused it (0).
//
// ./test.sh's smoke run reads 64 KiB inputs; TALVORA_BENCH_FULL=1 adds 16 and 64 MiB ones, which take up
// to about 700 MiB each while they are read.

#include "BenchSupport.h"
#include "KeldrinCore/BpeTokenizer.h"
#include "MeetingSamples.h"
#include "Meetings/MeetingStore.h"
#include "foundation/Files.h"
#include "foundation/SettingsStore.h"
#include "platform/ml/SafeTensorsFile.h"
#include "postprocessing/DictionaryEntry.h"
#include "services/Activation/ActivationClient.h"
#include "services/Activation/SyncedSettings.h"
#include "services/ReleaseVersions.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvora;
namespace fs = std::filesystem;

// ---- Inputs ----

enum class Shape { EmptyArrays, EmptyObjects, EmptyTexts, ObjectOfObjects, Real };

// A wide document of about `bytes`, written piece by piece.
void writeWide(Shape shape, size_t bytes, std::ostream& out) {
    const bool object = shape == Shape::ObjectOfObjects;
    const std::string value = shape == Shape::EmptyArrays ? "[]" : shape == Shape::EmptyTexts ? "\"\"" : "{}";
    std::string chunk;
    size_t written = 1;
    out << (object ? "{" : "[");
    for (size_t i = 0; written + chunk.size() + 16 < bytes; ++i) {
        if (i) chunk += ',';
        if (object) chunk += '"' + std::to_string(i) + "\":";
        chunk += value;
        if (chunk.size() >= 1 << 16) {
            written += chunk.size();
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk << (object ? "}" : "]");
}

// Real documents of about `bytes`: a language model's tokenizer (each merge a pair of texts, written
// without spaces, the form that takes the most memory for its length) ...
std::string realTokenizer(size_t bytes) {
    Json vocab = Json::object();
    Json merges = Json::array();
    for (int id = 0; static_cast<size_t>(id) * 40 < bytes; ++id) {
        vocab["\u0120tok" + std::to_string(id)] = id;
        merges.push_back(Json::array({"\u0120t", "ok" + std::to_string(id)}));
    }
    Json tokenizer = {
        {"model", {{"type", "BPE"}, {"vocab", std::move(vocab)}, {"merges", std::move(merges)}}},
        {"pre_tokenizer", {{"type", "ByteLevel"}}}};
    return tokenizer.dump();
}

// ... hours of meetings with their timed words ...
std::string realMeetingIndex(size_t bytes) {
    const MeetingSession hour = bench::hourOfTalk();
    const size_t hourBytes = MeetingStore::encodeIndex({hour}, {})->size();
    std::vector<MeetingSession> meetings;
    for (size_t size = 0; size < bytes; size += hourBytes) {
        meetings.push_back(hour);
        meetings.back().id = Uuid::random();
    }
    return *MeetingStore::encodeIndex(meetings, {});
}

// ... and a dictionary of learned words, each with its counts and dates.
std::string realDictionary(size_t bytes) {
    OrderedJson list = OrderedJson::array();
    for (int n = 0; static_cast<size_t>(n) * 200 < bytes; ++n) {
        DictionaryEntry entry;
        entry.id = Uuid::random();
        entry.term = "w" + std::to_string(n);
        entry.source = DictionaryEntry::Source::Learned;
        entry.usageCount = n;
        entry.createdAt = Date{1'780'000'000.0 + n};
        entry.updatedAt = entry.createdAt;
        list.push_back(entry.toJson());
    }
    return json::encodeCompact(list);
}

// ---- Readers ----

std::string readInput(const fs::path& path) {
    auto text = files::read(path, size_t{1} << 31);
    return text ? std::move(*text) : std::string();
}

struct Reader {
    const char* name;
    // Where the input goes in the reader's folder.
    const char* file;
    // Reads the input in `folder`; true when the reader took it.
    std::function<bool(const fs::path& folder)> read;
    // Makes the real document of about `bytes` the reader is given, when those are large, and the largest
    // real one's length.
    std::function<std::string(size_t bytes)> real;
    size_t largestReal = 0;
    // The settings file is an object: the wide value is one setting's.
    bool oneSetting = false;
    // A weights file starts with the length of its header.
    bool withLength = false;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> kReaders = {
        {.name = "Tokenizer",
         .file = "tokenizer.json",
         .read =
             [](const fs::path& folder) {
                 (void)files::writeAtomically(folder / "tokenizer_config.json",
                                              R"({"bos_token": "<s>", "eos_token": "</s>"})");
                 return keldrin::BpeTokenizer::fromFolder(folder, true).ok();
             },
         // About 400,000 tokens and as many merges.
         .real = realTokenizer,
         .largestReal = 16u << 20},
        {.name = "AccountAnswer",
         .file = "answer.json",
         .read =
             [](const fs::path& folder) {
                 const std::string body = readInput(folder / "answer.json");
                 ActivationClient client("https://account.invalid",
                                         [&](const keldrin::HttpRequest&, std::stop_token) {
                                             keldrin::HttpResponse response;
                                             response.status = 200;
                                             response.body = body;
                                             return Result<keldrin::HttpResponse, Error>(std::move(response));
                                         });
                 return client.fetchState("token").ok();
             }},
        {.name = "SyncedSettings",
         .file = "payload.json",
         .read =
             [](const fs::path& folder) {
                 return SyncedSettings::decode(readInput(folder / "payload.json")).ok();
             }},
        {.name = "ReleaseFeed",
         .file = "feed.json",
         .read =
             [](const fs::path& folder) {
                 const std::string text = readInput(folder / "feed.json");
                 return UpdateFeed::decode(text).has_value() || decodeReleaseListing(text).has_value();
             }},
        {.name = "MeetingIndex",
         .file = "Meetings/index.json",
         .read =
             [](const fs::path& folder) {
                 MeetingStore store(folder);
                 return !store.loadProblem().has_value();
             },
         // Some hundred hours of meetings.
         .real = realMeetingIndex,
         .largestReal = 1u << 30},
        {.name = "Settings",
         .file = "defaults.json",
         .read =
             [](const fs::path& folder) {
                 SettingsStore store(folder / "defaults.json");
                 return !store.damagedFileMovedTo().has_value();
             },
         .oneSetting = true},
        {.name = "StoredList",
         .file = "list.json",
         .read =
             [](const fs::path& folder) {
                 return readStoredJson(readInput(folder / "list.json")).has_value();
             },
         // As much as the settings file holds (its data values are written in base 64).
         .real = realDictionary,
         .largestReal = 44u << 20},
        {.name = "WeightsHeader",
         .file = "model.safetensors",
         .read =
             [](const fs::path& folder) { return SafeTensorsFile::open(folder / "model.safetensors").ok(); },
         .withLength = true},
    };
    return kReaders;
}

void writeInput(const Reader& reader, Shape shape, size_t bytes, const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    if (shape == Shape::Real) {
        out << reader.real(std::min(bytes, reader.largestReal));
        return;
    }
    if (reader.withLength) out << std::string(8, '\0');
    if (reader.oneSetting) out << "{\"wide\": ";
    writeWide(shape, bytes, out);
    if (reader.oneSetting) out << "}";
    if (reader.withLength) {
        const auto length = static_cast<std::uint64_t>(out.tellp()) - 8;
        out.seekp(0);
        for (int i = 0; i < 8; ++i) out.put(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
}

// ---- Measuring in a process of its own ----

// Runs `work` in a child process; what it writes to the pipe it is given, or nothing when it failed.
template <class Answer, class Work> std::optional<Answer> inChild(Work work) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(ends[0]);
        Logger::setSink([](const LogRecord&) {});
        const Answer answer = work();
        const bool sent = ::write(ends[1], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    Answer answer{};
    const bool received = ::read(ends[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Measure {
    bool read = false;
    long peakKilobytes = 0;
};

void readDocument(benchmark::State& state, const Reader& reader, Shape shape) {
    // A little under the size named, so that a reader whose limit is that size still reads it.
    const size_t bytes = (static_cast<size_t>(state.range(0)) << 10) - 4096;
    const fs::path folder = bench::scratchFolder("talvora-json-bench-") / reader.name;
    const fs::path input = folder / reader.file;
    fs::remove_all(folder);
    // The input is made by a process of its own, so that making it counts for nothing.
    const auto made = inChild<bool>([&] {
        writeInput(reader, shape, bytes, input);
        return true;
    });
    std::error_code error;
    const auto inputBytes = fs::file_size(input, error);
    const double inputMiB = error ? 0 : static_cast<double>(inputBytes) / (1 << 20);
    std::optional<Measure> measure;
    for (auto _ : state) {
        measure = inChild<Measure>([&] {
            const long before = peakKilobytes();
            const bool read = reader.read(folder);
            return Measure{read, peakKilobytes() - before};
        });
    }
    fs::remove_all(folder, error);
    if (!made || !measure || inputMiB <= 0) {
        state.SkipWithError("the reader's process failed");
        return;
    }
    state.counters["input MiB"] = inputMiB;
    state.counters["peak MiB"] = static_cast<double>(measure->peakKilobytes) / 1024;
    state.counters["x input"] = static_cast<double>(measure->peakKilobytes) / 1024 / inputMiB;
    state.counters["read"] = measure->read ? 1 : 0;
}

void registerAll() {
    const std::vector<std::pair<const char*, Shape>> shapes = {
        {"EmptyArrays", Shape::EmptyArrays},
        {"EmptyObjects", Shape::EmptyObjects},
        {"EmptyTexts", Shape::EmptyTexts},
        {"ObjectOfObjects", Shape::ObjectOfObjects},
        {"Real", Shape::Real},
    };
    // Sizes in KiB.
    std::vector<long> sizes = {64};
    if (bench::fullRun()) sizes.insert(sizes.end(), {16 << 10, 64 << 10});
    for (const Reader& reader : readers()) {
        for (const auto& [shapeName, shape] : shapes) {
            if (shape == Shape::Real && !reader.real) continue;
            const std::string name = std::string("BM_") + reader.name + "/" + shapeName;
            auto* registered =
                benchmark::RegisterBenchmark(name.c_str(), [&reader, shape = shape](benchmark::State& s) {
                    readDocument(s, reader, shape);
                });
            registered->Unit(benchmark::kMillisecond)->Iterations(1);
            for (long size : sizes) registered->Arg(size);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
