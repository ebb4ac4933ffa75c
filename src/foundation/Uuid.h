#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// A random (version 4) UUID; its text form is upper case, 8-4-4-4-12 hexadecimal digits.
class Uuid {
public:
    Uuid() = default; // all zero
    static Uuid random();
    // Accepts upper- or lower-case hexadecimal in the hyphenated form; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace talvora
