#pragma once

#include <optional>
#include <string>

namespace talvora {

// The locale the user's session runs in (language and region of the interface).
class SystemLocale {
public:
    virtual ~SystemLocale() = default;
    // Its BCP 47 identifier, such as "en-US" or "de-DE"; read at every call, since it may change.
    virtual std::string currentIdentifier() = 0;
    // The name of a language code ("de") in the session's language ("German"); none when the platform
    // knows no name for it.
    virtual std::optional<std::string> languageName(const std::string& code) = 0;
};

} // namespace talvora
