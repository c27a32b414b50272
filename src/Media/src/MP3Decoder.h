#pragma once

#include "TaskDecoder.h"

struct mpg123_handle_struct;

namespace velmor::media {

// Decodes one MPEG audio frame per decode call into planar float samples, in
// engine tasks (at most 10 pending). The stream's channel count and sample
// rate come first through Initialize (a StreamInfo); frames unlike it are
// refused. Exactly the first frame of the data is decoded, so nothing carries
// into the next call but the codec's own state (bit reservoir, overlap).
class MP3Decoder final : public TaskDecoder {
public:
    static constexpr int32_t kMaxPendingTasks = 10;
    static constexpr uint32_t kMaxChannels = 8;
    static constexpr uint32_t kMaxSamplesPerChannel = 1152;

    static MP3Decoder* Create(uintptr_t userData);
    explicit MP3Decoder(uintptr_t userData)
        : TaskDecoder(userData, kMaxPendingTasks)
    {
    }
    ~MP3Decoder() override;

    void Destroy() override;
    void Initialize(const void* data, size_t size) override;
    int32_t GetKind() override { return 1; }

private:
    struct MP3State {
        bool Initialized;
        mpg123_handle_struct* Codec;
        StreamInfo Stream;
    };

    bool DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) override;
    bool Fail();

    MP3State* m_State = nullptr;
};

} // namespace velmor::media
