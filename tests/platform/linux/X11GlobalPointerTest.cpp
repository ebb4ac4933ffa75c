#include "platform/linux/X11GlobalPointer.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QCursor>

namespace talvora {
namespace {

using testing::processEventsUntil;

TEST(X11GlobalPointerTest, PollsOnlyWhileWatchedAndReportsEachMove) {
    X11GlobalPointer pointer;
    EXPECT_FALSE(pointer.isPolling()) << "an unwatched pointer costs nothing";

    int moves = 0;
    Connection first = pointer.watch([&] { ++moves; }, nullptr);
    Connection second = pointer.watch(nullptr, nullptr);
    EXPECT_TRUE(pointer.isPolling());

    const QPoint start = QCursor::pos();
    const QPoint target = start + QPoint(37, 21);
    QCursor::setPos(target);
    ASSERT_TRUE(processEventsUntil([&] { return moves > 0; }));
    ASSERT_TRUE(pointer.position().has_value());
    EXPECT_EQ(*pointer.position(),
              (ScreenPoint{static_cast<double>(target.x()), static_cast<double>(target.y())}));

    first.disconnect();
    EXPECT_TRUE(pointer.isPolling()) << "another watch is still open";
    second.disconnect();
    EXPECT_FALSE(pointer.isPolling());
    QCursor::setPos(start);
}

TEST(X11GlobalPointerTest, AConnectionMayOutliveThePointer) {
    Connection watch;
    {
        X11GlobalPointer pointer;
        watch = pointer.watch([] {}, [] {});
    }
    watch.disconnect(); // nothing left to tell
    SUCCEED();
}

} // namespace
} // namespace talvora
