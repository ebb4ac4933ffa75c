#pragma once

#include "Murmant/Core/TranscriptionSegment.h"

#include <string>
#include <vector>

namespace talvora::murmant {

// Lower-cased, "-" to space, punctuation removed, runs of spaces collapsed, trimmed.
std::string normalized(const std::string& text);
// The text without "<", "|" and ">" at either end.
std::string trimmingSpecialTokenCharacters(const std::string& text);
// True when any segment starts exactly where the given one does.
bool containsSegment(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment);
// Never on a simulator here.
constexpr bool isRunningOnSimulator = false;

} // namespace talvora::murmant
