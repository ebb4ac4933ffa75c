#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// How many CPUs this process may actually keep busy: the CPUs its affinity mask allows (taskset, a
// service's CPUAffinity, a container's CPU set), capped by the CPU bandwidth limit of its control group
// and every group above it (a cgroup v2 cpu.max, or a v1 cfs quota), rounded up, at least 1. The
// runtime sizes its worker threads by this: more spinning workers than usable CPUs only slow it down.
class UsableCpus {
public:
    // Read from the running system each time (affinity and limits can change while a process runs).
    static int count();

    // The pieces, separated from the system so that they can be checked with fixture text.

    // CPUs allowed by a cgroup v2 "cpu.max" file ("<quota> <period>" or "max <period>"); nothing when
    // unlimited or unreadable.
    static std::optional<double> parseCpuMax(std::string_view text);
    // CPUs allowed by the cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us files (quota -1: unlimited).
    static std::optional<double> parseCfsQuota(std::string_view quotaText, std::string_view periodText);
    // The process's group in the v2 hierarchy ("0::<path>") or, for v1, in the hierarchy that holds the
    // "cpu" controller ("<n>:cpu,cpuacct:<path>"), from /proc/self/cgroup.
    static std::optional<std::string> unifiedGroup(std::string_view procSelfCgroup);
    static std::optional<std::string> cpuControllerGroup(std::string_view procSelfCgroup);
    // The tightest limit of `group` and its ancestors below one mounted hierarchy (v2 mounts hold
    // cpu.max, v1 cpu mounts hold cpu.cfs_quota_us); a group missing under the mount (a container that
    // sees a host path) is skipped.
    static std::optional<double> limitOnMount(const std::filesystem::path& mount, const std::string& group,
                                              bool unified);
    // The CPUs to use for an affinity mask of `allowed` CPUs under a bandwidth limit of `limit` CPUs.
    static int combine(int allowed, std::optional<double> limit);
};

} // namespace talvora
