#pragma once

#include "foundation/Signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

// A four-character code as one 32-bit number, first character in the highest byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// How a device is attached, as the four-character transport codes the device settings compare. 0 means
// the system did not say.
namespace AudioTransportType {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kBuiltIn = fourCharCode("bltn");
inline constexpr std::uint32_t kUSB = fourCharCode("usb ");
inline constexpr std::uint32_t kBluetooth = fourCharCode("blue");
inline constexpr std::uint32_t kBluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t kPCI = fourCharCode("pci ");
inline constexpr std::uint32_t kFireWire = fourCharCode("1394");
inline constexpr std::uint32_t kThunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t kVirtual = fourCharCode("virt");
inline constexpr std::uint32_t kAggregate = fourCharCode("grup");
inline constexpr std::uint32_t kAirPlay = fourCharCode("airp");
inline constexpr std::uint32_t kDisplayPort = fourCharCode("dprt");
inline constexpr std::uint32_t kHDMI = fourCharCode("hdmi");
} // namespace AudioTransportType

// One capture device as the system names it (values untrimmed, as the system gave them).
struct CaptureDeviceInfo {
    std::string uid;  // stable unique ID
    std::string name; // display name
    bool operator==(const CaptureDeviceInfo&) const = default;
};

// A capture device appearing or going away.
struct AudioDeviceEvent {
    enum class Kind { Connected, Disconnected };
    Kind kind = Kind::Connected;
    std::string uid;
    bool operator==(const AudioDeviceEvent&) const = default;
};

// The system's capture devices. Listing calls ask the system afresh each time.
class AudioInputDevices {
public:
    virtual ~AudioInputDevices() = default;

    // The capture devices, in the system's order.
    virtual std::vector<CaptureDeviceInfo> captureDevices() = 0;
    // The system's default capture device, when there is one.
    virtual std::optional<CaptureDeviceInfo> defaultCaptureDevice() = 0;
    // The system's device list with each device's transport type (0 when it has none), in the system's
    // order; a UID may repeat.
    virtual std::vector<std::pair<std::string, std::uint32_t>> transportTypes() = 0;
    // Devices connected and disconnected; the handler runs on the main thread's scheduler.
    [[nodiscard]] virtual Connection
    observeDeviceChanges(std::function<void(const AudioDeviceEvent&)> handler) = 0;
};

} // namespace talvora
