#pragma once

#include "foundation/Date.h"
#include "services/BackupArchive.h"

#include <filesystem>
#include <string>

namespace talvora {

class DictionaryStore;
class SnippetStore;

// What the backup buttons of the dictionary and snippets pages do once the user has chosen a file:
// write the dictionary and the snippets to it, or add a backup's words and snippets to the stores.
class BackupTransfer {
public:
    // The line shown under the buttons: a result, or a failure (shown in red).
    struct Status {
        bool failed = false;
        std::string message;
        bool operator==(const Status&) const = default;
    };

    BackupTransfer(DictionaryStore& dictionary, SnippetStore& snippets);

    // Writes every entry and snippet to `path`, replacing the file whole or not at all.
    Status exportTo(const std::filesystem::path& path, Date now);
    // Reads the backup at `path` and merges its entries, then its snippets. A file that cannot be read
    // or used leaves both stores as they were.
    Status importFrom(const std::filesystem::path& path, Date now);

    // "Exported 12 words and 1 snippet."
    static std::string exportedText(size_t words, size_t snippets);
    // What an import added and passed over, e.g. "Added 3 words and 1 snippet. 2 already here."
    static std::string summary(const BackupArchive::MergeSummary& words, const BackupArchive::MergeSummary& snippets);

private:
    DictionaryStore& dictionary_;
    SnippetStore& snippets_;
};

} // namespace talvora
