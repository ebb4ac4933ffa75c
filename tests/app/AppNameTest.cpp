#include "app/AppName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

struct NameCase {
    std::optional<std::string> bundleName;
    const char* displayName;
    bool isDev;
};

class AppNameTableTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(AppNameTableTest, NameAndBuildFollowTheBundleName) {
    BundleInfo info;
    info.bundleName = GetParam().bundleName;
    EXPECT_EQ(AppName::displayName(info), GetParam().displayName);
    EXPECT_EQ(AppBuild::isDevBundle(info), GetParam().isDev);
}

INSTANTIATE_TEST_SUITE_P(Table, AppNameTableTest,
                         ::testing::Values(NameCase{std::nullopt, "Talvora", false},
                                           NameCase{"Talvora", "Talvora", false},
                                           NameCase{"Talvora Dev", "Talvora Dev", true},
                                           NameCase{"talvora dev", "talvora dev", false},
                                           NameCase{"Talvora Dev ", "Talvora Dev ", false},
                                           NameCase{"Something Else", "Something Else", false}));

TEST(AppNameTest, DisplayNameIsComputedOnceAndKept) {
    const std::string& first = AppName::displayName();
    BundleInfo before = MainBundle::info();
    BundleInfo changed = before;
    changed.bundleName = first + " (renamed)";
    MainBundle::set(changed);
    EXPECT_EQ(&AppName::displayName(), &first);
    EXPECT_EQ(AppName::displayName(), first);
    // The development-build test is not cached: it reads the bundle on every access.
    changed.bundleName = AppBuild::kDevBundleName;
    MainBundle::set(changed);
    EXPECT_TRUE(AppBuild::isDevBundle());
    MainBundle::set(before);
    EXPECT_EQ(AppBuild::isDevBundle(), AppBuild::isDevBundle(before));
}

} // namespace
} // namespace talvora
