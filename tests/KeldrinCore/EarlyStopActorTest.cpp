#include "KeldrinCore/EarlyStopActor.h"

#include <gtest/gtest.h>

namespace talvora::keldrin {
namespace {

TEST(EarlyStopActorTest, FlagsPerWindow) {
    EarlyStopActor actor;
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    EXPECT_FALSE(actor.get(first));
    actor.set(true, first);
    EXPECT_TRUE(actor.get(first));
    EXPECT_FALSE(actor.get(second));

    actor.set(false, second);
    EXPECT_EQ(actor.remove(second), false);
    EXPECT_EQ(actor.remove(second), std::nullopt);
    EXPECT_FALSE(actor.setIfPresent(true, second)) << "a finished window is not brought back";
    EXPECT_EQ(actor.count(), 1u);
}

} // namespace
} // namespace talvora::keldrin
