#include "platform/ml/Kernels.h"

#include "platform/ml/Half.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define TALVORA_X86 1
#endif

namespace talvora::kernels {

namespace portable {
struct S {
    using V = float;
    static constexpr int L = 1;
    static V zero() { return 0.0f; }
    static V set1(float v) { return v; }
    static V load(const float* p) { return *p; }
    static V loadHalf(const std::uint16_t* p) { return talvora::halfToFloat(*p); }
    static void store(float* p, V v) { *p = v; }
    static void storeHalf(std::uint16_t* p, V v) { *p = talvora::floatToHalf(v); }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static V div(V a, V b) { return a / b; }
    static V fma(V a, V b, V c) { return a * b + c; }
    static V max(V a, V b) { return a > b ? a : b; }
    static V min(V a, V b) { return a < b ? a : b; }
    static V abs(V a) { return std::fabs(a); }
    static V copySign(V y, V x) { return std::copysign(y, x); }
    static V round(V a) { return std::nearbyint(a); }
    static V scale2(V y, V n) { return std::ldexp(y, static_cast<int>(n)); }
    static float sum(V a) { return a; }
    static float hmax(V a) { return a; }
    static float toFloat(std::uint16_t h) { return talvora::halfToFloat(h); }
    static std::uint16_t toHalf(float f) { return talvora::floatToHalf(f); }
};
#include "platform/ml/SimdKernels.inc"
} // namespace portable

#if TALVORA_X86
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
namespace avx2 {
struct S {
    using V = __m256;
    static constexpr int L = 8;
    static V zero() { return _mm256_setzero_ps(); }
    static V set1(float v) { return _mm256_set1_ps(v); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static V loadHalf(const std::uint16_t* p) {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static void storeHalf(std::uint16_t* p, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static V copySign(V y, V x) { return _mm256_or_ps(y, _mm256_and_ps(x, _mm256_set1_ps(-0.0f))); }
    static V round(V a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V scale2(V y, V n) {
        return _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_castps_si256(y), _mm256_slli_epi32(_mm256_cvtps_epi32(n), 23)));
    }
    static float sum(V a) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    static float hmax(V a) {
        __m128 s = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_max_ps(s, _mm_movehl_ps(s, s));
        s = _mm_max_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    static float toFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    static std::uint16_t toHalf(float f) { return _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT); }
};
#include "platform/ml/SimdKernels.inc"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma,f16c")
// GCC 12's AVX-512 reductions start from an intentionally undefined register, which its own warnings
// then report; the values are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {
struct S {
    using V = __m512;
    static constexpr int L = 16;
    static V zero() { return _mm512_setzero_ps(); }
    static V set1(float v) { return _mm512_set1_ps(v); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static V loadHalf(const std::uint16_t* p) {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static void storeHalf(std::uint16_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static V max(V a, V b) { return _mm512_max_ps(a, b); }
    static V min(V a, V b) { return _mm512_min_ps(a, b); }
    static V abs(V a) { return _mm512_abs_ps(a); }
    static V copySign(V y, V x) {
        const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
        return _mm512_castsi512_ps(
            _mm512_or_si512(_mm512_castps_si512(y), _mm512_and_si512(_mm512_castps_si512(x), sign)));
    }
    static V round(V a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static V scale2(V y, V n) { return _mm512_scalef_ps(y, n); }
    static float sum(V a) { return _mm512_reduce_add_ps(a); }
    static float hmax(V a) { return _mm512_reduce_max_ps(a); }
    static float toFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    static std::uint16_t toHalf(float f) { return _cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT); }
};
#include "platform/ml/SimdKernels.inc"
} // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace {

std::vector<KernelSet> detect() {
    std::vector<KernelSet> sets;
#if TALVORA_X86
    __builtin_cpu_init();
    const bool hasAvx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    if (hasAvx2 && __builtin_cpu_supports("avx512f")) sets.push_back(avx512::kernelSet("avx512"));
    if (hasAvx2) sets.push_back(avx2::kernelSet("avx2"));
#endif
    sets.push_back(portable::kernelSet("portable"));
    return sets;
}

const std::vector<KernelSet>& sets() {
    static const std::vector<KernelSet> all = detect();
    return all;
}

} // namespace

int availableCount() { return static_cast<int>(sets().size()); }

const KernelSet& available(int index) { return sets().at(static_cast<size_t>(index)); }

const KernelSet& active() {
    // TALVORA_ML_KERNELS=avx2|portable forces a lesser set (to try the fallbacks on a capable machine).
    static const KernelSet* chosen = [] {
        const char* forced = std::getenv("TALVORA_ML_KERNELS");
        if (forced != nullptr) {
            for (const auto& set : sets()) {
                if (std::string_view(forced) == set.name) return &set;
            }
        }
        return &sets().front();
    }();
    return *chosen;
}

} // namespace talvora::kernels
