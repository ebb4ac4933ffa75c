// The run history file (SQLite). Whatever the file holds (junk, a truncated or foreign database, a
// history with odd rows), opening never fails: a damaged file is set aside byte for byte and a new
// history starts, and a row written afterwards reads back as it was written.

#include "fuzz/FuzzSupport.h"

#include "foundation/ManualScheduler.h"
#include "history/PipelineHistoryStore.h"

using namespace talvora;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const fs::path file = fuzz::freshFolder() / PipelineHistoryStore::kFileName;
    fuzz::writeFile(file, input);
    ManualScheduler main;
    PipelineHistoryStore::Options options;
    options.printLine = [](const std::string&) {};
    options.busyTimeoutMilliseconds = 10;

    PipelineHistoryItem item;
    item.timestamp = main.wallNow();
    item.rawTranscript = "fuzz raw";
    item.postProcessedTranscript = "fuzz final";
    {
        PipelineHistoryStore store(file, main, options);
        fuzz::check(store.isStoreLoaded(), "the run history did not open");
        if (auto moved = store.damagedStoreMovedTo()) fuzz::checkKeptAside(*moved, input, "run history");
        if (auto rows = store.loadAllHistory()) {
            for (const auto& row : *rows) (void)row.toJson();
        }
        if (store.location() != PipelineHistoryStoreLocation::onDisk) return 0;
        auto appended = store.append(item, 1 << 20);
        fuzz::check(static_cast<bool>(appended), "a row could not be added to the run history");
    }
    PipelineHistoryStore reopened(file, main, options);
    fuzz::check(reopened.location() == PipelineHistoryStoreLocation::onDisk &&
                    !reopened.damagedStoreMovedTo(),
                "the run history the store wrote itself reads as damaged");
    auto rows = reopened.loadAllHistory();
    fuzz::check(static_cast<bool>(rows), "the run history the store wrote cannot be read");
    bool found = false;
    for (const auto& row : *rows) found = found || row == item;
    fuzz::check(found, "the row written to the run history did not read back as written");
    return 0;
}
