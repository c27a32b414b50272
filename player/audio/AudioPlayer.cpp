/*
 * Keeps streams by id, each with a byte queue and at most one sound of the audio system, plus a
 * map from sound back to stream id so GetMoreData, called by a sound, finds the queue to drain.
 * AppendStreamData converts planar floats into the queue, PlayStream makes the sound on first play
 * and registers the player as its data provider, and StopStream destroys the sound but keeps the
 * queue. Replacing or shutting down the system first drops every sound pointer, because the sounds
 * belong to the system.
 */
#include "audio/AudioPlayer.h"

#include "audio/NullAudioSystem.h"
#include "audio/PcmConversion.h"

#include <cstdio>

namespace audiosys {

AudioPlayer::AudioPlayer(std::unique_ptr<IAudioSystem> system)
{
    SetAudioSystem(std::move(system));
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::SetAudioSystem(std::unique_ptr<IAudioSystem> system)
{
    ForgetSounds();
    m_System = std::move(system);
    // Remembers whether the new system is the NullAudioSystem, so AppendStreamData trims its
    // queues as it does for streams without a sound.
    m_Silent = dynamic_cast<NullAudioSystem*>(m_System.get()) != nullptr;
}

void AudioPlayer::ShutdownAudioSystem()
{
    ForgetSounds();
    if (m_System)
        m_System->Shutdown();
}

void AudioPlayer::ForgetSounds()
{
    // Only the pointers are cleared; the sounds are not destroyed here and the queues keep their
    // bytes.
    for (auto& [id, stream] : m_Streams)
        stream.Sound = nullptr;
    m_Sounds.clear();
}

bool AudioPlayer::CreateStream(int32_t id, int32_t bitDepth, int32_t channels, float sampleRate)
{
    if (m_Streams.count(id)) {
        std::printf("ERROR: Stream %d already exists!\n", id);
        return false;
    }
    AudioStream& stream = m_Streams[id];
    stream.Channels = channels;
    stream.BitDepth = bitDepth;
    // Truncated to whole hertz; what no int holds plays nothing.
    stream.SampleRate = sampleRate >= 0.0f && sampleRate < 2147483520.0f ? static_cast<int32_t>(sampleRate) : 0;
    return true;
}

void AudioPlayer::PlayStream(int32_t id)
{
    auto found = m_Streams.find(id);
    if (found == m_Streams.end() || !m_System)
        return;
    AudioStream& stream = found->second;
    if (!stream.Sound) {
        ISound* sound = nullptr;
        // Bit depth becomes bytes per sample by integer division, so 16 bits asks for 2; a stream
        // with no channels or depth gets no sound and only the error message.
        if (stream.Channels > 0 && stream.BitDepth > 0)
            sound = m_System->CreateSound(static_cast<uint32_t>(stream.Channels),
                                          static_cast<uint32_t>(stream.BitDepth / 8),
                                          static_cast<uint32_t>(stream.SampleRate));
        if (!sound) {
            std::printf("ERROR: Sound %d has an unplayable format: %d channels, %d bits!\n", id, stream.Channels,
                        stream.BitDepth);
            return;
        }
        sound->SetMoreDataProvider(this);
        // A sound pointer already mapped keeps its old id mapping, while this stream still takes
        // it.
        if (m_Sounds.count(sound))
            std::printf("ERROR: Sound %p already exists!\n", static_cast<void*>(sound));
        else
            m_Sounds[sound] = id;
        stream.Sound = sound;
    }
    // Play is called on every PlayStream, also when the stream's sound already existed.
    stream.Sound->Play();
}

void AudioPlayer::StopStream(int32_t id)
{
    auto found = m_Streams.find(id);
    if (found == m_Streams.end() || !found->second.Sound)
        return;
    ISound* sound = found->second.Sound;
    // After Stop and DestroySound the pointer leaves both maps, so GetMoreData for it returns 0
    // from then on.
    sound->Stop();
    if (m_System)
        m_System->DestroySound(sound);
    found->second.Sound = nullptr;
    m_Sounds.erase(sound);
}

void AudioPlayer::CloseStream(int32_t id)
{
    StopStream(id);
    // StopStream runs first so the sound is gone before its stream and queue are erased.
    m_Streams.erase(id);
}

void AudioPlayer::MarkStreamEnded(int32_t id)
{
    auto found = m_Streams.find(id);
    if (found != m_Streams.end() && found->second.Sound)
        found->second.Sound->SetStreamEnded();
}

void AudioPlayer::SetStreamVolume(int32_t id, float volume)
{
    auto found = m_Streams.find(id);
    if (found != m_Streams.end() && found->second.Sound)
        found->second.Sound->SetVolume(volume);
}

void AudioPlayer::AppendStreamData(int32_t id, int32_t samplesPerChannel, float** planes, int32_t channels)
{
    auto found = m_Streams.find(id);
    if (found == m_Streams.end()) {
        std::printf("ERROR: Sound %d does not exist and cant receive data!\n", id);
        return;
    }
    AudioStream& stream = found->second;
    // Only 8, 16 and 32 bit samples are converted here.
    if (stream.BitDepth != 8 && stream.BitDepth != 16 && stream.BitDepth != 32) {
        std::printf("ERROR: Sound %d has an unsupported bit depth: %d\n", id, stream.BitDepth);
        return;
    }
    // The planes must be the stream's, and a stream no sound can play would
    // only pile its data up. The count is checked before any plane is read:
    // a count other than the stream's may overrun the caller's array.
    bool accepted = samplesPerChannel >= 0 && channels == stream.Channels && channels >= 1 && channels <= 8;
    // A null planes array is acceptable only when there are no samples to read.
    accepted = accepted && (planes != nullptr || samplesPerChannel == 0);
    for (int32_t c = 0; accepted && samplesPerChannel > 0 && c < channels; ++c)
        accepted = planes[c] != nullptr;
    if (!accepted) {
        std::printf("ERROR: Sound %d cant receive %d samples of %d channels, its stream has %d!\n", id,
                    samplesPerChannel, channels, stream.Channels);
        return;
    }
    // e.g. 2 channels at 16 bits make 4-byte frames, so 480 samples per channel queue 1920 bytes.
    const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(stream.BitDepth / 8);
    const size_t bytes = static_cast<size_t>(samplesPerChannel) * frameBytes;
    if (bytes == 0)
        return;
    // The converted bytes are written straight into the space the queue grows by.
    InterleavePcm(planes, static_cast<size_t>(channels), static_cast<size_t>(samplesPerChannel), stream.BitDepth,
                  stream.Queue.Grow(bytes));
    // Nothing drains a stream without a sound, or any stream of the silent
    // system: the newest second is all a later play could still want.
    if (m_Silent || !stream.Sound) {
        // Bytes are dropped from the front so only the newest limit remain; e.g. 48000 Hz stereo
        // at 16 bits keeps 192000 bytes.
        const size_t limit = UndrainedQueueLimit(stream);
        if (stream.Queue.Size() > limit)
            stream.Queue.DropFront(stream.Queue.Size() - limit);
    }
}

size_t AudioPlayer::UndrainedQueueLimit(const AudioStream& stream)
{
    const size_t frameBytes = static_cast<size_t>(stream.Channels) * static_cast<size_t>(stream.BitDepth / 8);
    // One second of frames: sample rate times channels times bytes per sample; a stream whose rate
    // became 0 keeps nothing.
    return static_cast<size_t>(stream.SampleRate) * frameBytes;
}

int32_t AudioPlayer::GetMoreData(ISound* sound, void* dst, int32_t capacity)
{
    auto owner = m_Sounds.find(sound);
    // Unknown sounds, including ones already stopped, and non-positive capacities get no bytes.
    if (owner == m_Sounds.end() || capacity <= 0)
        return 0;
    auto stream = m_Streams.find(owner->second);
    if (stream == m_Streams.end())
        return 0;
    // Take is bounded by `capacity`, so the count fits back in int32_t.
    return static_cast<int32_t>(stream->second.Queue.Take(dst, static_cast<size_t>(capacity)));
}

size_t AudioPlayer::QueuedBytes(int32_t id) const
{
    auto found = m_Streams.find(id);
    return found == m_Streams.end() ? 0 : found->second.Queue.Size();
}

ISound* AudioPlayer::SoundOf(int32_t id) const
{
    auto found = m_Streams.find(id);
    return found == m_Streams.end() ? nullptr : found->second.Sound;
}

} // namespace audiosys
