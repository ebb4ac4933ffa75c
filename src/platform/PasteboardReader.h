#pragma once

#include <optional>
#include <string>

namespace talvora {

// Reads the general clipboard.
class PasteboardReader {
public:
    virtual ~PasteboardReader() = default;
    // The clipboard's plain text (UTF-8); nothing when it is empty or holds no text.
    virtual std::optional<std::string> plainText() = 0;
};

} // namespace talvora
