#pragma once

#include <string>
#include <utility>

namespace talvora {

// An error crossing a component boundary: which component's (domain), which case (code) and its
// user-facing sentence (the "localized description").
struct Error {
    std::string domain;
    int code = 0;
    std::string message;

    Error() = default;
    Error(std::string domain, int code, std::string message)
        : domain(std::move(domain)), code(code), message(std::move(message)) {}

    const std::string& localizedDescription() const { return message; }
    bool is(const std::string& d, int c) const { return domain == d && code == c; }

    // The platform's cancellation error: an operation stopped because it was cancelled.
    static constexpr const char* kCancellationDomain = "Cancellation";
    static Error cancelled() { return Error(kCancellationDomain, 0, "The operation was cancelled."); }
    bool isCancellation() const { return domain == kCancellationDomain; }

    bool operator==(const Error&) const = default;
};

} // namespace talvora
