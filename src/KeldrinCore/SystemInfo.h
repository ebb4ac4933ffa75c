#pragma once

#include <string>

namespace talvora::keldrin {

// The machine's processor and hardware identifiers, read once per process. On Linux they come from
// /proc/cpuinfo and the firmware's DMI table instead of the kernel's named system values.
struct SystemInfo {
    static const std::string& processor();
    static const std::string& cores();
    static const std::string& threads();
    static const std::string& vendor();
    static const std::string& family();
    // The hardware model string used to recommend models ("product name" of the DMI table, or the device
    // tree's model); empty when the machine does not tell.
    static const std::string& hwModel();

    // The value for one of the names "machdep.cpu.brand_string", "machdep.cpu.core_count",
    // "machdep.cpu.thread_count", "machdep.cpu.vendor", "machdep.cpu.family" and "hw.model"; empty for
    // any other name.
    static std::string stringFromSysctl(const std::string& name);
};

} // namespace talvora::keldrin
