/*
 * Formats a one-line window title from the frame statistics: back end name, frame time in
 * milliseconds, frames per second, tracker memory in megabytes, allocation counts, GPU memory and
 * a profiling tag.
 */
#include "application/WindowTitle.h"

#include <iomanip>
#include <sstream>

namespace app {

namespace {

// Kind 3 and unknown kinds add no name to the title.
const char* BackendName(int32_t kind)
{
    switch (kind) {
    case 0:
        return " Dx11";
    case 1:
        return " Dx12";
    case 2:
        return " OpenGL";
    case 4:
        return " Metal";
    case 5:
        return " Vulkan";
    default:
        return "";
    }
}

constexpr float BytesToMegabytes = 1.0f / (1024.0f * 1024.0f);

} // namespace

std::string FormatWindowTitle(const WindowStats& stats)
{
    // Frame time in milliseconds is nanoseconds times 0.000001 and FPS is 1e9 over it; e.g.
    // 16,000,000 ns gives 16.0000 ms and 62.5000 FPS.
    const auto frameNanoseconds = static_cast<float>(stats.FrameNanoseconds);
    std::ostringstream title;
    // The '0' fill pads only LastFrameAllocations, the one field given setw(5), since the width
    // resets after each output.
    title << std::fixed << std::setprecision(4) << std::setfill('0');
    title << "Velmor" << BackendName(stats.RendererKind) << " Dt (Frame): " << frameNanoseconds * 0.000001f << "ms;"
          << " FPS: " << 1000000000.0f / frameNanoseconds
          << " Memory used: " << static_cast<float>(stats.MemoryBytes) * BytesToMegabytes << "MB"
          << " Alloc. count: " << stats.AllocationCount << " Alloc. l.fr.: " << std::setw(5)
          << stats.LastFrameAllocations
          << " Time l.fr.a: " << static_cast<float>(stats.LastFrameAllocationNanoseconds) * 0.000001f << " ms"
          << " GPU memory: " << static_cast<float>(stats.GpuBytes) * BytesToMegabytes << "MB";
    if (stats.Profiling)
        title << " [Profiling]";
    return title.str();
}

} // namespace app
