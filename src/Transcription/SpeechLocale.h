#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// A locale as the speech code compares them: its BCP 47 identifier ("en-US") and its language code
// ("en"). Made from any common spelling ("en_US", "en-us", "de").
class SpeechLocale {
public:
    SpeechLocale() = default;
    explicit SpeechLocale(std::string_view identifier);

    const std::string& identifier() const { return identifier_; }
    const std::string& languageCode() const { return languageCode_; }

    bool operator==(const SpeechLocale&) const = default;

    // The name of the locale `identifier` in the language of `displayLocale` ("English (United States)"
    // for "en-US" in English); absent when its language has no known name.
    static std::optional<std::string> displayName(const std::string& identifier,
                                                  const SpeechLocale& displayLocale);
    // displayName, or the identifier itself.
    static std::string displayNameOrIdentifier(const std::string& identifier,
                                               const SpeechLocale& displayLocale);
    // Orders display texts the way a list in `displayLocale` is sorted, ignoring case.
    static std::function<bool(const std::string&, const std::string&)>
    localizedLess(const SpeechLocale& displayLocale);

private:
    std::string identifier_;
    std::string languageCode_;
};

} // namespace talvora
