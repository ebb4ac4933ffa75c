// A stand-in for another running copy of the application, started by the single-instance tests.
// It prints "ready" once its signal handling is set up, then waits to be ended.
//   --ignore-term   ignore the normal request to quit (SIGTERM), so only SIGKILL ends it
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
