// Every kernel version this processor can run gives the portable version's results (odd lengths, so
// the vector loops and their scalar tails both run).
#include "platform/ml/Kernels.h"
#include "platform/ml/Half.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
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

// The language model's kernels: the int8 matrix-vector products (one scale per row, and one per block)
// and the widening of a row of blocks against their definitions (exact products of small integers, so
// only the order of the sums differs), the RMS norm and the SwiGLU gate.
TEST(KernelsTest, LanguageModelKernelsMatchThePortableOnes) {
    const KernelSet& ref = available(availableCount() - 1);
    for (int s = 0; s < availableCount(); ++s) {
        const KernelSet& k = available(s);
        SCOPED_TRACE(k.name);
        // 896 and 2085 take the block products' longer paths: a row's scales in more than one vector (and a
        // part of one), and past a stretch of 64 blocks to an odd one after it; 15 rows leave some over after
        // steps of eight and four.
        for (int n : {1, 7, 16, 37, 100, 257, 896, 2085}) {
            const int rows = 15;
            const size_t ld = static_cast<size_t>(n) + 3; // rows with padding after them
            std::vector<std::int8_t> w(rows * ld);
            for (size_t i = 0; i < w.size(); ++i)
                w[i] = static_cast<std::int8_t>((static_cast<int>(i) * 73 + 11) % 255 - 127);
            std::vector<float> scales(rows);
            for (int r = 0; r < rows; ++r) scales[r] = 0.01f * static_cast<float>(r + 1);
            const auto x = pattern(n, 1.0f, 5);
            std::vector<float> y(rows), yRef(rows);
            k.gemvI8(w.data(), ld, scales.data(), x.data(), y.data(), rows, n);
            ref.gemvI8(w.data(), ld, scales.data(), x.data(), yRef.data(), rows, n);
            for (int r = 0; r < rows; ++r) {
                double exact = 0;
                for (int i = 0; i < n; ++i) exact += static_cast<double>(w[r * ld + i]) * x[i];
                exact *= scales[r];
                EXPECT_NEAR(y[r], exact, 1e-4 * n) << "row " << r;
                EXPECT_NEAR(yRef[r], exact, 1e-4 * n) << "row " << r;
            }

            // Blocks of kQ8Block values with a half-precision scale each; n = 37, 100 and 257 end in a
            // shorter block, and the scale rows are padded too.
            const int blocks = (n + kQ8Block - 1) / kQ8Block;
            const size_t scaleLd = static_cast<size_t>(blocks) + 2;
            std::vector<std::uint16_t> blockScales(rows * scaleLd);
            for (size_t i = 0; i < blockScales.size(); ++i)
                blockScales[i] = floatToHalf(0.002f * static_cast<float>((i * 37) % 23 + 1));
            // The input goes in as 16-bit blocks: the product is exact against that input, and within the
            // input's rounding (half a step of its block) of the product with x itself.
            std::vector<std::int16_t> xq(static_cast<size_t>(n));
            std::vector<float> xScales(static_cast<size_t>(blocks));
            k.quantizeQ8Input(x.data(), xq.data(), xScales.data(), n);
            k.gemvQ8(w.data(), ld, blockScales.data(), scaleLd, xq.data(), xScales.data(), y.data(), rows, n);
            std::vector<float> widened(static_cast<size_t>(n));
            for (int r = 0; r < rows; ++r) {
                double exact = 0, ofInput = 0, rounding = 0;
                for (int i = 0; i < n; ++i) {
                    const double weight = static_cast<double>(w[r * ld + i]) *
                                          halfToFloat(blockScales[r * scaleLd + i / kQ8Block]);
                    exact += weight * xq[i] * xScales[i / kQ8Block];
                    ofInput += weight * x[i];
                    rounding += std::fabs(weight) * xScales[i / kQ8Block] * 0.5;
                }
                EXPECT_NEAR(y[r], exact, 1e-5 * n) << "block row " << r;
                EXPECT_NEAR(y[r], ofInput, rounding + 1e-5 * n) << "block row " << r;
                k.widenQ8(w.data() + r * ld, blockScales.data() + r * scaleLd, widened.data(), n);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(widened[i], static_cast<float>(w[r * ld + i]) *
                                              halfToFloat(blockScales[r * scaleLd + i / kQ8Block]))
                        << "row " << r << " column " << i;
                }
            }

            const auto in = pattern(n, 2.0f, 17), gamma = pattern(n, 0.5f, 19);
            std::vector<float> out(static_cast<size_t>(n)), outRef(static_cast<size_t>(n));
            k.rmsNorm(in.data(), out.data(), gamma.data(), n, 1e-6f);
            double squares = 0;
            for (float v : in) squares += static_cast<double>(v) * v;
            const double inverse = 1.0 / std::sqrt(squares / n + 1e-6);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], in[i] * inverse * gamma[i], 1e-5) << i;
            auto inPlace = in;
            ref.rmsNorm(inPlace.data(), inPlace.data(), gamma.data(), n, 1e-6f);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(inPlace[i], out[i], 1e-5) << i;

            auto gate = pattern(n, 12.0f, 23), gateRef = gate;
            gate[0] = -200.0f; // far past where exp(-v) overflows
            gateRef[0] = -200.0f;
            const auto up = pattern(n, 1.5f, 29);
            k.siluMul(gate.data(), up.data(), n);
            ref.siluMul(gateRef.data(), up.data(), n);
            for (int i = 0; i < n; ++i) {
                const double v = i == 0 ? -200.0 : pattern(n, 12.0f, 23)[i];
                const double expected = v / (1.0 + std::exp(-v)) * up[i];
                EXPECT_NEAR(gate[i], expected, 2e-6 * (1.0 + std::fabs(expected))) << i;
                EXPECT_NEAR(gateRef[i], expected, 2e-6 * (1.0 + std::fabs(expected))) << i;
            }
        }
    }
}

// The 16-bit input of the int8-block product, block by block: the largest magnitude at +-32767, every
// value within half a step, the same integers from every version, a zero block as zeros, and a value
// that is not finite poisoning its own block's scale only (so that the product shows it, not hides it).
TEST(KernelsTest, TheBlockInputKeepsEachBlocksRangeAndShowsValuesThatAreNotFinite) {
    struct Case {
        const char* name;
        int n;
        int special; // index of the value set below, or -1
        float specialValue;
        int poisonedBlock; // the block whose scale must be NaN, or -1
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"full blocks", 96, -1, 0.0f, -1},
        {"short last block", 70, -1, 0.0f, -1},
        {"one value", 1, -1, 0.0f, -1},
        {"a zero block", 64, -2, 0.0f, -1},
        {"negative largest", 40, 33, -9.0f, -1},
        {"infinity", 96, 40, inf, 1},
        {"NaN in the short block", 70, 66, std::nanf(""), 2},
    };
    const KernelSet& ref = available(availableCount() - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = pattern(c.n, 3.0f, 11);
        if (c.special == -2) std::fill(x.begin() + kQ8Block, x.begin() + 2 * kQ8Block, 0.0f);
        if (c.special >= 0) x[c.special] = c.specialValue;
        const int blocks = (c.n + kQ8Block - 1) / kQ8Block;
        std::vector<std::int16_t> qRef(static_cast<size_t>(c.n));
        std::vector<float> scalesRef(static_cast<size_t>(blocks));
        ref.quantizeQ8Input(x.data(), qRef.data(), scalesRef.data(), c.n);
        for (int s = 0; s < availableCount(); ++s) {
            const KernelSet& k = available(s);
            SCOPED_TRACE(k.name);
            std::vector<std::int16_t> q(static_cast<size_t>(c.n));
            std::vector<float> scales(static_cast<size_t>(blocks));
            k.quantizeQ8Input(x.data(), q.data(), scales.data(), c.n);
            for (int b = 0; b < blocks; ++b) {
                if (b == c.poisonedBlock) {
                    EXPECT_TRUE(std::isnan(scales[b])) << "block " << b;
                    continue;
                }
                EXPECT_EQ(scales[b], scalesRef[b]) << "block " << b;
                const int end = std::min(c.n, (b + 1) * kQ8Block);
                int largest = 0;
                for (int i = b * kQ8Block; i < end; ++i) {
                    EXPECT_EQ(q[i], qRef[i]) << i;
                    EXPECT_NEAR(q[i] * scales[b], x[i], scales[b] * 0.5001f) << i;
                    largest = std::max(largest, std::abs(static_cast<int>(q[i])));
                }
                if (c.special == -2 && b == 1) {
                    EXPECT_EQ(scales[b], 0.0f);
                    EXPECT_EQ(largest, 0);
                } else {
                    EXPECT_EQ(largest, 32767) << "block " << b;
                }
            }
        }
    }
}

} // namespace
} // namespace talvora::kernels
