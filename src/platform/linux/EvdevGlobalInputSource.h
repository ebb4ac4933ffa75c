#pragma once

#include "foundation/Scheduler.h"
#include "platform/GlobalInputSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace talvora {

// One key change as a keyboard device reports it: a Linux input key code and the kernel's value (0
// released, 1 pressed, 2 auto-repeat).
struct InputKeyChange {
    std::uint16_t linuxKeyCode = 0;
    int value = 0;
    bool operator==(const InputKeyChange&) const = default;
};

// A keyboard opened for reading. Used on the source's reading thread only.
class InputKeyboard {
public:
    enum class ReadStatus {
        // Everything pending was read.
        Ok,
        // The device dropped events (its buffer overflowed): pressedKeys() tells what is held now.
        Resynchronized,
        // The device went away (unplugged) or can no longer be read.
        Gone,
    };

    virtual ~InputKeyboard() = default;
    // Where it was opened (the identity used when looking for new keyboards).
    virtual const std::string& path() const = 0;
    virtual const std::string& name() const = 0;
    // A descriptor that polls readable when events are pending.
    virtual int fd() const = 0;
    // Reads the pending key changes without waiting; other events are skipped.
    virtual ReadStatus read(std::vector<InputKeyChange>& changes) = 0;
    // The Linux key codes held now.
    virtual std::set<std::uint16_t> pressedKeys() = 0;
};

// Finds and opens the keyboards of the machine.
class InputKeyboardFinder {
public:
    struct Found {
        std::vector<std::unique_ptr<InputKeyboard>> keyboards;
        // Input devices this user may not open (permissions).
        int unreadable = 0;
    };
    virtual ~InputKeyboardFinder() = default;
    // Opens every keyboard whose path is not in `alreadyOpen`.
    virtual Found find(const std::set<std::string>& alreadyOpen) = 0;
};

// The keyboards in /dev/input (event devices), through libevdev. Devices found not to be keyboards
// (mice, buttons, switches) are not opened again while their device node stays the same.
class EvdevKeyboardFinder final : public InputKeyboardFinder {
public:
    // `ignoredDeviceNames`: devices never read, by name (the virtual keyboard this application types
    // with, so its own keys are not taken for the user's).
    explicit EvdevKeyboardFinder(std::string directory = "/dev/input",
                                 std::set<std::string> ignoredDeviceNames = {});
    Found find(const std::set<std::string>& alreadyOpen) override;

    // Whether this user can read at least one keyboard there.
    static bool anyKeyboardReadable(const std::string& directory = "/dev/input");

private:
    std::string directory_;
    std::set<std::string> ignoredDeviceNames_;
    std::mutex mutex_;
    // Device nodes that are not keyboards: path → (inode, change time in nanoseconds).
    std::map<std::string, std::pair<unsigned long, long long>> notKeyboards_;
};

// The global input source of a session where nothing else reports keys to us (a Wayland session whose
// desktop has no shortcut service): the keyboards' event devices, read directly on a thread of our own.
//
// It observes only: the keys still reach the application in front (taking a device for ourselves
// would take the whole keyboard from the session), so every answer counts as pass-through. Keys of all
// keyboards are merged; a keyboard plugged in later is opened at the next health check. A keyboard that
// dropped events is read again and the keys released meanwhile are reported released. When the last
// keyboard goes away the source stops and reports an interruption.
class EvdevGlobalInputSource final : public GlobalInputSource {
public:
    // Handlers run on `mainScheduler`. The finder must outlive the source.
    EvdevGlobalInputSource(Scheduler& mainScheduler, InputKeyboardFinder& finder);
    ~EvdevGlobalInputSource() override;
    EvdevGlobalInputSource(const EvdevGlobalInputSource&) = delete;
    EvdevGlobalInputSource& operator=(const EvdevGlobalInputSource&) = delete;

    Result<void, std::string> start(const GlobalInputGrabs& grabs, EventHandler onEvent,
                                    InterruptionHandler onInterrupted) override;
    void stop() override;
    bool isRunning() const override;
    std::optional<std::set<std::uint16_t>> heldKeyCodes() const override;
    bool checkHealth() override;
    // Keyboards plugged in later are looked for every few seconds.
    std::optional<double> nextHealthCheck() const override;
    static constexpr double kKeyboardSearchInterval = 4.0;

    struct Reader;

private:
    Scheduler& scheduler_;
    InputKeyboardFinder& finder_;
    std::shared_ptr<Reader> reader_;
};

} // namespace talvora
