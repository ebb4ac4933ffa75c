#pragma once

#include "foundation/Date.h"
#include "services/BackupArchive.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class DictionaryStore;
class Scheduler;
class SerialQueue;
class SnippetStore;

// What the backup buttons of the dictionary and snippets pages do once the user has chosen a file:
// write the dictionary and the snippets to it, or add a backup's words and snippets to the stores.
//
// Encoding, writing, reading, decoding and the merges run on a worker queue (copies of the stores'
// lists go there), so a large dictionary never holds up the window; the stores are changed on the main
// thread. Copies of one transfer share one queue; its thread starts with the first export or import.
class BackupTransfer {
public:
    // The line shown under the buttons: a result, or a failure (shown in red).
    struct Status {
        bool failed = false;
        std::string message;
        bool operator==(const Status&) const = default;
    };
    using Done = std::function<void(Status)>;

    BackupTransfer(DictionaryStore& dictionary, SnippetStore& snippets, Scheduler& main);

    // Writes every entry and snippet to `path`, replacing the file whole or not at all. `done` gets the
    // result on the main thread.
    void exportTo(const std::filesystem::path& path, Date now, Done done);
    // Reads the backup at `path` and merges its entries, then its snippets; `done` gets the result on
    // the main thread. A file that cannot be read or used leaves both stores as they were. The stores
    // are changed even when `done` has gone by then (the page was closed).
    void importFrom(const std::filesystem::path& path, Date now, Done done);

    // "Exported 12 words and 1 snippet."
    static std::string exportedText(size_t words, size_t snippets);
    // What an import added and passed over, e.g. "Added 3 words and 1 snippet. 2 already here."
    static std::string summary(const BackupArchive::MergeSummary& words, const BackupArchive::MergeSummary& snippets);

    // The steps, each on the thread named.
    // Worker: encodes and writes.
    static Status write(const std::filesystem::path& path, const std::vector<DictionaryEntry>& entries,
                        const std::vector<Snippet>& snippets, Date now);
    // Worker: reads and decodes the file and merges it into copies of the stores' lists.
    struct PreparedImport {
        std::optional<Status> failure;
        BackupArchive::Payload payload;
        BackupArchive::DictionaryMerge words;
        BackupArchive::SnippetMerge snippets;
    };
    static PreparedImport prepareImport(const std::filesystem::path& path, Date now,
                                        const std::vector<DictionaryEntry>& existingEntries,
                                        const std::vector<Snippet>& existingSnippets);
    // Main thread: hands the merges to the stores (they merge again what changed meanwhile).
    static Status applyImport(PreparedImport prepared, DictionaryStore& dictionary, SnippetStore& snippets);

private:
    DictionaryStore& dictionary_;
    SnippetStore& snippets_;
    Scheduler& main_;
    // The worker queue, started on first use.
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

} // namespace talvora
