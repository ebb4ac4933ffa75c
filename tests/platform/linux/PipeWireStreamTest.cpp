#include "platform/linux/PipeWireFrame.h"

#include "TestPipeWire.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::connectTo;
using testing::PrivatePipeWire;
using testing::TestScreenSource;

TEST(PipeWireStreamTest, TakesOneFrameOfASharedScreen) {
    PrivatePipeWire daemon;
    if (!daemon.ready()) GTEST_SKIP() << "no PipeWire daemon to run (the pipewire package)";
    TestScreenSource screen(daemon.socket());
    // The source is in the graph before it is read, as a portal's stream is.
    ASSERT_TRUE(testing::waitForNode(screen));

    auto frame = grabPipeWireFrame(connectTo(daemon.socket()), screen.nodeId.load(), 10'000'000);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_TRUE(screen.linked.load());
    const CapturedImage& image = frame.value();
    ASSERT_EQ(image.width, TestScreenSource::kWidth);
    ASSERT_EQ(image.height, TestScreenSource::kHeight);
    ASSERT_EQ(image.rgba.size(), static_cast<size_t>(image.width * image.height * 4));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            const auto want = TestScreenSource::expected(x, y);
            const std::uint8_t* got = image.rgba.data() + (y * image.width + x) * 4;
            EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(want.begin(), want.end()));
        }
    }
}

TEST(PipeWireStreamTest, AStreamThatNeverSendsAFrameEndsInTime) {
    PrivatePipeWire daemon;
    if (!daemon.ready()) GTEST_SKIP() << "no PipeWire daemon to run (the pipewire package)";
    // A node that does not exist: nothing is ever linked, and the wait ends with a reason.
    auto frame = grabPipeWireFrame(connectTo(daemon.socket()), 4000, 300'000);
    ASSERT_FALSE(frame);
    EXPECT_FALSE(frame.error().empty());
}

} // namespace
} // namespace talvora
