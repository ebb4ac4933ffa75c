#include "Murmant/Core/TranscriptionProgress.h"

namespace talvora::murmant {

std::string description(TranscriptionState state) {
    switch (state) {
    case TranscriptionState::convertingAudio: return "Converting Audio";
    case TranscriptionState::transcribing: return "Transcribing";
    case TranscriptionState::finished: return "Finished";
    }
    return "Transcribing";
}

} // namespace talvora::murmant
