#pragma once

namespace talvora {

// Starts the development self test against this machine's real services (and nothing of the
// application: no windows, shortcuts or run loop), then ends the process with its exit status.
struct SelfTestEntry {
    [[noreturn]] static void runAndExit();
};

} // namespace talvora
