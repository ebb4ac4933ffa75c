#pragma once

#include "platform/MicrophoneActivity.h"
#include "platform/linux/PulseAudioConnection.h"

#include <map>
#include <memory>
#include <mutex>

namespace talvora {

// Who records from the sound server's sources: its recording streams (source outputs) with the process
// each declares, and the running state of the default source. Changes come from the server's event
// subscription on its own thread.
class PulseAudioMicrophoneActivity final : public MicrophoneActivity {
public:
    explicit PulseAudioMicrophoneActivity(std::string clientName);
    ~PulseAudioMicrophoneActivity() override;
    PulseAudioMicrophoneActivity(const PulseAudioMicrophoneActivity&) = delete;
    PulseAudioMicrophoneActivity& operator=(const PulseAudioMicrophoneActivity&) = delete;

    std::optional<std::string> defaultInputDevice() override;
    std::optional<bool> isDeviceRunningSomewhere(const std::string& device) override;
    std::optional<std::vector<AudioInputClient>> inputClients() override;
    Connection observeDefaultInputDevice(std::function<void()> changed) override;
    Connection observeDeviceRunning(const std::string& device, std::function<void()> changed) override;

    // The application's own process for one of its processes: a multi-process program (a browser) records
    // sound in a helper process, started by the process that owns its windows from the same program.
    static int applicationProcessOf(int processIdentifier);

private:
    // What the subscription callbacks reach; it outlives this object when a callback still runs.
    struct Observers {
        std::mutex mutex;
        int nextId = 0;
        std::map<int, std::function<void()>> defaultDevice;
        std::map<int, std::function<void()>> streams;
        std::string lastDefault;
    };
    Connection add(std::map<int, std::function<void()>> Observers::*list, std::function<void()> changed);
    void subscribeLocked();
    static void subscriptionEvent(struct pa_context* context, int type, std::uint32_t index, void* self);

    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    struct pa_context* subscribedContext_ = nullptr;
    bool closing_ = false;
    PulseAudioConnection connection_;
};

} // namespace talvora
