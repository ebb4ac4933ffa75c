// Every kernel version this processor can run gives the portable version's results (odd lengths, so
// the vector loops and their scalar tails both run).
#include "platform/ml/Kernels.h"
#include "platform/ml/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace talvora::kernels {
namespace {

std::vector<float> pattern(int n, float scale, int seed) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = scale * std::sin(0.7f * static_cast<float>(i * seed + 1)) + 0.01f * static_cast<float>(seed);
    return v;
}

TEST(KernelsTest, EveryVersionMatchesThePortableOne) {
    const KernelSet& ref = available(availableCount() - 1);
    for (int s = 0; s < availableCount(); ++s) {
        const KernelSet& k = available(s);
        SCOPED_TRACE(k.name);
        for (int n : {1, 7, 16, 37, 100}) {
            const int rows = 9;
            auto w = pattern(rows * n, 0.5f, 3);
            std::vector<std::uint16_t> wh(w.size());
            for (size_t i = 0; i < w.size(); ++i) wh[i] = floatToHalf(w[i]);
            const auto x = pattern(n, 1.0f, 5);
            std::vector<float> y(rows), yRef(rows);
            k.gemvF16(wh.data(), static_cast<size_t>(n), x.data(), y.data(), rows, n);
            ref.gemvF16(wh.data(), static_cast<size_t>(n), x.data(), yRef.data(), rows, n);
            for (int r = 0; r < rows; ++r) EXPECT_NEAR(y[r], yRef[r], 1e-4f * n);
            EXPECT_NEAR(k.dotF16(wh.data(), x.data(), n), ref.dotF16(wh.data(), x.data(), n), 1e-4f * n);
            EXPECT_NEAR(k.dot(w.data(), x.data(), n), ref.dot(w.data(), x.data(), n), 1e-4f * n);

            auto a = pattern(n, 3.0f, 7), b = a;
            k.softmax(a.data(), n);
            ref.softmax(b.data(), n);
            float total = 0;
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(a[i], b[i], 1e-6f);
                total += a[i];
            }
            EXPECT_NEAR(total, 1.0f, 1e-5f);

            auto g = pattern(n, 4.0f, 11), gRef = g;
            const auto bias = pattern(n, 0.3f, 13);
            k.biasGelu(g.data(), bias.data(), n);
            for (int i = 0; i < n; ++i) {
                const float v = gRef[i] + bias[i];
                EXPECT_NEAR(g[i], 0.5f * v * (1.0f + std::erf(v / std::sqrt(2.0f))),
                            2e-6f * (1.0f + std::fabs(v)));
            }

            auto ln = pattern(n, 2.0f, 17);
            const auto gamma = pattern(n, 0.2f, 19), beta = pattern(n, 0.1f, 23);
            std::vector<float> out(static_cast<size_t>(n)), outRef(static_cast<size_t>(n));
            k.layerNorm(ln.data(), out.data(), gamma.data(), beta.data(), n, 1e-5f);
            ref.layerNorm(ln.data(), outRef.data(), gamma.data(), beta.data(), n, 1e-5f);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], outRef[i], 1e-5f);

            std::vector<std::uint16_t> halves(static_cast<size_t>(n)), halvesRef(static_cast<size_t>(n));
            k.floatToHalf(x.data(), halves.data(), static_cast<size_t>(n));
            ref.floatToHalf(x.data(), halvesRef.data(), static_cast<size_t>(n));
            EXPECT_EQ(halves, halvesRef);
            std::vector<float> back(static_cast<size_t>(n));
            k.halfToFloat(halves.data(), back.data(), static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) EXPECT_EQ(back[i], halfToFloat(halves[i]));

            auto acc = pattern(n, 1.0f, 29), accRef = acc;
            k.axpyF16(0.75f, wh.data(), acc.data(), n);
            ref.axpyF16(0.75f, wh.data(), accRef.data(), n);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(acc[i], accRef[i], 1e-6f);
        }
    }
}

} // namespace
} // namespace talvora::kernels
