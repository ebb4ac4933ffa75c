#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/Logging.h"

namespace talvora::murmant {

std::string WhisperError::errorDescription() const {
    keldrin::Logging::error(message_);
    return message_;
}

std::optional<WhisperError> WhisperError::from(const Error& error) {
    if (error.domain != kDomain || error.code < 0 ||
        error.code > static_cast<int>(Case::initializationError)) {
        return std::nullopt;
    }
    return WhisperError(static_cast<Case>(error.code), error.message);
}

} // namespace talvora::murmant
