/*
 * Picks the overrides object the host calls. A default VelmorOverrides is in use until the
 * plug-in's CreateOverrides returns an object, which then replaces it. Load always starts with
 * Unload, so loading again releases the earlier module first. Get returns the plug-in's object
 * when there is one, else the default.
 */
#include "overrides/OverridesPlugin.h"

#include "logging/Log.h"
#include "overrides/PluginModule.h"

OverridesPlugin::OverridesPlugin()
    : m_Default(std::make_unique<VelmorOverrides>())
{
}

OverridesPlugin::~OverridesPlugin()
{
    Unload();
}

void OverridesPlugin::Load(const std::string& folder, engine::VelmorApplication* host)
{
    // Frees any module from an earlier Load before the new default is made and handed the host.
    Unload();
    m_Default = std::make_unique<VelmorOverrides>();
    m_Default->SetApplication(host);

    const std::string from = folder.empty() ? plugin::ProgramFolder() : folder;
    if (from.empty())
        return; // the system cannot say where the program is: no plug-in
    const std::string path = plugin::JoinPath(from, plugin::OverridesFileName);
    if (!plugin::FileExists(path))
        return; // the usual case: no plug-in
    std::string error;
    m_Module = plugin::LoadModule(path, error);
    if (!m_Module) {
        LogOverridesLoadFailure(error);
        return;
    }
    auto create = reinterpret_cast<CreateOverridesFunction>(plugin::FindExport(m_Module, "CreateOverrides", error));
    if (!create) {
        LogOverridesEntryMissing(error);
        return;
    }
    // A null result keeps the default, and the module stays loaded.
    if (VelmorOverrides* object = create()) {
        m_PluginObject = object;
        // The default is dropped only once the plug-in's object has taken its place, so Get always
        // has an object to return.
        m_Default.reset();
        m_PluginObject->SetApplication(host);
    }
}

void OverridesPlugin::Unload()
{
    if (!m_Module)
        return;
    std::string error;
    if (auto destroy =
            reinterpret_cast<DestroyOverridesFunction>(plugin::FindExport(m_Module, "DestroyOverrides", error)))
        destroy();
    // The object is forgotten before the module is freed because its code lives in the module; the
    // default is rebuilt so Get still has an object.
    m_PluginObject = nullptr;
    plugin::UnloadModule(m_Module);
    m_Module = nullptr;
    if (!m_Default)
        m_Default = std::make_unique<VelmorOverrides>();
}
