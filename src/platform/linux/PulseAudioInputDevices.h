#pragma once

#include "foundation/Scheduler.h"
#include "platform/AudioInputDevices.h"
#include "platform/linux/PulseAudioConnection.h"

#include <map>
#include <memory>
#include <mutex>

namespace talvora {

// The sound server's capture sources as input devices: the source name is the stable unique ID, its
// description the display name, and its properties give the transport. A monitor of an output records
// what the speakers play, never the user: it is no input device, listed or default. Software sources
// (remapped, null, filter sources) count as virtual devices. Hot-plug notices come
// from the server's subscription and are posted to the main scheduler.
class PulseAudioInputDevices : public AudioInputDevices {
public:
    // What the server tells about one source, as far as the device list needs it.
    struct SourceDescription {
        std::string name;
        std::string description;
        bool isMonitor = false;  // the monitor of an output
        bool isHardware = false; // backed by a hardware device
        std::string bus;         // property "device.bus"
        std::string api;         // property "device.api"
        std::string deviceClass; // property "device.class"
    };
    // The transport code for a source (AudioTransportType), 0 when its properties do not say.
    static std::uint32_t transportTypeFor(const SourceDescription& source);

    explicit PulseAudioInputDevices(Scheduler& main, std::string clientName = "Talvora");
    ~PulseAudioInputDevices() override;

    std::vector<CaptureDeviceInfo> captureDevices() override;
    std::optional<CaptureDeviceInfo> defaultCaptureDevice() override;
    std::vector<std::pair<std::string, std::uint32_t>> transportTypes() override;
    Connection observeDeviceChanges(std::function<void(const AudioDeviceEvent&)> handler) override;

private:
    std::vector<SourceDescription> listSources();
    // The sources without the monitors of outputs.
    std::vector<SourceDescription> listMicrophones();
    void subscribeLocked();
    void post(AudioDeviceEvent event);
    static void subscriptionEvent(struct pa_context* context, int type, std::uint32_t index, void* self);

    Scheduler& main_;
    std::shared_ptr<Signal<const AudioDeviceEvent&>> changes_;
    // Loop thread (under the loop lock).
    std::map<std::uint32_t, std::string> namesByIndex_;
    bool wantsChanges_ = false;
    struct pa_context* subscribedContext_ = nullptr;
    bool closing_ = false;
    // Declared last: destroyed first, which stops the loop before the state above goes.
    PulseAudioConnection connection_;
};

} // namespace talvora
