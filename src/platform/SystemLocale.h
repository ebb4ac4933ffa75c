#pragma once

#include <string>

namespace talvora {

// The locale the user's session runs in (language and region of the interface).
class SystemLocale {
public:
    virtual ~SystemLocale() = default;
    // Its BCP 47 identifier, such as "en-US" or "de-DE"; read at every call, since it may change.
    virtual std::string currentIdentifier() = 0;
};

} // namespace talvora
