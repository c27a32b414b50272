#pragma once

#include "audio/AudioSystem.h"
#include "audio/ByteQueue.h"

#include <cstdint>
#include <map>
#include <memory>

namespace audiosys {

// The engine's audio streams: converts the engine's planar float samples to
// interleaved PCM, queues them per stream and plays each stream through a
// sound of the audio system, which pulls the queued bytes as it plays.
// Errors go to standard output. No lock: the engine's audio calls and the
// audio system's update come on one thread (the main thread).
class AudioPlayer : public IMoreDataProvider {
public:
    // Takes `system` (may be null until SetAudioSystem).
    explicit AudioPlayer(std::unique_ptr<IAudioSystem> system = nullptr);
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    IAudioSystem* GetAudioSystem() const { return m_System.get(); }
    // Replaces the audio system; streams keep their queues and lose their
    // sounds (which belonged to the old system).
    void SetAudioSystem(std::unique_ptr<IAudioSystem> system);
    // Shuts the audio system down (its sounds go with it); the streams forget
    // their sounds. The system itself is deleted with the player.
    void ShutdownAudioSystem();

    // False (with a message) when the id is taken.
    bool CreateStream(int32_t id, int32_t bitDepth, int32_t channels, float sampleRate);
    // Gives the stream a sound when it has none and plays it.
    void PlayStream(int32_t id);
    // A full stop: the sound goes, the queued bytes stay for the next play
    // (what comes while stopped keeps only its newest second).
    void StopStream(int32_t id);
    void CloseStream(int32_t id);
    void MarkStreamEnded(int32_t id);
    void SetStreamVolume(int32_t id, float volume);
    // `planes` holds `channels` planes of `samplesPerChannel` floats each.
    void AppendStreamData(int32_t id, int32_t samplesPerChannel, float** planes, int32_t channels);

    int32_t GetMoreData(ISound* sound, void* dst, int32_t capacity) override;

    // Bytes queued for a stream (0 for an unknown id).
    size_t QueuedBytes(int32_t id) const;
    ISound* SoundOf(int32_t id) const;

private:
    struct AudioStream {
        int32_t Channels = 0;
        int32_t BitDepth = 0;
        int32_t SampleRate = 0;
        ISound* Sound = nullptr;
        ByteQueue Queue;
    };

    void ForgetSounds();
    // What a stream that nothing drains keeps: one second.
    static size_t UndrainedQueueLimit(const AudioStream& stream);

    std::map<int32_t, AudioStream> m_Streams;
    std::map<ISound*, int32_t> m_Sounds;
    std::unique_ptr<IAudioSystem> m_System;
    // Nothing drains the queues of the silent system.
    bool m_Silent = false;
};

} // namespace audiosys
