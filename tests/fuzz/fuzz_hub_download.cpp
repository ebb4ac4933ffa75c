// A file download from the model hub: the answer's headers and the kept bytes of an earlier, interrupted
// download. The input up to its first NUL byte holds header lines ("Name: value") added to every answer
// for the file (a "Status: <code>" line sets the status of answers to a range request); the next part
// up to a NUL is the file's content; the rest replaces the kept bytes of the interrupted download.
// Properties: no crash, bounded time; nothing is written outside the repository's folder; a file the
// hub tags with its SHA-256 is only ever finished with exactly its content, whatever the headers say and
// whatever the kept bytes hold.

#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/ModelHubClient.h"
#include "support/FakeModelHub.h"
#include "support/LocalHttpServer.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

using namespace talvora;
using namespace talvora::keldrin;
namespace fs = std::filesystem;

namespace {

const Repo kRepo{"keldrinlabs/fuzz-model", RepoType::models};
constexpr const char* kFile = "weights.bin";

std::mutex answerMutex;
std::vector<std::pair<std::string, std::string>> extraHeaders;
int rangeStatus = 206;
std::string content;
std::optional<std::size_t> truncateAfter;

testing::HttpTestResponse answer(const testing::HttpTestRequest& request) {
    std::lock_guard lock(answerMutex);
    testing::HttpTestResponse response;
    if (request.target.rfind("/api/", 0) == 0) {
        response.body = R"({"sha": "0123456789abcdef", "siblings": [{"rfilename": "weights.bin"}]})";
        response.headers = {{"Content-Type", "application/json"}};
        return response;
    }
    response.headers = {{"X-Repo-Commit", "0123456789abcdef"},
                        {"ETag", "\"" + testing::sha256Hex(content) + "\""}};
    response.body = content;
    if (auto range = request.header("range"); range && range->rfind("bytes=", 0) == 0) {
        const std::size_t from = std::strtoull(range->c_str() + 6, nullptr, 10);
        if (from < content.size()) {
            response.status = rangeStatus;
            response.body = content.substr(from);
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                               std::to_string(content.size() - 1) + "/" +
                                                               std::to_string(content.size()));
        }
    }
    for (const auto& header : extraHeaders) response.headers.push_back(header);
    response.truncateAfter = truncateAfter;
    return response;
}

testing::LocalHttpServer& server() {
    static testing::LocalHttpServer hub(answer);
    return hub;
}

ModelHubClient::Settings settingsFor(const fs::path& base) {
    ModelHubClient::Settings settings;
    settings.downloadBase = base;
    settings.endpoint = server().baseUrl();
    settings.token = "";
    settings.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    settings.networkAvailable = [] { return true; };
    settings.connectTimeoutSeconds = 5;
    settings.requestTimeoutSeconds = 5;
    settings.stallTimeoutSeconds = 5;
    return settings;
}

void checkNothingOutside(const fs::path& folder, const fs::path& allowed) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory()) continue;
        const auto relative = it->path().lexically_relative(allowed);
        fuzz::check(!relative.empty() && *relative.begin() != "..",
                    "a download wrote outside its repository folder: " + it->path().string());
    }
}

// The header lines, and the status a "Status:" line gives.
void readHeaders(std::string_view lines) {
    extraHeaders.clear();
    rangeStatus = 206;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        const std::string_view line = lines.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string name(line.substr(0, colon));
        std::string value(line.substr(colon + 1));
        // What a server cannot send: the HTTP syntax has no room for these in one header.
        if (name.find_first_of(" \r\t") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        // The message framing is the HTTP library's business, and a redirect could lead off this machine.
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection" ||
            lower == "location")
            continue;
        if (name == "Status") {
            rangeStatus = std::atoi(value.c_str());
            if (rangeStatus < 200 || (rangeStatus >= 300 && rangeStatus < 400) || rangeStatus > 599)
                rangeStatus = 206;
            continue;
        }
        extraHeaders.emplace_back(std::move(name), std::move(value));
    }
}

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
    const auto [headerLines, afterHeaders] = fuzz::splitAtNul(input);
    const auto [body, kept] = fuzz::splitAtNul(afterHeaders);
    {
        std::lock_guard lock(answerMutex);
        readHeaders(headerLines);
        content = std::string(body);
        // The first attempt breaks off halfway, leaving kept bytes behind.
        truncateAfter = content.size() / 2;
    }
    const fs::path folder = fuzz::freshFolder();
    const fs::path base = folder / "mirror";
    ModelHubClient client(settingsFor(base));
    const fs::path repoFolder = client.localRepoLocation(kRepo);
    (void)client.snapshot(kRepo, "main", {});

    // The kept bytes replaced by the input's, then the download again, whole this time.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(repoFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".part") fuzz::writeFile(it->path(), kept);
    }
    {
        std::lock_guard lock(answerMutex);
        truncateAfter.reset();
    }
    auto snapshot = client.snapshot(kRepo, "main", {});
    checkNothingOutside(folder, repoFolder);
    bool tagOverridden = false;
    for (const auto& [name, value] : extraHeaders) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tagOverridden |= lower == "etag" || lower == "x-linked-etag";
    }
    if (snapshot && !tagOverridden && fs::exists(repoFolder / kFile)) {
        fuzz::check(fuzz::readFile(repoFolder / kFile) == content,
                    "a file tagged with its checksum was finished with other content");
    }
    return 0;
}
