#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

struct WhisperCheckpointConversion {
    int cacheLength = 224;
    std::function<void(double)> progress;
    std::stop_token stop;
};

class WhisperCheckpointConverter {
public:
    static Result<void, Error> convert(const std::filesystem::path& checkpointFolder,
                                       const std::filesystem::path& destination,
                                       const WhisperCheckpointConversion& options = {});
    static const std::vector<std::string>& checkpointFiles();
};

} // namespace talvora
