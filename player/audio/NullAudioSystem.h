#pragma once

#include "audio/AudioSystem.h"

#include <memory>
#include <vector>

namespace audiosys {

// A sound that plays nothing and never pulls data.
class NullSound : public ISound {
public:
    void Play() override {}
    void Stop() override {}
    bool Update() override { return true; }
    bool IsPlaying() override { return true; }
    void SetFormat(uint32_t, uint32_t, uint32_t) override {}
    void SetVolume(float) override {}
    void SetStreamEnded() override {}
    IMoreDataProvider* SetMoreDataProvider(IMoreDataProvider* provider) override { return provider; }
};

// The silent stand-in used when no audio device opens.
class NullAudioSystem : public IAudioSystem {
public:
    bool Initialize() override { return true; }
    bool Shutdown() override;
    ISound* CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) override;
    bool DestroySound(ISound* sound) override;
    bool Update() override { return true; }

private:
    std::vector<std::unique_ptr<NullSound>> m_Sounds;
};

} // namespace audiosys
