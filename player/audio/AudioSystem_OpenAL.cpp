/*
 * Owns the OpenAL device, its context and every sound made through it. Initialize opens the
 * default device and makes a context current; CreateSound hands out sounds the system keeps
 * owning, DestroySound frees one, Update pumps each live sound, and Shutdown frees the sounds
 * before tearing down context and device.
 */
#include "audio/AudioSystem_OpenAL.h"

#include "audio/Sound_OpenAL.h"

#include <AL/alc.h>

#include <algorithm>

namespace audiosys {

AudioSystem_OpenAL::~AudioSystem_OpenAL()
{
    // Shutdown nulls what it closes, so calling it here after an explicit Shutdown closes nothing
    // twice.
    Shutdown();
}

bool AudioSystem_OpenAL::Initialize()
{
    m_Device = alcOpenDevice(nullptr);
    if (!m_Device)
        return false;
    m_Context = alcCreateContext(m_Device, nullptr);
    if (!m_Context)
        return false;
    return alcMakeContextCurrent(m_Context) == ALC_TRUE;
}

bool AudioSystem_OpenAL::Shutdown()
{
    // Sounds go first: their destructors delete OpenAL sources and buffers, which needs the
    // context still current.
    m_Sounds.clear();
    alcMakeContextCurrent(nullptr);
    if (m_Context) {
        alcDestroyContext(m_Context);
        m_Context = nullptr;
    }
    if (m_Device) {
        alcCloseDevice(m_Device);
        m_Device = nullptr;
    }
    return true;
}

ISound* AudioSystem_OpenAL::CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate)
{
    if (!IsPlayableShape(channels, bytesPerSample))
        return nullptr;
    auto sound = std::make_unique<Sound_OpenAL>();
    sound->SetFormat(channels, bytesPerSample, sampleRate);
    m_Sounds.push_back(std::move(sound));
    return m_Sounds.back().get();
}

bool AudioSystem_OpenAL::DestroySound(ISound* sound)
{
    auto found = std::find_if(m_Sounds.begin(), m_Sounds.end(), [&](const auto& s) { return s.get() == sound; });
    if (found == m_Sounds.end())
        return false;
    m_Sounds.erase(found);
    return true;
}

bool AudioSystem_OpenAL::Update()
{
    for (auto& sound : m_Sounds)
        sound->Update();
    return true;
}

} // namespace audiosys
