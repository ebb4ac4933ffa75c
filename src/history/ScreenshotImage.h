#pragma once

#include "foundation/Value.h"

#include <optional>
#include <string_view>

namespace talvora {

// The image kinds a context screenshot can come as, told by the bytes themselves (the media type a
// data URL claims is not trusted).
enum class ScreenshotImageType { png, jpeg, gif, webp, tiff };

// The decoded bytes of a screenshot data URL and what kind of image they are.
struct ScreenshotImage {
    ScreenshotImageType type;
    Data bytes;

    // "png", "jpg", "gif", "webp" or "tiff".
    std::string_view fileExtension() const;

    // The type of image the bytes hold, from their signature; nothing for anything else.
    static std::optional<ScreenshotImageType> detectType(const Data& bytes);
    // The Base64 text after the data URL's last ",", decoded with characters outside the Base64 alphabet
    // ignored; nothing without a "," or when it does not decode.
    static std::optional<Data> decodeDataURLPayload(std::string_view dataURL);
};

// The image a data URL carries, for showing a run's screenshot; nothing when there is no ",", the Base64
// does not decode or the bytes are no image we know. The UI makes its own image from the bytes.
std::optional<ScreenshotImage> imageFromDataURL(std::string_view dataURL);

} // namespace talvora
