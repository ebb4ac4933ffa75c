#include "platform/ml/Blas.h"

#include "platform/ml/ThreadPool.h"

#include <algorithm>
#include <cblas.h>

namespace talvora::blas {

namespace {

constexpr int kTileRows = 192;

std::mutex& gate() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

SerialScope::SerialScope() : lock_(gate()) {
    // Cheap when unchanged; set every time in case other code in the process changed it.
    if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

SerialScope::~SerialScope() = default;

void SerialScope::gemm(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
                       const float* b, int ldb, float beta, float* c, int ldc) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda,
                b, ldb, beta, c, ldc);
}

void gemm(ThreadPool& pool, bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc) {
    SerialScope scope;
    const int rowBlocks = std::max(1, (m + kTileRows - 1) / kTileRows);
    // Enough tiles for every thread twice over, columns in multiples of 16 and at least 64 wide.
    const int wanted = (2 * pool.threads() + rowBlocks - 1) / rowBlocks;
    const int columnBlocks = std::max(1, std::min(wanted, n / 64));
    pool.parallelFor(rowBlocks * columnBlocks, [&](int task, int) {
        const int rb = task / columnBlocks, cb = task % columnBlocks;
        const int r0 = static_cast<int>(static_cast<long>(m) * rb / rowBlocks);
        const int r1 = static_cast<int>(static_cast<long>(m) * (rb + 1) / rowBlocks);
        const int c0 = (n / 16) * cb / columnBlocks * 16;
        const int c1 = cb + 1 == columnBlocks ? n : (n / 16) * (cb + 1) / columnBlocks * 16;
        if (r1 <= r0 || c1 <= c0) return;
        const float* bBlock = transposeB ? b + static_cast<long>(c0) * ldb : b + c0;
        SerialScope::gemm(transposeB, r1 - r0, c1 - c0, k, alpha, a + static_cast<long>(r0) * lda, lda,
                          bBlock, ldb, beta, c + static_cast<long>(r0) * ldc + c0, ldc);
    });
}

} // namespace talvora::blas
