#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// Sway's command socket (the one $SWAYSOCK names in a sway session), for what sway offers no other way
// to do: handing the keyboard to another application's window. Each command is one request on a
// connection of its own, answered within a short time. Any thread.
class SwayCommands {
public:
    static constexpr std::chrono::milliseconds kAnswerLimit{500};

    // The socket of the sway session this process runs in; nothing outside one.
    static std::optional<SwayCommands> ofThisSession();
    explicit SwayCommands(std::filesystem::path socket) : socket_(std::move(socket)) {}

    // Runs one command ("[pid=42] focus"); whether sway carried it out.
    bool run(const std::string& command) const;
    // Gives the keyboard to the window of that process.
    bool focusProcess(int processIdentifier) const;

private:
    std::filesystem::path socket_;
};

} // namespace talvora
