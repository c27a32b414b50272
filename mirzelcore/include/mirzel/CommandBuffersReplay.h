#pragma once

#include <mirzel/CommandBuffer.h>
#include <mirzel/Export.h>

#include <cstdint>

namespace mirzel {

// A replayed ".rend" capture: the buffers to execute, in order — the
// image-creation buffers, the roots, then the image-release buffer — and the
// resources they use. The replay owns the buffers and keeps those resources
// alive until Release, which releases the buffers (a root frees its
// referenced buffers and children) and then the resources; the caller never
// releases the buffers itself.
class MIRZEL_API CommandBuffersReplay {
public:
    virtual void Release() = 0;

    CommandBuffer* const* ImageCreationBuffers = nullptr;
    uint32_t ImageCreationBufferCount = 0;
    CommandBuffer* ImageReleaseBuffer = nullptr;
    CommandBuffer* const* RootBuffers = nullptr;
    uint32_t RootBufferCount = 0;
    uint32_t TargetWidth = 0;
    uint32_t TargetHeight = 0;
    uint32_t AntialiasedClipping = 0;

protected:
    CommandBuffersReplay() = default;
    CommandBuffersReplay(const CommandBuffersReplay&) = delete;
    CommandBuffersReplay& operator=(const CommandBuffersReplay&) = delete;
    virtual ~CommandBuffersReplay() = default;
};

} // namespace mirzel
