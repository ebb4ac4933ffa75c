#pragma once

#include <QPointer>
#include <QWindow>

#include <filesystem>
#include <optional>

namespace talvora {

// The open dialog of the meetings page's import button: one existing WAV, M4A or MP3 file.
class MeetingAudioChooser {
public:
    // The dialog stays above `window` (may be null).
    explicit MeetingAudioChooser(QWindow* window) : window_(window) {}
    std::optional<std::filesystem::path> operator()() const;

private:
    QPointer<QWindow> window_;
};

} // namespace talvora
