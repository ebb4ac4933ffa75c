#include "overlays/NotchIslandPhase.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(NotchIslandPhaseTest, PhasesWithTextCompareTheirTextsCanonically) {
    using P = NotchIslandPhase;
    EXPECT_EQ(P::idle(), P::idle());
    EXPECT_NE(P::idle(), P::dictating());
    EXPECT_EQ(P::error("Café"), P::error("Cafe\u0301")) << "composed and decomposed é";
    EXPECT_NE(P::error("a"), P::error("b"));
    EXPECT_NE(P::error("1.2"), P::updateAvailable("1.2"));
    EXPECT_EQ(P::updateAvailable("v1.2"), P::updateAvailable("v1.2"));
}

} // namespace
} // namespace talvora
