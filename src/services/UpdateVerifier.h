#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace talvora {

// The checks an update passes before it may replace the installed application, shared by the
// application (before it quits) and by the replace script (on the very copy it installs, through the
// program's command line): the archive's signature by a trusted key, then its safe unpacking, then the
// manifest of the application folder inside (this application's identifier, the expected version).
class UpdateVerifier {
public:
    struct Expectation {
        std::string identifier; // this application's own, fixed at build time
        std::string version;    // the release's version, without a leading "v"
        std::vector<std::string> publicKeys;
    };

    // The text shown when the archive's top level holds no folder (shown without the "Install failed: "
    // prefix, like the installer's other whole sentences).
    static constexpr const char* kNoAppFolderMessage = "No application folder found in the update archive.";
    static Error noAppFolder();

    // Verifies `signature` over `archive`, unpacks it into `destination` (an existing empty folder) and
    // checks the application folder found there. Returns that folder.
    static Result<std::filesystem::path, Error> verifyAndUnpack(const std::filesystem::path& archive,
                                                                const std::filesystem::path& signature,
                                                                const std::filesystem::path& destination,
                                                                const Expectation& expected);

    // The manifest of `appFolder` names `identifier` and `version` (code 5 otherwise).
    static Result<void, Error> checkManifest(const std::filesystem::path& appFolder,
                                             const std::string& identifier, const std::string& version);

    // The program's command-line entry for the replace script:
    //   --verify-update ARCHIVE SIGNATURE VERSION FOLDER: verifies and unpacks into FOLDER/unpacked, then
    //       moves the application folder to FOLDER/app;
    //   --check-app APP_FOLDER VERSION: checks an installed folder's manifest.
    // `args` starts with the option. Returns the exit status (0 success); reasons go to `err`.
    static int runCommand(const std::vector<std::string>& args, const std::string& identifier,
                          const std::vector<std::string>& publicKeys, std::ostream& err);
    static constexpr const char* kVerifyOption = "--verify-update";
    static constexpr const char* kCheckOption = "--check-app";
};

} // namespace talvora
