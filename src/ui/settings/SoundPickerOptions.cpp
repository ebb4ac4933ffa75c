#include "ui/settings/SoundPickerOptions.h"

#include <algorithm>

namespace talvora {

std::vector<std::string> SoundPickerOptions::options(const std::string& selection) {
    std::vector<std::string> result{kNone};
    for (std::string_view name : kSoundNames) result.emplace_back(name);
    if (std::find(result.begin(), result.end(), selection) == result.end()) result.push_back(selection);
    return result;
}

} // namespace talvora
