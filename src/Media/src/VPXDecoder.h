#pragma once

#include "TaskDecoder.h"

#include <sondrel/Sondrel.h>

#include <atomic>

namespace velmor::media {

// VP8 or VP9 video with optional alpha: two libvpx contexts, the colour
// picture and the alpha picture (whose luma plane becomes the frame's alpha
// plane). Decodes run in engine tasks (at most 3 pending); libvpx's VP9
// workers run as engine tasks through the installed worker table. libvpx's
// VP8 decoder starts threads of its own for more than one thread, so VP8
// contexts always get one.
class VPXDecoder final : public TaskDecoder {
public:
    static constexpr int32_t kMaxPendingTasks = 3;

    // The decoder is returned even when its initialization failed: every
    // decode then reports "VPX Decoder no initialized!".
    static VPXDecoder* Create(const DecoderCreateInfo& info);
    explicit VPXDecoder(uintptr_t userData)
        : TaskDecoder(userData, kMaxPendingTasks)
    {
    }
    ~VPXDecoder() override;

    void Destroy() override;
    void Initialize(const void*, size_t) override { }
    int32_t GetKind() override { return 0; }

    // The thread share of a new decoder when `liveDecoders` are alive, this
    // one included: the first gets up to 4, each further live one lowers it by 4.
    static uint32_t ThreadShare(int32_t requested, int32_t liveDecoders);
    static int32_t LiveDecoderCount() { return s_LiveVPXDecoderCount.load(); }
    // What the contexts were given (VP8: 1), for tests.
    uint32_t ContextThreads() const { return m_ContextThreads; }

private:
    struct VPXContext;

    bool InitializeContexts(int32_t version, int32_t threads);
    bool DecodeNow(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) override;
    bool DecodeInto(VPXContext& context, const uint8_t* data, size_t size);
    void ReportError(const char* message, VPXContext* context);

    static std::atomic<int32_t> s_LiveVPXDecoderCount;

    VPXContext* m_Decoder = nullptr;
    VPXContext* m_AlphaDecoder = nullptr;
    const void* m_CodecInterface = nullptr;
    uint32_t m_ContextThreads = 0;
    bool m_Counted = false;
};

} // namespace velmor::media
