#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora::keldrin {

// Failures of the model-hub client. Each case has one sentence; the cause follows where there is one.
struct HubClientError {
    static constexpr const char* kDomain = "HubClientError";
    enum Code {
        AuthorizationRequired = 1,
        FileNotFound = 2,
        HttpStatusCode = 3,
        NetworkError = 4,
        ResponseError = 5,  // an answer we cannot use (undecodable listing, missing version tag, ...)
        UnsafeFileName = 6, // a listed name that would leave the mirror folder
        InvalidRequest = 7, // a malformed endpoint, repository id or revision
        OfflineMirrorIncomplete = 8,
        MirrorDamaged = 9,      // a mirrored file that no longer matches its record
        IntegrityMismatch = 10, // a download whose size or checksum differs from what the hub announced
        FileSystemError = 11,
    };

    static Error authorizationRequired() {
        return Error(kDomain, AuthorizationRequired,
                     "The model hub refused access: the repository is private or the access token is missing "
                     "or invalid.");
    }
    static Error fileNotFound(const std::string& name) {
        return Error(kDomain, FileNotFound, "The model hub has no entry named \"" + name + "\".");
    }
    static Error httpStatusCode(long code) {
        return Error(kDomain, HttpStatusCode,
                     "The model hub answered with HTTP status " + std::to_string(code) + ".");
    }
    static Error networkError(const std::string& description) {
        return Error(kDomain, NetworkError, "The model hub could not be reached: " + description);
    }
    static Error responseError(const std::string& description) {
        return Error(kDomain, ResponseError, "The model hub's answer could not be used: " + description);
    }
    static Error unsafeFileName(const std::string& name) {
        return Error(kDomain, UnsafeFileName,
                     "The model hub listed a file name that is not allowed: \"" + printable(name) + "\".");
    }
    static Error invalidRequest(const std::string& description) {
        return Error(kDomain, InvalidRequest, "Invalid model hub request: " + description);
    }
    static Error offlineMirrorIncomplete(const std::string& repo, const std::string& detail) {
        return Error(kDomain, OfflineMirrorIncomplete,
                     "No complete local copy of " + repo + " is available offline (" + detail + ").");
    }
    static Error mirrorDamaged(const std::string& file, const std::string& detail) {
        return Error(kDomain, MirrorDamaged,
                     "The local copy of \"" + file + "\" is damaged (" + detail + ").");
    }
    static Error integrityMismatch(const std::string& file, const std::string& detail) {
        return Error(kDomain, IntegrityMismatch,
                     "The download of \"" + file + "\" does not match the model hub's record (" + detail +
                         ").");
    }
    static Error fileSystemError(const std::string& description) {
        return Error(kDomain, FileSystemError, "The model files could not be written: " + description);
    }

    static bool is(const Error& error, Code code) { return error.is(kDomain, code); }

private:
    // Control characters shown as "?", so a hostile name cannot forge log lines.
    static std::string printable(const std::string& text) {
        std::string out;
        for (char c : text.substr(0, 200)) {
            auto byte = static_cast<unsigned char>(c);
            out.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
        }
        return out;
    }
};

} // namespace talvora::keldrin
