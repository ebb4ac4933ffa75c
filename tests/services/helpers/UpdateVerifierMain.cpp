// The update checks' command line, as the application offers it to the replace script, for the script's
// tests: the test's own key (TALVORA_TEST_UPDATE_KEY) is trusted besides the built-in one.
#include "services/UpdateSignature.h"
#include "services/UpdateVerifier.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> extra;
    if (const char* key = std::getenv("TALVORA_TEST_UPDATE_KEY")) extra.push_back(key);
    return talvora::UpdateVerifier::runCommand(args, "com.talvora.test",
                                               talvora::UpdateSignature::trustedKeys(extra), std::cerr);
}
