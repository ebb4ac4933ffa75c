#include "ui/settings/AboutInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(AboutInfoTest, TheBuildNumberIsTheTagElseTheCommitAndNeverEmpty) {
    struct Case {
        std::optional<std::string> tag, commit;
        const char* line;
    };
    const Case cases[] = {
        {"b1234", "0a1b2c3d4e5f", "Version 0.1.0 (b1234)"},
        // An untagged build from a checkout: its commit.
        {std::nullopt, "0a1b2c3d4e5f", "Version 0.1.0 (0a1b2c3d4e5f)"},
        {"", "0a1b2c3d4e5f", "Version 0.1.0 (0a1b2c3d4e5f)"},
        // Nothing to say: "unknown" rather than empty parentheses.
        {"", "", "Version 0.1.0 (unknown)"},
        {"", std::nullopt, "Version 0.1.0 (unknown)"},
    };
    for (const Case& c : cases) {
        BundleInfo info = bundle("Talvora", "0.1.0", c.tag);
        info.bundleVersion = c.commit;
        const std::string line = c.line;
        EXPECT_EQ(AboutInfo::versionLine(info), line);
        // The diagnostics' first line says the same: "Talvora 0.1.0 (...)".
        const std::string diagnostics = AboutInfo::buildDiagnosticsText(info, {});
        EXPECT_EQ(diagnostics.substr(0, diagnostics.find('\n')),
                  "Talvora " + line.substr(line.find(' ') + 1));
    }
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
