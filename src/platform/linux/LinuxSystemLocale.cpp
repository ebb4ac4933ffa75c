#include "platform/linux/LinuxSystemLocale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdlib>

namespace talvora {

std::string LinuxSystemLocale::currentIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return identifierFromPosix(value);
    }
    return identifierFromPosix("");
}

std::optional<std::string> LinuxSystemLocale::languageName(const std::string& code) {
    return languageName(code, currentIdentifier());
}

std::optional<std::string> LinuxSystemLocale::languageName(const std::string& code,
                                                           const std::string& displayLocale) {
    if (code.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale language = icu::Locale::forLanguageTag(code, status);
    if (U_FAILURE(status) || language.isBogus() || std::string(language.getLanguage()).empty())
        return std::nullopt;
    status = U_ZERO_ERROR;
    icu::Locale inLocale = icu::Locale::forLanguageTag(displayLocale, status);
    if (U_FAILURE(status)) inLocale = icu::Locale::getEnglish();
    icu::UnicodeString name;
    language.getDisplayLanguage(inLocale, name);
    std::string text;
    name.toUTF8String(text);
    // Without a name ICU hands the code back.
    if (text.empty() || text == language.getLanguage()) return std::nullopt;
    return text;
}

std::string LinuxSystemLocale::identifierFromPosix(std::string_view value) {
    // language[_territory][.codeset][@modifier]
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "en-US";
    std::string identifier;
    size_t start = 0;
    bool first = true;
    while (start <= value.size()) {
        size_t end = value.find_first_of("_-", start);
        std::string part(
            value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!part.empty()) {
            for (char& c : part) {
                const auto byte = static_cast<unsigned char>(c);
                c = static_cast<char>(first || part.size() != 2 ? std::tolower(byte) : std::toupper(byte));
            }
            if (!first && part.size() == 4)
                part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
            if (!identifier.empty()) identifier += '-';
            identifier += part;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return identifier.empty() ? "en-US" : identifier;
}

} // namespace talvora
