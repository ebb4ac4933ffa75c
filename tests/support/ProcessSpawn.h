#pragma once

// Starts another program for a test: standard input from /dev/null, standard output to a file (or
// /dev/null), standard error to the same file or to a descriptor of the caller's (a pipe it reads).
// Header only, for the tests and the benchmarks alike.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace talvora::testing {

struct SpawnOptions {
    std::filesystem::path output = "/dev/null";
    int standardOutput = -1;      // a descriptor for standard output instead of the output file
    bool appendOutput = false;
    int standardError = -1;       // a descriptor for standard error; -1: the output file
    bool ownProcessGroup = false; // so that ending the group ends the program's helpers too
    bool searchPath = false;      // the program's name is looked up on PATH
};

// The new process's id, or -1 when it could not be started.
inline pid_t spawnProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          const SpawnOptions& options = {}) {
    if (arguments.empty()) return -1;
    std::vector<std::string> argvStrings = arguments;
    std::vector<char*> argv;
    for (auto& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings = environment;
    std::vector<char*> envp;
    for (auto& entry : environmentStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.standardOutput, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(),
                                         O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC), 0644);
    if (options.standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.standardError, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int spawned = options.searchPath
                            ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                            : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// This process's environment.
inline std::vector<std::string> currentEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

// This process's environment with DISPLAY set to `display`.
inline std::vector<std::string> environmentWithDisplay(const std::string& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("DISPLAY=")) environment.emplace_back(*entry);
    environment.push_back("DISPLAY=" + display);
    return environment;
}

// The environment for a D-Bus session bus a test starts of its own: the services it starts on demand
// get `runtime` (created, owner only) as their runtime folder and no display. The accessibility bus
// such a bus starts puts its socket at $XDG_RUNTIME_DIR/at-spi/bus_<display> and announces itself on
// the display's root window: with the shared folder and display it would take the shared accessibility
// bus's socket name, and remove the file when it ends, leaving every later test an address that no
// longer answers.
inline std::vector<std::string> ownBusEnvironment(const std::filesystem::path& runtime) {
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view e(*entry);
        if (!e.starts_with("XDG_RUNTIME_DIR=") && !e.starts_with("DISPLAY=") && !e.starts_with("WAYLAND_DISPLAY="))
            environment.emplace_back(e);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return environment;
}

} // namespace talvora::testing
