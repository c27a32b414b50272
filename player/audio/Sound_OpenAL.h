#pragma once

#include "audio/AudioSystem.h"

#include <cstdint>

namespace audiosys {

// Writes "OpenAL encountered: <code>" to standard output when OpenAL reports
// an error; playback goes on either way.
void CheckALError();

// A streaming OpenAL source over eight buffers of at most 8192 bytes each,
// refilled from the provider as the source uses them up. Needs the context
// of its audio system current.
class Sound_OpenAL : public ISound {
public:
    static constexpr int kBufferCount = 8;
    static constexpr int32_t kBufferBytes = 8192;

    Sound_OpenAL();
    ~Sound_OpenAL() override;
    Sound_OpenAL(const Sound_OpenAL&) = delete;
    Sound_OpenAL& operator=(const Sound_OpenAL&) = delete;

    void Play() override;
    void Stop() override;
    bool Update() override;
    bool IsPlaying() override;
    void SetFormat(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) override;
    void SetVolume(float gain) override;
    void SetStreamEnded() override;
    IMoreDataProvider* SetMoreDataProvider(IMoreDataProvider* provider) override;

private:
    void UnqueueAll();
    // Fills `buffer` from the provider; the byte count it got.
    int32_t Refill(uint32_t buffer);

    uint32_t m_Buffers[kBufferCount] = {};
    uint32_t m_Source = 0;
    uint32_t m_Format = 0;
    uint32_t m_SampleRate = 0;
    bool m_Ended = false;
    IMoreDataProvider* m_Provider = nullptr;
    unsigned char m_Scratch[kBufferBytes] = {};
};

} // namespace audiosys
