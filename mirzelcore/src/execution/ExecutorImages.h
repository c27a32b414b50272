#pragma once

#include "backend/DrawSubmission.h"
#include "memory/MemorySources.h"
#include "resources/TextureManager.h"

#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

class LibrarySamplers;
class PipelineDescTable;

// Multisampled render textures already resolved through one frame context.
using ResolvedTextureList = pyq::InlineVector<uint32_t, 8, LibraryMemory>;

// What the image executors need of the scene and the library beyond the
// frame context: image lookups, the frame's render targets awaiting a
// resolve, the predefined samplers and pipelines and two back-end switches.
// Callbacks take `User` first; a null callback finds nothing. Borrowed for
// one frame's processing, on the thread that runs it.
struct ExecutorImages {
    void* User = nullptr;
    // The texture record of an image: the scene's images, then the library's.
    bool (*FindImage)(void* user, int32_t imageId, TextureRecord& out) = nullptr;
    // The render-target record of an image (false for a plain image).
    bool (*FindRenderTargetImage)(void* user, int32_t imageId, RenderTextureDesc& out) = nullptr;
    // Removes the image from the render targets drawn this frame; true when
    // it was one of them.
    bool (*TakeDrawnRenderTarget)(void* user, int32_t imageId) = nullptr;

    const LibrarySamplers* Samplers = nullptr;
    const PipelineDescTable* Pipelines = nullptr;
    uint32_t DefaultSamplerId = 0xffffffffu;
    // The context's list; null resolves nothing.
    ResolvedTextureList* Resolved = nullptr;
    // The context's re-send switch, for draws that bind a target of their own.
    bool* ResendRenderTarget = nullptr;
    // Back-end capabilities: multisampled targets need an explicit resolve;
    // sampled textures come out mirrored vertically.
    uint8_t ExplicitResolve = 0;
    uint8_t FlipsTextureY = 0;
};

} // namespace mirzel
