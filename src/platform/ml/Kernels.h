#pragma once

#include <cstddef>
#include <cstdint>

namespace talvora::kernels {

// Values per scale in the language model's int8 blocks.
constexpr int kQ8Block = 32;

// The runtime's inner loops, in an AVX-512, an AVX2/FMA/F16C and a portable version; the best one the
// processor supports is chosen once, at first use. Half-precision operands are IEEE bit patterns.
struct KernelSet {
    const char* name;
    // y[r] = sum_k W[r * ld + k] * x[k] for r < rows (W half precision).
    void (*gemvF16)(const std::uint16_t* w, size_t ld, const float* x, float* y, int rows, int k);
    // y[r] = scale[r] * sum_k W[r * ld + k] * x[k] for r < rows (W signed 8-bit, one scale per row).
    void (*gemvI8)(const std::int8_t* w, size_t ld, const float* scales, const float* x, float* y, int rows,
                   int k);
    // x of k values as 16-bit integers in blocks of kQ8Block (a last, shorter block too), each block with
    // its own scale: x[i] ~ q[i] * scales[i / kQ8Block], the block's largest magnitude at +-32767. The
    // rounding is far below the weights' own; a non-finite value makes its block's scale NaN.
    void (*quantizeQ8Input)(const float* x, std::int16_t* q, float* scales, int k);
    // The same product with int8 weights in blocks of kQ8Block values along each row, each block with a
    // half-precision scale (row r's scales at scales + r * scaleLd; a last, shorter block has a scale of
    // its own), against x as quantizeQ8Input gives it: each block's products sum exactly in integers.
    void (*gemvQ8)(const std::int8_t* w, size_t ld, const std::uint16_t* scales, size_t scaleLd,
                   const std::int16_t* xq, const float* xScales, float* y, int rows, int k);
    // out[i] = q[i] * scale of its block, for one row of such blocks.
    void (*widenQ8)(const std::int8_t* q, const std::uint16_t* scales, float* out, int k);
    // sum_i a[i] * b[i] with a half precision.
    float (*dotF16)(const std::uint16_t* a, const float* b, int n);
    float (*dot)(const float* a, const float* b, int n);
    // y[i] += alpha * x[i] with x half precision.
    void (*axpyF16)(float alpha, const std::uint16_t* x, float* y, int n);
    void (*axpy)(float alpha, const float* x, float* y, int n);
    void (*halfToFloat)(const std::uint16_t* in, float* out, size_t n);
    void (*floatToHalf)(const float* in, std::uint16_t* out, size_t n);
    // x[i] = gelu(x[i] + bias[i]) (erf form); bias may be null.
    void (*biasGelu)(float* x, const float* bias, int n);
    // x[i] = exp(x[i] - max) / sum; returns nothing; n >= 1.
    void (*softmax)(float* x, int n);
    // y = (x - mean) / sqrt(var + eps) * gamma + beta; y may be x.
    void (*layerNorm)(const float* x, float* y, const float* gamma, const float* beta, int n, float eps);
    // x[i] += a[i] + b[i]; b may be null.
    void (*addInto)(float* x, const float* a, const float* b, int n);
    // y = x / sqrt(mean(x^2) + eps) * gamma; y may be x.
    void (*rmsNorm)(const float* x, float* y, const float* gamma, int n, float eps);
    // gate[i] = silu(gate[i]) * up[i], silu(v) = v / (1 + exp(-v)).
    void (*siluMul)(float* gate, const float* up, int n);
};

const KernelSet& active();
// Every version this processor can run (the portable one last), for tests that compare them.
int availableCount();
const KernelSet& available(int index);

} // namespace talvora::kernels
