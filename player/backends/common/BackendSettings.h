#pragma once

#include <mirzel/RendererBackend.h>

namespace mirzel {

class IBackendAllocator;
class IBackendLogHandler;

// The host's handler of custom effects (BC_ExecuteCustomEffect). The back end
// never destroys it; it must outlive the back end.
class ICustomEffectHandler {
public:
    virtual ~ICustomEffectHandler() = default;
    // Called once, when the back end's shaders exist.
    virtual void SetBackend(RendererBackend* backend) = 0;
    // `effectData` is the command's 312-byte record; `context` is null. Both
    // calls come one after the other; the back end then forgets its bound state.
    virtual void ExecuteEffect(const void* effectData, void* context) = 0;
    virtual void FinishEffect(const void* effectData, void* context) = 0;
};

// Construction settings common to every back end. The pointers are borrowed
// and must outlive the back end; null keeps the defaults.
struct BackendSettings {
    IBackendAllocator* Allocator = nullptr;
    ICustomEffectHandler* CustomEffectHandler = nullptr;
    IBackendLogHandler* LogHandler = nullptr;
};

} // namespace mirzel
