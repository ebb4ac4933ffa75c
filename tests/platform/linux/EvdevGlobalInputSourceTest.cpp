#include "platform/linux/EvdevGlobalInputSource.h"

#include "ShortcutCore/HotkeyManager.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "platform/linux/GlobalInputShortcutBackend.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace talvora {

inline void PrintTo(const GlobalInputEvent& event, std::ostream* out) {
    *out << "key(" << event.keyCode << (event.isDown ? " down" : " up") << (event.isRepeat ? " repeat" : "")
         << " {";
    for (auto code : event.heldModifierKeyCodes) *out << code << " ";
    *out << "})";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace K = ShortcutKeyCode;
using Event = GlobalInputEvent;

// A keyboard made of a pipe: the test writes the kernel's input_event records into it, as a device
// node would deliver them. Closing the writing end is the keyboard being unplugged.
class PipeKeyboard final : public InputKeyboard {
public:
    PipeKeyboard(std::string path, int readFd, std::shared_ptr<std::set<std::uint16_t>> pressed,
                 std::shared_ptr<std::mutex> mutex)
        : path_(std::move(path)), name_("Pipe keyboard " + path_), fd_(readFd), pressed_(std::move(pressed)),
          mutex_(std::move(mutex)) {}
    ~PipeKeyboard() override { close(fd_); }

    const std::string& path() const override { return path_; }
    const std::string& name() const override { return name_; }
    int fd() const override { return fd_; }

    ReadStatus read(std::vector<InputKeyChange>& changes) override {
        ReadStatus status = ReadStatus::Ok;
        input_event event{};
        for (;;) {
            const ssize_t n = ::read(fd_, &event, sizeof event);
            if (n == 0) return ReadStatus::Gone;
            if (n < 0) return errno == EAGAIN ? status : ReadStatus::Gone;
            if (n != sizeof event) return ReadStatus::Gone;
            if (event.type == EV_SYN && event.code == SYN_DROPPED)
                status = ReadStatus::Resynchronized;
            else if (event.type == EV_KEY)
                changes.push_back({event.code, event.value});
        }
    }

    std::set<std::uint16_t> pressedKeys() override {
        std::lock_guard lock(*mutex_);
        return *pressed_;
    }

private:
    std::string path_;
    std::string name_;
    int fd_;
    std::shared_ptr<std::set<std::uint16_t>> pressed_;
    std::shared_ptr<std::mutex> mutex_;
};

// The machine's keyboards as the test plugs them in.
class PipeKeyboards final : public InputKeyboardFinder {
public:
    struct Plugged {
        int writeFd = -1;
        // What the device says is held when asked (after dropped events, or when first opened).
        std::shared_ptr<std::set<std::uint16_t>> pressed = std::make_shared<std::set<std::uint16_t>>();
    };

    ~PipeKeyboards() override {
        for (auto& [path, plugged] : plugged_)
            if (plugged.writeFd >= 0) close(plugged.writeFd);
    }

    // Adds a keyboard (opened by the next find()).
    void plug(const std::string& path) {
        std::lock_guard lock(*mutex_);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        unopened_[path] = fds[0];
        plugged_[path].writeFd = fds[1];
    }
    void unplug(const std::string& path) {
        std::lock_guard lock(*mutex_);
        close(plugged_[path].writeFd);
        plugged_[path].writeFd = -1;
    }
    void setPressed(const std::string& path, std::set<std::uint16_t> keys) {
        std::lock_guard lock(*mutex_);
        *plugged_[path].pressed = std::move(keys);
    }
    void write(const std::string& path, std::uint16_t type, std::uint16_t code, int value) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        ASSERT_EQ(::write(plugged_[path].writeFd, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    }
    // One key change followed by its report marker, as the kernel sends it.
    void key(const std::string& path, std::uint16_t code, int value) {
        write(path, EV_MSC, MSC_SCAN, 0x1e);
        write(path, EV_KEY, code, value);
        write(path, EV_SYN, SYN_REPORT, 0);
    }

    int unreadable = 0;
    Found find(const std::set<std::string>& alreadyOpen) override {
        std::lock_guard lock(*mutex_);
        Found found;
        found.unreadable = unreadable;
        for (auto it = unopened_.begin(); it != unopened_.end();) {
            if (alreadyOpen.contains(it->first)) {
                ++it;
                continue;
            }
            found.keyboards.push_back(
                std::make_unique<PipeKeyboard>(it->first, it->second, plugged_[it->first].pressed, mutex_));
            it = unopened_.erase(it);
        }
        return found;
    }

private:
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::map<std::string, int> unopened_;
    std::map<std::string, Plugged> plugged_;
};

class EvdevGlobalInputSourceTest : public ::testing::Test {
protected:
    Result<void, std::string> start() {
        return source.start(
            {},
            [this](const Event& event) {
                events.push_back(event);
                return GlobalInputDecision::Consume;
            },
            [this](const std::string& reason) { interruptions.push_back(reason); });
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            scheduler.runPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            scheduler.waitForPosted(0.01);
        }
    }
    // Waits until `count` events arrived.
    bool received(std::size_t count) {
        return pumpUntil([&] { return events.size() >= count; });
    }

    ManualScheduler scheduler;
    PipeKeyboards keyboards;
    EvdevGlobalInputSource source{scheduler, keyboards};
    std::vector<Event> events;
    std::vector<std::string> interruptions;
};

TEST_F(EvdevGlobalInputSourceTest, KeyChangesBecomeShortcutKeysWithTheModifiersHeld) {
    keyboards.plug("event3");
    ASSERT_TRUE(start().ok());
    keyboards.key("event3", KEY_LEFTCTRL, 1);
    keyboards.key("event3", KEY_RIGHTALT, 1);
    keyboards.key("event3", KEY_D, 1);
    keyboards.key("event3", KEY_D, 2);
    keyboards.key("event3", KEY_POWER, 1); // no shortcut key: not reported
    keyboards.key("event3", KEY_D, 0);
    keyboards.key("event3", KEY_RIGHTALT, 0);
    keyboards.key("event3", KEY_LEFTCTRL, 0);
    ASSERT_TRUE(received(7));
    EXPECT_THAT(events, ElementsAre(Event::key(K::kControl, true, {K::kControl}),
                                    Event::key(K::kRightOption, true, {K::kControl, K::kRightOption}),
                                    Event::key(K::kD, true, {K::kControl, K::kRightOption}),
                                    Event::key(K::kD, true, {K::kControl, K::kRightOption}, true),
                                    Event::key(K::kD, false, {K::kControl, K::kRightOption}),
                                    Event::key(K::kRightOption, false, {K::kControl}),
                                    Event::key(K::kControl, false, {})));
    EXPECT_EQ(source.heldKeyCodes(), std::set<std::uint16_t>{});
}

TEST_F(EvdevGlobalInputSourceTest, KeyboardsAreMergedAndTheFnKeyIsSeen) {
    keyboards.plug("event1");
    keyboards.plug("event2");
    ASSERT_TRUE(start().ok());
    // One at a time: what two keyboards send at the same instant comes in either order.
    keyboards.key("event1", KEY_LEFTSHIFT, 1);
    ASSERT_TRUE(received(1));
    keyboards.key("event2", KEY_FN, 1);
    ASSERT_TRUE(received(2));
    // The same key down on both keyboards is one press, and up only when both let go (a key typed after
    // each step on the same keyboard shows the step was read).
    keyboards.key("event1", KEY_F5, 1);
    ASSERT_TRUE(received(3));
    keyboards.key("event2", KEY_F5, 1);
    keyboards.key("event2", KEY_Q, 1);
    ASSERT_TRUE(received(4));
    keyboards.key("event1", KEY_F5, 0);
    keyboards.key("event1", KEY_Z, 1);
    ASSERT_TRUE(received(5));
    EXPECT_EQ(source.heldKeyCodes(),
              (std::set<std::uint16_t>{K::kShift, K::kFunction, K::kF5, K::kQ, K::kZ}));
    keyboards.key("event2", KEY_F5, 0);
    ASSERT_TRUE(received(6));
    const std::set<std::uint16_t> shiftFn{K::kShift, K::kFunction};
    EXPECT_THAT(events,
                ElementsAre(Event::key(K::kShift, true, {K::kShift}), Event::key(K::kFunction, true, shiftFn),
                            Event::key(K::kF5, true, shiftFn), Event::key(K::kQ, true, shiftFn),
                            Event::key(K::kZ, true, shiftFn), Event::key(K::kF5, false, shiftFn)));
}

TEST_F(EvdevGlobalInputSourceTest, KeysReleasedWhileEventsWereDroppedAreReportedReleased) {
    keyboards.plug("event0");
    ASSERT_TRUE(start().ok());
    keyboards.key("event0", KEY_F5, 1);
    keyboards.key("event0", KEY_A, 1);
    ASSERT_TRUE(received(2));
    // The buffer overflowed; meanwhile F5 was let go and A is still down.
    keyboards.setPressed("event0", {KEY_A});
    keyboards.write("event0", EV_SYN, SYN_DROPPED, 0);
    ASSERT_TRUE(received(3));
    EXPECT_EQ(events[2], Event::key(K::kF5, false, {}));
    EXPECT_EQ(source.heldKeyCodes(), std::set<std::uint16_t>{K::kA});
}

TEST_F(EvdevGlobalInputSourceTest, KeysHeldAtStartAreKnownAndNewKeyboardsOpenAtTheHealthCheck) {
    keyboards.plug("event0");
    keyboards.setPressed("event0", {KEY_LEFTMETA});
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(source.heldKeyCodes(), std::set<std::uint16_t>{K::kCommand});

    keyboards.plug("event7");
    EXPECT_TRUE(source.checkHealth());
    // Its keys are read once it is open: write until one arrives.
    ASSERT_TRUE(pumpUntil([&] {
        keyboards.key("event7", KEY_F6, 1);
        keyboards.key("event7", KEY_F6, 0);
        return !events.empty();
    }));
    EXPECT_EQ(events[0], Event::key(K::kF6, true, {K::kCommand}));
}

TEST_F(EvdevGlobalInputSourceTest, UnpluggingReleasesItsKeysAndTheLastKeyboardInterrupts) {
    keyboards.plug("event1");
    keyboards.plug("event2");
    ASSERT_TRUE(start().ok());
    keyboards.key("event1", KEY_RIGHTCTRL, 1);
    keyboards.key("event2", KEY_B, 1);
    ASSERT_TRUE(received(2));
    keyboards.unplug("event1");
    ASSERT_TRUE(received(3));
    EXPECT_EQ(events[2], Event::key(K::kRightControl, false, {}));
    EXPECT_THAT(interruptions, IsEmpty());
    EXPECT_TRUE(source.isRunning());

    keyboards.unplug("event2");
    ASSERT_TRUE(pumpUntil([&] { return !interruptions.empty(); }));
    EXPECT_EQ(events.back(), Event::key(K::kB, false, {}));
    EXPECT_FALSE(source.isRunning());
    EXPECT_FALSE(source.checkHealth());
    EXPECT_EQ(source.heldKeyCodes(), std::nullopt);
}

TEST_F(EvdevGlobalInputSourceTest, WithoutAReadableKeyboardStartFailsSayingWhy) {
    auto result = start();
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr("no keyboard was found"));
    keyboards.unreadable = 3;
    result = start();
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr("input group"));
    EXPECT_FALSE(source.isRunning());
}

TEST_F(EvdevGlobalInputSourceTest, NoEventReachesTheHandlerAfterStop) {
    keyboards.plug("event0");
    ASSERT_TRUE(start().ok());
    keyboards.key("event0", KEY_F5, 1);
    // Read by the thread and handed over, but not yet run on the main thread when the source stops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (scheduler.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(scheduler.pendingCount(), 0u);
    source.stop();
    scheduler.runPending();
    EXPECT_THAT(events, IsEmpty());
    EXPECT_FALSE(source.isRunning());
}

// The whole engine on input devices: hold-to-talk from a keyboard, and a keyboard unplugged while the
// shortcut is held ends the dictation.
TEST_F(EvdevGlobalInputSourceTest, HoldToTalkRunsOnTheInputDevices) {
    keyboards.plug("event0");
    GlobalInputShortcutBackend backend(source, scheduler);
    HotkeyManager manager(backend);
    std::vector<ShortcutEvent> shortcuts;
    manager.onShortcutEvent = [&](ShortcutEvent event) { shortcuts.push_back(event); };
    auto configuration = ShortcutConfiguration::standard();
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    ASSERT_TRUE(manager.start(configuration, std::nullopt).ok());

    keyboards.key("event0", KEY_F5, 1);
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.size() == 1; }));
    keyboards.key("event0", KEY_F5, 0);
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.size() == 2; }));
    EXPECT_THAT(shortcuts, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));

    keyboards.key("event0", KEY_F5, 1);
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.size() == 3; }));
    keyboards.unplug("event0");
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.size() == 4; }));
    EXPECT_EQ(shortcuts.back(), ShortcutEvent::HoldDeactivated);
}

TEST(EvdevKeyboardFinderTest, OnlyEventDevicesThatAreKeyboardsAreOpened) {
    testing::TempDir directory;
    // A plain file is no input device; other names are not event devices at all.
    std::ofstream(directory.path() / "event0") << "not a device";
    std::ofstream(directory.path() / "mouse0") << "";
    EvdevKeyboardFinder finder(directory.path().string());
    auto found = finder.find({});
    EXPECT_THAT(found.keyboards, IsEmpty());
    EXPECT_EQ(found.unreadable, 0);
    EXPECT_FALSE(EvdevKeyboardFinder::anyKeyboardReadable(directory.path().string()));
    EXPECT_FALSE(EvdevKeyboardFinder::anyKeyboardReadable((directory.path() / "missing").string()));
}

} // namespace
} // namespace talvora
