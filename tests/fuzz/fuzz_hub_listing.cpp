// Model-hub listings and the client's own records. The input up to its first NUL byte is the listing the
// hub answers with (online, through a local HTTP server) and also the listing recorded in the mirror
// (offline); the rest is every file's body online and every file's record offline. Nothing may be
// written outside the repository's folder of the mirror, whatever names the listing holds.

#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/ModelHubClient.h"
#include "foundation/Json.h"
#include "support/FakeModelHub.h"
#include "support/LocalHttpServer.h"

#include <memory>
#include <mutex>

using namespace talvora;
using namespace talvora::keldrin;
namespace fs = std::filesystem;

namespace {

std::mutex answerMutex;
std::string listingAnswer;
std::string fileAnswer;

testing::LocalHttpServer& server() {
    static testing::LocalHttpServer hub([](const testing::HttpTestRequest& request) {
        std::lock_guard lock(answerMutex);
        testing::HttpTestResponse response;
        if (request.target.rfind("/api/", 0) == 0) {
            response.body = listingAnswer;
            response.headers = {{"Content-Type", "application/json"}};
        } else {
            response.body = fileAnswer;
            response.headers = {{"ETag", "\"" + testing::sha256Hex(fileAnswer) + "\""},
                                {"X-Repo-Commit", "0123456789abcdef"}};
        }
        return response;
    });
    return hub;
}

ModelHubClient::Settings settingsFor(const fs::path& base, bool offline) {
    ModelHubClient::Settings settings;
    settings.downloadBase = base;
    settings.endpoint = server().baseUrl();
    settings.token = "";
    settings.offlineMode = offline;
    settings.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    settings.networkAvailable = [] { return true; };
    settings.connectTimeoutSeconds = 5;
    settings.requestTimeoutSeconds = 5;
    settings.stallTimeoutSeconds = 5;
    return settings;
}

// Every file below `folder` lies inside `allowed`.
void checkNothingOutside(const fs::path& folder, const fs::path& allowed) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory()) continue;
        const auto relative = it->path().lexically_relative(allowed).generic_string();
        fuzz::check(!relative.empty() && relative.rfind("..", 0) != 0,
                    "a file from the hub was written outside its repository folder: " + it->path().string());
    }
}

const Repo kRepo{"keldrinlabs/murmant-coreml", RepoType::models};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    fuzz::check(server().started(), "cannot listen on the loopback interface");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [listing, rest] = fuzz::splitAtNul(input);
    {
        std::lock_guard lock(answerMutex);
        listingAnswer = std::string(listing);
        fileAnswer = std::string(rest);
    }
    const fs::path folder = fuzz::freshFolder();
    const fs::path base = folder / "mirror";

    // Online: the listing, then a snapshot of the small files it names.
    {
        ModelHubClient client(settingsFor(base, false));
        const fs::path repoFolder = client.localRepoLocation(kRepo);
        const std::vector<std::string> globs{"*.json"};
        auto names = client.getFilenames(kRepo, "main", globs);
        // A snapshot fetches each file: only for listings of a few (a long one is no fault, just slow).
        if (names && names->size() <= 16) {
            if (auto snapshot = client.snapshot(kRepo, "main", globs)) {
                fuzz::check(*snapshot == repoFolder, "the snapshot is not in the repository's folder");
                auto mirrored = client.localFilenames(kRepo, "main", globs);
                fuzz::check(static_cast<bool>(mirrored), "a snapshot left no readable listing record");
                for (const auto& name : *mirrored) {
                    fuzz::check(ModelHubClient::isSafeRelativePath(name),
                                "an unsafe name was mirrored: " + name);
                }
            }
        }
        checkNothingOutside(folder, repoFolder);
    }

    // Offline: the same bytes as the recorded listing and as each recorded file's record.
    std::error_code ec;
    fs::remove_all(base, ec);
    ModelHubClient offline(settingsFor(base, true));
    const fs::path repoFolder = offline.localRepoLocation(kRepo);
    const fs::path records = repoFolder / ModelHubClient::kMetadataFolder;
    fuzz::writeFile(records / "revisions" / (testing::sha256Hex("main") + ".json"), listing);
    if (auto parsed = json::parse(listing);
        parsed && parsed->is_object() && parsed->contains("files") && (*parsed)["files"].is_array()) {
        for (const auto& entry : (*parsed)["files"]) {
            if (!entry.is_string()) continue;
            const std::string name = entry.get<std::string>();
            fuzz::writeFile(records / "files" / (testing::sha256Hex(name) + ".json"), rest);
        }
    }
    if (auto names = offline.localFilenames(kRepo, "main", {})) {
        for (const auto& name : *names)
            fuzz::check(ModelHubClient::isSafeRelativePath(name),
                        "an unsafe recorded name was accepted: " + name);
    }
    (void)offline.snapshot(kRepo, "main", {});
    checkNothingOutside(folder, repoFolder);
    return 0;
}
