#include "platform/linux/X11DesktopCompositing.h"

#include "support/qt/QtTestSupport.h"

#include "platform/linux/X11TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// A compositing manager played by the test: a client of the private server that takes the screen's
// compositing-manager selection on a window of its own.
class FakeCompositor {
public:
    explicit FakeCompositor(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        if (!display_) return;
        selection_ = XInternAtom(display_, "_NET_WM_CM_S0", x11::kFalse);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    }
    ~FakeCompositor() { closeConnection(); }
    bool ok() const { return display_ != nullptr; }

    void start() {
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XSync(display_, x11::kFalse);
    }
    void release() {
        XSetSelectionOwner(display_, selection_, x11::kNone, CurrentTime);
        XSync(display_, x11::kFalse);
    }
    void destroyWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, x11::kFalse);
    }
    void closeConnection() {
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
    }

private:
    Display* display_ = nullptr;
    Atom selection_ = 0;
    Window window_ = 0;
};

class X11DesktopCompositingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = talvora::testing::PrivateXServer::start(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
    }
    std::unique_ptr<talvora::testing::PrivateXServer> server_;
};

TEST_F(X11DesktopCompositingTest, ReportsACompositorComingAndGoingEveryWayItCanGo) {
    const std::vector<std::pair<std::string, std::function<void(FakeCompositor&)>>> endings = {
        {"gives up the selection", [](FakeCompositor& c) { c.release(); }},
        {"destroys its window", [](FakeCompositor& c) { c.destroyWindow(); }},
        {"disconnects", [](FakeCompositor& c) { c.closeConnection(); }},
    };
    X11DesktopCompositing compositing(server_->displayName());
    ASSERT_TRUE(compositing.isWatching());
    EXPECT_FALSE(compositing.isCompositing()); // a bare server has no compositing manager
    std::vector<bool> reported;
    talvora::Connection watch = compositing.observeChanges([&](bool now) { reported.push_back(now); });

    for (const auto& [how, end] : endings) {
        SCOPED_TRACE("the compositing manager " + how);
        reported.clear();
        FakeCompositor compositor(server_->displayName());
        ASSERT_TRUE(compositor.ok());
        compositor.start();
        ASSERT_TRUE(processEventsUntil([&] { return compositing.isCompositing(); }));
        end(compositor);
        ASSERT_TRUE(processEventsUntil([&] { return !compositing.isCompositing(); }));
        EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    }
}

TEST_F(X11DesktopCompositingTest, SeesACompositorThatRanBeforeIt) {
    FakeCompositor compositor(server_->displayName());
    ASSERT_TRUE(compositor.ok());
    compositor.start();
    X11DesktopCompositing compositing(server_->displayName());
    EXPECT_TRUE(compositing.isCompositing());
}

TEST(X11DesktopCompositingWithoutDisplayTest, TakesTheDesktopAsComposited) {
    X11DesktopCompositing compositing(":987654");
    EXPECT_TRUE(compositing.isCompositing());
    EXPECT_FALSE(compositing.isWatching());
}

} // namespace
} // namespace talvora
