#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The desktop's token for a launch the user asked for (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID
// on X11): with it, the window the running copy shows for the launch comes to the front as one the user
// asked for, where the desktop would otherwise only announce it. It is data for the window system only;
// one that is empty, longer than kMaxActivationTokenLength or holds anything but printable ASCII without
// spaces is no token.
inline constexpr std::size_t kMaxActivationTokenLength = 512;

inline bool isUsableActivationToken(std::string_view token) {
    if (token.empty() || token.size() > kMaxActivationTokenLength) return false;
    for (char c : token)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// This launch's token from its environment's two variables (either may be null): the Wayland one first,
// as a Wayland desktop sets both; empty when neither holds a usable one. `dropped` hears the name of each
// variable passed over because what it holds is no token.
inline std::string
launchActivationToken(const char* xdgActivationToken, const char* desktopStartupId,
                      const std::function<void(std::string_view variable)>& dropped = nullptr) {
    const std::pair<const char*, const char*> variables[] = {{"XDG_ACTIVATION_TOKEN", xdgActivationToken},
                                                             {"DESKTOP_STARTUP_ID", desktopStartupId}};
    for (const auto& [name, token] : variables) {
        if (!token || !*token) continue;
        if (isUsableActivationToken(token)) return token;
        if (dropped) dropped(name);
    }
    return {};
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
    // Hands the request to the holder, with this launch's activation token (empty: none); true once it
    // accepted it.
    virtual bool handOver(LaunchRequest request, const std::string& activationToken = {}) = 0;
    // Answers later launches as the holder: they read `version` and their requests go to `onRequest`, each
    // with its launch's activation token (empty when it had none or an unusable one).
    using RequestHandler = std::function<void(LaunchRequest, const std::string& activationToken)>;
    virtual void serve(std::string version, RequestHandler onRequest) = 0;
};

} // namespace talvora
