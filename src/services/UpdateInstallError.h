#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora {

// The errors the update installer raises itself, each with the sentence shown to the user. Network,
// file-system and process errors keep their own descriptions.
struct UpdateInstallError {
    static constexpr const char* kDomain = "UpdateManager";

    enum Code {
        unpackFailed = 1,         // writing the unpacked update failed (disk full, permissions, ...)
        archiveUnreadable = 2,    // not a gzip-compressed tar archive, or a damaged one
        archiveEscapes = 3,       // an entry that would land, or point, outside the unpack folder
        sizeMismatch = 4,         // the download's length differs from the release asset's size
        unexpectedIdentity = 5,   // the manifest names another application or version
        signatureInvalid = 6,     // the signature file is not a signature at all
        unexpectedPublisher = 7,  // no trusted key verifies the signature
        publisherUnverifiable = 8 // this copy has no usable key, or is not an installed release
    };

    static Error make(Code code, const std::string& detail = {});
};

} // namespace talvora
