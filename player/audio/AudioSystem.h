#pragma once

#include <cstdint>

namespace audiosys {

class ISound;

// Where a sound pulls the bytes it plays. Called on the thread that updates
// the audio system.
class IMoreDataProvider {
public:
    virtual ~IMoreDataProvider() = default;
    // Copies at most `capacity` bytes of interleaved PCM into `dst`; returns
    // how many were written (0 when nothing is queued).
    virtual int32_t GetMoreData(ISound* sound, void* dst, int32_t capacity) = 0;
};

// One playing stream of interleaved PCM. Belongs to the audio system that
// created it and dies with it.
class ISound {
public:
    virtual ~ISound() = default;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Refills what the output used up; false once the sound ran dry and
    // stopped.
    virtual bool Update() = 0;
    virtual bool IsPlaying() = 0;
    virtual void SetFormat(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) = 0;
    virtual void SetVolume(float gain) = 0;
    // No more data will come: a source that runs out stops instead of cycling
    // empty buffers.
    virtual void SetStreamEnded() = 0;
    // Returns the previous provider. The provider is not owned.
    virtual IMoreDataProvider* SetMoreDataProvider(IMoreDataProvider* provider) = 0;
};

// The output the player's sounds play through. One thread: the one that
// initialized it (the main thread in the player).
class IAudioSystem {
public:
    virtual ~IAudioSystem() = default;
    virtual bool Initialize() = 0;
    // Deletes every sound and releases the output; true.
    virtual bool Shutdown() = 0;
    // Null for a shape no output can play (channels outside 1-8, bytes per
    // sample outside 1-4).
    virtual ISound* CreateSound(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate) = 0;
    // False for a sound this system does not hold.
    virtual bool DestroySound(ISound* sound) = 0;
    // Once per frame.
    virtual bool Update() = 0;
};

// Channel and byte counts any sound can be asked for.
inline bool IsPlayableShape(uint32_t channels, uint32_t bytesPerSample)
{
    return channels >= 1 && channels <= 8 && bytesPerSample >= 1 && bytesPerSample <= 4;
}

} // namespace audiosys
