/*
 * This is the OpenAL build of the audio output. The player wraps an OpenAL audio system that is
 * started when the player is constructed and refilled each frame through Update. Shutdown stops
 * that system before the player itself is deleted.
 */
#include "engine/AudioOutput.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioStart.h"
#include "audio/AudioSystem_OpenAL.h"

namespace engine {

void AudioOutput::PlayerDeleter::operator()(audiosys::AudioPlayer* player) const
{
    delete player;
}

AudioOutput::AudioOutput()
    : m_Player(new audiosys::AudioPlayer(audiosys::StartAudioSystem(std::make_unique<audiosys::AudioSystem_OpenAL>())))
{
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::Update()
{
    // Both the player and its audio system are checked, so Update does nothing when either is
    // absent.
    if (m_Player && m_Player->GetAudioSystem())
        m_Player->GetAudioSystem()->Update();
}

void AudioOutput::Shutdown()
{
    if (m_Player)
        m_Player->ShutdownAudioSystem();
}

} // namespace engine
