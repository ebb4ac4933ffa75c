// Whether the desktop shows status icons, asked of a session bus and an X server of the test's own.
#include "platform/linux/StatusAreaProbe.h"

#include "platform/linux/TextFieldHelper.h"
#include "support/PrivateSessionBus.h"

#include <gmock/gmock.h>

#include "platform/linux/X11Headers.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

namespace talvora {
namespace {

// A status notifier watcher on the bus, with or without a host registered, served on a thread.
class FakeWatcher {
public:
    FakeWatcher(const std::string& address, bool hostRegistered) : hostRegistered_(hostRegistered) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &FakeWatcher::property, 0, 0),
            SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 table, this);
        ready_ = sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) >= 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 20'000);
            }
        });
    }
    ~FakeWatcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

private:
    static int property(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                        sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<FakeWatcher*>(data)->hostRegistered_ ? 1 : 0);
    }
    int hostRegistered_;
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(StatusAreaProbeTest, TheSessionBusTellsWhetherAStatusNotifierHostIsThere) {
    testing::PrivateSessionBus bus(testing::PrivateSessionBus::Services::None);
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
    EXPECT_EQ(StatusAreaProbe::notifierHostRegistered(bus.address()), false) << "no watcher at all";
    {
        FakeWatcher watcherAlone(bus.address(), false);
        ASSERT_TRUE(watcherAlone.ready());
        EXPECT_EQ(StatusAreaProbe::notifierHostRegistered(bus.address()), false) << "a watcher, no host";
    }
    FakeWatcher withHost(bus.address(), true);
    ASSERT_TRUE(withHost.ready());
    EXPECT_EQ(StatusAreaProbe::notifierHostRegistered(bus.address()), true);
    EXPECT_EQ(StatusAreaProbe::notifierHostRegistered("unix:path=/nonexistent/bus"), std::nullopt);
}

TEST(StatusAreaProbeTest, AnXServerHasATrayWhileSomeoneOwnsItsTraySelection) {
    std::string whyNot;
    auto display = testing::PrivateDisplay::start(whyNot);
    if (!display) GTEST_SKIP() << whyNot;
    EXPECT_EQ(StatusAreaProbe::xSystemTrayOwned(display->name()), false);
    Display* x = XOpenDisplay(display->name().c_str());
    ASSERT_NE(x, nullptr);
    const Window tray = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "_NET_SYSTEM_TRAY_S0", x11::kFalse), tray, CurrentTime);
    XSync(x, x11::kFalse);
    EXPECT_EQ(StatusAreaProbe::xSystemTrayOwned(display->name()), true);
    XCloseDisplay(x);
    EXPECT_EQ(StatusAreaProbe::xSystemTrayOwned(":987"), std::nullopt) << "no such display";
}

TEST(StatusAreaProbeTest, EitherSideWithAStatusAreaCountsAndNoAnswerIsNotANo) {
    using Answer = StatusAreaProbe::Answer;
    EXPECT_EQ((Answer{true, false}.present()), true);
    EXPECT_EQ((Answer{std::nullopt, true}.present()), true);
    EXPECT_EQ((Answer{false, std::nullopt}.present()), false);
    EXPECT_EQ((Answer{false, false}.present()), false);
    EXPECT_EQ((Answer{std::nullopt, std::nullopt}.present()), std::nullopt);
}

} // namespace
} // namespace talvora
