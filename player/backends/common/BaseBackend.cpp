/*
 * Builds the state every back end shares: the settings' allocator, which is reset to null on
 * destruction, the custom effect handler and the logger's target.
 */
#include "common/BaseBackend.h"

#include "common/BackendAllocator.h"
#include "common/BackendLog.h"

namespace mirzel {

BaseBackendAllocatorSetter::BaseBackendAllocatorSetter(const BackendSettings& settings)
{
    // Without an allocator in the settings, whichever one is already set stays in place.
    if (settings.Allocator)
        SetBackendAllocator(settings.Allocator);
}

BaseBackendAllocatorSetter::~BaseBackendAllocatorSetter()
{
    SetBackendAllocator(nullptr);
}

BaseBackend::BaseBackend(const BackendSettings& settings)
    : BaseBackendAllocatorSetter(settings)
    , m_CustomEffectHandler(settings.CustomEffectHandler)
{
    StandardBackendLogger::Instance().SetTarget(settings.LogHandler);
}

} // namespace mirzel
