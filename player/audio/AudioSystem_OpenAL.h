#pragma once

#include "audio/AudioSystem.h"
#include "audio/Sound_OpenAL.h"

#include <AL/alc.h>

#include <memory>
#include <vector>

namespace audiosys {

// Sounds played on OpenAL's default device. Initialize makes its context
// current on the calling thread, where it stays; every other call is made
// on that thread.
class AudioSystem_OpenAL : public IAudioSystem {
public:
    AudioSystem_OpenAL() = default;
    ~AudioSystem_OpenAL() override;
    AudioSystem_OpenAL(const AudioSystem_OpenAL&) = delete;
    AudioSystem_OpenAL& operator=(const AudioSystem_OpenAL&) = delete;

    // False when no device opens or no context can be made current; what was
    // opened stays until Shutdown.
    bool Initialize() override;
    bool Shutdown() override;
    ISound* CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) override;
    bool DestroySound(ISound* sound) override;
    bool Update() override;

private:
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    std::vector<std::unique_ptr<Sound_OpenAL>> m_Sounds;
};

} // namespace audiosys
