#include "platform/linux/AtSpiTextOffsets.h"

namespace talvora {

namespace {

// The UTF-8 length of the character starting with this byte (1 for a stray continuation byte).
size_t sequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

} // namespace

AtSpiTextOffsets::AtSpiTextOffsets(std::string text, std::int64_t reportedCount) : text_(std::move(text)) {
    std::int64_t codePoints = 0;
    std::int64_t units = 0;
    for (size_t i = 0; i < text_.size();) {
        const size_t length = sequenceLength(static_cast<unsigned char>(text_[i]));
        ++codePoints;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    utf16_ = reportedCount == units && reportedCount != codePoints;
}

std::int64_t AtSpiTextOffsets::toUtf16(std::int64_t offset) const {
    std::int64_t units = 0;
    std::int64_t counted = 0;
    for (size_t i = 0; i < text_.size() && counted < offset;) {
        const size_t length = sequenceLength(static_cast<unsigned char>(text_[i]));
        const int width = length == 4 ? 2 : 1;
        if (utf16_ && counted + width > offset) break; // inside a surrogate pair
        units += width;
        counted += utf16_ ? width : 1;
        i += length;
    }
    return units;
}

std::int64_t AtSpiTextOffsets::fromUtf16(std::int64_t position) const {
    std::int64_t units = 0;
    std::int64_t offset = 0;
    for (size_t i = 0; i < text_.size();) {
        const size_t length = sequenceLength(static_cast<unsigned char>(text_[i]));
        const int width = length == 4 ? 2 : 1;
        if (units + width > position) break;
        units += width;
        offset += utf16_ ? width : 1;
        i += length;
    }
    return offset;
}

} // namespace talvora
