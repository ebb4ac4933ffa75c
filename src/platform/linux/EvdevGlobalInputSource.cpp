#include "platform/linux/EvdevGlobalInputSource.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/Log.h"

#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace talvora {

namespace {

const Logger& evdevLogger() {
    static const Logger log("Shortcuts");
    return log;
}

// ---- libevdev keyboards ----

class EvdevKeyboard final : public InputKeyboard {
public:
    EvdevKeyboard(std::string path, int fd, libevdev* device)
        : path_(std::move(path)), fd_(fd), device_(device) {
        const char* name = libevdev_get_name(device);
        name_ = name ? name : "";
    }
    ~EvdevKeyboard() override {
        libevdev_free(device_);
        ::close(fd_);
    }
    EvdevKeyboard(const EvdevKeyboard&) = delete;
    EvdevKeyboard& operator=(const EvdevKeyboard&) = delete;

    const std::string& path() const override { return path_; }
    const std::string& name() const override { return name_; }
    int fd() const override { return fd_; }

    ReadStatus read(std::vector<InputKeyChange>& changes) override {
        ReadStatus status = ReadStatus::Ok;
        input_event event{};
        for (;;) {
            int rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The kernel dropped events: bring libevdev's state up to date, then report what is held.
                while ((rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event)) ==
                       LIBEVDEV_READ_STATUS_SYNC) {
                }
                status = ReadStatus::Resynchronized;
                continue;
            }
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                if (event.type == EV_KEY) changes.push_back({event.code, event.value});
                continue;
            }
            if (rc == -EAGAIN) return status;
            return ReadStatus::Gone;
        }
    }

    std::set<std::uint16_t> pressedKeys() override {
        std::set<std::uint16_t> pressed;
        for (const auto& row : ShortcutKeyCode::linuxKeyCodeTable())
            if (libevdev_get_event_value(device_, EV_KEY, row.linuxKeyCode) == 1)
                pressed.insert(row.linuxKeyCode);
        return pressed;
    }

private:
    std::string path_;
    std::string name_;
    int fd_;
    libevdev* device_;
};

// A device counts as a keyboard when it has typing keys, function keys or an Fn key (power buttons,
// mice and lid switches do not).
bool isKeyboard(const libevdev* device) {
    if (!libevdev_has_event_type(device, EV_KEY)) return false;
    for (unsigned code : {KEY_A, KEY_SPACE, KEY_ESC, KEY_F1, KEY_FN})
        if (libevdev_has_event_code(device, EV_KEY, code)) return true;
    return false;
}

} // namespace

EvdevKeyboardFinder::EvdevKeyboardFinder(std::string directory, std::set<std::string> ignoredDeviceNames)
    : directory_(std::move(directory)), ignoredDeviceNames_(std::move(ignoredDeviceNames)) {}

InputKeyboardFinder::Found EvdevKeyboardFinder::find(const std::set<std::string>& alreadyOpen) {
    Found found;
    std::error_code ec;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("event", 0) == 0) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::lock_guard lock(mutex_);
    for (const auto& path : paths) {
        if (alreadyOpen.contains(path)) continue;
        struct stat node {};
        const bool known = ::stat(path.c_str(), &node) == 0;
        const std::pair<unsigned long, long long> identity{
            node.st_ino, static_cast<long long>(node.st_ctim.tv_sec) * 1000000000LL + node.st_ctim.tv_nsec};
        if (auto rejected = notKeyboards_.find(path); rejected != notKeyboards_.end()) {
            if (known && rejected->second == identity) continue;
            notKeyboards_.erase(rejected);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) ++found.unreadable;
            continue;
        }
        libevdev* device = nullptr;
        if (libevdev_new_from_fd(fd, &device) < 0) {
            ::close(fd);
            if (known) notKeyboards_[path] = identity;
            continue;
        }
        const char* name = libevdev_get_name(device);
        if (!isKeyboard(device) || (name && ignoredDeviceNames_.contains(name))) {
            libevdev_free(device);
            ::close(fd);
            if (known) notKeyboards_[path] = identity;
            continue;
        }
        found.keyboards.push_back(std::make_unique<EvdevKeyboard>(path, fd, device));
    }
    return found;
}

bool EvdevKeyboardFinder::anyKeyboardReadable(const std::string& directory) {
    EvdevKeyboardFinder finder(directory);
    return !finder.find({}).keyboards.empty();
}

// ---- The source ----

struct EvdevGlobalInputSource::Reader : std::enable_shared_from_this<Reader> {
    Reader(Scheduler& main, InputKeyboardFinder& finder, EventHandler onEvent,
           InterruptionHandler onInterrupted, std::vector<std::unique_ptr<InputKeyboard>> opened)
        : scheduler(main), finder(finder), onEvent(std::move(onEvent)),
          onInterrupted(std::move(onInterrupted)), keyboards(std::move(opened)) {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        for (auto& keyboard : keyboards) adopt(*keyboard);
    }
    ~Reader() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    Scheduler& scheduler;
    InputKeyboardFinder& finder;
    // Set before the thread starts, used on the main thread only.
    const EventHandler onEvent;
    const InterruptionHandler onInterrupted;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{true};
    std::atomic<bool> lookForKeyboards{false};
    int wakeFd = -1;
    std::thread thread;

    mutable std::mutex heldMutex;
    std::set<std::uint16_t> heldSnapshot; // shortcut key codes

    // ---- The thread's own (and the constructor's) ----
    std::vector<std::unique_ptr<InputKeyboard>> keyboards;
    std::map<const InputKeyboard*, std::set<std::uint16_t>> pressedOn; // Linux key codes per keyboard

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
    }

    void adopt(InputKeyboard& keyboard) {
        pressedOn[&keyboard] = keyboard.pressedKeys();
        evdevLogger().info("Reading shortcut keys from %s (%s)", keyboard.name().c_str(),
                           keyboard.path().c_str());
    }

    bool isHeld(std::uint16_t linuxKeyCode) const {
        return std::any_of(pressedOn.begin(), pressedOn.end(),
                           [&](const auto& entry) { return entry.second.contains(linuxKeyCode); });
    }

    std::set<std::uint16_t> heldShortcutKeys() const {
        std::set<std::uint16_t> held;
        for (const auto& [keyboard, pressed] : pressedOn)
            for (std::uint16_t linux : pressed)
                if (auto code = ShortcutKeyCode::fromLinuxKeyCode(linux)) held.insert(*code);
        return held;
    }

    void publishHeld() {
        auto held = heldShortcutKeys();
        std::lock_guard lock(heldMutex);
        heldSnapshot = std::move(held);
    }

    void post(GlobalInputEvent event) {
        scheduler.post([self = shared_from_this(), event = std::move(event)] {
            if (!self->stopping && self->onEvent) self->onEvent(event);
        });
    }

    // Reports a key change of one keyboard, as seen across all of them.
    void change(InputKeyboard& keyboard, std::uint16_t linuxKeyCode, int value) {
        auto code = ShortcutKeyCode::fromLinuxKeyCode(linuxKeyCode);
        auto& pressed = pressedOn[&keyboard];
        const bool wasHeld = isHeld(linuxKeyCode);
        if (value == 0)
            pressed.erase(linuxKeyCode);
        else
            pressed.insert(linuxKeyCode);
        const bool nowHeld = isHeld(linuxKeyCode);
        publishHeld();
        if (!code) return;
        // The same key on a second keyboard changes nothing the shortcuts see.
        if (value == 0 && nowHeld) return;
        if (value == 1 && wasHeld) return;
        if (value == 2 && !wasHeld) value = 1;
        std::set<std::uint16_t> modifiers;
        for (std::uint16_t held : heldShortcutKeys())
            if (ShortcutBinding::isModifierKeyCode(held)) modifiers.insert(held);
        post(GlobalInputEvent::key(*code, value != 0, std::move(modifiers), value == 2));
    }

    // Reports every key held before and not now (a resynchronized or lost keyboard) as released.
    void releaseKeysNoLongerHeld(InputKeyboard& keyboard, const std::set<std::uint16_t>& stillPressed) {
        const auto before = pressedOn[&keyboard];
        for (std::uint16_t linux : before)
            if (!stillPressed.contains(linux)) change(keyboard, linux, 0);
        pressedOn[&keyboard] = stillPressed;
        publishHeld();
    }

    void findNewKeyboards() {
        std::set<std::string> open;
        for (const auto& keyboard : keyboards) open.insert(keyboard->path());
        auto found = finder.find(open);
        for (auto& keyboard : found.keyboards) {
            adopt(*keyboard);
            keyboards.push_back(std::move(keyboard));
        }
        publishHeld();
    }

    void run() {
        std::vector<InputKeyChange> changes;
        while (!stopping) {
            std::vector<pollfd> fds;
            for (const auto& keyboard : keyboards) fds.push_back({keyboard->fd(), POLLIN, 0});
            fds.push_back({wakeFd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                interrupt(std::string("cannot wait for the keyboards: ") + std::strerror(errno));
                return;
            }
            if (stopping) return;
            if (fds.back().revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
            }
            if (lookForKeyboards.exchange(false)) findNewKeyboards();
            // Only the keyboards polled this round (new ones are polled from the next).
            for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                InputKeyboard& keyboard = *keyboards[i];
                changes.clear();
                const auto status = keyboard.read(changes);
                for (const auto& c : changes) change(keyboard, c.linuxKeyCode, c.value);
                if (status == InputKeyboard::ReadStatus::Resynchronized)
                    releaseKeysNoLongerHeld(keyboard, keyboard.pressedKeys());
                if (status == InputKeyboard::ReadStatus::Gone) {
                    evdevLogger().info("Keyboard %s went away", keyboard.name().c_str());
                    releaseKeysNoLongerHeld(keyboard, {});
                    pressedOn.erase(&keyboard);
                    keyboards[i].reset();
                }
            }
            std::erase_if(keyboards, [](const auto& keyboard) { return !keyboard; });
            if (keyboards.empty()) {
                interrupt("no keyboard is left to read");
                return;
            }
        }
    }

    void interrupt(std::string reason) {
        running = false;
        {
            std::lock_guard lock(heldMutex);
            heldSnapshot.clear();
        }
        scheduler.post([self = shared_from_this(), reason = std::move(reason)] {
            if (!self->stopping && self->onInterrupted) self->onInterrupted(reason);
        });
    }
};

EvdevGlobalInputSource::EvdevGlobalInputSource(Scheduler& mainScheduler, InputKeyboardFinder& finder)
    : scheduler_(mainScheduler), finder_(finder) {}

EvdevGlobalInputSource::~EvdevGlobalInputSource() { stop(); }

Result<void, std::string> EvdevGlobalInputSource::start(const GlobalInputGrabs& grabs, EventHandler onEvent,
                                                        InterruptionHandler onInterrupted) {
    stop();
    if (grabs.mouseButtonNumber)
        evdevLogger().info("Mouse buttons are not read from the input devices; button %d is ignored",
                           *grabs.mouseButtonNumber + 1);
    auto found = finder_.find({});
    if (found.keyboards.empty())
        return fail(
            found.unreadable > 0
                ? std::string("no keyboard can be read: the input devices are open to the input group only")
                : std::string("no keyboard was found among the input devices"));
    reader_ = std::make_shared<Reader>(scheduler_, finder_, std::move(onEvent), std::move(onInterrupted),
                                       std::move(found.keyboards));
    reader_->publishHeld();
    reader_->thread = std::thread([reader = reader_] { reader->run(); });
    return {};
}

void EvdevGlobalInputSource::stop() {
    if (!reader_) return;
    reader_->stopping = true;
    reader_->running = false;
    reader_->wake();
    if (reader_->thread.joinable()) reader_->thread.join();
    reader_.reset();
}

bool EvdevGlobalInputSource::isRunning() const { return reader_ && reader_->running; }

std::optional<std::set<std::uint16_t>> EvdevGlobalInputSource::heldKeyCodes() const {
    if (!isRunning()) return std::nullopt;
    std::lock_guard lock(reader_->heldMutex);
    return reader_->heldSnapshot;
}

bool EvdevGlobalInputSource::checkHealth() {
    if (!isRunning()) return false;
    reader_->lookForKeyboards = true;
    reader_->wake();
    return true;
}

std::optional<double> EvdevGlobalInputSource::nextHealthCheck() const {
    if (!isRunning()) return std::nullopt;
    return kKeyboardSearchInterval;
}

} // namespace talvora
