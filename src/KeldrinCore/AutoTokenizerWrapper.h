#pragma once

#include "KeldrinCore/HubApiWrapper.h"
#include "KeldrinCore/TokenizerWrapper.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::keldrin {

// Builds tokenizers from a hub repository (mirroring its tokenizer files first) or from a local folder.
struct AutoTokenizerWrapper {
    // The files a tokenizer repository is mirrored with; missing ones are simply not there.
    static const std::vector<std::string>& tokenizerFilePatterns();

    // Mirrors the tokenizer files of the repository at revision "main" through the wrapper and builds the
    // tokenizer from the mirror. The configuration's "tokenizer_class" (without "Fast") picks a known
    // class; an unknown or missing class gets the generic byte-level tokenizer.
    static Result<std::shared_ptr<const TokenizerWrapper>, Error> fromPretrained(const std::string& repoName,
                                                                                 const HubApiWrapper& hubApi,
                                                                                 bool strict,
                                                                                 std::stop_token stop = {});

    // Builds the generic byte-level tokenizer from the files in the folder; the hub is not contacted.
    static Result<std::shared_ptr<const TokenizerWrapper>, Error>
    fromModelFolder(const std::filesystem::path& folder, const HubApiWrapper& hubApi, bool strict);

    // Whether the class name (after removing "Fast") is one of the byte-level classes we know by name.
    static bool isKnownTokenizerClass(const std::string& className);
};

} // namespace talvora::keldrin
