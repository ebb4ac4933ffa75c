#pragma once

#include "foundation/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// Saved dictation audio is named by an upper-case UUID plus ".wav" (36 + 4 characters). A name that
// comes from stored data is joined to the audio folder only when it has exactly that form, so a damaged
// or hostile history row can never make us read, copy or delete a file elsewhere.
struct SavedAudioFileName {
    static std::string make(const Uuid& id);
    static bool isValid(std::string_view name);
    // The file in `folder`, or nothing for a name that is not one of ours.
    static std::optional<std::filesystem::path> path(const std::filesystem::path& folder,
                                                     std::string_view name);
    // Deletes the named file from `folder`. A name that is not ours, a missing file and any other error
    // are ignored (the caller has nothing to do about them); true when a file was removed.
    static bool remove(const std::filesystem::path& folder, std::string_view name);
};

} // namespace talvora
