#pragma once

#include "foundation/Scheduler.h"
#include "platform/AudioInputDevices.h"

#include <algorithm>
#include <mutex>

namespace talvora {

// A scripted device list with hot-plug. Safe to read from the recorder's queues while a test changes
// it; change events are posted to the scheduler given at construction (the main thread), as the real
// layer does.
class FakeAudioInputDevices : public AudioInputDevices {
public:
    struct Device {
        CaptureDeviceInfo info;
        // Absent: the system lists the device without a transport entry.
        std::optional<std::uint32_t> transportType = AudioTransportType::kBuiltIn;
    };

    explicit FakeAudioInputDevices(Scheduler& main) : main_(main) {}

    // Replaces the list without events (the state before a test begins).
    void setDevices(std::vector<Device> devices, std::optional<std::string> defaultUID = std::nullopt) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
        defaultUID_ = std::move(defaultUID);
    }
    void setDefault(std::optional<std::string> uid) {
        std::lock_guard lock(mutex_);
        defaultUID_ = std::move(uid);
    }
    // Extra transport entries, as a system may list devices the discovery does not show.
    void addTransportEntry(std::string uid, std::uint32_t type) {
        std::lock_guard lock(mutex_);
        extraTransports_.emplace_back(std::move(uid), type);
    }

    // A device appears (posts a Connected event).
    void connect(Device device) {
        std::string uid = device.info.uid;
        {
            std::lock_guard lock(mutex_);
            devices_.push_back(std::move(device));
        }
        post(AudioDeviceEvent{AudioDeviceEvent::Kind::Connected, uid});
    }
    // A device goes away (posts a Disconnected event); it stops being the default.
    void disconnect(const std::string& uid) {
        {
            std::lock_guard lock(mutex_);
            std::erase_if(devices_, [&](const Device& d) { return d.info.uid == uid; });
            if (defaultUID_ == uid) defaultUID_.reset();
        }
        post(AudioDeviceEvent{AudioDeviceEvent::Kind::Disconnected, uid});
    }

    std::vector<CaptureDeviceInfo> captureDevices() override {
        std::lock_guard lock(mutex_);
        ++listings_;
        std::vector<CaptureDeviceInfo> out;
        for (auto& d : devices_) out.push_back(d.info);
        return out;
    }
    std::optional<CaptureDeviceInfo> defaultCaptureDevice() override {
        std::lock_guard lock(mutex_);
        if (!defaultUID_) return std::nullopt;
        for (auto& d : devices_)
            if (d.info.uid == *defaultUID_) return d.info;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::uint32_t>> transportTypes() override {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (auto& d : devices_)
            if (d.transportType) out.emplace_back(d.info.uid, *d.transportType);
        for (auto& e : extraTransports_) out.push_back(e);
        return out;
    }
    Connection observeDeviceChanges(std::function<void(const AudioDeviceEvent&)> handler) override {
        return changes_.connect(std::move(handler));
    }

    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

private:
    void post(AudioDeviceEvent event) {
        main_.post([this, event] { changes_.emit(event); });
    }

    Scheduler& main_;
    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    std::optional<std::string> defaultUID_;
    std::vector<std::pair<std::string, std::uint32_t>> extraTransports_;
    Signal<const AudioDeviceEvent&> changes_;
    int listings_ = 0;
};

} // namespace talvora
