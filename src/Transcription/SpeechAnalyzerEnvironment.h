#pragma once

#include "foundation/Scheduler.h"
#include "platform/OnDeviceSpeech.h"
#include "platform/SystemLocale.h"

#include <string>

namespace talvora {

// What the on-device speech code runs on, created once by the application and handed to the engine,
// the model status and everything they make. The referenced services outlive all of them.
struct SpeechAnalyzerEnvironment {
    OnDeviceSpeech& speech;
    SystemLocale& systemLocale;
    // The main thread's scheduler: time limits run on it and completions are delivered on it.
    Scheduler& scheduler;
    // Prefix of queue labels ("<application identifier>.speechanalyzer-input").
    std::string applicationIdentifier;
};

} // namespace talvora
