#pragma once

#include "KeldrinCore/ModelHubClient.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <optional>
#include <string>

namespace talvora::keldrin {

class ModelDownloader;

// What a user of the generic model manager supplies: how its models are found, prepared, loaded and
// released. The manager decides when.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;
    // A folder that already holds the models; when set, nothing is resolved or downloaded.
    virtual std::optional<std::string> modelFolder() const = 0;
    // Makes the models available locally and returns the folder to load them from.
    virtual Result<std::string, Error> resolveModels(const ModelDownloader& downloader,
                                                     const ProgressHandler& progressCallback) = 0;
    // prewarm: prepare the models for this machine only; otherwise load them for use.
    virtual Result<void, Error> load(const std::string& folder, bool prewarm) = 0;
    virtual void unload() = 0;
};

} // namespace talvora::keldrin
