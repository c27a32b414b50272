#pragma once

#include <mirzel/CommandBuffer.h>
#include <mirzel/ImageNames.h>
#include <mirzel/RenderingLibrary.h>
#include <mirzel/ShaderManager.h>

#include <cstdint>

namespace mirzel {

class CommandBufferPool;
class FontManager;
class RendererBackend;
class Scene;
struct SceneSettings;

// The library object as the engine reaches it: the host interface, then the
// operations only the engine calls, in this order. Every library object the
// library makes is one of these, so an engine may cast the host interface to
// it.
class IEngineRenderingLibrary : public IRenderingLibrary {
public:
    virtual void ReservedNoOperation() = 0;
    // Null when memory runs out; a null `settings` takes every default.
    virtual Scene* CreateScene(const SceneSettings* settings) = 0;
    virtual FontManager* GetFontManager() const = 0;
    virtual CommandBufferPool* GetCommandBufferPool() const = 0;
    // Null until the host attaches one.
    virtual RendererBackend* GetBackend() const = 0;
    virtual uint32_t ReservedZero0() = 0;
    virtual uint32_t ReservedZero1() = 0;
    virtual uint32_t ReservedZero2() = 0;
    virtual uint32_t ReservedZero3() = 0;
    virtual void* ReservedPlaceholder0() = 0;
    virtual void* ReservedPlaceholder1() = 0;
    virtual void ReservedNoOperation1() = 0;
    virtual void ReservedNoOperation2() = 0;
    // A command buffer without target image from the pool.
    virtual CommandBuffer* ObtainCommandBuffer(uint64_t streamCapacity, uint64_t secondCapacity, uint32_t options) = 0;
    virtual CommandBuffer* ObtainCommandBufferForSurface(Surface surface, uint64_t streamCapacity,
                                                         uint64_t secondCapacity, uint32_t options) = 0;
    // Image id -1: assertion and null.
    virtual CommandBuffer* ObtainCommandBufferForImage(Image image, uint64_t streamCapacity, uint64_t secondCapacity,
                                                       uint32_t options) = 0;

protected:
    ~IEngineRenderingLibrary() override = default;
};

} // namespace mirzel
