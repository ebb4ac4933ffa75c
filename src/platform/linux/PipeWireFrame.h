#pragma once

#include "foundation/Result.h"
#include "platform/WindowCapture.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace talvora {

// The 32-bit pixel layouts a shared screen comes in, named by their bytes in memory ("x": unused).
enum class FramePixelLayout { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// A frame of `height` rows of `stride` bytes each (the last row may stop after its pixels) as RGBA rows
// without padding; unused bytes become opaque. Nothing when the geometry does not fit the bytes given,
// the stride is shorter than a row, or the frame is larger than kMaxFramePixels.
std::optional<CapturedImage> convertFrame(const std::uint8_t* data, std::size_t size, int width, int height,
                                          int stride, FramePixelLayout layout);

// Frames larger than this many pixels are not taken (memory).
inline constexpr long long kMaxFramePixels = 8192LL * 8192LL;

// The name our stream's node has in the PipeWire graph.
inline constexpr const char* kStreamNodeName = "screen-text";

// One frame of the video stream `nodeId`, read from the PipeWire connection `fd` (which the desktop
// portal opened for us; this takes it over and closes it). Runs its own loop on the calling thread and
// gives up after `timeoutMicroseconds`.
Result<CapturedImage, std::string> grabPipeWireFrame(int fd, std::uint32_t nodeId, std::uint64_t timeoutMicroseconds);

} // namespace talvora
