#pragma once

// The interface of the player's overrides plug-in, header-only: a plug-in
// includes this header (built with the player's compiler and flags) and links
// nothing of the player. The plug-in, "PlayerOverrides.dll" on Windows and
// "PlayerOverrides.so" elsewhere, sits in the player's own folder and exports,
// with C linkage, CreateOverrides (returning its object, or null to keep the
// default) and optionally DestroyOverrides (called before it is unloaded; it
// owns its object). Loading it runs its code with the player's rights: only
// install a plug-in you trust.
//
// Every hook has a do-nothing default. Hooks run on the main thread, except
// CreateBackend, OnBackendCreated and OnPresent (the render thread when
// rendering is multithreaded) and UseNativeRenderTargets (both threads).

#include "options/ApplicationSettings.h"
#include "options/CommandLineOptions.h"

#include <velmor/Library.h>
#include <velmor/Settings.h>

#include <cstdint>

class IRenderer;
namespace engine {
class VelmorApplication;
}
namespace mirzel {
class RendererBackend;
}

class VelmorOverrides {
public:
    virtual ~VelmorOverrides() = default;
    // After the views are made in Application::Initialize.
    virtual void OnCommandLine(const CommandLineOptions&) {}
    // At the start of VelmorApplication::Initialize and CreateViews, with that
    // call's copy of the settings, which the hook may change.
    virtual void OnSettings(app::ApplicationSettings&) {}
    virtual void OnSystemSettings(velmor::SystemSettings&) {}
    virtual void OnSystemCreated(velmor::System*) {}
    virtual void OnViewSettings(velmor::ViewSettings&) {}
    virtual void OnViewCreated(velmor::View*) {}
    virtual void OnWindowRenderer(app::ApplicationSettings::WindowRendererPair*) {}
    virtual void OnBindingsReady() {}
    virtual void OnReserved() {}
    virtual void OnInitialized() {}
    virtual void OnViewsCreated() {}
    virtual void OnWindowResized(uint32_t, uint32_t) {}
    virtual void OnViewResized(uint32_t, uint32_t) {}
    // False: the view texture is not drawn at presentation.
    virtual bool DrawViewTexture() { return true; }
    // False: views get no native render targets.
    virtual bool UseNativeRenderTargets() { return true; }
    // A non-null back end replaces the player's; the hook may change the kind.
    virtual mirzel::RendererBackend* CreateBackend(int32_t* /*rendererKind*/, IRenderer* /*windowRenderer*/)
    {
        return nullptr;
    }
    virtual void OnBackendCreated(mirzel::RendererBackend*) {}
    // UTF-8 composition or result text; empty at the end of composition.
    virtual void OnIMEComposition(const char*) {}
    virtual void OnIMECompositionEnd() {}
    virtual void OnUpdate(float /*timeMs*/) {}
    virtual void OnPresent(void* /*composedTexture*/) {}
    virtual void OnReload() {}
    virtual void OnUninitializeBegin() {}
    virtual void OnUninitializeEnd() {}

    // The engine host, set by the player right after the object is obtained.
    void SetApplication(engine::VelmorApplication* application) { m_Application = application; }
    engine::VelmorApplication* GetApplication() const { return m_Application; }

protected:
    engine::VelmorApplication* m_Application = nullptr;
};

// The plug-in's two exports.
using CreateOverridesFunction = VelmorOverrides* (*)();
using DestroyOverridesFunction = void (*)();

#if defined(_WIN32)
#define PLAYER_OVERRIDES_EXPORT extern "C" __declspec(dllexport)
#else
#define PLAYER_OVERRIDES_EXPORT extern "C" __attribute__((visibility("default")))
#endif
