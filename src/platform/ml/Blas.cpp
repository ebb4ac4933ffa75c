#include "platform/ml/Blas.h"

#include "platform/ml/Kernels.h"
#include "platform/ml/RuntimeModel.h"
#include "platform/ml/ThreadPool.h"

#include <algorithm>
#include <cblas.h>

namespace talvora::blas {

namespace {

constexpr int kTileRows = 192;

// Someone else in the process may have raised OpenBLAS's thread count (it is one process-wide value).
void keepOpenBlasSingleThreaded() {
    if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

struct Tiling {
    int rowBlocks, columnBlocks;
};

// Enough tiles for every thread twice over, columns in multiples of 16 and at least 64 wide.
Tiling tilingFor(const ThreadPool& pool, int m, int n) {
    const int rowBlocks = std::max(1, (m + kTileRows - 1) / kTileRows);
    const int wanted = (2 * pool.threads() + rowBlocks - 1) / rowBlocks;
    return {rowBlocks, std::max(1, std::min(wanted, n / 64))};
}

// With half-precision weights every tile widens its block of W first, so W's blocks are widened once per
// row block: fewer, taller row blocks. A is packed once per column block, W (widened, then packed) twice
// per row block; pick the split with the least of that traffic among those that give enough tiles.
Tiling halfTilingFor(const ThreadPool& pool, int m, int n) {
    const int maxRows = std::max(1, (m + kTileRows - 1) / kTileRows);
    const int maxColumns = std::max(1, n / 64);
    const int wanted = std::min(2 * pool.threads(), maxRows * maxColumns);
    Tiling best{maxRows, std::max(1, std::min(maxColumns, (wanted + maxRows - 1) / maxRows))};
    double bestCost = -1;
    for (int rows = 1; rows <= maxRows; ++rows) {
        const int columns = std::max(1, std::min(maxColumns, (wanted + rows - 1) / rows));
        if (rows * columns < wanted) continue;
        const double cost = 2.0 * rows * n + static_cast<double>(columns) * m;
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = {rows, columns};
        }
    }
    return best;
}

// Runs body(r0, r1, c0, c1) for every tile of an M x N product, over the pool.
template <class Body> void forEachTile(ThreadPool& pool, const Tiling& t, int m, int n, Body&& body) {
    pool.parallelFor(t.rowBlocks * t.columnBlocks, [&](int task, int) {
        const int rb = task / t.columnBlocks, cb = task % t.columnBlocks;
        const int r0 = static_cast<int>(static_cast<long>(m) * rb / t.rowBlocks);
        const int r1 = static_cast<int>(static_cast<long>(m) * (rb + 1) / t.rowBlocks);
        const int c0 = (n / 16) * cb / t.columnBlocks * 16;
        const int c1 = cb + 1 == t.columnBlocks ? n : (n / 16) * (cb + 1) / t.columnBlocks * 16;
        if (r1 <= r0 || c1 <= c0) return;
        body(r0, r1, c0, c1);
    });
}

} // namespace

const char* coreName() { return openblas_get_corename(); }

void gemmOnThisThread(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
                      const float* b, int ldb, float beta, float* c, int ldc) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda,
                b, ldb, beta, c, ldc);
}

void gemm(ThreadPool& pool, bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc) {
    keepOpenBlasSingleThreaded();
    forEachTile(pool, tilingFor(pool, m, n), m, n, [&](int r0, int r1, int c0, int c1) {
        const float* bBlock = transposeB ? b + static_cast<long>(c0) * ldb : b + c0;
        gemmOnThisThread(transposeB, r1 - r0, c1 - c0, k, alpha, a + static_cast<long>(r0) * lda, lda, bBlock,
                         ldb, beta, c + static_cast<long>(r0) * ldc + c0, ldc);
    });
}

namespace {

// C = alpha * A * W^T + beta * C where each tile widens its own rows of W first: widen(j, out) writes
// row j of W as k floats.
template <class Widen>
void gemmWidened(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda, float beta,
                 float* c, int ldc, Widen&& widen) {
    keepOpenBlasSingleThreaded();
    forEachTile(pool, halfTilingFor(pool, m, n), m, n, [&](int r0, int r1, int c0, int c1) {
        // Per thread, kept between calls (the largest block of W one tile has widened).
        thread_local AlignedVector<float> widened;
        const size_t need = static_cast<size_t>(c1 - c0) * static_cast<size_t>(k);
        if (widened.size() < need) widened.resize(need);
        for (int j = c0; j < c1; ++j) widen(j, widened.data() + static_cast<size_t>(j - c0) * k);
        gemmOnThisThread(true, r1 - r0, c1 - c0, k, alpha, a + static_cast<long>(r0) * lda, lda,
                         widened.data(), k, beta, c + static_cast<long>(r0) * ldc + c0, ldc);
    });
}

} // namespace

void gemmHalf(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda,
              const std::uint16_t* w, int ldw, float beta, float* c, int ldc) {
    const auto& kernels = kernels::active();
    gemmWidened(pool, m, n, k, alpha, a, lda, beta, c, ldc, [&](int j, float* out) {
        kernels.halfToFloat(w + static_cast<size_t>(j) * ldw, out, static_cast<size_t>(k));
    });
}

void gemmInt8(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda,
              const std::int8_t* w, const float* scales, int ldw, float beta, float* c, int ldc) {
    gemmWidened(pool, m, n, k, alpha, a, lda, beta, c, ldc, [&](int j, float* out) {
        const std::int8_t* row = w + static_cast<size_t>(j) * ldw;
        const float scale = scales[j];
        for (int i = 0; i < k; ++i) out[i] = static_cast<float>(row[i]) * scale;
    });
}

void gemmQ8(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda, const std::int8_t* w,
            int ldw, const std::uint16_t* scales, int scaleLd, float beta, float* c, int ldc) {
    const auto& kernels = kernels::active();
    gemmWidened(pool, m, n, k, alpha, a, lda, beta, c, ldc, [&](int j, float* out) {
        kernels.widenQ8(w + static_cast<size_t>(j) * ldw, scales + static_cast<size_t>(j) * scaleLd, out, k);
    });
}

} // namespace talvora::blas
