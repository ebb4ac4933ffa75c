#pragma once

#include <cstdint>

namespace talvora {
class ThreadPool;
}

namespace talvora::blas {

// Matrix products for the runtime. OpenBLAS runs on one thread only: a threaded OpenBLAS call keeps its
// own threads spinning long after it returns (starving our pool's threads, which run the attention and
// the element-wise loops in between) and serialises callers on its one thread server. So each large
// product is split into tiles over our own pool, and every tile is a single-threaded OpenBLAS call on
// the thread that runs it; concurrent single-threaded calls are safe with the threaded (USE_THREAD)
// library, which guards its buffer pool, so predictions of several models run side by side with no
// lock of ours.

// C[M x N] = alpha * A[M x K] * op(B) + beta * C, row-major; op(B) = B^T when transposeB (B is N x K).
// Split over the pool in tiles of about 192 rows.
void gemm(ThreadPool& pool, bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc);

// C[M x N] = alpha * A[M x K] * W^T + beta * C with W [N x K] in half precision (row stride ldw): each
// tile widens its own rows of W to single precision just before its product, so weights stay fp16 in
// memory.
void gemmHalf(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda,
              const std::uint16_t* w, int ldw, float beta, float* c, int ldc);

// The same with W [N x K] in signed 8-bit with one scale per row (W[j][i] stands for w[j][i] * scales[j]).
void gemmInt8(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda,
              const std::int8_t* w, const float* scales, int ldw, float beta, float* c, int ldc);

// The same with W [N x K] in signed 8-bit blocks along K, one half-precision scale per block (row j's
// scales at scales + j * scaleLd; see kernels::kQ8Block).
void gemmQ8(ThreadPool& pool, int m, int n, int k, float alpha, const float* a, int lda, const std::int8_t* w,
            int ldw, const std::uint16_t* scales, int scaleLd, float beta, float* c, int ldc);

// The processor type OpenBLAS chose its kernels for (OPENBLAS_CORETYPE overrides its own detection).
const char* coreName();

// The product on the calling thread only (for tasks already running on the pool).
void gemmOnThisThread(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
                      const float* b, int ldb, float beta, float* c, int ldc);

} // namespace talvora::blas
