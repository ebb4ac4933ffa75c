#pragma once

#include "Transcription/SpeechModelManager.h"

#include <string>

namespace talvora {

// The symbol beside the on-device speech model's status: "arrow.down.circle" to download,
// "checkmark.circle.fill" when installed, "circle.dotted" while unknown, the warning triangle otherwise.
// A downloading status shows progress instead and is not asked for a symbol.
std::string speechModelStatusSymbol(SpeechModelManager::Status::Kind kind);

} // namespace talvora
