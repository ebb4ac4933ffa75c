#include "ui/settings/SpeechModelStatusSymbol.h"

namespace talvora {

std::string speechModelStatusSymbol(SpeechModelManager::Status::Kind kind) {
    using Kind = SpeechModelManager::Status::Kind;
    switch (kind) {
    case Kind::NeedsDownload: return "arrow.down.circle";
    case Kind::Installed: return "checkmark.circle.fill";
    case Kind::Unknown: return "circle.dotted";
    case Kind::UnsupportedLanguage:
    case Kind::Downloading:
    case Kind::Failed:
    case Kind::Unavailable: break;
    }
    return "exclamationmark.triangle.fill";
}

} // namespace talvora
