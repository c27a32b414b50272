#pragma once

#include "execution/ExecutorTarget.h"
#include "execution/TextureSampling.h"
#include "recording/RecordedStructureCommands.h"
#include "stream/ResourceTypes.h"

#include <mirzel/GeometryTypes.h>
#include <mirzel/SubLayerCompositor.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>

namespace mirzel {

// The scene's sub-layer compositor and the value the host gave with it.
struct SublayerCompositorHost {
    ISubLayerCompositor* Compositor = nullptr;
    uint64_t HostValue = 0;
};

// The scene's persistent composition textures by composition id: what a
// composited step leaves for the host outlives the frame's scratch textures.
struct CompositionTextureSource {
    void* User = nullptr;
    // False when the id has no texture (`name` only serves the message).
    bool (*Find)(void* user, int32_t id, const char* name, RenderTextureDesc& out) = nullptr;
};

// A finished sublayer texture and where it goes: `Region` is its pixels in
// the texture (relative to the texture's content origin), `Content` where
// they go in the current transform's space.
struct SublayerPlacement {
    uint32_t TextureId = 0xffffffffu;
    TextureDesc Texture{};
    Rect Region{};
    Rect Content{};
    bool RequiresComposition = false;
    int32_t Sampling = 0;
    TilingDescription Tiling{}; // Tiled 0: not repeated
};

// The region's texture coordinates: origin (u, v) and size (su, sv).
struct RegionTexCoords {
    float U, V, SizeU, SizeV;
};
RegionTexCoords SublayerRegionTexCoords(const TextureDesc& texture, const Rect& region);

// The composition record of a sublayer; blend mode 0.
SubLayerCompositionInfo MakeCompositionInfo(uint32_t sceneId, const SublayerCompositorHost& host,
                                            const DrawSublayerCommand& command, uint32_t textureId,
                                            const TextureDesc& texture, const RegionTexCoords& coords,
                                            const Rect& content);

// Puts a sublayer texture in place without shaders: hands it to the host's
// compositor when it requires composition (nothing is drawn then, even when
// that fails), else draws it at once with the current transform, pipeline
// and scissor, and the command's opacity. True when the record was sent or
// the rectangle drawn.
bool ComposeSublayer(ExecutorTarget& target, const SublayerCompositorHost& host, const DrawSublayerCommand& command,
                     const SublayerPlacement& placement);

} // namespace mirzel
