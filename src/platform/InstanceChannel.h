#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// What a launch of the application asks of the copy already running: show itself (a plain launch from
// the application grid or a terminal), or start or stop a dictation (the command a desktop shortcut runs).
enum class LaunchRequest { Reopen, ToggleDictation };

// The command-line option of each request ("--toggle-dictation"); a plain launch has none.
inline constexpr std::string_view kToggleDictationOption = "--toggle-dictation";

// The request's name on the wire.
inline std::string_view launchRequestName(LaunchRequest request) {
    return request == LaunchRequest::ToggleDictation ? "toggle-dictation" : "reopen";
}

inline std::optional<LaunchRequest> launchRequestNamed(std::string_view name) {
    if (name == "reopen") return LaunchRequest::Reopen;
    if (name == "toggle-dictation") return LaunchRequest::ToggleDictation;
    return std::nullopt;
}

// The line between launches of the application in one desktop session: the running copy holds a name
// there, and a later launch finds it and hands its request over instead of starting a second copy.
// Used on the main thread at start-up; requests reach `serve`'s handler on the main thread.
class InstanceChannel {
public:
    enum class Claim {
        Claimed,       // this process holds the name now
        HeldByAnother, // a running copy holds it
        Unavailable,   // no session bus, or it refused: nothing to hand over to or serve
    };

    virtual ~InstanceChannel() = default;

    // Tries to take the name, without waiting for it.
    virtual Claim claim() = 0;
    // The version stamp of the copy holding the name; nothing when it does not answer (or is not run by
    // this user).
    virtual std::optional<std::string> holderVersion() = 0;
    // Hands the request to the holder; true once it accepted it.
    virtual bool handOver(LaunchRequest request) = 0;
    // Answers later launches as the holder: they read `version` and their requests go to `onRequest`.
    virtual void serve(std::string version, std::function<void(LaunchRequest)> onRequest) = 0;
};

} // namespace talvora
