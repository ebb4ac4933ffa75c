#include "platform/ml/Kernels.h"

#include "platform/ml/Half.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define TALVORA_X86 1
#endif

namespace talvora::kernels {

// Each instruction set's functions carry their own target attribute (both GCC and Clang honour it per
// function; Clang ignores GCC's target pragma).
namespace portable {
#define TALVORA_SIMD
struct S {
    using V = float;
    static constexpr int L = 1;
    TALVORA_SIMD static V zero() { return 0.0f; }
    TALVORA_SIMD static V set1(float v) { return v; }
    TALVORA_SIMD static V load(const float* p) { return *p; }
    TALVORA_SIMD static V loadHalf(const std::uint16_t* p) { return talvora::halfToFloat(*p); }
    TALVORA_SIMD static V loadInt8(const std::int8_t* p) { return static_cast<float>(*p); }
    TALVORA_SIMD static void store(float* p, V v) { *p = v; }
    TALVORA_SIMD static void storeHalf(std::uint16_t* p, V v) { *p = talvora::floatToHalf(v); }
    TALVORA_SIMD static void storeInt16(std::int16_t* p, V v) {
        const float r = std::nearbyint(v);
        *p = static_cast<std::int16_t>(r != r ? 0.0f : std::min(32767.0f, std::max(-32767.0f, r)));
    }
    TALVORA_SIMD static V loadFirst(const float* p, int) { return *p; }
    TALVORA_SIMD static V loadHalfFirst(const std::uint16_t* p, int) { return loadHalf(p); }
    static constexpr int kQ8Rows = 4;
    TALVORA_SIMD static const std::int16_t* loadBlock(const std::int16_t* x) { return x; }
    TALVORA_SIMD static V blockDot(const std::int8_t* w, const std::int16_t* x) {
        std::int32_t sum = 0;
        for (int i = 0; i < kQ8Block; ++i) sum += static_cast<std::int32_t>(w[i]) * x[i];
        return static_cast<float>(sum);
    }
    TALVORA_SIMD static V add(V a, V b) { return a + b; }
    TALVORA_SIMD static V sub(V a, V b) { return a - b; }
    TALVORA_SIMD static V mul(V a, V b) { return a * b; }
    TALVORA_SIMD static V div(V a, V b) { return a / b; }
    TALVORA_SIMD static V fma(V a, V b, V c) { return a * b + c; }
    TALVORA_SIMD static V max(V a, V b) { return a > b ? a : b; }
    TALVORA_SIMD static V min(V a, V b) { return a < b ? a : b; }
    TALVORA_SIMD static V abs(V a) { return std::fabs(a); }
    TALVORA_SIMD static V copySign(V y, V x) { return std::copysign(y, x); }
    TALVORA_SIMD static V round(V a) { return std::nearbyint(a); }
    TALVORA_SIMD static V scale2(V y, V n) { return std::ldexp(y, static_cast<int>(n)); }
    TALVORA_SIMD static float sum(V a) { return a; }
    TALVORA_SIMD static float hmax(V a) { return a; }
    TALVORA_SIMD static float toFloat(std::uint16_t h) { return talvora::halfToFloat(h); }
    TALVORA_SIMD static std::uint16_t toHalf(float f) { return talvora::floatToHalf(f); }
};
#include "platform/ml/SimdKernels.inc"
#undef TALVORA_SIMD
} // namespace portable

#if TALVORA_X86
namespace avx2 {
#define TALVORA_SIMD __attribute__((target("avx2,fma,f16c")))
struct S {
    using V = __m256;
    static constexpr int L = 8;
    TALVORA_SIMD static V zero() { return _mm256_setzero_ps(); }
    TALVORA_SIMD static V set1(float v) { return _mm256_set1_ps(v); }
    TALVORA_SIMD static V load(const float* p) { return _mm256_loadu_ps(p); }
    TALVORA_SIMD static V loadHalf(const std::uint16_t* p) {
        return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    TALVORA_SIMD static V loadInt8(const std::int8_t* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    TALVORA_SIMD static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    TALVORA_SIMD static void storeHalf(std::uint16_t* p, V v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    TALVORA_SIMD static void storeInt16(std::int16_t* p, V v) {
        const __m256i i = _mm256_cvtps_epi32(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1)));
    }
    // The first n < 8 values, the rest zero.
    TALVORA_SIMD static V loadFirst(const float* p, int n) {
        return _mm256_maskload_ps(
            p, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    // Gathered in a register: single values stored to memory and read back as one vector cannot be
    // forwarded from the stores, and that stall cost the int8 block product a fifth of its time on rows of
    // 896 values.
    TALVORA_SIMD static V loadHalfFirst(const std::uint16_t* p, int n) {
        __m128i h = _mm_setzero_si128();
        switch (n) {
        case 7: h = _mm_insert_epi16(h, p[6], 6); [[fallthrough]];
        case 6: h = _mm_insert_epi16(h, p[5], 5); [[fallthrough]];
        case 5: h = _mm_insert_epi16(h, p[4], 4); [[fallthrough]];
        case 4: h = _mm_insert_epi16(h, p[3], 3); [[fallthrough]];
        case 3: h = _mm_insert_epi16(h, p[2], 2); [[fallthrough]];
        case 2: h = _mm_insert_epi16(h, p[1], 1); [[fallthrough]];
        case 1: h = _mm_insert_epi16(h, p[0], 0); [[fallthrough]];
        default: break;
        }
        return _mm256_cvtph_ps(h);
    }
    // Eight rows, as on AVX-512: the sums and a block's temporaries take about all sixteen registers, but
    // the twice as many loads in flight as four rows give outweigh that (measured: 4 rows 0.92-1.06 of
    // the per-row kernel's speed on a streamed 9728x896 product, 8 rows 1.02-1.34).
    static constexpr int kQ8Rows = 8;
    struct Block {
        __m256i lo, hi;
    };
    TALVORA_SIMD static Block loadBlock(const std::int16_t* x) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 16))};
    }
    // 16-bit products summed in pairs (at most 2 * 127 * 32767 each), then the two halves: exact.
    TALVORA_SIMD static V blockDot(const std::int8_t* w, Block x) {
        const __m256i lo = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
        const __m256i hi = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16)));
        return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_madd_epi16(lo, x.lo), _mm256_madd_epi16(hi, x.hi)));
    }
    TALVORA_SIMD static V add(V a, V b) { return _mm256_add_ps(a, b); }
    TALVORA_SIMD static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    TALVORA_SIMD static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    TALVORA_SIMD static V div(V a, V b) { return _mm256_div_ps(a, b); }
    TALVORA_SIMD static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    TALVORA_SIMD static V max(V a, V b) { return _mm256_max_ps(a, b); }
    TALVORA_SIMD static V min(V a, V b) { return _mm256_min_ps(a, b); }
    TALVORA_SIMD static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    TALVORA_SIMD static V copySign(V y, V x) {
        return _mm256_or_ps(y, _mm256_and_ps(x, _mm256_set1_ps(-0.0f)));
    }
    TALVORA_SIMD static V round(V a) {
        return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    TALVORA_SIMD static V scale2(V y, V n) {
        return _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_castps_si256(y), _mm256_slli_epi32(_mm256_cvtps_epi32(n), 23)));
    }
    TALVORA_SIMD static float sum(V a) {
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    TALVORA_SIMD static float hmax(V a) {
        __m128 s = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        s = _mm_max_ps(s, _mm_movehl_ps(s, s));
        s = _mm_max_ss(s, _mm_movehdup_ps(s));
        return _mm_cvtss_f32(s);
    }
    TALVORA_SIMD static float toFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    TALVORA_SIMD static std::uint16_t toHalf(float f) {
        const __m128i half = _mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_NEAREST_INT);
        return static_cast<std::uint16_t>(_mm_extract_epi16(half, 0));
    }
};
#include "platform/ml/SimdKernels.inc"
#undef TALVORA_SIMD
} // namespace avx2

// GCC 12's AVX-512 reductions start from an intentionally undefined register, which its own warnings
// then report; the values are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
#define TALVORA_SIMD __attribute__((target("avx512f,avx512bw,avx2,fma,f16c")))
struct S {
    using V = __m512;
    static constexpr int L = 16;
    TALVORA_SIMD static V zero() { return _mm512_setzero_ps(); }
    TALVORA_SIMD static V set1(float v) { return _mm512_set1_ps(v); }
    TALVORA_SIMD static V load(const float* p) { return _mm512_loadu_ps(p); }
    TALVORA_SIMD static V loadHalf(const std::uint16_t* p) {
        return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    TALVORA_SIMD static V loadInt8(const std::int8_t* p) {
        return _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    TALVORA_SIMD static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    TALVORA_SIMD static void storeHalf(std::uint16_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    TALVORA_SIMD static void storeInt16(std::int16_t* p, V v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(v)));
    }
    // The first n < 16 values, the rest zero (masked loads read nothing past them).
    TALVORA_SIMD static V loadFirst(const float* p, int n) {
        return _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << n) - 1), p);
    }
    TALVORA_SIMD static V loadHalfFirst(const std::uint16_t* p, int n) {
        return _mm512_cvtph_ps(
            _mm512_castsi512_si256(_mm512_maskz_loadu_epi16(static_cast<__mmask32>((1u << n) - 1), p)));
    }
    // Eight rows: twice the loads in flight of four, while the sums still stay in registers.
    static constexpr int kQ8Rows = 8;
    TALVORA_SIMD static __m512i loadBlock(const std::int16_t* x) { return _mm512_loadu_si512(x); }
    TALVORA_SIMD static V blockDot(const std::int8_t* w, __m512i x) {
        const __m512i w16 = _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
        return _mm512_cvtepi32_ps(_mm512_madd_epi16(w16, x));
    }
    TALVORA_SIMD static V add(V a, V b) { return _mm512_add_ps(a, b); }
    TALVORA_SIMD static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    TALVORA_SIMD static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    TALVORA_SIMD static V div(V a, V b) { return _mm512_div_ps(a, b); }
    TALVORA_SIMD static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    TALVORA_SIMD static V max(V a, V b) { return _mm512_max_ps(a, b); }
    TALVORA_SIMD static V min(V a, V b) { return _mm512_min_ps(a, b); }
    TALVORA_SIMD static V abs(V a) { return _mm512_abs_ps(a); }
    TALVORA_SIMD static V copySign(V y, V x) {
        const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
        return _mm512_castsi512_ps(
            _mm512_or_si512(_mm512_castps_si512(y), _mm512_and_si512(_mm512_castps_si512(x), sign)));
    }
    TALVORA_SIMD static V round(V a) {
        return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    TALVORA_SIMD static V scale2(V y, V n) { return _mm512_scalef_ps(y, n); }
    TALVORA_SIMD static float sum(V a) { return _mm512_reduce_add_ps(a); }
    TALVORA_SIMD static float hmax(V a) { return _mm512_reduce_max_ps(a); }
    TALVORA_SIMD static float toFloat(std::uint16_t h) { return _cvtsh_ss(h); }
    TALVORA_SIMD static std::uint16_t toHalf(float f) {
        const __m128i half = _mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_NEAREST_INT);
        return static_cast<std::uint16_t>(_mm_extract_epi16(half, 0));
    }
};
#include "platform/ml/SimdKernels.inc"
#undef TALVORA_SIMD
} // namespace avx512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

#if TALVORA_X86
struct Features {
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avx512f = false;
    bool avx512bw = false;
};

// What the processor offers and the operating system saves across context switches (CPUID, and XGETBV
// for the enabled register state).
Features cpuFeatures() {
    Features features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) return features;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const bool ymmState = (xcr0Low & 0x6u) == 0x6u;   // SSE and AVX registers
    const bool zmmState = (xcr0Low & 0xE6u) == 0xE6u; // plus opmask and the upper ZMM registers
    if (!ymmState) return features;
    features.fma = (ecx & (1u << 12)) != 0;
    features.f16c = (ecx & (1u << 29)) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
    features.avx2 = (ebx & (1u << 5)) != 0;
    features.avx512f = zmmState && (ebx & (1u << 16)) != 0;
    features.avx512bw = zmmState && (ebx & (1u << 30)) != 0;
    return features;
}
#endif

std::vector<KernelSet> detect() {
    std::vector<KernelSet> sets;
#if TALVORA_X86
    const Features cpu = cpuFeatures();
    const bool hasAvx2 = cpu.avx2 && cpu.fma && cpu.f16c;
    if (hasAvx2 && cpu.avx512f && cpu.avx512bw) sets.push_back(avx512::kernelSet("avx512"));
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
