#pragma once

#include <string>

namespace talvora {

// Tells the system that the process is busy and must not be ended for being idle (a dictation in
// progress). Each disable is paired with an enable carrying the same reason.
class ProcessActivity {
public:
    virtual ~ProcessActivity() = default;
    virtual void disableAutomaticTermination(const std::string& reason) = 0;
    virtual void enableAutomaticTermination(const std::string& reason) = 0;
};

} // namespace talvora
