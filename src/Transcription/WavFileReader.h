#pragma once

// The WAV reader lives with the Whisper engine's audio loading, which needs it too.
#include "Murmant/Core/Audio/WavFileReader.h"
