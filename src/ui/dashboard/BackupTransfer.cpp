#include "ui/dashboard/BackupTransfer.h"

#include "foundation/Files.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SnippetStore.h"

namespace talvora {

namespace {

// A backup of a personal dictionary is small; a file far larger than any is not read into memory.
constexpr size_t kMaxBackupBytes = 32u << 20;

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

BackupTransfer::BackupTransfer(DictionaryStore& dictionary, SnippetStore& snippets)
    : dictionary_(dictionary), snippets_(snippets) {}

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

BackupTransfer::Status BackupTransfer::exportTo(const std::filesystem::path& path, Date now) {
    const auto& entries = dictionary_.entries();
    const auto& snippets = snippets_.snippets();
    const std::string bytes = BackupArchive::encode(entries, snippets, now);
    const auto written = files::writeAtomically(path, bytes, 0644);
    if (!written) return {true, "Couldn't write that file. " + written.error()};
    return {false, exportedText(entries.size(), snippets.size())};
}

BackupTransfer::Status BackupTransfer::importFrom(const std::filesystem::path& path, Date now) {
    auto bytes = files::read(path, kMaxBackupBytes);
    if (!bytes) return {true, "Couldn't read that file. " + bytes.error()};
    auto payload = BackupArchive::decode(*bytes, now);
    if (!payload) return {true, BackupArchive::message(payload.error())};
    const auto words = dictionary_.importEntries(payload->dictionary);
    const auto snippets = snippets_.importSnippets(payload->snippets);
    return {false, summary(words, snippets)};
}

} // namespace talvora
