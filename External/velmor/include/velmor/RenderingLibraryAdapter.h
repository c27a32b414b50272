#pragma once

#include <velmor/Export.h>
#include <velmor/Interfaces.h>

namespace mirzel {
class IAllocator;
namespace Logging {
class ILogHandler;
}
} // namespace mirzel

// Lets a host that starts the rendering library itself hand it the engine's
// allocator and log handler. Only in builds that carry the rendering library.
namespace velmor {

// The memory tag under which every allocation of the adapted allocator runs.
constexpr Memory::Tag RenderingLibraryMemoryTag = Memory::MT_Display;

// Makes a rendering-library allocator over `allocator` (all blocks under
// RenderingLibraryMemoryTag; sizes past 32 bits give null) and a log handler
// over `logHandler` (messages without the rendering library's counted zero).
// Both objects are allocated through `allocator`; on failure both outputs are
// null. Free them with DestroyAdaptedRenderingAllocatorAndLogger, after the
// rendering library is uninitialized.
VELMOR_API void AdaptRenderingAllocatorAndLoggerFromVelmor(IAllocator* allocator, Logging::ILogHandler* logHandler,
                                                           mirzel::IAllocator** adaptedAllocator,
                                                           mirzel::Logging::ILogHandler** adaptedLogHandler);
VELMOR_API void DestroyAdaptedRenderingAllocatorAndLogger(IAllocator* allocator, mirzel::IAllocator* adaptedAllocator,
                                                          mirzel::Logging::ILogHandler* adaptedLogHandler);

} // namespace velmor
