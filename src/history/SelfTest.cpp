#include "history/SelfTest.h"

#include <cstdio>
#include <cstdlib>

namespace talvora {

void SelfTest::runAndExit() {
    std::printf("Self test\n");
    std::printf("  FAILED: no transcription engine is available in this build\n");
    std::fflush(stdout);
    std::exit(1);
}

} // namespace talvora
