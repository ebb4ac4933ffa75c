#pragma once

// An in-process model hub for tests: the listing and file endpoints on one loopback server, and a second
// server (another loopback address, or another port) standing in for the storage host that large files are
// redirected to.

#include "support/LocalHttpServer.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

inline std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

class FakeModelHub {
public:
    struct File {
        std::string content;
        std::string etag;
        bool large = false; // served through a redirect to the storage host, tagged with its SHA-256
        std::optional<std::size_t> truncateAfter;      // of the body actually sent (after any range)
        bool ignoresRange = false;                     // answers a range request with the whole file
        std::optional<std::size_t> rangeStartOverride; // answers a range request from this offset instead
    };
    struct RepoData {
        std::string commit = "c0ffee0000000000000000000000000000000001";
        std::vector<std::string> order;
        std::map<std::string, File> files;
        std::optional<std::vector<std::string>> listedNames; // a listing that differs from the files
        std::optional<int> listingStatus;
        std::optional<std::string> listingBody;
    };

    FakeModelHub()
        : hub_([this](const HttpTestRequest& request) { return handleHub(request); }),
          storage_([this](const HttpTestRequest& request) { return handleStorage(request); }, "127.0.0.2") {
        if (!storage_.started()) {
            fallbackStorage_ = std::make_unique<LocalHttpServer>(
                [this](const HttpTestRequest& request) { return handleStorage(request); });
        }
    }

    bool started() const { return hub_.started() && storage().started(); }
    std::string endpoint() const { return hub_.baseUrl(); }
    LocalHttpServer& hub() { return hub_; }
    LocalHttpServer& storage() { return fallbackStorage_ ? *fallbackStorage_ : storage_; }
    const LocalHttpServer& storage() const { return fallbackStorage_ ? *fallbackStorage_ : storage_; }

    void addFile(const std::string& repo, const std::string& path, const std::string& content,
                 bool large = false) {
        std::lock_guard guard(mutex_);
        RepoData& data = repos_[repo];
        if (!data.files.count(path)) data.order.push_back(path);
        File file;
        file.content = content;
        file.large = large;
        file.etag = large ? sha256Hex(content) : "blob-" + std::to_string(std::hash<std::string>()(content));
        data.files[path] = file;
    }
    // Changes a repository in place (listing overrides, truncation, statuses).
    template <class Change> void change(const std::string& repo, Change change) {
        std::lock_guard guard(mutex_);
        change(repos_[repo]);
    }
    // Runs before the storage host answers each request (outside the hub's lock), on the server's
    // thread: a test can hold a large file's transfer there to catch a download in flight.
    void beforeStorageAnswers(std::function<void()> hook) {
        std::lock_guard guard(mutex_);
        beforeStorage_ = std::move(hook);
    }
    void requireToken(std::string token) {
        std::lock_guard guard(mutex_);
        requiredToken_ = std::move(token);
    }

    // Body bytes sent for GET requests of files, on both servers (cut-off transfers count what went out).
    std::size_t fileBytesSent() const {
        std::lock_guard guard(mutex_);
        return fileBytesSent_;
    }

    // Requests of one method whose target starts with the prefix.
    int count(const std::string& method, const std::string& prefix = "/") const {
        int n = 0;
        for (const auto& request : hub_.requests()) {
            if (request.method == method && request.target.rfind(prefix, 0) == 0) ++n;
        }
        return n;
    }

private:
    static std::string decoded(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }

    HttpTestResponse handleHub(const HttpTestRequest& request) {
        std::lock_guard guard(mutex_);
        if (requiredToken_ && request.header("authorization") != "Bearer " + *requiredToken_) {
            return {401, {}, "unauthorized", std::nullopt};
        }
        const std::string api = "/api/models/";
        std::string target = request.target;
        if (target.rfind(api, 0) == 0) {
            size_t revisionAt = target.find("/revision/");
            if (revisionAt == std::string::npos) return {404, {}, "", std::nullopt};
            std::string repo = target.substr(api.size(), revisionAt - api.size());
            auto it = repos_.find(repo);
            if (it == repos_.end()) return {404, {}, "Repository not found", std::nullopt};
            const RepoData& data = it->second;
            if (data.listingStatus) return {*data.listingStatus, {}, "error", std::nullopt};
            if (data.listingBody)
                return {200, {{"Content-Type", "application/json"}}, *data.listingBody, std::nullopt};
            nlohmann::json body = {{"id", repo}, {"sha", data.commit}, {"siblings", nlohmann::json::array()}};
            for (const auto& name : data.listedNames ? *data.listedNames : data.order) {
                body["siblings"].push_back({{"rfilename", name}});
            }
            return {200, {{"Content-Type", "application/json"}}, body.dump(), std::nullopt};
        }
        size_t resolveAt = target.find("/resolve/");
        if (resolveAt == std::string::npos) return {404, {}, "", std::nullopt};
        std::string repo = target.substr(1, resolveAt - 1);
        std::string rest = target.substr(resolveAt + 9);
        size_t slash = rest.find('/');
        std::string path = decoded(rest.substr(slash + 1));
        auto repoIt = repos_.find(repo);
        if (repoIt == repos_.end()) return {404, {}, "", std::nullopt};
        auto fileIt = repoIt->second.files.find(path);
        if (fileIt == repoIt->second.files.end()) return {404, {}, "Entry not found", std::nullopt};
        const File& file = fileIt->second;
        std::vector<std::pair<std::string, std::string>> headers{{"X-Repo-Commit", repoIt->second.commit}};
        if (file.large) {
            headers.emplace_back("X-Linked-Etag", "\"" + file.etag + "\"");
            headers.emplace_back("X-Linked-Size", std::to_string(file.content.size()));
            headers.emplace_back("Location", storage().baseUrl() + "/blobs/" + file.etag);
            return {302, headers, "", std::nullopt};
        }
        headers.emplace_back("ETag", "W/\"" + file.etag + "\"");
        return serveContent(request, file, std::move(headers));
    }

    HttpTestResponse handleStorage(const HttpTestRequest& request) {
        std::function<void()> hook;
        {
            std::lock_guard guard(mutex_);
            hook = beforeStorage_;
        }
        if (hook) hook();
        std::lock_guard guard(mutex_);
        const std::string prefix = "/blobs/";
        if (request.target.rfind(prefix, 0) != 0) return {404, {}, "", std::nullopt};
        std::string etag = request.target.substr(prefix.size());
        for (const auto& [name, data] : repos_) {
            for (const auto& [path, file] : data.files) {
                if (file.large && file.etag == etag) {
                    return serveContent(request, file, {{"ETag", "\"" + etag + "\""}});
                }
            }
        }
        return {404, {}, "", std::nullopt};
    }

    // The file's content, or the part that a "Range: bytes=<first>-" header asks for.
    HttpTestResponse serveContent(const HttpTestRequest& request, const File& file,
                                  std::vector<std::pair<std::string, std::string>> headers) {
        HttpTestResponse response{200, std::move(headers), file.content, file.truncateAfter};
        auto range = request.header("range");
        const std::string unit = "bytes=";
        if (range && !file.ignoresRange && range->rfind(unit, 0) == 0 && range->back() == '-') {
            std::size_t first = std::stoull(range->substr(unit.size()));
            if (file.rangeStartOverride) first = *file.rangeStartOverride;
            std::size_t size = file.content.size();
            if (first >= size) {
                response.status = 416;
                response.body.clear();
                response.truncateAfter.reset();
                response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            } else {
                response.status = 206;
                response.body = file.content.substr(first);
                response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                                   std::to_string(size - 1) + "/" +
                                                                   std::to_string(size));
            }
        }
        if (request.method == "GET") {
            fileBytesSent_ += std::min(response.body.size(), response.truncateAfter.value_or(SIZE_MAX));
        }
        return response;
    }

    mutable std::mutex mutex_;
    std::size_t fileBytesSent_ = 0;
    std::map<std::string, RepoData> repos_;
    std::optional<std::string> requiredToken_;
    std::function<void()> beforeStorage_;
    LocalHttpServer hub_;
    LocalHttpServer storage_;
    std::unique_ptr<LocalHttpServer> fallbackStorage_;
};

} // namespace talvora::testing
