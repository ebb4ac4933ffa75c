#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace talvora {

// Who may publish updates: a release archive comes with a detached Ed25519 signature (the 64 raw
// signature bytes, as `openssl pkeyutl -sign -rawin` writes them), and is accepted only when one of the
// trusted public keys verifies it. Public keys are written as the base64 text of their 32 raw bytes.
class UpdateSignature {
public:
    // The publisher's key, built into every copy of the application.
    static const char* const kBuiltInPublicKey;
    // User default (an array of key texts) that adds trusted keys, e.g. for a second release channel;
    // read by development builds only.
    static constexpr const char* kExtraPublicKeysKey = "updateExtraPublicKeys";
    static constexpr std::size_t kSignatureBytes = 64;

    // The built-in key followed by the extra ones, in that order, without duplicates.
    static std::vector<std::string> trustedKeys(const std::vector<std::string>& extra);

    // Checks `signatureFile` over the whole of `file`. Fails with code 8 when no key in `publicKeys` is
    // usable, 6 when the signature file holds no signature, 7 when no key verifies it; file errors keep
    // their own description.
    static Result<void, Error> verify(const std::filesystem::path& file,
                                      const std::filesystem::path& signatureFile,
                                      const std::vector<std::string>& publicKeys);
};

} // namespace talvora
