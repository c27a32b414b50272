#include "engine/AudioOutput.h"

namespace engine {

// This build has no player: nothing to delete.
void AudioOutput::PlayerDeleter::operator()(audiosys::AudioPlayer*) const { }

AudioOutput::AudioOutput() = default;
AudioOutput::~AudioOutput() = default;
void AudioOutput::Update() { }
void AudioOutput::Shutdown() { }

} // namespace engine
