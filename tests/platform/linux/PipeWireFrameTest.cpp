#include "platform/linux/PipeWireFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

// Two rows of two pixels, red green / blue white-ish, in the given byte order, each row padded to
// `stride` bytes with 0xEE (which must never show in the image).
std::vector<std::uint8_t> fixture(FramePixelLayout layout, int stride) {
    struct Pixel {
        std::uint8_t r, g, b, a;
    };
    const Pixel pixels[2][2] = {{{0xFF, 0x01, 0x02, 0x80}, {0x03, 0xFE, 0x04, 0x81}},
                                {{0x05, 0x06, 0xFD, 0x82}, {0xF0, 0xF1, 0xF2, 0x83}}};
    std::vector<std::uint8_t> bytes(static_cast<size_t>(stride) * 2, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const Pixel& p = pixels[y][x];
            std::uint8_t* out = bytes.data() + y * stride + x * 4;
            const std::uint8_t x0 = 0x11; // the unused byte of "x" layouts: never copied
            switch (layout) {
            case FramePixelLayout::BGRx: out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = x0; break;
            case FramePixelLayout::BGRA: out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = p.a; break;
            case FramePixelLayout::RGBx: out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = x0; break;
            case FramePixelLayout::RGBA: out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a; break;
            case FramePixelLayout::xRGB: out[0] = x0, out[1] = p.r, out[2] = p.g, out[3] = p.b; break;
            case FramePixelLayout::ARGB: out[0] = p.a, out[1] = p.r, out[2] = p.g, out[3] = p.b; break;
            case FramePixelLayout::xBGR: out[0] = x0, out[1] = p.b, out[2] = p.g, out[3] = p.r; break;
            case FramePixelLayout::ABGR: out[0] = p.a, out[1] = p.b, out[2] = p.g, out[3] = p.r; break;
            }
        }
    }
    return bytes;
}

TEST(PipeWireFrameTest, EveryLayoutBecomesTopDownRgbaWithoutRowPadding) {
    struct Case {
        FramePixelLayout layout;
        bool alpha;
    };
    const Case cases[] = {{FramePixelLayout::BGRx, false}, {FramePixelLayout::BGRA, true},
                          {FramePixelLayout::RGBx, false}, {FramePixelLayout::RGBA, true},
                          {FramePixelLayout::xRGB, false}, {FramePixelLayout::ARGB, true},
                          {FramePixelLayout::xBGR, false}, {FramePixelLayout::ABGR, true}};
    for (const auto& c : cases) {
        for (int stride : {8, 12, 64}) {
            SCOPED_TRACE(::testing::Message()
                         << "layout " << static_cast<int>(c.layout) << ", stride " << stride);
            const auto bytes = fixture(c.layout, stride);
            auto image = convertFrame(bytes.data(), bytes.size(), 2, 2, stride, c.layout);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, 2);
            EXPECT_EQ(image->height, 2);
            const std::uint8_t a0 = c.alpha ? 0x80 : 0xFF, a1 = c.alpha ? 0x81 : 0xFF, a2 = c.alpha ? 0x82 : 0xFF,
                               a3 = c.alpha ? 0x83 : 0xFF;
            EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{0xFF, 0x01, 0x02, a0, 0x03, 0xFE, 0x04, a1, //
                                                              0x05, 0x06, 0xFD, a2, 0xF0, 0xF1, 0xF2, a3}));
        }
    }
}

TEST(PipeWireFrameTest, AFrameWhoseGeometryDoesNotFitItsBytesIsRefused) {
    const auto padded = fixture(FramePixelLayout::BGRx, 12);
    // The last row needs its pixels only: a buffer that stops there is whole.
    auto trimmed = convertFrame(padded.data(), 12 + 8, 2, 2, 12, FramePixelLayout::BGRx);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->rgba.size(), 16u);

    struct Case {
        const char* name;
        const std::uint8_t* data;
        size_t size;
        int width, height, stride;
    };
    const Case cases[] = {
        {"one byte short of the last row", padded.data(), 12 + 7, 2, 2, 12},
        {"a stride shorter than a row", padded.data(), padded.size(), 2, 2, 7},
        {"a negative stride", padded.data(), padded.size(), 2, 2, -8},
        {"no width", padded.data(), padded.size(), 0, 2, 12},
        {"a negative height", padded.data(), padded.size(), 2, -1, 12},
        {"no bytes", nullptr, 0, 2, 2, 12},
        {"more pixels than we take", padded.data(), padded.size(), 8193, 8193, 8193 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(convertFrame(c.data, c.size, c.width, c.height, c.stride, FramePixelLayout::BGRx));
    }
}

} // namespace
} // namespace talvora
