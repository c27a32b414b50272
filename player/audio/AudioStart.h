#pragma once

#include "audio/AudioSystem.h"

#include <memory>

namespace audiosys {

// Starts `preferred`; when it fails, says so on standard output, shuts it
// down and returns a started NullAudioSystem in its place.
std::unique_ptr<IAudioSystem> StartAudioSystem(std::unique_ptr<IAudioSystem> preferred);

} // namespace audiosys
