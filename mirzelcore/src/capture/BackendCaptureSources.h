#pragma once

#include "stream/ResourceTypes.h"

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

class DynamicBuffers;
class LibrarySamplers;
class ScratchBufferManager;
struct PathBuffers;
struct ScratchDepthEntry;

struct CapturedPipelineState {
    PipelineStateDesc Desc;
    uint32_t Id;
};

// A list the caller owns for the duration of the capture.
template <class T>
struct CaptureList {
    const T* Items = nullptr;
    uint32_t Count = 0;
};

// What a backend capture re-creates, gathered by the scene from the library's
// and its own tables. Null pointers and empty lists are skipped.
struct BackendCaptureSources {
    RenderTextureDesc RenderTarget{};
    const LibrarySamplers* Samplers = nullptr;
    CaptureList<CapturedPipelineState> PipelineStates;
    // The scene's and the glyph drawer's constant-buffer rings.
    const DynamicBuffers* ConstantRings[2] = {};
    ScratchBufferManager* GeometryRing = nullptr;
    CaptureList<PathBuffers> Paths;
    ScratchBufferManager* GlyphRing = nullptr;
    CaptureList<RenderTextureDesc> Textures;
    CaptureList<RenderTextureDesc> CachedTextures;
    CaptureList<RenderTextureDesc> CompositionTextures;
    CaptureList<uint32_t> GradientTextureIds;
    TextureDesc GradientTextureDesc{};
    CaptureList<RenderTextureDesc> AtlasTextures;
    CaptureList<RenderTextureDesc> ScratchTextures;
    // Pooled depth-stencils no texture record names: the glyph atlas's
    // distance-field pass draws through one.
    CaptureList<ScratchDepthEntry> ScratchDepthStencils;
};

} // namespace mirzel
