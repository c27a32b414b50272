/*
 * Wraps an mpg123 feed-mode handle that decodes one frame per call. Create allocates zeroed state,
 * and Initialize copies the StreamInfo once and builds a codec fixed to signed 16-bit output at
 * the stream's rate and channel count. DecodeNow finds the first frame header in each buffer,
 * feeds exactly that frame, drains the PCM into a stack buffer and rewrites it as planar floats
 * for OnAudioFrame. Decode calls made before Initialize succeeds are reported and refused.
 */
#include "MP3Decoder.h"

#include "MP3FrameHeader.h"

#include <mpg123.h>

#include <cstring>

namespace velmor::media {

using namespace sondrel;

MP3Decoder* MP3Decoder::Create(uintptr_t userData)
{
    MP3Decoder* decoder = HostNew<MP3Decoder>(userData);
    if (!decoder)
        return nullptr;
    // The state is raw host memory zeroed by memset, so Initialized starts false and Codec null,
    // and the destructor relies on that null.
    decoder->m_State = static_cast<MP3State*>(HostAllocate(sizeof(MP3State)));
    if (!decoder->m_State) {
        HostDelete(decoder);
        return nullptr;
    }
    std::memset(decoder->m_State, 0, sizeof(MP3State));
    return decoder;
}

MP3Decoder::~MP3Decoder()
{
    if (m_State && m_State->Codec)
        mpg123_delete(m_State->Codec);
    HostFree(m_State);
}

void MP3Decoder::Destroy()
{
    // The wait comes before HostDelete, so the object is freed only after WaitForPendingTasks
    // returns.
    WaitForPendingTasks();
    HostDelete(this);
}

void MP3Decoder::Initialize(const void* data, size_t)
{
    // Once a codec exists a second Initialize is ignored. A failed attempt leaves Initialized
    // false, so a later call may try again.
    if (!data || m_State->Initialized)
        return;
    std::memcpy(&m_State->Stream, data, sizeof(StreamInfo));
    const StreamInfo& stream = m_State->Stream;
    mpg123_handle* codec = mpg123_new(nullptr, nullptr);
    // Whole frames are fed one at a time: no look-ahead, no gapless trimming,
    // and an Info frame is decoded as the audio frame it also is.
    const long flags = MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_QUIET | MPG123_NO_FRANKENSTEIN;
    // mpg123_format_none clears every output format before the single one for the stream's rate
    // and channel count is enabled, and any failing step deletes the handle.
    if (!codec || mpg123_param(codec, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(codec) != MPG123_OK ||
        (stream.Channels >= 1 && stream.Channels <= 2 &&
         mpg123_format(codec, long(stream.SampleRate), stream.Channels == 1 ? MPG123_MONO : MPG123_STEREO,
                       MPG123_ENC_SIGNED_16) != MPG123_OK) ||
        mpg123_open_feed(codec) != MPG123_OK) {
        if (codec)
            mpg123_delete(codec);
        HostLog("MP3 Error: Unable to create decoder, code: -1");
        return;
    }
    m_State->Codec = codec;
    m_State->Initialized = true;
}

bool MP3Decoder::Fail()
{
    ReportError("MP3 DecodeFrame error!");
    HostLogFormat("MP3 Error: %s, code: %d", "MP3 DecodeFrame error!", 0);
    return false;
}

bool MP3Decoder::DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t)
{
    if (!m_State->Initialized) {
        ReportError("MP3 Decoder no initialized!");
        return false;
    }
    const StreamInfo& stream = m_State->Stream;
    if (!data || size >= (size_t(1) << 31) || stream.Channels == 0 || stream.Channels > kMaxChannels)
        return Fail();
    // The first frame header in the data gives the bytes to feed.
    size_t offset = 0;
    MP3FrameHeader header{};
    // Scans byte by byte for the first position where ParseMP3FrameHeader accepts the bytes,
    // skipping any junk before it. The whole frame must then fit in the rest of the data and match
    // the stream's channels and rate.
    while (offset + 4 <= size && !ParseMP3FrameHeader(data + offset, size - offset, header))
        ++offset;
    if (offset + 4 > size || header.FrameBytes > size - offset || header.Channels != stream.Channels ||
        header.SampleRate != stream.SampleRate)
        return Fail();

    int16_t samples[kMaxChannels * kMaxSamplesPerChannel];
    size_t produced = 0;
    int result = mpg123_feed(m_State->Codec, data + offset, header.FrameBytes);
    // Reads continue until mpg123 returns anything other than OK or NEW_FORMAT, or until the
    // buffer of kMaxChannels times kMaxSamplesPerChannel samples is full.
    while (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
        size_t done = 0;
        result = mpg123_read(m_State->Codec, reinterpret_cast<unsigned char*>(samples) + produced,
                             sizeof(samples) - produced, &done);
        produced += done;
        if (produced == sizeof(samples))
            break;
    }
    const uint32_t channels = stream.Channels;
    // Example: a stereo frame producing 4608 bytes gives 4608 / 2 / 2 = 1152 samples per channel,
    // and zero samples fails the call.
    const uint32_t perChannel = uint32_t(produced / sizeof(int16_t) / channels);
    if (perChannel == 0)
        return Fail();
    if (!m_Callbacks)
        return true;

    float output[kMaxChannels * kMaxSamplesPerChannel];
    float* planes[kMaxChannels] = {};
    const uint32_t total = perChannel * channels;
    for (uint32_t j = 0; j < total; ++j)
        output[j / channels + perChannel * (j % channels)] = (float(samples[j]) + 0.5f) / 32767.5f;
    for (uint32_t k = 0; k < channels; ++k)
        planes[k] = output + k * perChannel;
    const AudioFrame frame{ perChannel, channels, planes, timestamp };
    m_Callbacks->OnAudioFrame(this, &frame);
    return true;
}

} // namespace velmor::media
