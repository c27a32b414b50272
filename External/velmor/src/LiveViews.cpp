/*
 * Keeps a mutex-guarded map from view id to live ViewImpl in a function-local static. The id-based
 * test controls reach a view's bindings and listener through it.
 */
#include "LiveViews.h"

#include "EngineObjects.h"

namespace velmor::standin {

LiveViews& LiveViews::Get()
{
    static LiveViews views;
    return views;
}

void LiveViews::Add(uint32_t id, ViewImpl* view)
{
    std::lock_guard lock(m_Mutex);
    // A second Add with the same id replaces the earlier pointer.
    m_Views[id] = view;
}

void LiveViews::Remove(uint32_t id)
{
    std::lock_guard lock(m_Mutex);
    m_Views.erase(id);
}

ViewImpl* LiveViews::Find(uint32_t id)
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_Views.find(id);
    return found == m_Views.end() ? nullptr : found->second;
}

bool InvokeBinding(uint32_t viewId, const char* name, const BindingArgument* arguments, uint32_t count)
{
    ViewImpl* view = LiveViews::Get().Find(viewId);
    // False for an unknown id, a null name, or a binding the view lacks.
    return view && name && view->InvokeBinding(name, arguments, count);
}

IViewListener* ListenerOf(uint32_t viewId)
{
    ViewImpl* view = LiveViews::Get().Find(viewId);
    return view ? view->Listener() : nullptr;
}

} // namespace velmor::standin
