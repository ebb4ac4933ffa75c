#include "KeldrinCore/MLMultiArrayUtilities.h"

#include "KeldrinCore/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace talvora::keldrin {
namespace {

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(Float16Test, ConversionsRoundToNearestEven) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const std::vector<Case> cases = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-10000.0f, 0xF0E2},
        {65504.0f, 0x7BFF},
        {65519.99f, 0x7BFF},            // below the halfway point to infinity
        {65520.0f, 0x7C00},             // halfway rounds to even: infinity
        {1.0f + 1.0f / 2048, 0x3C00},   // tie between 1 and the next half: even (1)
        {1.0f + 3.0f / 2048, 0x3C02},   // tie: rounds up to the even mantissa
        {fromBits(0x33000000), 0x0000}, // 2^-25: tie with zero
        {fromBits(0x33000001), 0x0001}, // just above: smallest subnormal
        {fromBits(0x387FE000), 0x0400}, // tie at the top of the subnormals: even (normal)
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    }
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
    // Every half value survives the round trip exactly.
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
        auto half = static_cast<std::uint16_t>(bits);
        float value = halfToFloat(half);
        if (std::isnan(value)) continue;
        ASSERT_EQ(floatToHalf(value), half) << bits;
    }
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
}

TEST(MLMultiArrayUtilitiesTest, InitialValuesFillOnlyWhenTheirTypeMatches) {
    auto floats = makeMultiArray({2, 3}, MLMultiArrayDataType::Float32, 1.5f).value();
    for (float v : toFloatVector(*floats)) EXPECT_EQ(v, 1.5f);
    auto notFilled = makeMultiArray({2, 3}, MLMultiArrayDataType::Float32, std::int32_t{7}).value();
    for (float v : toFloatVector(*notFilled)) EXPECT_EQ(v, 0.0f);
    auto half = makeMultiArray({3}, MLMultiArrayDataType::Float16, -10000.0f).value();
    for (float v : toFloatVector(*half)) EXPECT_EQ(v, -10000.0f);
    auto bytes = makeMultiArray({4}, MLMultiArrayDataType::Int8, std::int8_t{7}).value();
    for (float v : toFloatVector(*bytes)) EXPECT_EQ(v, 7.0f);
    auto doubles = makeMultiArray({2}, MLMultiArrayDataType::Double, 0.25).value();
    EXPECT_EQ(doubles->pointer<double>()[1], 0.25);
    EXPECT_EQ(makeMultiArray({}, MLMultiArrayDataType::Float16, 0.0f).error(),
              MLMultiArrayCreationError::pixelBufferFailed());
}

TEST(MLMultiArrayUtilitiesTest, OffsetsAndFills) {
    EXPECT_EQ(linearOffset({1, 2}, {6, 3, 1}), 12);
    auto ints = multiArrayFrom({5, 6, 7}, 2).value();
    EXPECT_EQ(ints->shape(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(toFloatVector(*ints), std::vector<float>({5, 6, 7}));

    auto row = makeMultiArray({1, 1, 6}, MLMultiArrayDataType::Float32, 0.0f).value();
    EXPECT_TRUE(fillLastDimension(*row, 2, 4, 9.0f));
    EXPECT_EQ(toFloatVector(*row), std::vector<float>({0, 0, 9, 9, 0, 0}));
    EXPECT_TRUE(fillLastDimension(*row, 4, 100, 1.0f)) << "a range past the end is clamped";
    EXPECT_EQ(toFloatVector(*row), std::vector<float>({0, 0, 9, 9, 1, 1}));
    EXPECT_FALSE(fillLastDimension(*ints, 0, 1, 1.0f));

    fill(*row, {{0, 0, 1}, {0, 0, -1}, {0, 0, 6}}, -INFINITY);
    auto values = toFloatVector(*row);
    EXPECT_TRUE(std::isinf(values[1]));
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[5], 1.0f);

    auto half = makeMultiArray({1, 1, 3}, MLMultiArrayDataType::Float16, 2.0f).value();
    fill(*half, {{0, 0, 2}}, 0.1f);
    EXPECT_EQ(half->pointer<std::uint16_t>()[2], floatToHalf(0.1f)) << "converted to the element type";
}

TEST(MLMultiArrayUtilitiesTest, ComputeUnitNames) {
    EXPECT_EQ(description(MLComputeUnits::CpuAndNeuralEngine), "cpuAndNeuralEngine");
    EXPECT_EQ(displayName(MLComputeUnits::CpuAndGPU), "GPU");
    EXPECT_EQ(displayName(MLComputeUnits::CpuOnly), "CPU");
    EXPECT_EQ(description(MLComputeUnits::All), "all");
}

} // namespace
} // namespace talvora::keldrin
