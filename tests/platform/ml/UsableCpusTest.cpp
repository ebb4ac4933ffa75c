#include "platform/ml/UsableCpus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace talvora {
namespace {

using testing::TempDir;

struct QuotaCase {
    const char* text;
    std::optional<double> cpus;
};

TEST(UsableCpusTest, ReadsCgroupV2CpuMax) {
    const QuotaCase cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0},       {"150000 100000", 1.5},
        {"50000 100000\n", 0.5},        {"  300000   100000 \n", 3.0},  {"", std::nullopt},
        {"garbage\n", std::nullopt},    {"100000\n", std::nullopt},     {"-1 100000\n", std::nullopt},
        {"100000 0\n", std::nullopt},   {"12x 100000\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UsableCpus::parseCpuMax(c.text), c.cpus);
    }
}

TEST(UsableCpusTest, ReadsCgroupV1CfsQuota) {
    EXPECT_EQ(UsableCpus::parseCfsQuota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(UsableCpus::parseCfsQuota("400000\n", "100000\n"), 4.0);
    EXPECT_EQ(UsableCpus::parseCfsQuota("25000\n", "100000\n"), 0.25);
    EXPECT_EQ(UsableCpus::parseCfsQuota("400000\n", "\n"), std::nullopt);
}

TEST(UsableCpusTest, FindsTheGroupsInProcSelfCgroup) {
    const std::string hybrid = "12:pids:/user.slice\n"
                               "4:cpu,cpuacct:/user.slice/session-2.scope\n"
                               "3:cpuset:/\n"
                               "1:name=systemd:/user.slice/session-2.scope\n"
                               "0::/user.slice/session-2.scope\n";
    EXPECT_EQ(UsableCpus::unifiedGroup(hybrid), "/user.slice/session-2.scope");
    EXPECT_EQ(UsableCpus::cpuControllerGroup(hybrid), "/user.slice/session-2.scope");
    // "cpuacct" or "cpuset" alone is not the cpu controller.
    EXPECT_EQ(UsableCpus::cpuControllerGroup("3:cpuset:/a\n2:cpuacct:/b\n"), std::nullopt);
    EXPECT_EQ(UsableCpus::cpuControllerGroup("2:cpuacct,cpu:/b"), "/b");
    const std::string pureV2 = "0::/system.slice/talvora.service\n";
    EXPECT_EQ(UsableCpus::unifiedGroup(pureV2), "/system.slice/talvora.service");
    EXPECT_EQ(UsableCpus::cpuControllerGroup(pureV2), std::nullopt);
    EXPECT_EQ(UsableCpus::unifiedGroup(""), std::nullopt);
    EXPECT_EQ(UsableCpus::unifiedGroup("broken line\n0:/x\n"), std::nullopt);
}

// A group's own limit and its ancestors' both count: the tightest wins, and a group that the mount does
// not hold (a container seeing a host path) still meets the limit at the mount's root.
TEST(UsableCpusTest, TakesTheTightestLimitOfTheGroupAndItsAncestors) {
    TempDir v2;
    std::filesystem::create_directories(v2.path() / "outer" / "inner");
    testing::writeFile(v2.path() / "cpu.max", "max 100000\n");
    testing::writeFile(v2.path() / "outer" / "cpu.max", "300000 100000\n");
    testing::writeFile(v2.path() / "outer" / "inner" / "cpu.max", "max 100000\n");
    EXPECT_EQ(UsableCpus::limitOnMount(v2.path(), "/outer/inner", true), 3.0);
    testing::writeFile(v2.path() / "outer" / "inner" / "cpu.max", "150000 100000\n");
    EXPECT_EQ(UsableCpus::limitOnMount(v2.path(), "/outer/inner", true), 1.5);
    EXPECT_EQ(UsableCpus::limitOnMount(v2.path(), "/", true), std::nullopt);

    TempDir container;
    testing::writeFile(container.path() / "cpu.max", "200000 100000\n");
    EXPECT_EQ(UsableCpus::limitOnMount(container.path(), "/docker/abc123", true), 2.0);

    TempDir v1;
    std::filesystem::create_directories(v1.path() / "user.slice");
    testing::writeFile(v1.path() / "cpu.cfs_quota_us", "-1\n");
    testing::writeFile(v1.path() / "cpu.cfs_period_us", "100000\n");
    testing::writeFile(v1.path() / "user.slice" / "cpu.cfs_quota_us", "250000\n");
    testing::writeFile(v1.path() / "user.slice" / "cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(UsableCpus::limitOnMount(v1.path(), "/user.slice", false), 2.5);
    // A v1 mount is not read as v2 and the other way round.
    EXPECT_EQ(UsableCpus::limitOnMount(v1.path(), "/user.slice", true), std::nullopt);
    EXPECT_EQ(UsableCpus::limitOnMount(v2.path(), "/outer", false), std::nullopt);
}

TEST(UsableCpusTest, CapsTheAffinityByTheLimitRoundedUp) {
    EXPECT_EQ(UsableCpus::combine(8, std::nullopt), 8);
    EXPECT_EQ(UsableCpus::combine(8, 2.0), 2);
    EXPECT_EQ(UsableCpus::combine(8, 1.5), 2);
    EXPECT_EQ(UsableCpus::combine(8, 0.25), 1);
    EXPECT_EQ(UsableCpus::combine(2, 6.0), 2);
    EXPECT_EQ(UsableCpus::combine(0, std::nullopt), 1);
}

// On the machine running the tests: never more than the affinity mask allows.
TEST(UsableCpusTest, CountStaysWithinTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int count = UsableCpus::count();
    EXPECT_GE(count, 1);
    EXPECT_LE(count, CPU_COUNT(&set));
}

} // namespace
} // namespace talvora
