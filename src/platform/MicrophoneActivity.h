#pragma once

#include "foundation/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// A process that records from an audio input, as the sound server tells it.
struct AudioInputClient {
    // The application's process (for a helper process of a multi-process program, such as a browser's
    // audio process, the program's own first process); 0 when the stream does not say.
    int processIdentifier = 0;
    std::string binaryName; // the program's file name ("zoom", "chromium"); empty when not said
    std::string applicationName;
    std::string applicationId; // the desktop-file id the stream declares; often empty

    bool operator==(const AudioInputClient&) const = default;
};

// Who uses the microphones. Every call asks the sound server afresh and may block briefly (bounded);
// call it off the main thread. A question the server cannot answer gives nothing.
class MicrophoneActivity {
public:
    virtual ~MicrophoneActivity() = default;

    // The default input device's name; nothing when there is none or the server cannot be asked.
    virtual std::optional<std::string> defaultInputDevice() = 0;
    // Whether some process records from this device right now.
    virtual std::optional<bool> isDeviceRunningSomewhere(const std::string& device) = 0;
    // The processes that record from an input device right now (the monitors of outputs are no inputs),
    // in the server's order.
    virtual std::optional<std::vector<AudioInputClient>> inputClients() = 0;

    // `changed` is called, on any thread, after the default input device changed, until the connection
    // is dropped.
    [[nodiscard]] virtual Connection observeDefaultInputDevice(std::function<void()> changed) = 0;
    // `changed` is called, on any thread, after recording from this device may have started or stopped.
    [[nodiscard]] virtual Connection observeDeviceRunning(const std::string& device,
                                                          std::function<void()> changed) = 0;
};

} // namespace talvora
