#pragma once

#include "platform/ProcessActivity.h"

#include <string>
#include <vector>

namespace talvora {

// Counts the outstanding requests to stay alive and remembers every call.
class FakeProcessActivity : public ProcessActivity {
public:
    int disabledCount = 0;
    std::vector<std::string> calls; // "disable:<reason>" / "enable:<reason>"

    void disableAutomaticTermination(const std::string& reason) override {
        ++disabledCount;
        calls.push_back("disable:" + reason);
    }
    void enableAutomaticTermination(const std::string& reason) override {
        --disabledCount;
        calls.push_back("enable:" + reason);
    }
};

} // namespace talvora
