#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// A release archive: a gzip-compressed tar file (".tar.gz") that holds the application folder. Unpacking
// accepts folders, regular files and symbolic links only, never writes through a link, and refuses any
// entry that would land or point outside the destination (an absolute name, a ".." step, a link whose
// target resolves outside); nothing is written above the destination whatever the archive holds.
class UpdateArchive {
public:
    static constexpr const char* kSuffix = ".tar.gz";

    struct Unpacked {
        // The first folder at the archive's top level, in archive order: the application folder. None when
        // the top level holds no folder.
        std::optional<std::filesystem::path> appFolder;
    };

    // Unpacks `archive` into `destination`, an existing empty folder. Fails with code 2 for a file that is
    // not a well-formed archive, 3 for an entry outside the destination or of a kind not accepted, 1 when
    // writing fails; what was unpacked so far stays for the caller to remove.
    static Result<Unpacked, Error> unpack(const std::filesystem::path& archive,
                                          const std::filesystem::path& destination);

    // The gzip data decompresses up to this many bytes when checked for damage; past that, the check
    // cannot tell.
    static constexpr std::uint64_t kDamageCheckLimit = std::uint64_t(4) << 30;
    // Whether `archive` is provably damaged: its gzip data is cut short, corrupt or fails a member's check
    // sum within the first kDamageCheckLimit decompressed bytes. Only decompresses, never interprets or
    // writes what it reads; false for an intact file, one that cannot be opened, or one too large to tell.
    static bool isDamaged(const std::filesystem::path& archive);
};

} // namespace talvora
