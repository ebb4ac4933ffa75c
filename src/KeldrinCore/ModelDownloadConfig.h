#pragma once

#include <optional>
#include <string>

namespace talvora::keldrin {

// Which hub repository the generic downloader serves and where its files go.
struct ModelDownloadConfig {
    std::optional<std::string> downloadBase; // mirror base folder; nothing: the hub client's default
    std::string modelRepo;                   // "organisation/name"
    std::optional<std::string> modelToken;   // nothing: the hub client's own token lookup
    std::optional<std::string> modelFolder;  // a folder that already holds the models
    bool useBackgroundSession = false;
    std::string endpoint;
    std::string revision;
};

} // namespace talvora::keldrin
