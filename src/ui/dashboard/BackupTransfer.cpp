#include "ui/dashboard/BackupTransfer.h"

#include "foundation/Files.h"
#include "foundation/SerialQueue.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SnippetStore.h"

#include <system_error>

namespace talvora {

namespace {

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

constexpr const char* kReadFailed = "Couldn't read that file. ";

BackupTransfer::Status failure(std::string message) { return {true, std::move(message)}; }

} // namespace

// Used on the main thread only.
struct BackupTransfer::Worker {
    std::unique_ptr<SerialQueue> queue;
    SerialQueue& get() {
        if (!queue) queue = std::make_unique<SerialQueue>("backup-transfer");
        return *queue;
    }
};

BackupTransfer::BackupTransfer(DictionaryStore& dictionary, SnippetStore& snippets, Scheduler& main)
    : dictionary_(dictionary), snippets_(snippets), main_(main), worker_(std::make_shared<Worker>()) {}

std::string BackupTransfer::exportedText(size_t words, size_t snippets) {
    return "Exported " + counted(words, "word", "words") + " and " + counted(snippets, "snippet", "snippets") + ".";
}

std::string BackupTransfer::summary(const BackupArchive::MergeSummary& words,
                                    const BackupArchive::MergeSummary& snippets) {
    const int skipped = words.skipped + snippets.skipped;
    if (words.added == 0 && snippets.added == 0) {
        if (skipped == 0) return "That backup was empty.";
        return "Nothing new \u2014 all " + std::to_string(skipped) + " of those are already on this computer.";
    }
    std::string text = "Added ";
    if (words.added > 0) text += counted(static_cast<size_t>(words.added), "word", "words");
    if (words.added > 0 && snippets.added > 0) text += " and ";
    if (snippets.added > 0) text += counted(static_cast<size_t>(snippets.added), "snippet", "snippets");
    text += ".";
    if (skipped > 0) text += " " + std::to_string(skipped) + " already here.";
    return text;
}

BackupTransfer::Status BackupTransfer::write(const std::filesystem::path& path,
                                             const std::vector<DictionaryEntry>& entries,
                                             const std::vector<Snippet>& snippets, Date now) {
    const std::string bytes = BackupArchive::encode(entries, snippets, now);
    const auto written = files::writeAtomically(path, bytes, 0644);
    if (!written) return failure("Couldn't write that file. " + written.error());
    return {false, exportedText(entries.size(), snippets.size())};
}

BackupTransfer::PreparedImport BackupTransfer::prepareImport(const std::filesystem::path& path, Date now,
                                                             const std::vector<DictionaryEntry>& existingEntries,
                                                             const std::vector<Snippet>& existingSnippets) {
    PreparedImport prepared;
    // The size before anything is read; and a pipe or device, which could block the read for ever or
    // never end, is no backup.
    std::error_code error;
    const auto kind = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(kind)) {
        if (!std::filesystem::is_regular_file(kind)) {
            prepared.failure = failure(kReadFailed + path.string() + " is not a regular file");
            return prepared;
        }
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > BackupArchive::kMaxFileBytes) {
            prepared.failure = failure(BackupArchive::message(BackupArchive::TooLarge{}));
            return prepared;
        }
    }
    // The ceiling again while reading: the file may have grown since.
    auto bytes = files::read(path, BackupArchive::kMaxFileBytes);
    if (!bytes) {
        prepared.failure = failure(kReadFailed + bytes.error());
        return prepared;
    }
    auto payload = BackupArchive::decode(*bytes, now);
    if (!payload) {
        prepared.failure = failure(BackupArchive::message(payload.error()));
        return prepared;
    }
    prepared.payload = std::move(*payload);
    prepared.words = BackupArchive::mergeDictionary(existingEntries, prepared.payload.dictionary);
    prepared.snippets = BackupArchive::mergeSnippets(existingSnippets, prepared.payload.snippets);
    return prepared;
}

BackupTransfer::Status BackupTransfer::applyImport(PreparedImport prepared, DictionaryStore& dictionary,
                                                   SnippetStore& snippets) {
    if (prepared.failure) return *prepared.failure;
    const auto words = dictionary.importEntries(prepared.payload.dictionary, std::move(prepared.words));
    const auto added = snippets.importSnippets(prepared.payload.snippets, std::move(prepared.snippets));
    return {false, summary(words, added)};
}

void BackupTransfer::exportTo(const std::filesystem::path& path, Date now, Done done) {
    worker_->get().runThenPost(
        main_,
        [path, now, entries = dictionary_.entries(), snippets = snippets_.snippets()] {
            return write(path, entries, snippets, now);
        },
        [done = std::move(done)](Status status) {
            if (done) done(std::move(status));
        });
}

void BackupTransfer::importFrom(const std::filesystem::path& path, Date now, Done done) {
    worker_->get().runThenPost(
        main_,
        [path, now, entries = dictionary_.entries(), snippets = snippets_.snippets()] {
            return prepareImport(path, now, entries, snippets);
        },
        [&dictionary = dictionary_, &snippets = snippets_, done = std::move(done)](PreparedImport prepared) {
            Status status = applyImport(std::move(prepared), dictionary, snippets);
            if (done) done(std::move(status));
        });
}

} // namespace talvora
