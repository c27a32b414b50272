#pragma once

#include "common/BackendSettings.h"

#include <mirzel/RendererBackend.h>

namespace mirzel {

// Installs the settings' allocator before anything of a back end is built and
// restores the static default after everything is gone: it is the first base
// constructed and the last destroyed.
class BaseBackendAllocatorSetter : public RendererBackend {
public:
    explicit BaseBackendAllocatorSetter(const BackendSettings& settings);
    ~BaseBackendAllocatorSetter() override;
    BaseBackendAllocatorSetter(const BaseBackendAllocatorSetter&) = delete;
    BaseBackendAllocatorSetter& operator=(const BaseBackendAllocatorSetter&) = delete;
};

// What every back end shares: the allocator (through its base), the custom
// effect handler and the process-wide logger pointed at the host's handler.
class BaseBackend : public BaseBackendAllocatorSetter {
public:
    explicit BaseBackend(const BackendSettings& settings);

    ICustomEffectHandler* CustomEffectHandler() const { return m_CustomEffectHandler; }

private:
    ICustomEffectHandler* m_CustomEffectHandler;
};

} // namespace mirzel
