#include "LibrarySlots.h"

#include <mirzel/RenderingLibrary.h>
#include <mirzel/Scene.h>

namespace velmor::standin {

// The library object as the engine sees it: the host interface, then these
// operations in this order. Never made; only called through. Not in an
// unnamed namespace: the compiler would then know every class there is and
// call the pure declarations below directly.
class EngineRenderingLibrary : public mirzel::IRenderingLibrary {
public:
    virtual void ReservedNoOperation() = 0;
    virtual mirzel::Scene* CreateScene(const mirzel::SceneSettings* settings) = 0;
    virtual void* GetFontManager() const = 0;
    virtual void* GetCommandBufferPool() const = 0;
    virtual mirzel::RendererBackend* GetBackend() const = 0;
};

namespace {

// The object's own type is the library's, unknown here: the type check of
// the sanitizer would refuse the call it is built for.
__attribute__((no_sanitize("vptr"))) EngineRenderingLibrary& EngineSide(mirzel::IRenderingLibrary& library)
{
    return static_cast<EngineRenderingLibrary&>(library);
}

} // namespace

__attribute__((no_sanitize("vptr"))) mirzel::Scene* CreateScene(mirzel::IRenderingLibrary& library)
{
    return EngineSide(library).CreateScene(nullptr);
}

__attribute__((no_sanitize("vptr"))) mirzel::RendererBackend* AttachedBackend(mirzel::IRenderingLibrary& library)
{
    return EngineSide(library).GetBackend();
}

} // namespace velmor::standin
