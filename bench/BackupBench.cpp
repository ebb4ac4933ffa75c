// Backup export and import of a large personal dictionary: 10,000 words and 1,000 snippets. Export is
// encoding and writing the file; import is reading, decoding and merging into stores that hold the same
// items (nothing new) and into empty stores (everything new, so the stores also save). Goal: each under
// 200 ms. The import's part on the main thread (handing the merges to the stores) is measured on its own.
// Also: the memory a hostile backup costs before it is refused.

#include "BenchSupport.h"
#include "foundation/Json.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SnippetStore.h"
#include "services/BackupArchive.h"
#include "ui/dashboard/BackupTransfer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvora;

constexpr size_t kWords = 10'000;
constexpr size_t kSnippets = 1'000;

// Terms of one to three words with accents here and there, as a multilingual dictionary has them.
const std::vector<DictionaryEntry>& words() {
    static const std::vector<DictionaryEntry> kWordList = [] {
        const char* syllables[] = {"ka",     "lo", "ve",     "ri",     "tan", "mus",
                                   "\u00e9", "Gr", "\u00f6", "\u00df", "ni",  "pa"};
        std::mt19937 random(1);
        std::vector<DictionaryEntry> out;
        for (size_t i = 0; i < kWords; ++i) {
            DictionaryEntry e;
            e.id = Uuid::random();
            for (size_t w = 0, count = 1 + random() % 3; w < count; ++w) {
                if (w) e.term += ' ';
                for (int s = 0; s < 3; ++s) e.term += syllables[random() % std::size(syllables)];
            }
            e.term += std::to_string(i);
            e.source = i % 3 ? DictionaryEntry::Source::Manual : DictionaryEntry::Source::Learned;
            e.observationCount = static_cast<std::int64_t>(random() % 10);
            e.usageCount = static_cast<std::int64_t>(random() % 100);
            e.starred = i % 17 == 0;
            e.createdAt = Date{1'780'000'000.0 + static_cast<double>(i)};
            e.updatedAt = e.createdAt;
            out.push_back(std::move(e));
        }
        return out;
    }();
    return kWordList;
}

const std::vector<Snippet>& snippets() {
    static const std::vector<Snippet> kSnippetList = [] {
        std::vector<Snippet> out;
        for (size_t i = 0; i < kSnippets; ++i) {
            Snippet s;
            s.id = Uuid::random();
            s.trigger = "my snippet number " + std::to_string(i);
            s.expansion =
                "Best regards,\nAda Lovelace\nAnalytical Engines Ltd., 12 Harbour Lane, Brighton (" +
                std::to_string(i) + ")";
            s.createdAt = Date{1'780'000'000.0};
            s.updatedAt = s.createdAt;
            out.push_back(std::move(s));
        }
        return out;
    }();
    return kSnippetList;
}

const std::filesystem::path& backupFile() {
    static const std::filesystem::path kFile = [] {
        auto file = bench::scratchFolder("talvora-backup-bench-") / "large.talvorabackup";
        auto written = BackupTransfer::write(file, words(), snippets(), Date{1'800'000'000.0});
        if (written.failed) throw std::runtime_error(written.message);
        return file;
    }();
    return kFile;
}

// Stores over in-memory user defaults, empty (no starter snippets) or holding the benchmark's items.
struct Stores {
    ManualScheduler main;
    SettingsStore defaults;
    DictionaryStore dictionary{defaults, main};
    SnippetStore snippetStore{defaults, main, SnippetStore::kStorageKey, false};
    explicit Stores(bool holdingTheItems) {
        if (!holdingTheItems) return;
        dictionary.importEntries(words());
        snippetStore.importSnippets(snippets());
    }
};

void BM_Export(benchmark::State& state) {
    const auto file = bench::scratchFolder("talvora-backup-bench-") / "export.talvorabackup";
    for (auto _ : state) {
        auto status = BackupTransfer::write(file, words(), snippets(), Date{1'800'000'000.0});
        if (status.failed) state.SkipWithError(status.message.c_str());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

// Reading, decoding and both merges (the worker), then the stores taking the merges (the main thread).
void importEachIteration(benchmark::State& state, bool storesHoldTheItems) {
    const auto& file = backupFile();
    std::string result;
    for (auto _ : state) {
        state.PauseTiming();
        auto stores = std::make_unique<Stores>(storesHoldTheItems);
        state.ResumeTiming();
        auto prepared = BackupTransfer::prepareImport(
            file, Date{1'800'000'000.0}, stores->dictionary.entries(), stores->snippetStore.snippets());
        result = BackupTransfer::applyImport(std::move(prepared), stores->dictionary, stores->snippetStore)
                     .message;
        state.PauseTiming();
        stores.reset();
        state.ResumeTiming();
    }
    state.SetLabel(result);
}

void BM_ImportIntoStoresHoldingTheSameItems(benchmark::State& state) { importEachIteration(state, true); }
BENCHMARK(BM_ImportIntoStoresHoldingTheSameItems)->Unit(benchmark::kMillisecond);

void BM_ImportIntoEmptyStores(benchmark::State& state) { importEachIteration(state, false); }
BENCHMARK(BM_ImportIntoEmptyStores)->Unit(benchmark::kMillisecond);

// Only what runs on the main thread: the stores taking merges made beforehand (empty stores, so
// everything is added and saved).
void BM_ImportMainThreadPartIntoEmptyStores(benchmark::State& state) {
    const auto& file = backupFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto stores = std::make_unique<Stores>(false);
        auto prepared = BackupTransfer::prepareImport(file, Date{1'800'000'000.0}, {}, {});
        state.ResumeTiming();
        BackupTransfer::applyImport(std::move(prepared), stores->dictionary, stores->snippetStore);
        state.PauseTiming();
        stores.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportMainThreadPartIntoEmptyStores)->Unit(benchmark::kMillisecond);

// Hostile backups just under the size limit, refused on import: lists nested 20 million deep, and lists
// nested within the depth a backup may have around 30 million numbers. The counter "peak MiB" is how much
// the process's resident high-water mark grew, so run one at a time (--benchmark_filter) for the figure.
// The library's own reader on the same text shows what building the whole document first would cost.
const std::string& hostileBackup(bool deep) {
    static std::string texts[2];
    std::string& text = texts[deep ? 1 : 0];
    if (!text.empty()) return text;
    const size_t budget = BackupArchive::kMaxFileBytes - 64;
    if (deep) {
        const size_t levels = (budget - 32) / 2;
        text = "{\"dictionary\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    } else {
        text = "{\"dictionary\":" + std::string(12, '[');
        while (text.size() < budget - 32) text += "0,";
        text += "0" + std::string(12, ']') + "}";
    }
    return text;
}

void refuseHostileBackup(benchmark::State& state, bool deep, bool libraryReader) {
    const std::string& text = hostileBackup(deep);
    const double before = bench::peakMegabytes();
    bool refused = true;
    for (auto _ : state) {
        if (libraryReader) {
            Json document = Json::parse(text, nullptr, false);
            refused = document.is_discarded() || json::nestedDeeperThan(document, 16);
            benchmark::DoNotOptimize(document);
        } else {
            refused = !BackupArchive::decode(text, Date{1'800'000'000.0}).ok();
        }
    }
    if (!refused && !libraryReader) state.SkipWithError("the hostile backup was accepted");
    state.counters["file MiB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak MiB"] = bench::peakMegabytes() - before;
}

void BM_RefuseDeeplyNestedBackup(benchmark::State& state) { refuseHostileBackup(state, true, false); }
BENCHMARK(BM_RefuseDeeplyNestedBackup)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_RefuseWideNestedBackup(benchmark::State& state) { refuseHostileBackup(state, false, false); }
BENCHMARK(BM_RefuseWideNestedBackup)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_LibraryReaderOnDeeplyNestedBackup(benchmark::State& state) { refuseHostileBackup(state, true, true); }
BENCHMARK(BM_LibraryReaderOnDeeplyNestedBackup)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_LibraryReaderOnWideNestedBackup(benchmark::State& state) { refuseHostileBackup(state, false, true); }
BENCHMARK(BM_LibraryReaderOnWideNestedBackup)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
