/*
 * Streams PCM through one OpenAL source and a ring of eight buffers. Play fills every buffer from
 * the provider and starts the source; Update, called repeatedly, takes back the buffers the source
 * has finished, refills and requeues them, and restarts a source that ran dry. SetStreamEnded lets
 * an empty refill retire a buffer instead of requeuing it.
 */
#include "audio/Sound_OpenAL.h"

#include "audio/OpenALFormats.h"

#include <AL/al.h>

#include <cstdio>

namespace audiosys {

void CheckALError()
{
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        std::printf("OpenAL encountered: %d\n", static_cast<int>(error));
}

Sound_OpenAL::Sound_OpenAL()
{
    alGenBuffers(kBufferCount, m_Buffers);
    CheckALError();
    alGenSources(1, &m_Source);
    CheckALError();
}

Sound_OpenAL::~Sound_OpenAL()
{
    alSourceStop(m_Source);
    UnqueueAll();
    alDeleteSources(1, &m_Source);
    CheckALError();
    alDeleteBuffers(kBufferCount, m_Buffers);
    CheckALError();
}

void Sound_OpenAL::SetFormat(uint32_t channels, uint32_t bytesPerSample, uint32_t sampleRate)
{
    // An unplayable shape stores format 0 rather than reaching OpenALFormatFor, whose assert would
    // fire.
    m_Format = IsPlayableShape(channels, bytesPerSample) ? OpenALFormatFor(channels, bytesPerSample) : 0;
    m_SampleRate = sampleRate;
}

int32_t Sound_OpenAL::Refill(uint32_t buffer)
{
    int32_t n = m_Provider->GetMoreData(this, m_Scratch, kBufferBytes);
    // A negative count or one above the scratch size counts as no data, so at most kBufferBytes
    // are uploaded and an empty buffer is queued instead.
    if (n < 0 || n > kBufferBytes)
        n = 0;
    alBufferData(buffer, static_cast<ALenum>(m_Format), m_Scratch, n, static_cast<ALsizei>(m_SampleRate));
    return n;
}

void Sound_OpenAL::Play()
{
    if (IsPlaying())
        return;
    // A stopped source may still hold finished buffers from an earlier run; they are removed so
    // all eight can be queued afresh.
    UnqueueAll();
    if (!m_Provider)
        return;
    for (uint32_t buffer : m_Buffers)
        Refill(buffer);
    CheckALError();
    alSourceQueueBuffers(m_Source, kBufferCount, m_Buffers);
    alSourcePlay(m_Source);
    CheckALError();
    m_Ended = false;
}

void Sound_OpenAL::Stop()
{
    alSourceStop(m_Source);
    CheckALError();
}

bool Sound_OpenAL::Update()
{
    ALint processed = 0;
    alGetSourcei(m_Source, AL_BUFFERS_PROCESSED, &processed);
    CheckALError();
    bool hasData = true;
    bool requeued = false;
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_Source, 1, &buffer);
        CheckALError();
        if (m_Provider) {
            // hasData reflects only the last buffer refilled in this call; without a provider it
            // stays true.
            hasData = Refill(buffer) > 0;
            CheckALError();
        }
        // An empty buffer is still requeued until the stream is marked ended, keeping the source
        // fed while the provider waits for data.
        if (hasData || !m_Ended) {
            alSourceQueueBuffers(m_Source, 1, &buffer);
            CheckALError();
            requeued = true;
        }
    }
    // A source that ran dry stops by itself; it starts again as data comes.
    if (requeued && !IsPlaying()) {
        alSourcePlay(m_Source);
        CheckALError();
    }
    return hasData ? true : IsPlaying();
}

bool Sound_OpenAL::IsPlaying()
{
    ALint state = 0;
    alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void Sound_OpenAL::SetVolume(float gain)
{
    alSourcef(m_Source, AL_GAIN, gain);
}

void Sound_OpenAL::SetStreamEnded()
{
    m_Ended = true;
}

IMoreDataProvider* Sound_OpenAL::SetMoreDataProvider(IMoreDataProvider* provider)
{
    IMoreDataProvider* previous = m_Provider;
    m_Provider = provider;
    return previous;
}

void Sound_OpenAL::UnqueueAll()
{
    ALint queued = 0;
    alGetSourcei(m_Source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_Source, 1, &buffer);
        CheckALError();
    }
}

} // namespace audiosys
