#pragma once

#include <cstdint>
#include <string>

namespace app {

// What the window title shows about the last frame.
struct WindowStats {
    int32_t RendererKind = 0;      // 0 Dx11, 1 Dx12, 2 OpenGL, 4 Metal, 5 Vulkan
    uint64_t FrameNanoseconds = 0; // time since the previous frame
    uint32_t MemoryBytes = 0;      // live bytes of the memory tracker
    uint64_t AllocationCount = 0;  // live allocations of the memory tracker
    uint32_t LastFrameAllocations = 0;
    uint64_t LastFrameAllocationNanoseconds = 0;
    uint64_t GpuBytes = 0;
    bool Profiling = false;
};

// "Velmor Dx11 Dt (Frame): 16.0000ms; FPS: 62.5000 Memory used: ..." with four
// decimals and the last-frame allocation count zero-padded to five digits.
std::string FormatWindowTitle(const WindowStats& stats);

} // namespace app
