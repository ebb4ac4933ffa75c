#include "platform/ml/Half.h"
#include "platform/ml/MLModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace talvora {
namespace {

std::shared_ptr<MLMultiArray> make(std::vector<std::int64_t> shape, MLMultiArrayDataType type) {
    auto array = MLMultiArray::make(std::move(shape), type);
    EXPECT_TRUE(array.ok());
    return *array;
}

TEST(MLMultiArrayTest, RowMajorStridesZeroFilledAndAligned) {
    for (auto type :
         {MLMultiArrayDataType::Double, MLMultiArrayDataType::Float32, MLMultiArrayDataType::Float16,
          MLMultiArrayDataType::Int32, MLMultiArrayDataType::Int8}) {
        auto array = make({2, 3, 5}, type);
        EXPECT_EQ(array->strides(), (std::vector<std::int64_t>{15, 5, 1}));
        EXPECT_EQ(array->count(), 30);
        EXPECT_EQ(array->byteSize(), 30 * elementSize(type));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->data()) % 64, 0u);
        for (std::int64_t i = 0; i < array->count(); ++i)
            ASSERT_EQ(array->value(i), 0.0) << dataTypeName(type);
    }
}

TEST(MLMultiArrayTest, RejectsShapesWithoutElementsOrTooLarge) {
    for (const auto& shape :
         std::vector<std::vector<std::int64_t>>{{}, {0}, {3, -1}, {1 << 30, 1 << 30, 64}}) {
        auto array = MLMultiArray::make(shape, MLMultiArrayDataType::Float32);
        ASSERT_FALSE(array.ok());
        EXPECT_EQ(array.error().domain, MLModelError::kDomain);
    }
}

TEST(MLMultiArrayTest, ValuesConvertToTheElementType) {
    struct Case {
        MLMultiArrayDataType type;
        double written;
        double read;
    };
    const Case cases[] = {
        {MLMultiArrayDataType::Float16, -10000.0, -10000.0},
        {MLMultiArrayDataType::Float16, 0.1, 0.0999755859375},         // nearest half
        {MLMultiArrayDataType::Float16, 70000.0, INFINITY},            // beyond the largest half
        {MLMultiArrayDataType::Float16, 6e-8, 5.9604644775390625e-08}, // smallest subnormal
        {MLMultiArrayDataType::Int32, 3.7, 3.0},
        {MLMultiArrayDataType::Int32, -1e12, -2147483648.0},
        {MLMultiArrayDataType::Int8, 300.0, 127.0},
        {MLMultiArrayDataType::Float32, 1.5, 1.5},
        {MLMultiArrayDataType::Double, 1e-300, 1e-300},
    };
    for (const auto& c : cases) {
        auto array = make({4}, c.type);
        array->setValue(2, c.written);
        EXPECT_EQ(array->value(2), c.read) << dataTypeName(c.type) << " " << c.written;
        EXPECT_EQ(array->value(1), 0.0);
    }
    auto array = make({4}, MLMultiArrayDataType::Float32);
    EXPECT_TRUE(std::isnan(array->value(4)));
    array->setValue(-1, 5.0); // ignored
    EXPECT_TRUE(std::isnan(array->value(-1)));
}

TEST(MLMultiArrayTest, FillAndCopyToFloats) {
    auto half = make({1, 7}, MLMultiArrayDataType::Float16);
    half->fill(-10000);
    std::vector<float> values(7);
    half->copyToFloats(values.data());
    for (float v : values) EXPECT_EQ(v, -10000.0f);
    auto ints = make({3}, MLMultiArrayDataType::Int8);
    ints->fill(7);
    ints->copyToFloats(values.data());
    EXPECT_EQ(values[0], 7.0f);
    EXPECT_EQ(values[2], 7.0f);
}

TEST(MLMultiArrayTest, HalfConversionRoundsToNearestEvenAndKeepsSpecials) {
    EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(floatToHalf(-2.0f), 0xc000);
    EXPECT_EQ(floatToHalf(65504.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(65519.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048), 0x3c00); // halfway: rounds to even
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048), 0x3c02);
    EXPECT_EQ(floatToHalf(std::numeric_limits<float>::infinity()), 0x7c00);
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::nanf("")))));
    EXPECT_EQ(floatToHalf(-0.0f), 0x8000);
    EXPECT_EQ(floatToHalf(1e-9f), 0x0000);
    // Every finite half survives the round trip exactly.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto bits = static_cast<std::uint16_t>(h);
        if ((bits & 0x7c00) == 0x7c00) continue;
        ASSERT_EQ(floatToHalf(halfToFloat(bits)), bits) << h;
    }
}

TEST(MLMultiArrayTest, IdentityIsUniqueAndVersionChangesOnlyOnMutableAccess) {
    auto a = make({2}, MLMultiArrayDataType::Float16);
    auto b = make({2}, MLMultiArrayDataType::Float16);
    EXPECT_NE(a->identity(), b->identity());
    const auto version = a->version();
    (void)a->data();
    (void)a->value(0);
    EXPECT_EQ(a->version(), version);
    a->setValue(0, 1.0);
    const auto second = a->version();
    EXPECT_NE(second, version);
    (void)a->mutableData();
    EXPECT_NE(a->version(), second);
    EXPECT_EQ(a->identity(), a->identity());
}

} // namespace
} // namespace talvora
