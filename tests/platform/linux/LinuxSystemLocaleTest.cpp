#include "platform/linux/LinuxSystemLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace talvora {
namespace {

TEST(LinuxSystemLocale, ReadsPosixLocaleNamesAsBcp47) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"de_DE.UTF-8", "de-DE"}, {"en_US", "en-US"}, {"fr_CA.utf8@euro", "fr-CA"},
        {"sr_RS@latin", "sr-RS"}, {"pt", "pt"},       {"zh_hant_tw", "zh-Hant-TW"},
        {"es_419", "es-419"},     {"C", "en-US"},     {"POSIX", "en-US"},
        {"C.UTF-8", "en-US"},     {"", "en-US"},      {"_", "en-US"},
    };
    for (const auto& [posix, expected] : cases)
        EXPECT_EQ(LinuxSystemLocale::identifierFromPosix(posix), expected) << posix;
}

TEST(LinuxSystemLocale, NamesLanguageCodesInTheDisplayLanguageOrNotAtAll) {
    struct Case {
        const char* code;
        const char* display;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"de", "en-US", "German"},         {"fr", "de-DE", "Französisch"}, {"en", "en-US", "English"},
        {"xx", "en-US", std::nullopt},     {"", "en-US", std::nullopt},    {"zzz", "en-US", std::nullopt},
        {"de", "not a locale!", "German"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxSystemLocale::languageName(c.code, c.display), c.name)
            << c.code << " in " << c.display;
}

TEST(LinuxSystemLocale, FollowsTheLocaleVariablesInTheirOrder) {
    const char* saved[3] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    std::string copies[3];
    for (int i = 0; i < 3; ++i)
        if (saved[i]) copies[i] = saved[i];
    LinuxSystemLocale locale;
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_EQ(locale.currentIdentifier(), "de-AT");
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    EXPECT_EQ(locale.currentIdentifier(), "fr-FR");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(locale.currentIdentifier(), "ja-JP");
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], copies[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

} // namespace
} // namespace talvora
