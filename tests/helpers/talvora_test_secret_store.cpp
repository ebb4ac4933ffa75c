// Works the desktop's secret store through the application's own code, in a process of its own, so that
// each test can point it at a session bus of its choice (libsecret keeps one connection per process).
//
//   talvora_test_secret_store SERVICE ACCOUNT save SECRET   prints "saved" or "failed"
//   talvora_test_secret_store SERVICE ACCOUNT load          prints "found:" and the secret, or "none"
//   talvora_test_secret_store SERVICE ACCOUNT remove        prints "removed"

#include "platform/linux/LibsecretSecretStore.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string service = argv[1];
    const std::string account = argv[2];
    const std::string command = argv[3];
    talvora::LibsecretSecretStore store;
    if (command == "save" && argc == 5) {
        std::puts(store.save(service, account, argv[4]) ? "saved" : "failed");
    } else if (command == "load") {
        auto secret = store.load(service, account);
        if (secret)
            std::printf("found:%s\n", secret->c_str());
        else
            std::puts("none");
    } else if (command == "remove") {
        store.remove(service, account);
        std::puts("removed");
    } else {
        return 2;
    }
    return 0;
}
