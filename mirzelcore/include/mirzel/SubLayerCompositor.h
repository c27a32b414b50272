#pragma once

#include <mirzel/TextureDesc.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mirzel {

// A composed sublayer as the library hands it to the host: which texture
// holds its pixels, where they lie in it, and where they go. The host copies
// the record whole; the name stays valid as long as the recorded command.
struct SubLayerCompositionInfo {
    uint32_t ViewId; // the scene's id
    uint32_t Padding4;
    const char* Name;
    uint64_t HostValue; // the value the host gave with the compositor
    uint32_t TextureId;
    TextureDesc Texture;
    float SizeU, SizeV;     // the region's size in texture coordinates
    float OriginU, OriginV; // its origin in texture coordinates
    float Matrix[16];       // the composition matrix as recorded
    float X, Y, Z, Width, Height;
    uint32_t BlendMode; // 0 except from the blend-mode step
};
static_assert(sizeof(void*) == 8, "the composition record is laid out for 64-bit pointers");
static_assert(sizeof(SubLayerCompositionInfo) == 184 && std::is_trivially_copyable_v<SubLayerCompositionInfo>);
static_assert(offsetof(SubLayerCompositionInfo, Name) == 8 && offsetof(SubLayerCompositionInfo, HostValue) == 16 &&
              offsetof(SubLayerCompositionInfo, TextureId) == 24 && offsetof(SubLayerCompositionInfo, Texture) == 28 &&
              offsetof(SubLayerCompositionInfo, SizeU) == 80 && offsetof(SubLayerCompositionInfo, OriginU) == 88 &&
              offsetof(SubLayerCompositionInfo, Matrix) == 96 && offsetof(SubLayerCompositionInfo, X) == 160 &&
              offsetof(SubLayerCompositionInfo, BlendMode) == 180);

// Implemented by the host, which composes sublayers with a composition name
// outside the library. The library calls only UpdateSubLayer, on the thread
// that processes the frame. The order of the virtual functions is part of
// the interface.
class ISubLayerCompositor {
public:
    virtual ~ISubLayerCompositor() = default;
    virtual void UpdateSubLayer(const SubLayerCompositionInfo& info) = 0;
    virtual void CreateSubLayer(int32_t viewId, const char* name) = 0;
    virtual void SetSubLayerVisible(int32_t /*viewId*/, const char* /*name*/, bool /*visible*/) {}
    virtual void SetSubLayerTransform(int32_t /*viewId*/, const char* /*name*/, const float* /*matrix16*/) {}
    virtual void DestroySubLayer(int32_t viewId, const char* name) = 0;
};

} // namespace mirzel
