#pragma once

#include <mirzel/CommandBuffersReplay.h>

#include <cstdint>

namespace mirzel {

class FontManager;
class ShaderManager;

// Rebuilds a ".rend" capture: its images under new ids (created by the
// replay's image-creation buffer, destroyed by its release buffer), its paths
// and its command buffers. Every count, offset and index is checked against
// the bytes and the tables; a damaged or foreign capture gives one message
// and null, with everything made for it released. Paint objects are made
// again through `shaders`, the replaying scene's manager, typefaces through
// `fonts`.
CommandBuffersReplay* ParseCommandBuffersCapture(const void* bytes, uint64_t size, ShaderManager* shaders,
                                                 FontManager* fonts);

} // namespace mirzel
