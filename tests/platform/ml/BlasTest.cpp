#include "platform/ml/Blas.h"
#include "platform/ml/Half.h"
#include "platform/ml/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace talvora {
namespace {

struct Shape {
    int m, n, k, ldw; // W is n rows of ldw halves, the product reads the first k of each
    float beta;
    int threads;
};

// C = A W^T + beta C with fp16 W against a double-precision loop over the same (widened) values: tile
// edges, a row stride wider than k (the convolution taps) and accumulation into C all land where they
// should.
TEST(BlasTest, HalfWeightProductMatchesAPlainLoop) {
    const Shape shapes[] = {
        {1, 1, 1, 1, 0.0f, 1},       {7, 5, 3, 3, 0.0f, 3},       {50, 70, 33, 99, 1.0f, 3},
        {300, 130, 40, 40, 0.0f, 4}, {1500, 96, 20, 60, 1.0f, 8}, {193, 1040, 17, 17, 0.0f, 2},
        {64, 1536, 64, 64, 0.5f, 5},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.m << "x" << s.n << "x" << s.k << " ldw " << s.ldw << " beta "
                                          << s.beta << " on " << s.threads);
        ThreadPool pool(s.threads);
        std::vector<float> a(static_cast<size_t>(s.m) * s.k), c(static_cast<size_t>(s.m) * s.n);
        std::vector<std::uint16_t> w(static_cast<size_t>(s.n) * s.ldw);
        for (size_t i = 0; i < a.size(); ++i) a[i] = std::sin(0.37f * static_cast<float>(i));
        for (size_t i = 0; i < w.size(); ++i) w[i] = floatToHalf(std::cos(0.11f * static_cast<float>(i)));
        for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<float>(i % 13) - 6.0f;
        std::vector<double> expected(c.size());
        for (int r = 0; r < s.m; ++r) {
            for (int j = 0; j < s.n; ++j) {
                double sum = 0;
                for (int i = 0; i < s.k; ++i)
                    sum += static_cast<double>(a[static_cast<size_t>(r) * s.k + i]) *
                           halfToFloat(w[static_cast<size_t>(j) * s.ldw + i]);
                expected[static_cast<size_t>(r) * s.n + j] =
                    sum + s.beta * c[static_cast<size_t>(r) * s.n + j];
            }
        }
        blas::gemmHalf(pool, s.m, s.n, s.k, 1.0f, a.data(), s.k, w.data(), s.ldw, s.beta, c.data(), s.n);
        double worst = 0;
        for (size_t i = 0; i < c.size(); ++i) worst = std::max(worst, std::fabs(c[i] - expected[i]));
        EXPECT_LT(worst, 1e-4 * std::max(1, s.k));
    }
}

} // namespace
} // namespace talvora
