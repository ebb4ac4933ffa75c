#pragma once

#include <cstdint>
#include <string>

namespace talvora {

// Text positions between a toolkit and the application. AT-SPI counts offsets in characters (code
// points), and most toolkits do; some count UTF-16 code units instead. Which one an element uses shows in
// the character count it reports for its text: the number of UTF-16 units of a text with characters
// outside the Basic Multilingual Plane gives it away (for other texts both counts agree).
class AtSpiTextOffsets {
public:
    // The element's whole text (UTF-8) and the character count the toolkit reported for it.
    AtSpiTextOffsets(std::string text, std::int64_t reportedCount);

    const std::string& text() const { return text_; }
    bool offsetsAreUtf16() const { return utf16_; }

    // The UTF-16 position of a toolkit offset, clamped to the text.
    std::int64_t toUtf16(std::int64_t offset) const;
    // The toolkit offset of a UTF-16 position, clamped to the text; a position inside a surrogate pair
    // goes to the pair's start.
    std::int64_t fromUtf16(std::int64_t position) const;

private:
    std::string text_;
    bool utf16_ = false;
};

} // namespace talvora
