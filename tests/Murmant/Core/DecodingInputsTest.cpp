#include "Murmant/Core/DecodingInputs.h"

#include "Murmant/Core/TextDecoder.h"
#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

using namespace murmant::testing;
namespace v = murmant::testing::vocab;

class DecodingInputsTest : public ::testing::Test {
protected:
    std::shared_ptr<DecodingInputs> inputs(int length) {
        decoder.setModel(std::make_shared<ScriptedDecoderModel>(
            [](int, const auto&) { return logitsVector(); }, 2, length));
        return decoder.prepareDecoderInputs({v::kStartOfTranscript}).value();
    }
    // Advances the masks and position as the token loop does after `steps` steps.
    static void advance(DecodingInputs& in, int steps) {
        for (int t = 0; t < steps; ++t) {
            keldrin::writeElement(*in.decoderKeyPaddingMask, t + 1, 0);
            keldrin::writeElement(*in.kvCacheUpdateMask, t, 0);
            keldrin::writeElement(*in.kvCacheUpdateMask, t + 1, 1);
            keldrin::writeElement(*in.keyCache, t, 5.0);
        }
        keldrin::writeElement(*in.cacheLength, 0, steps);
    }
    TextDecoder decoder;
};

TEST_F(DecodingInputsTest, ResetOverTheWholeCacheRestoresThePreparedMasksAndKeepsTheCaches) {
    auto in = inputs(16);
    const auto padding = readAll(*in->decoderKeyPaddingMask);
    const auto update = readAll(*in->kvCacheUpdateMask);
    advance(*in, 6);
    in->reset(16);
    EXPECT_EQ(readAll(*in->decoderKeyPaddingMask), padding);
    EXPECT_EQ(readAll(*in->kvCacheUpdateMask), update);
    EXPECT_EQ(readAll(*in->cacheLength)[0], 0);
    EXPECT_EQ(readAll(*in->keyCache)[3], 5.0f) << "the masks hide stale cache entries; nothing erases them";
}

TEST_F(DecodingInputsTest, ResetTouchesOnlyTheFirstPositionsItIsGiven) {
    struct Case {
        int context;
        int restored; // positions reset
    };
    for (const Case& c : std::vector<Case>{{1, 1}, {4, 4}, {16, 16}, {224, 16}, {0, 1}, {-3, 1}}) {
        auto in = inputs(16);
        advance(*in, 10);
        in->reset(c.context);
        auto padding = readAll(*in->decoderKeyPaddingMask);
        auto update = readAll(*in->kvCacheUpdateMask);
        EXPECT_EQ(padding[0], 0) << c.context;
        EXPECT_EQ(update[0], 1) << c.context;
        for (int i = 1; i < 16; ++i) {
            const bool reset = i < c.restored;
            EXPECT_EQ(padding[static_cast<size_t>(i)], reset || i > 10 ? -10000 : 0) << c.context << "/" << i;
            EXPECT_EQ(update[static_cast<size_t>(i)], !reset && i == 10 ? 1 : 0) << c.context << "/" << i;
        }
        EXPECT_EQ(readAll(*in->cacheLength)[0], 0);
    }
}

} // namespace
} // namespace talvora::murmant
