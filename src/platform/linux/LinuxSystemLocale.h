#pragma once

#include "platform/SystemLocale.h"

#include <string>
#include <string_view>

namespace talvora {

// The session's locale from the POSIX locale variables (LC_ALL, then LC_MESSAGES, then LANG).
class LinuxSystemLocale : public SystemLocale {
public:
    std::string currentIdentifier() override;
    // From the locale data of ICU, in the language of currentIdentifier().
    std::optional<std::string> languageName(const std::string& code) override;
    // The same for a given display locale ("de-DE" names "fr" "Französisch").
    static std::optional<std::string> languageName(const std::string& code, const std::string& displayLocale);

    // "de_DE.UTF-8" → "de-DE"; "C", "POSIX" and an empty value → "en-US" (what such a session shows).
    static std::string identifierFromPosix(std::string_view value);
};

} // namespace talvora
