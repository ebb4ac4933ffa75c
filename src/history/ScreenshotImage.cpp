#include "history/ScreenshotImage.h"

#include "foundation/Json.h"

#include <array>
#include <cstring>
#include <string>

namespace talvora {

namespace {

bool startsWith(const Data& bytes, std::string_view signature, size_t offset = 0) {
    return bytes.size() >= offset + signature.size() &&
           std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

} // namespace

std::string_view ScreenshotImage::fileExtension() const {
    switch (type) {
    case ScreenshotImageType::png: return "png";
    case ScreenshotImageType::jpeg: return "jpg";
    case ScreenshotImageType::gif: return "gif";
    case ScreenshotImageType::webp: return "webp";
    case ScreenshotImageType::tiff: return "tiff";
    }
    return "png";
}

std::optional<ScreenshotImageType> ScreenshotImage::detectType(const Data& bytes) {
    using namespace std::string_view_literals;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) return ScreenshotImageType::png;
    if (startsWith(bytes, "\xFF\xD8\xFF"sv)) return ScreenshotImageType::jpeg;
    if (startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv)) return ScreenshotImageType::gif;
    if (startsWith(bytes, "RIFF"sv) && startsWith(bytes, "WEBP"sv, 8)) return ScreenshotImageType::webp;
    if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv)) return ScreenshotImageType::tiff;
    return std::nullopt;
}

std::optional<Data> ScreenshotImage::decodeDataURLPayload(std::string_view dataURL) {
    size_t comma = dataURL.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string base64;
    base64.reserve(dataURL.size() - comma);
    for (char c : dataURL.substr(comma + 1)) {
        if (isBase64Character(c)) base64 += c;
    }
    return json::base64Decode(base64);
}

std::optional<ScreenshotImage> imageFromDataURL(std::string_view dataURL) {
    auto bytes = ScreenshotImage::decodeDataURLPayload(dataURL);
    if (!bytes) return std::nullopt;
    auto type = ScreenshotImage::detectType(*bytes);
    if (!type) return std::nullopt;
    return ScreenshotImage{*type, std::move(*bytes)};
}

} // namespace talvora
