#pragma once

#include "platform/SystemAudioStatus.h"

#include <memory>
#include <optional>
#include <string>

namespace talvora {

class PulseAudioConnection;

// The mute switch and volume of the sound server's default sink. Calls block briefly (bounded waits) while
// the server answers.
class PulseAudioSystemAudioStatus final : public SystemAudioStatus {
public:
    explicit PulseAudioSystemAudioStatus(std::string clientName);
    ~PulseAudioSystemAudioStatus() override;
    PulseAudioSystemAudioStatus(const PulseAudioSystemAudioStatus&) = delete;
    PulseAudioSystemAudioStatus& operator=(const PulseAudioSystemAudioStatus&) = delete;

    bool isDefaultOutputMuted() override;
    bool setDefaultOutputMuted(bool muted) override;
    std::optional<float> defaultOutputVolume() override;

private:
    struct SinkReading {
        bool muted = false;
        float volume = 0;
    };
    std::optional<SinkReading> readDefaultSink();

    std::unique_ptr<PulseAudioConnection> connection_;
};

} // namespace talvora
