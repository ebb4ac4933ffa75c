#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace talvora {

// The shell script that outlives the application to swap in a verified update: it waits for the
// application to quit, has the program re-verify the archive (signature, identity, version) while
// unpacking it into a new folder beside the installed one, swaps the two folders by renaming, and
// relaunches; if the new copy cannot be started it swaps the previous folder back and relaunches that.
// The installed folder is never emptied or overwritten in place. Everything it and its tools print is
// appended to the updater log. Exit status: 0 installed and relaunched; 1 nothing installed, or the
// previous version restored and relaunched; 2 the rollback failed (recovery files are kept).
struct UpdateReplaceScript {
    struct Parameters {
        long processId = 0;                    // the application to wait for
        std::filesystem::path installedFolder; // the application folder to replace
        std::filesystem::path archive;         // the verified archive, kept in the staging folder
        std::filesystem::path stagingFolder;   // kept after a failure, removed after a success
        std::filesystem::path backupFolder;    // where the previous folder waits, beside the installed one
        std::string expectedVersion;
        std::filesystem::path logFile;
        std::string previousVersion;
        std::filesystem::path signature; // the archive's detached signature
        std::filesystem::path verifier;  // this program, which takes UpdateVerifier's command line
        std::filesystem::path program;   // what to relaunch, relative to the installed folder
    };

    static const char* text();
    // "/bin/bash", "-c", the script, "--", then the parameters in order, each one argument of its own.
    static std::vector<std::string> commandLine(const Parameters& parameters);
    // Starts the command in a session of its own, detached (nothing waits for it). Fails when it cannot
    // start.
    static Result<void, Error> startDetached(const std::vector<std::string>& commandLine);
};

} // namespace talvora
