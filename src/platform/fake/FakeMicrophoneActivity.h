#pragma once

#include "platform/MicrophoneActivity.h"

#include <map>
#include <memory>
#include <mutex>

namespace talvora {

// Microphones and their users as the test sets them. Changes are announced only when the test calls
// announce...(), as a sound server's notifications arrive on their own.
class FakeMicrophoneActivity : public MicrophoneActivity {
public:
    void setDefaultInputDevice(std::optional<std::string> device) {
        std::lock_guard lock(mutex_);
        default_ = std::move(device);
    }
    // Which device is recorded from; nothing: the read fails.
    void setRunning(const std::string& device, std::optional<bool> running) {
        std::lock_guard lock(mutex_);
        running_[device] = running;
    }
    void setClients(std::optional<std::vector<AudioInputClient>> clients) {
        std::lock_guard lock(mutex_);
        clients_ = std::move(clients);
    }

    void announceDefaultInputDeviceChanged() { call(defaultObservers_); }
    void announceDeviceRunningChanged(const std::string& device) {
        std::vector<std::function<void()>> observers;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, observer] : runningObservers_)
                if (observer.first == device) observers.push_back(observer.second);
        }
        for (auto& observer : observers) observer();
    }
    // The devices whose use is watched now, one entry per live observer.
    std::vector<std::string> watchedDevices() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> devices;
        for (const auto& [id, observer] : runningObservers_) devices.push_back(observer.first);
        return devices;
    }
    size_t defaultDeviceObservers() const {
        std::lock_guard lock(mutex_);
        return defaultObservers_.size();
    }
    int clientListings() const {
        std::lock_guard lock(mutex_);
        return clientListings_;
    }

    std::optional<std::string> defaultInputDevice() override {
        std::lock_guard lock(mutex_);
        return default_;
    }
    std::optional<bool> isDeviceRunningSomewhere(const std::string& device) override {
        std::lock_guard lock(mutex_);
        auto it = running_.find(device);
        return it == running_.end() ? std::optional<bool>(false) : it->second;
    }
    std::optional<std::vector<AudioInputClient>> inputClients() override {
        std::lock_guard lock(mutex_);
        ++clientListings_;
        return clients_;
    }
    Connection observeDefaultInputDevice(std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        defaultObservers_[id] = std::move(changed);
        return Connection([this, id] {
            std::lock_guard lock(mutex_);
            defaultObservers_.erase(id);
        });
    }
    Connection observeDeviceRunning(const std::string& device, std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        runningObservers_[id] = {device, std::move(changed)};
        return Connection([this, id] {
            std::lock_guard lock(mutex_);
            runningObservers_.erase(id);
        });
    }

private:
    void call(const std::map<int, std::function<void()>>& observers) {
        std::vector<std::function<void()>> copy;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, observer] : observers) copy.push_back(observer);
        }
        for (auto& observer : copy) observer();
    }

    mutable std::mutex mutex_;
    std::optional<std::string> default_;
    std::map<std::string, std::optional<bool>> running_;
    std::optional<std::vector<AudioInputClient>> clients_ = std::vector<AudioInputClient>{};
    std::map<int, std::function<void()>> defaultObservers_;
    std::map<int, std::pair<std::string, std::function<void()>>> runningObservers_;
    int nextId_ = 0;
    int clientListings_ = 0;
};

} // namespace talvora
