/*
 * Keeps NullSound objects so callers get the same ownership and shape checks as with the OpenAL
 * system; the sample rate is ignored and nothing plays.
 */
#include "audio/NullAudioSystem.h"

#include <algorithm>

namespace audiosys {

bool NullAudioSystem::Shutdown()
{
    m_Sounds.clear();
    return true;
}

ISound* NullAudioSystem::CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t)
{
    if (!IsPlayableShape(channels, bytesPerSample))
        return nullptr;
    m_Sounds.push_back(std::make_unique<NullSound>());
    return m_Sounds.back().get();
}

bool NullAudioSystem::DestroySound(ISound* sound)
{
    auto found = std::find_if(m_Sounds.begin(), m_Sounds.end(), [&](const auto& s) { return s.get() == sound; });
    if (found == m_Sounds.end())
        return false;
    m_Sounds.erase(found);
    return true;
}

} // namespace audiosys
