#include "ui/settings/AboutInfo.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

BundleInfo bundle(std::optional<std::string> name, std::optional<std::string> version,
                  std::optional<std::string> build) {
    BundleInfo info;
    info.bundleName = std::move(name);
    info.shortVersion = std::move(version);
    info.buildTag = std::move(build);
    return info;
}

TEST(AboutInfoTest, DiagnosticsAreTwoLinesWithoutATrailingBreak) {
    const AboutInfo::SystemVersion system{"Linux", 6, 1, 0, "x86_64"};
    EXPECT_EQ(AboutInfo::buildDiagnosticsText(bundle("Talvora", "1.4.2", "b1234"), system),
              "Talvora 1.4.2 (b1234)\nLinux 6.1.0 (x86_64)");
    EXPECT_EQ(AboutInfo::versionLine(bundle("Talvora", "1.4.2", "b1234")), "Version 1.4.2 (b1234)");
}

TEST(AboutInfoTest, MissingValuesReadUnknownAndTheProductName) {
    const AboutInfo::SystemVersion system{"Linux", 15, 0, 0, "aarch64"};
    const BundleInfo empty = bundle(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(AboutInfo::buildDiagnosticsText(empty, system),
              "Talvora unknown (unknown)\nLinux 15.0.0 (aarch64)");
    EXPECT_EQ(AboutInfo::versionLine(empty), "Version unknown (unknown)");
    EXPECT_EQ(AboutInfo::appBuildNumber(bundle("Talvora Dev", "2.0", std::nullopt)), "unknown");
    EXPECT_EQ(AboutInfo::appDisplayName(bundle("Talvora Dev", "2.0", std::nullopt)), "Talvora Dev");
}

TEST(AboutInfoTest, KernelReleaseGivesThreeNumbers) {
    struct Case {
        const char* release;
        int major, minor, patch;
    };
    for (const Case& c :
         {Case{"6.1.0-18-amd64", 6, 1, 0}, Case{"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
          Case{"6.8", 6, 8, 0}, Case{"6", 6, 0, 0}, Case{"", 0, 0, 0}, Case{"rc1", 0, 0, 0},
          Case{"4.19.0+", 4, 19, 0}}) {
        const auto v = AboutInfo::parseRelease("Linux", c.release, "x86_64");
        EXPECT_EQ((std::vector<int>{v.major, v.minor, v.patch}),
                  (std::vector<int>{c.major, c.minor, c.patch}))
            << c.release;
    }
    const auto running = AboutInfo::currentSystem();
    EXPECT_FALSE(running.name.empty());
    EXPECT_FALSE(running.architecture.empty());
}

} // namespace
} // namespace talvora
