#include "services/UpdateInstaller.h"

#include "KeldrinCore/HttpTransfer.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/Uuid.h"
#include "services/AppManifest.h"
#include "services/ReleaseLookup.h"
#include "services/UpdateInstallError.h"
#include "services/UpdateReplaceScript.h"
#include "services/UpdateSignature.h"
#include "services/UpdateVerifier.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace talvora {

using keldrin::HttpRequest;
using keldrin::HttpResponse;
using keldrin::HttpTransfer;
using keldrin::HttpUrl;

struct UpdateInstaller::Attempt {
    UpdateReleaseInfo release;
    std::string expectedVersion;
    std::stop_source stop;
    bool cancelled = false; // main thread
    std::filesystem::path downloadFolder;
    std::filesystem::path stagingFolder; // set once created
    std::filesystem::path archive;       // in the download folder, then in the staging folder
    std::filesystem::path signature;
};

namespace {

const Logger& updateInstallerLog() {
    static const Logger logger("Updates");
    return logger;
}

Error downloadError(const std::string& text) { return Error("UpdateDownload", 0, text); }

void removeQuietly(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// One GET that follows redirects itself, to https addresses only; the body goes to `sink`.
Result<HttpResponse, Error> fetch(std::string url, const HttpTransfer::BodySink& sink, std::stop_token stop,
                                  const HttpTransfer::ResponseStart& onStart, std::size_t maxBodyBytes,
                                  const std::string& extraCertificate) {
    for (int hop = 0;; ++hop) {
        auto parsed = HttpUrl::parse(url);
        if (!parsed || parsed->scheme != "https" || parsed->hasUserInfo)
            return fail(downloadError("The update's address is not a plain https address: " +
                                      HttpTransfer::redacted(url)));
        HttpRequest request;
        request.url = url;
        request.connectTimeoutSeconds = 30;
        request.timeoutSeconds = 0;       // a large file takes what it takes...
        request.stallTimeoutSeconds = 60; // ...while it keeps arriving
        request.maxBodyBytes = maxBodyBytes;
        request.headers = {{"Cache-Control", "no-cache"}};
        request.extraTrustedCertificateFile = extraCertificate;
        auto response = HttpTransfer::perform(request, sink, nullptr, stop, onStart);
        if (!response) return fail(ReleaseLookup::transferFailure(response.error()));
        if (response->status >= 200 && response->status < 300) return response;
        if (!HttpTransfer::isRedirect(response->status))
            return fail(
                downloadError("The server answered with status " + std::to_string(response->status) + "."));
        auto location = response->header("location");
        if (!location) return fail(downloadError("The server redirected the download without an address."));
        if (hop >= UpdateInstaller::kMaxRedirects)
            return fail(downloadError("The download was redirected too often."));
        auto next = HttpTransfer::resolveLocation(url, *location);
        if (!next) return fail(downloadError("The server redirected the download to an unusable address."));
        url = *next;
    }
}

class OutputFile {
public:
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    Result<void, Error> create(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) return fail(posix("Could not create " + path.string(), errno));
        return {};
    }
    Result<void, Error> write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(posix("Could not write the update", errno));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    Result<void, Error> finish() {
        int fd = std::exchange(fd_, -1);
        if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(posix("Could not write the update", errno));
        return {};
    }

private:
    static Error posix(const std::string& what, int error) {
        return Error("POSIX", error, what + ": " + std::strerror(error));
    }
    int fd_ = -1;
};

} // namespace

UpdateInstaller::UpdateInstaller(Scheduler& main, Environment environment)
    : main_(main), env_(std::move(environment)) {
    if (!env_.startScript) env_.startScript = UpdateReplaceScript::startDetached;
}

UpdateInstaller::~UpdateInstaller() {
    if (current_) current_->stop.request_stop();
    workers_.clear(); // joins
    // Nothing runs any more: what was not handed to the replace script goes.
    if (current_ && status().phase != UpdateStatus::Phase::readyToRelaunch) {
        removeQuietly(current_->downloadFolder);
        removeQuietly(current_->stagingFolder);
    }
}

std::string UpdateInstaller::expectedVersion(const std::string& tag) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0, end = tag.size();
    while (begin < end && isSpace(tag[begin])) ++begin;
    while (end > begin && isSpace(tag[end - 1])) --end;
    std::string version = tag.substr(begin, end - begin);
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
    return version;
}

std::filesystem::path UpdateInstaller::defaultLogFile(const std::string& displayName) {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base =
        state && *state == '/' ? std::filesystem::path(state) : paths::homeDirectory() / ".local" / "state";
    return base / displayName / "updater.log";
}

UpdateInstaller::Environment UpdateInstaller::environmentFor(const BundleInfo& bundle,
                                                             const std::filesystem::path& temporaryDirectory,
                                                             const std::string& displayName,
                                                             const std::vector<std::string>& extraKeys) {
    Environment env;
    env.temporaryDirectory = temporaryDirectory;
    env.logFile = defaultLogFile(displayName);
    env.program = bundle.bundlePath;
    // Without a manifest this is no installed release (a build folder, say): validation then refuses.
    env.installedFolder = AppManifest::folderOf(bundle.bundlePath).value_or(bundle.bundlePath.parent_path());
    env.identifier = bundle.bundleIdentifier.value_or("");
    env.runningVersion = bundle.shortVersion.value_or("");
    env.publicKeys = UpdateSignature::trustedKeys(extraKeys);
    env.processId = static_cast<long>(::getpid());
    return env;
}

void UpdateInstaller::startWorker(std::function<void(std::stop_token)> work) {
    // Finished workers are joined here, so the list stays short.
    std::erase_if(workers_, [](std::jthread& worker) { return !worker.joinable(); });
    workers_.emplace_back([work = std::move(work)](std::stop_token token) { work(token); });
}

void UpdateInstaller::downloadAndInstall(const UpdateReleaseInfo& release) {
    auto phase = status().phase;
    if (phase == UpdateStatus::Phase::installing || phase == UpdateStatus::Phase::readyToRelaunch) return;
    if (current_ && phase == UpdateStatus::Phase::downloading) {
        current_->cancelled = true;
        current_->stop.request_stop();
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->release = release;
    attempt->expectedVersion = expectedVersion(release.version);
    attempt->downloadFolder = env_.temporaryDirectory / ("talvora-update-" + Uuid::random().string());
    attempt->archive = attempt->downloadFolder / "update.tar.gz";
    attempt->signature = attempt->downloadFolder / "update.tar.gz.sig";
    current_ = attempt;

    // The download and what is staged from it run as this user later: only in folders of this user's
    // alone, so nobody else can swap them.
    Status folder = paths::ensurePrivateDirectory(env_.temporaryDirectory);
    if (folder) folder = paths::ensurePrivateDirectory(attempt->downloadFolder);
    if (!folder) {
        updateInstallerLog().error("update %s not downloaded: %s", release.version.c_str(),
                                   folder.error().c_str());
        status.set(UpdateStatus::error("Failed to create temp directory: " + folder.error()));
        return;
    }
    status.set({UpdateStatus::Phase::downloading, {}});
    downloadProgress.set(0.0);

    const auto stop = attempt->stop.get_token();
    const std::int64_t ceiling = env_.maxDownloadBytes;
    const std::string certificate = env_.extraTrustedCertificateFile;
    auto post = [this, attempt](Result<void, Error> result) {
        main_.post(lifetime_.guard([this, attempt, result = std::move(result)]() mutable {
            onDownloaded(attempt, std::move(result));
        }));
    };
    auto postProgress = [this, attempt](double fraction) {
        main_.post(lifetime_.guard([this, attempt, fraction] {
            if (attempt == current_ && !attempt->cancelled &&
                status().phase == UpdateStatus::Phase::downloading)
                downloadProgress.set(fraction);
        }));
    };
    startWorker([attempt, stop, ceiling, certificate, post, postProgress](std::stop_token) {
        const auto& info = attempt->release;
        if (info.size > ceiling) {
            post(fail(downloadError("The update is larger than this application accepts.")));
            return;
        }
        if (info.signatureUrl.empty()) {
            post(fail(downloadError("The release has no signature for its update.")));
            return;
        }
        // The signature: a small file that must be there before the archive is worth fetching.
        std::string signature;
        auto signatureAnswer = fetch(
            info.signatureUrl,
            [&signature](std::string_view chunk) -> Result<void, Error> {
                if (signature.size() + chunk.size() > kMaxSignatureBytes)
                    return fail(downloadError("The update's signature file is too large."));
                signature.append(chunk);
                return {};
            },
            stop, nullptr, kMaxSignatureBytes, certificate);
        if (!signatureAnswer) return post(fail(signatureAnswer.error()));
        OutputFile signatureFile;
        if (auto made = signatureFile.create(attempt->signature); !made) return post(made);
        if (auto written = signatureFile.write(signature); !written) return post(written);
        if (auto done = signatureFile.finish(); !done) return post(done);

        // The archive, never more than the release states (or the ceiling when it states nothing).
        const std::int64_t limit = info.size > 0 ? info.size : ceiling;
        OutputFile archive;
        if (auto made = archive.create(attempt->archive); !made) return post(made);
        std::int64_t received = 0;
        std::int64_t total = info.size > 0 ? info.size : 0;
        auto lastReport = std::chrono::steady_clock::now();
        auto tooLarge = [&info] {
            return info.size > 0 ? UpdateInstallError::make(UpdateInstallError::sizeMismatch)
                                 : downloadError("The update is larger than this application accepts.");
        };
        auto onStart = [&](const HttpResponse& head) -> Result<void, Error> {
            if (auto length = head.header("content-length")) {
                char* end = nullptr;
                errno = 0;
                long long value = std::strtoll(length->c_str(), &end, 10);
                if (errno == 0 && end && *end == '\0' && !length->empty() && value >= 0) {
                    if (value > limit) return fail(tooLarge());
                    total = value;
                }
            }
            return {};
        };
        auto sink = [&](std::string_view chunk) -> Result<void, Error> {
            if (received + static_cast<std::int64_t>(chunk.size()) > limit) return fail(tooLarge());
            if (auto written = archive.write(chunk); !written) return written;
            received += static_cast<std::int64_t>(chunk.size());
            auto now = std::chrono::steady_clock::now();
            if (total > 0 && std::chrono::duration<double>(now - lastReport).count() >= kProgressInterval) {
                lastReport = now;
                postProgress(static_cast<double>(received) / static_cast<double>(total));
            }
            return {};
        };
        auto answer = fetch(info.downloadUrl, sink, stop, onStart, 0, certificate);
        if (!answer) return post(fail(answer.error()));
        if (auto done = archive.finish(); !done) return post(done);
        if (info.size > 0 && received != info.size)
            return post(fail(UpdateInstallError::make(UpdateInstallError::sizeMismatch)));
        if (stop.stop_requested()) return post(fail(Error::cancelled()));
        post({});
    });
}

void UpdateInstaller::onDownloaded(const std::shared_ptr<Attempt>& attempt, Result<void, Error> result) {
    if (attempt != current_ || attempt->cancelled) {
        removeQuietly(attempt->downloadFolder);
        return;
    }
    if (!result) {
        removeQuietly(attempt->downloadFolder);
        if (result.error().isCancellation()) return;
        updateInstallerLog().error("update %s refused: download failed: %s", attempt->release.version.c_str(),
                                   result.error().message.c_str());
        status.set(UpdateStatus::error("Download failed: " + result.error().message));
        downloadProgress.set(std::nullopt);
        return;
    }
    downloadProgress.set(1.0);
    status.set({UpdateStatus::Phase::installing, {}});
    downloadProgress.set(std::nullopt);

    attempt->stagingFolder = env_.temporaryDirectory / ("talvora-staged-" + Uuid::random().string());
    const Environment& env = env_;
    startWorker([this, attempt, &env](std::stop_token) {
        auto prepare = [&]() -> Result<void, Error> {
            // Only a copy installed from a release archive replaces itself (never a build folder).
            auto installed = AppManifest::read(env.installedFolder);
            auto program = env.program.lexically_relative(env.installedFolder);
            if (!installed || installed->bundleIdentifier != env.identifier || program.empty() ||
                *program.begin() == "..")
                return fail(UpdateInstallError::make(UpdateInstallError::publisherUnverifiable));
            // The replace script swaps folders by renaming them, with the user's own rights: find out now
            // rather than after the application has quit.
            for (const auto& folder : {env.installedFolder.parent_path(), env.installedFolder}) {
                if (::access(folder.c_str(), W_OK) != 0)
                    return fail(Error("POSIX", errno,
                                      "Cannot replace the application in " + folder.string() + ": " +
                                          std::strerror(errno)));
            }
            if (auto folder = paths::ensurePrivateDirectory(env.temporaryDirectory); !folder)
                return fail(Error("POSIX", EPERM, "Could not stage the update: " + folder.error()));
            std::error_code ec;
            std::filesystem::create_directory(attempt->stagingFolder, ec);
            if (ec)
                return fail(
                    Error("POSIX", ec.value(),
                          "Could not create " + attempt->stagingFolder.string() + ": " + ec.message()));
            std::filesystem::permissions(attempt->stagingFolder, std::filesystem::perms::owner_all, ec);
            const auto payload = attempt->stagingFolder / "payload";
            std::filesystem::create_directory(payload, ec);
            if (ec)
                return fail(
                    Error("POSIX", ec.value(), "Could not create " + payload.string() + ": " + ec.message()));
            auto app =
                UpdateVerifier::verifyAndUnpack(attempt->archive, attempt->signature, payload,
                                                {env.identifier, attempt->expectedVersion, env.publicKeys});
            if (!app) return fail(app.error());
            // The replace script checks the archive again on its own: it moves with the staging folder.
            for (auto* file : {&attempt->archive, &attempt->signature}) {
                auto moved = attempt->stagingFolder / file->filename();
                std::filesystem::rename(*file, moved, ec);
                if (ec) return fail(Error("POSIX", ec.value(), "Could not keep the update: " + ec.message()));
                *file = moved;
            }
            return {};
        };
        auto result = prepare();
        main_.post(lifetime_.guard([this, attempt, result = std::move(result)]() mutable {
            onPrepared(attempt, std::move(result));
        }));
    });
}

void UpdateInstaller::onPrepared(const std::shared_ptr<Attempt>& attempt, Result<void, Error> result) {
    auto failWith = [&](const Error& error) {
        removeQuietly(attempt->stagingFolder);
        removeQuietly(attempt->downloadFolder);
        updateInstallerLog().error("update %s refused: %s", attempt->release.version.c_str(),
                                   error.message.c_str());
        // Whole sentences of their own are shown as they are.
        bool whole = error.domain == UpdateInstallError::kDomain && error.code == 0;
        status.set(UpdateStatus::error(whole ? error.message : "Install failed: " + error.message));
    };
    if (!result) return failWith(result.error());
    removeQuietly(attempt->downloadFolder);
    status.set({UpdateStatus::Phase::readyToRelaunch, {}});
    if (auto started = replaceAndRelaunch(*attempt); !started) return failWith(started.error());
}

Result<void, Error> UpdateInstaller::replaceAndRelaunch(const Attempt& attempt) {
    std::error_code ec;
    std::filesystem::create_directories(env_.logFile.parent_path(), ec);
    if (ec)
        return fail(Error("POSIX", ec.value(),
                          "Could not create " + env_.logFile.parent_path().string() + ": " + ec.message()));
    UpdateReplaceScript::Parameters parameters;
    parameters.processId = env_.processId;
    parameters.installedFolder = env_.installedFolder;
    parameters.archive = attempt.archive;
    parameters.stagingFolder = attempt.stagingFolder;
    // Beside the installed folder (so swapping is a rename), under a name no download can take.
    parameters.backupFolder =
        env_.installedFolder.parent_path() /
        ("." + env_.installedFolder.filename().string() + ".previous-" + Uuid::random().string());
    parameters.expectedVersion = attempt.expectedVersion;
    parameters.logFile = env_.logFile;
    parameters.previousVersion = env_.runningVersion;
    parameters.signature = attempt.signature;
    parameters.verifier = env_.program;
    parameters.program = env_.program.lexically_relative(env_.installedFolder);
    if (auto started = env_.startScript(UpdateReplaceScript::commandLine(parameters)); !started)
        return started;
    if (env_.quit) env_.quit();
    return {};
}

bool UpdateInstaller::cancel() {
    if (status().phase != UpdateStatus::Phase::installing &&
        status().phase != UpdateStatus::Phase::readyToRelaunch) {
        reportStatus_.disconnect();
        reportProgress_.disconnect();
    }
    switch (status().phase) {
    case UpdateStatus::Phase::downloading:
        current_->cancelled = true;
        current_->stop.request_stop();
        status.set(UpdateStatus::idle());
        downloadProgress.set(std::nullopt);
        return true;
    case UpdateStatus::Phase::installing:
    case UpdateStatus::Phase::readyToRelaunch:
        return false; // past the download the install finishes, and the status keeps saying so
    case UpdateStatus::Phase::idle:
    case UpdateStatus::Phase::error:
        status.set(UpdateStatus::idle());
        downloadProgress.set(std::nullopt);
        return true;
    }
    return false;
}

UpdateReleaseInfo UpdateInstaller::releaseInfo(const UpdateInstallRequest& request) {
    UpdateReleaseInfo info;
    info.version = request.release.tagName;
    info.downloadUrl = request.asset.browserDownloadUrl;
    info.size = request.asset.size;
    info.name = request.asset.name;
    // Without its signature asset the download refuses the release.
    const std::string signatureName = request.asset.name + ".sig";
    for (const ReleaseAsset& asset : request.release.assets)
        if (asset.name == signatureName) info.signatureUrl = asset.browserDownloadUrl;
    return info;
}

void UpdateInstaller::downloadAndInstall(const UpdateInstallRequest& request, StatusChanged onStatus) {
    reportStatus_.disconnect();
    reportProgress_.disconnect();
    downloadAndInstall(releaseInfo(request));
    if (!onStatus) return;
    auto report = std::make_shared<StatusChanged>(std::move(onStatus));
    reportStatus_ =
        status.observe([this, report](const UpdateStatus& now) { (*report)(now, downloadProgress()); });
    reportProgress_ = downloadProgress.observe(
        [this, report](const std::optional<double>& now) { (*report)(status(), now); });
    (*report)(status(), downloadProgress());
}

} // namespace talvora
