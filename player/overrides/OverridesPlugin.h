#pragma once

#include "overrides/VelmorOverrides.h"

#include <memory>
#include <string>

// The overrides object the engine host calls: the plug-in's when one loads
// and gives one, else a default with empty hooks. Main thread.
class OverridesPlugin {
public:
    OverridesPlugin();
    // Unloads the plug-in.
    ~OverridesPlugin();
    OverridesPlugin(const OverridesPlugin&) = delete;
    OverridesPlugin& operator=(const OverridesPlugin&) = delete;

    // Installs a fresh default object, then loads the plug-in from `folder`
    // (empty: the program's folder) by its absolute path. No file there is
    // silent; a file that does not load, or has no CreateOverrides, is logged
    // and leaves the default in place (a module without CreateOverrides stays
    // loaded until Unload). The object in use gets `host`.
    void Load(const std::string& folder, engine::VelmorApplication* host);
    // DestroyOverrides when the module exports it, then the module is freed;
    // the plug-in's object is forgotten (the plug-in owns it) and a default
    // takes its place.
    void Unload();

    VelmorOverrides& Get() { return m_PluginObject ? *m_PluginObject : *m_Default; }
    bool HasModule() const { return m_Module != nullptr; }
    bool HasPluginObject() const { return m_PluginObject != nullptr; }

private:
    std::unique_ptr<VelmorOverrides> m_Default;
    VelmorOverrides* m_PluginObject = nullptr;
    void* m_Module = nullptr;
};
