#include "LibrarySlots.h"

#include <mirzel/EngineRenderingLibrary.h>
#include <mirzel/Scene.h>

namespace velmor::standin {

// Every library object the library makes is the engine-side interface.
mirzel::Scene* CreateScene(mirzel::IRenderingLibrary& library)
{
    return static_cast<mirzel::IEngineRenderingLibrary&>(library).CreateScene(nullptr);
}

mirzel::RendererBackend* AttachedBackend(mirzel::IRenderingLibrary& library)
{
    return static_cast<mirzel::IEngineRenderingLibrary&>(library).GetBackend();
}

} // namespace velmor::standin
