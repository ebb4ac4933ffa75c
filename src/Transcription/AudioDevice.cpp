#include "Transcription/AudioDevice.h"

#include "foundation/Text.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace talvora {

std::vector<CaptureDeviceInfo> AudioDevice::captureDevices(AudioInputDevices& system) {
    return system.captureDevices();
}

std::map<std::string, std::uint32_t> AudioDevice::transportTypesByUID(AudioInputDevices& system) {
    std::map<std::string, std::uint32_t> types;
    for (auto& [uid, type] : system.transportTypes()) {
        if (uid.empty()) continue;
        types[uid] = type;
    }
    return types;
}

namespace {

// Orders names the way the user's language sorts them, ignoring case ("a" before "B").
class NameOrder {
public:
    NameOrder() {
        // The C/POSIX locale (no language set) sorts by code point, upper case first: fall back to the
        // root collation, which still orders names the way people expect.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX" ||
            std::string_view(locale.getLanguage()).empty())
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) collator_.reset();
        if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
    }
    bool less(const std::string& a, const std::string& b) const {
        if (!collator_) return text::folded(a) < text::folded(b);
        UErrorCode status = U_ZERO_ERROR;
        auto result = collator_->compareUTF8(a, b, status);
        return U_SUCCESS(status) && result == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

} // namespace

std::vector<AudioDevice> AudioDevice::availableInputDevices(AudioInputDevices& system) {
    const auto transports = transportTypesByUID(system);
    std::set<std::string> seen;
    std::vector<AudioDevice> devices;
    for (const auto& discovered : captureDevices(system)) {
        std::string uid(text::trimmed(discovered.uid));
        std::string name(text::trimmed(discovered.name));
        if (uid.empty() || name.empty() || !seen.insert(uid).second) continue;
        // The transport map is keyed by the system's own UID text; look it up trimmed as well, so a UID
        // reported with stray white space on one side still finds its type.
        std::uint32_t transport = 0;
        if (auto it = transports.find(discovered.uid); it != transports.end())
            transport = it->second;
        else if (auto trimmedIt = transports.find(uid); trimmedIt != transports.end())
            transport = trimmedIt->second;
        devices.push_back(AudioDevice{uid, uid, name, transport});
    }
    NameOrder order;
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const AudioDevice& a, const AudioDevice& b) { return order.less(a.name, b.name); });
    return devices;
}

std::optional<std::string> AudioDevice::systemDefaultInputName(AudioInputDevices& system) {
    if (auto device = system.defaultCaptureDevice()) return device->name;
    auto devices = captureDevices(system);
    if (!devices.empty()) return devices.front().name;
    return std::nullopt;
}

} // namespace talvora
