#pragma once

#include "platform/AudioCapture.h"
#include "platform/linux/PulseAudioConnection.h"

#include <memory>

namespace talvora {

// Capture sessions on the sound server: each session is one record stream on the chosen source,
// asking the server for the requested format (the server converts when the device has another) with
// fragments of about 10 ms. Buffers are copied out on the connection's event thread and queued on the
// session's delivery queue; a stream failure (the device went away, the server stopped) becomes a
// run-time error and a suspended source an interruption.
class PulseAudioCapture : public AudioCaptureService {
public:
    explicit PulseAudioCapture(std::string clientName = "Talvora");
    ~PulseAudioCapture() override;

    std::unique_ptr<AudioCaptureSession> makeSession() override;

    // Length of one delivered fragment.
    static constexpr double kFragmentSeconds = 0.010;

private:
    std::shared_ptr<PulseAudioConnection> connection_;
};

} // namespace talvora
