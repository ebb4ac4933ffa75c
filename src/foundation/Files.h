#pragma once

#include "foundation/Paths.h"
#include "foundation/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace talvora::files {

// Writes the file through a temporary sibling, flushed to disk and renamed over the target, so a reader
// or a crash sees either the old or the new content, never a mix. `mode` applies to a new file.
// The first call for a path in a process also removes what earlier writers of it left behind (see below).
Status writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);

// Copies `from` to `to` the same way: through a temporary sibling of `to`, flushed and renamed, so `to`
// is either absent (or as before) or a whole copy. `mode` applies to a new file.
Status copyAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                      unsigned mode = 0600);
// The same between two held folders: `fromName` is opened inside `fromFolder` without following a link and
// must be a regular file of this user's; the copy is made inside `toFolder` under a new temporary name
// (never through a link) and renamed to `toName`. Whatever was renamed along either folder's path since
// it was checked, the copy reads and lands in the folders that were checked. Both names are plain names.
Status copyAtomically(const paths::OpenDirectory& fromFolder, const std::string& fromName,
                      const paths::OpenDirectory& toFolder, const std::string& toName, unsigned mode = 0600);

// Whether the file system that holds `path` (or its nearest existing folder) has no room left for this
// user: what a write that failed there most likely ran into.
bool isOutOfSpace(const std::filesystem::path& path);

// Removes the temporary siblings of `path` ("<name>.tmp-<process id>-<n>") whose writing process is gone:
// the copies an interrupted writeAtomically() or copyAtomically() leaves. Those of a running process are left
// alone. Returns how many were removed.
size_t removeStaleTemporaries(const std::filesystem::path& path);

// The whole file, or an error (missing, unreadable, or larger than `maxBytes`).
Result<std::string> read(const std::filesystem::path& path, size_t maxBytes = 64u << 20);

// Moves a damaged file aside as "<name>.damaged-<yyyyMMdd-HHmmss>" next to it, never overwriting an
// earlier copy. Returns the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

// Keeps a copy of a damaged file's contents (as read) next to it under the same kind of name as
// moveAside(), never overwriting an earlier copy, and leaves the file itself in place. Returns the path.
Result<std::filesystem::path> copyAside(const std::filesystem::path& path, std::string_view contents,
                                        unsigned mode = 0600);

} // namespace talvora::files
