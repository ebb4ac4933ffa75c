#include "history/SavedAudioFileName.h"

namespace talvora {

namespace {
constexpr std::string_view kExtension = ".wav";
constexpr size_t kUuidLength = 36;

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
} // namespace

std::string SavedAudioFileName::make(const Uuid& id) { return id.string() + std::string(kExtension); }

bool SavedAudioFileName::isValid(std::string_view name) {
    if (name.size() != kUuidLength + kExtension.size()) return false;
    if (name.substr(kUuidLength) != kExtension) return false;
    for (size_t i = 0; i < kUuidLength; ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? name[i] != '-' : !isUpperHexDigit(name[i])) return false;
    }
    return true;
}

std::optional<std::filesystem::path> SavedAudioFileName::path(const std::filesystem::path& folder,
                                                              std::string_view name) {
    if (!isValid(name)) return std::nullopt;
    return folder / std::string(name);
}

bool SavedAudioFileName::remove(const std::filesystem::path& folder, std::string_view name) {
    auto file = path(folder, name);
    if (!file) return false;
    std::error_code error;
    return std::filesystem::remove(*file, error);
}

} // namespace talvora
