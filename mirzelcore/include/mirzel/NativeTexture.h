#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mirzel {

// The platform objects behind a texture id, as RendererBackend::GetNativeTexture
// returns them and WrapUserTexture takes them. Direct3D 11 fills the three
// slots with the texture, its shader-resource view and its render-target view
// (any may be null); OpenGL keeps the u32 texture name at offset 0 (use the
// two helpers below).
struct NativeTexture {
    void* Objects[3];
};
static_assert(sizeof(NativeTexture) == 3 * sizeof(void*) && std::is_trivially_copyable_v<NativeTexture>);

// The other slot bytes are zeroed.
inline void SetOpenGLTextureName(NativeTexture& native, uint32_t name)
{
    native = NativeTexture{};
    std::memcpy(&native, &name, sizeof(name));
}

inline uint32_t GetOpenGLTextureName(const NativeTexture& native)
{
    uint32_t name = 0;
    std::memcpy(&name, &native, sizeof(name));
    return name;
}

} // namespace mirzel
