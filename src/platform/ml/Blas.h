#pragma once

#include <mutex>

namespace talvora {
class ThreadPool;
}

namespace talvora::blas {

// OpenBLAS keeps its thread count in one process-wide setting, and its own threads spin (yielding) for
// a long while after each threaded call, which starves the threads of our pool that run the attention
// and the element-wise loops in between. So the runtime runs OpenBLAS on one thread only, under this
// gate, and splits each large product into tiles over its own pool.

// C[M x N] = alpha * A[M x K] * op(B) + beta * C, row-major; op(B) = B^T when transposeB (B is N x K).
// Split over the pool in tiles of about 192 rows.
void gemm(ThreadPool& pool, bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
          const float* b, int ldb, float beta, float* c, int ldc);

// Holds the gate (and OpenBLAS at one thread) while pool tasks call gemm() on blocks of their own.
class SerialScope {
public:
    SerialScope();
    ~SerialScope();
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;
    // The product on the calling thread only; valid inside a scope, from any thread.
    static void gemm(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda,
                     const float* b, int ldb, float beta, float* c, int ldc);

private:
    std::unique_lock<std::mutex> lock_;
};

} // namespace talvora::blas
