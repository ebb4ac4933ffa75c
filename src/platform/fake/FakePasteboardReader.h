#pragma once

#include "platform/PasteboardReader.h"

namespace talvora {

class FakePasteboardReader : public PasteboardReader {
public:
    std::optional<std::string> text;
    int reads = 0;

    std::optional<std::string> plainText() override {
        ++reads;
        return text;
    }
};

} // namespace talvora
