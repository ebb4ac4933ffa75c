#pragma once

#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "platform/BundleInfo.h"
#include "services/UpdateInstalling.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora {

// The release the user accepted, as far as installing it goes.
struct UpdateReleaseInfo {
    std::string version;      // the release's tag as published, e.g. "v1.4.0"
    std::string downloadUrl;  // the archive asset (its name ends in ".tar.gz")
    std::int64_t size = 0;    // the asset's stated size in bytes; 0 or less when none is stated
    std::string name;         // the archive asset's file name
    std::string signatureUrl; // the asset with the same name plus ".sig": the archive's detached signature
};

// Downloads a release archive over https, verifies it (signature by a trusted key, safe unpacking,
// identity and version) in a fresh staging folder, then starts the replace script and quits the
// application. Main thread only; the download and the checks run on their own threads.
class UpdateInstaller final : public UpdateInstalling {
public:
    static constexpr std::int64_t kMaxDownloadBytes = std::int64_t(1) << 30; // whatever the release says
    static constexpr std::size_t kMaxSignatureBytes = 4096;
    static constexpr int kMaxRedirects = 5;
    static constexpr double kProgressInterval = 0.033;

    struct Environment {
        std::filesystem::path temporaryDirectory; // the user's private temporary folder
        std::filesystem::path logFile;            // the updater log the replace script appends to
        std::filesystem::path installedFolder;    // the running application's folder
        std::filesystem::path program;            // the running program, inside that folder
        std::string identifier;                   // this application's identifier
        std::string runningVersion;
        std::vector<std::string> publicKeys; // trusted release keys (UpdateSignature::trustedKeys)
        long processId = 0;
        // Starts the replace script's command line detached.
        std::function<Result<void, Error>(const std::vector<std::string>&)> startScript;
        // The application's normal quit (its delegate's quit handling runs).
        std::function<void()> quit;
        std::int64_t maxDownloadBytes = kMaxDownloadBytes;
        std::string extraTrustedCertificateFile; // tests only: their local https server's certificate
    };

    // The environment of the running application: its program and the folder holding its manifest, its
    // identity and version, its process, the built-in key plus `extraKeys` (from the user defaults). The
    // caller adds `quit`.
    static Environment environmentFor(const BundleInfo& bundle,
                                      const std::filesystem::path& temporaryDirectory,
                                      const std::string& displayName,
                                      const std::vector<std::string>& extraKeys);

    UpdateInstaller(Scheduler& main, Environment environment);
    // Stops a running download and waits for the worker threads; a staging folder not yet handed to the
    // replace script is removed.
    ~UpdateInstaller();
    UpdateInstaller(const UpdateInstaller&) = delete;
    UpdateInstaller& operator=(const UpdateInstaller&) = delete;

    // The version a tag stands for: trimmed, then one leading "v" or "V" removed.
    static std::string expectedVersion(const std::string& tag);
    // "$XDG_STATE_HOME/<display name>/updater.log", or under ~/.local/state without it.
    static std::filesystem::path defaultLogFile(const std::string& displayName);

    // Starts installing. A download in progress is cancelled first; an install already past its download
    // runs to its end and the request is ignored.
    void downloadAndInstall(const UpdateReleaseInfo& release);
    // Stops a download: the status becomes idle and the downloaded file is removed; returns true. Once the
    // download is complete the install can no longer be stopped: the status keeps showing it and this
    // returns false. With nothing running, an error shown is cleared and it returns true.
    bool cancel() override;

    // The release the update manager offers, with its archive and that archive's signature asset.
    void downloadAndInstall(const UpdateInstallRequest& request, StatusChanged onStatus) override;
    static UpdateReleaseInfo releaseInfo(const UpdateInstallRequest& request);

    Published<UpdateStatus> status{UpdateStatus::idle()};
    // Fraction of the archive received while downloading; absent otherwise.
    Published<std::optional<double>> downloadProgress{std::nullopt};

private:
    struct Attempt;
    void onDownloaded(const std::shared_ptr<Attempt>& attempt, Result<void, Error> result);
    void onPrepared(const std::shared_ptr<Attempt>& attempt, Result<void, Error> result);
    Result<void, Error> replaceAndRelaunch(const Attempt& attempt);
    void startWorker(std::function<void(std::stop_token)> work);

    Scheduler& main_;
    Environment env_;
    // The manager's report of the install it asked for.
    Connection reportStatus_;
    Connection reportProgress_;
    std::shared_ptr<Attempt> current_;
    std::vector<std::jthread> workers_;
    Lifetime lifetime_;
};

} // namespace talvora
