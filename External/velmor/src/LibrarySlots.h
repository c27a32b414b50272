#pragma once

namespace mirzel {
class IRenderingLibrary;
class RendererBackend;
class Scene;
} // namespace mirzel

// The library object's engine-side operations the stand-in uses: a scene per
// view and the back end the host attached.
namespace velmor::standin {

// A new scene with the default settings, or null.
mirzel::Scene* CreateScene(mirzel::IRenderingLibrary& library);
// Null until a back end is attached.
mirzel::RendererBackend* AttachedBackend(mirzel::IRenderingLibrary& library);

} // namespace velmor::standin
