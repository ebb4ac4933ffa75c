#include "platform/ml/UsableCpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace talvora {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<long long> parseInteger(std::string_view text) {
    text = trim(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "<hierarchy>:<controllers>:<path>" lines; `accept` picks the line by its controller list.
template <class Accept> std::optional<std::string> groupOf(std::string_view text, Accept accept) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view hierarchy = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = trim(line.substr(second + 1));
        if (path.empty() || path.front() != '/') continue;
        if (accept(hierarchy, controllers)) return std::string(path);
    }
    return std::nullopt;
}

int affinityCount() {
    for (int cpus = 1024; cpus <= 1 << 20; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count;
        if (errno != EINVAL) break; // EINVAL: more CPUs than the set holds
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

void tighten(std::optional<double>& limit, std::optional<double> other) {
    if (other && (!limit || *other < *limit)) limit = other;
}

} // namespace

std::optional<double> UsableCpus::parseCpuMax(std::string_view text) {
    text = trim(text);
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    if (text.substr(0, space) == "max") return std::nullopt;
    const auto quota = parseInteger(text.substr(0, space));
    const auto period = parseInteger(text.substr(space + 1));
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<double> UsableCpus::parseCfsQuota(std::string_view quotaText, std::string_view periodText) {
    const auto quota = parseInteger(quotaText);
    const auto period = parseInteger(periodText);
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<std::string> UsableCpus::unifiedGroup(std::string_view procSelfCgroup) {
    return groupOf(procSelfCgroup, [](std::string_view hierarchy, std::string_view controllers) {
        return hierarchy == "0" && controllers.empty();
    });
}

std::optional<std::string> UsableCpus::cpuControllerGroup(std::string_view procSelfCgroup) {
    return groupOf(procSelfCgroup, [](std::string_view, std::string_view controllers) {
        while (!controllers.empty()) {
            const size_t comma = controllers.find(',');
            if (controllers.substr(0, comma) == "cpu") return true;
            if (comma == std::string_view::npos) break;
            controllers.remove_prefix(comma + 1);
        }
        return false;
    });
}

std::optional<double> UsableCpus::limitOnMount(const std::filesystem::path& mount, const std::string& group,
                                               bool unified) {
    std::optional<double> limit;
    std::filesystem::path relative = std::filesystem::path(group).relative_path();
    for (;;) {
        const std::filesystem::path folder = mount / relative;
        if (unified) {
            if (auto text = readFile(folder / "cpu.max")) tighten(limit, parseCpuMax(*text));
        } else {
            auto quota = readFile(folder / "cpu.cfs_quota_us");
            auto period = readFile(folder / "cpu.cfs_period_us");
            if (quota && period) tighten(limit, parseCfsQuota(*quota, *period));
        }
        if (relative.empty()) break;
        relative = relative.parent_path();
    }
    return limit;
}

int UsableCpus::combine(int allowed, std::optional<double> limit) {
    int count = std::max(1, allowed);
    if (limit && *limit > 0) {
        // Rounded up: a quota of 1.5 CPUs still keeps two threads busy half of the time each.
        const double rounded = std::ceil(*limit - 1e-9);
        if (rounded < count) count = std::max(1, static_cast<int>(rounded));
    }
    return count;
}

int UsableCpus::count() {
    std::optional<double> limit;
    if (auto text = readFile("/proc/self/cgroup")) {
        if (auto group = unifiedGroup(*text)) {
            // Pure v2 at /sys/fs/cgroup; a hybrid system mounts it at /sys/fs/cgroup/unified (without the
            // cpu controller, so it finds nothing there).
            tighten(limit, limitOnMount("/sys/fs/cgroup", *group, true));
            tighten(limit, limitOnMount("/sys/fs/cgroup/unified", *group, true));
        }
        if (auto group = cpuControllerGroup(*text)) {
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                tighten(limit, limitOnMount(mount, *group, false));
            }
        }
    }
    return combine(affinityCount(), limit);
}

} // namespace talvora
