#include "platform/linux/LinuxWindowCapture.h"

#include "platform/linux/LinuxWindowProperties.h"
#include "platform/linux/X11Connection.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace talvora {

namespace {

// Scales a pixel channel given by its mask to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}

} // namespace

LinuxWindowCapture::LinuxWindowCapture(std::string displayName) : displayName_(std::move(displayName)) {}

LinuxWindowCapture::~LinuxWindowCapture() = default;

bool LinuxWindowCapture::connect() {
    if (connection_ && connection_->isBroken()) connection_.reset();
    if (connection_) return true;
    if (displayName_.empty() && !std::getenv("DISPLAY")) return false;
    auto opened = x11::Connection::open(displayName_);
    if (!opened) return false;
    connection_ = std::move(opened).value();
    return true;
}

std::optional<std::vector<CapturableWindow>> LinuxWindowCapture::windows(int processIdentifier) {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    Display* display = connection_->display();
    std::vector<CapturableWindow> out;
    for (auto id : windowproperties::topLevelWindows(display)) {
        if (windowproperties::processIdentifier(display, id) != processIdentifier) continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, id, &attributes)) continue;
        out.push_back({id, attributes.width, attributes.height, attributes.map_state == IsViewable});
    }
    connection_->sync();
    return out;
}

std::optional<CapturedImage> LinuxWindowCapture::capture(std::uint64_t windowId) {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    Display* display = connection_->display();
    const Window window = static_cast<Window>(windowId);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        connection_->sync();
        return std::nullopt;
    }
    // Only the part of a viewable window that lies on the screen can be read.
    int rootX = 0;
    int rootY = 0;
    Window child = x11::kNone;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    const int screenWidth = WidthOfScreen(attributes.screen);
    const int screenHeight = HeightOfScreen(attributes.screen);
    const int left = std::max(0, -rootX);
    const int top = std::max(0, -rootY);
    const int right = std::min(attributes.width, screenWidth - rootX);
    const int bottom = std::min(attributes.height, screenHeight - rootY);
    if (right <= left || bottom <= top ||
        static_cast<long long>(right - left) * (bottom - top) > kMaxPixels) {
        connection_->sync();
        return std::nullopt;
    }
    XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    const bool failed = !connection_->sync().empty();
    if (!image || failed) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    CapturedImage out;
    out.width = image->width;
    out.height = image->height;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    const unsigned long red = image->red_mask ? image->red_mask : attributes.visual->red_mask;
    const unsigned long green = image->green_mask ? image->green_mask : attributes.visual->green_mask;
    const unsigned long blue = image->blue_mask ? image->blue_mask : attributes.visual->blue_mask;
    const bool direct32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<size_t>(y) *
                                                                                   image->bytes_per_line);
        std::uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
        for (int x = 0; x < out.width; ++x) {
            const unsigned long pixel = direct32 ? row[x] : XGetPixel(image, x, y);
            dst[4 * x + 0] = channel(pixel, red);
            dst[4 * x + 1] = channel(pixel, green);
            dst[4 * x + 2] = channel(pixel, blue);
            dst[4 * x + 3] = 255;
        }
    }
    XDestroyImage(image);
    return out;
}

} // namespace talvora
