#pragma once

namespace talvora {

// The development build's end-to-end check of the transcription stack, run from the command line.
struct SelfTest {
    // Runs every check, prints a readable log to standard output and ends the process with status 0
    // when all passed, 1 at the first failure. Never returns.
    [[noreturn]] static void runAndExit();
};

} // namespace talvora
