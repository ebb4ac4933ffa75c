#include "KeldrinCore/SystemInfo.h"

#include "foundation/Text.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace talvora::keldrin {

namespace {

std::string readTrimmed(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();
    // The device tree's strings end with a zero byte.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return std::string(text::trimmed(text));
}

// The first value of each key of /proc/cpuinfo, plus the processor and core counts.
struct CpuInfo {
    std::map<std::string, std::string> firstValues;
    int processors = 0;
    int cores = 0;
};

CpuInfo readCpuInfo() {
    CpuInfo info;
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    std::set<std::pair<std::string, std::string>> physicalCores;
    std::string physicalId;
    while (std::getline(file, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key(text::trimmed(std::string_view(line).substr(0, colon)));
        std::string value(text::trimmed(std::string_view(line).substr(colon + 1)));
        info.firstValues.emplace(key, value);
        if (key == "processor") ++info.processors;
        if (key == "physical id") physicalId = value;
        if (key == "core id") physicalCores.emplace(physicalId, value);
    }
    info.cores = physicalCores.empty() ? info.processors : static_cast<int>(physicalCores.size());
    return info;
}

const CpuInfo& cpuInfo() {
    static const CpuInfo info = readCpuInfo();
    return info;
}

std::string cpuValue(const char* key) {
    auto it = cpuInfo().firstValues.find(key);
    return it == cpuInfo().firstValues.end() ? std::string() : it->second;
}

} // namespace

std::string SystemInfo::stringFromSysctl(const std::string& name) {
    if (name == "machdep.cpu.brand_string") {
        std::string model = cpuValue("model name");
        return model.empty() ? cpuValue("Processor") : model;
    }
    if (name == "machdep.cpu.core_count") return std::to_string(cpuInfo().cores);
    if (name == "machdep.cpu.thread_count") return std::to_string(cpuInfo().processors);
    if (name == "machdep.cpu.vendor") return cpuValue("vendor_id");
    if (name == "machdep.cpu.family") return cpuValue("cpu family");
    if (name == "hw.model") {
        std::string product = readTrimmed("/sys/class/dmi/id/product_name");
        if (!product.empty()) return product;
        std::string model = readTrimmed("/proc/device-tree/model");
        if (!model.empty()) return model;
        return cpuValue("Hardware");
    }
    return {};
}

const std::string& SystemInfo::processor() {
    static const std::string value = stringFromSysctl("machdep.cpu.brand_string");
    return value;
}
const std::string& SystemInfo::cores() {
    static const std::string value = stringFromSysctl("machdep.cpu.core_count");
    return value;
}
const std::string& SystemInfo::threads() {
    static const std::string value = stringFromSysctl("machdep.cpu.thread_count");
    return value;
}
const std::string& SystemInfo::vendor() {
    static const std::string value = stringFromSysctl("machdep.cpu.vendor");
    return value;
}
const std::string& SystemInfo::family() {
    static const std::string value = stringFromSysctl("machdep.cpu.family");
    return value;
}
const std::string& SystemInfo::hwModel() {
    static const std::string value = stringFromSysctl("hw.model");
    return value;
}

} // namespace talvora::keldrin
