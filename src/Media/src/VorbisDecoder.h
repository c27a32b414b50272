#pragma once

#include "TaskDecoder.h"

namespace velmor::media {

// Decodes Vorbis packets (as the WebM demultiplexer delivers them) to planar
// float samples with libvorbis, in engine tasks (at most 10 pending), after
// Initialize has parsed the three header packets of the codec private block.
class VorbisDecoder final : public TaskDecoder {
public:
    static constexpr int32_t kMaxPendingTasks = 10;

    static VorbisDecoder* Create(uintptr_t userData);
    explicit VorbisDecoder(uintptr_t userData)
        : TaskDecoder(userData, kMaxPendingTasks)
    {
    }
    ~VorbisDecoder() override;

    void Destroy() override;
    // Parses the codec private block; starts over from a zeroed state.
    void Initialize(const void* data, size_t size) override;
    int32_t GetKind() override { return 1; }

private:
    struct VorbisState;

    bool DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) override;
    bool ReportWithCode(const char* message, int code);
    void ReleaseState();

    VorbisState* m_State = nullptr;
    bool m_EndOfStream = false;
};

} // namespace velmor::media
