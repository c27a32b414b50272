#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "scene/CompositorTextureManager.h"
#include "scene/SceneImpl.h"
#include "scene/SceneShaderManager.h"
#include "scene/SceneLibrary.h"

#include <algorithm>

// The scene's two maps of resource commands issued outside the frame's
// buffers: the first (composition textures, gradient uploads) runs before the
// frame's rendering, the second (end-of-frame destructions) after it.

namespace mirzel {

namespace {

constexpr uint64_t CurrentProcessing = ~0ull;
constexpr uint64_t NewBufferBytes = 16;

BackendResourceBuffer* Create(ProcessingSlots<BackendResourceBuffer*>& map, BackendResourceBuffer& spare,
                              uint64_t key, uint64_t bytes = 0, uint32_t commands = 0)
{
    // Room beyond the expected content: a stream grows when a command would
    // reach its capacity.
    const uint64_t capacity = bytes ? bytes + NewBufferBytes : NewBufferBytes;
    const uint32_t headers = commands ? commands + 1 : 0u;
    bool inserted = false;
    BackendResourceBuffer** slot = map.FindOrAdd(key, &inserted);
    if (!slot)
        return nullptr;
    if (!inserted)
        return *slot;
    // A stream already run keeps its storage when it holds what the last
    // frame wrote.
    const bool reuse =
        spare.Payload() && spare.PayloadCapacity() >= capacity && spare.HeaderCapacity() >= headers;
    if (!reuse)
        spare.Clear();
    if (reuse && *slot) {
        // The spare takes the entry's emptied buffer in exchange.
        (*slot)->Swap(spare);
        (*slot)->Empty(key);
        return *slot;
    }
    // An entry that a finished frame left keeps its buffer object.
    if (*slot) {
        (*slot)->Restart(capacity, key, headers);
        return *slot;
    }
    *slot = reuse ? LibraryNew<BackendResourceBuffer>(std::move(spare))
                  : LibraryNew<BackendResourceBuffer>(capacity, key, headers);
    if (!*slot)
        map.Remove(key);
    else if (reuse)
        (*slot)->Empty(key);
    return *slot;
}

} // namespace

BackendResourceBuffer* SceneImpl::GetTargetResourceCommands(uint64_t processing)
{
    CheckMutexOwnedByThisThread(m_TargetMapLock, LibraryLockingSwitch());
    if (processing != CurrentProcessing) {
        BackendResourceBuffer** found = m_TargetCommands.Find(processing);
        return found ? *found : nullptr;
    }
    if (!m_CurrentTargetCommands)
        m_CurrentTargetCommands = Create(m_TargetCommands, m_SpareTargetCommands, m_CurrentFrameId, m_TargetCommandBytes, m_TargetCommandCount);
    return m_CurrentTargetCommands;
}

BackendResourceBuffer* SceneImpl::GetKeyedResourceCommands(uint64_t processing, bool create)
{
    CheckMutexOwnedByThisThread(m_KeyedMapLock, LibraryLockingSwitch());
    if (BackendResourceBuffer** found = m_KeyedCommands.Find(processing))
        return *found;
    if (processing == CurrentProcessing || !create)
        return nullptr;
    return Create(m_KeyedCommands, m_SpareReleaseCommands, processing, m_ReleaseCommandBytes, m_ReleaseCommandCount);
}

BackendResourceBuffer SceneImpl::TakeFrom(ResourceCommandMap& map, OwnedMutex& lock, uint64_t processing)
{
    OwnedConditionalMutexLock guard(lock, LibraryLockingSwitch());
    BackendResourceBuffer** found = map.Find(processing);
    if (!found || !*found)
        return BackendResourceBuffer();
    return std::move(**found);
}

BackendResourceBuffer SceneImpl::TakeTargetResourceCommands(uint64_t processing)
{
    return TakeFrom(m_TargetCommands, m_TargetMapLock, processing);
}

BackendResourceBuffer SceneImpl::TakeKeyedResourceCommands(uint64_t processing)
{
    return TakeFrom(m_KeyedCommands, m_KeyedMapLock, processing);
}

void SceneImpl::ReleaseTargetResourceCommands(uint64_t processing)
{
    // The entry's buffer stays for a later frame, emptied.
    const auto erase = [processing](ResourceCommandMap& map) {
        if (BackendResourceBuffer** found = map.Remove(processing); found && *found)
            (*found)->Clear();
    };
    {
        OwnedConditionalMutexLock guard(m_TargetMapLock, LibraryLockingSwitch());
        if (BackendResourceBuffer** found = m_TargetCommands.Find(processing);
            found && *found == m_CurrentTargetCommands)
            m_CurrentTargetCommands = nullptr;
        erase(m_TargetCommands);
    }
    OwnedConditionalMutexLock guard(m_KeyedMapLock, LibraryLockingSwitch());
    erase(m_KeyedCommands);
}

void SceneImpl::KeepSpentResourceCommands(BackendResourceBuffer&& target, BackendResourceBuffer&& release)
{
    // A stream with storage is worth keeping, the larger of two the more.
    const auto keep = [](BackendResourceBuffer& spare, BackendResourceBuffer& run) {
        if (run.Payload() && (!spare.Payload() || run.PayloadCapacity() > spare.PayloadCapacity()))
            spare.Swap(run);
    };
    {
        OwnedConditionalMutexLock guard(m_TargetMapLock, LibraryLockingSwitch());
        keep(m_SpareTargetCommands, target);
    }
    OwnedConditionalMutexLock guard(m_KeyedMapLock, LibraryLockingSwitch());
    keep(m_SpareReleaseCommands, release);
}

void SceneImpl::SubmitGradientRamps(uint64_t processing)
{
    if (!m_ShaderManager)
        return;
    ShaderGradientTextureCache& cache = m_ShaderManager->GradientCache();
    cache.EndFrame(processing);
    OwnedConditionalMutexLock guard(m_TargetMapLock, LibraryLockingSwitch());
    if (BackendResourceBuffer* frame = GetTargetResourceCommands(~0ull)) {
        cache.SubmitChanges(processing, *frame);
        // Twice as much room, as the number of upload runs changes from
        // frame to frame with where the missed ramps land.
        m_TargetCommandBytes = 2 * frame->PayloadLength();
        m_TargetCommandCount = uint32_t(std::min<uint64_t>(2 * frame->CommandCount(), UINT32_MAX - 2));
    } else {
        Logging::LibraryLogger::LogAllocationFailure();
    }
}

void SceneImpl::EndFrameResources(uint64_t processing)
{
    OwnedConditionalMutexLock guard(m_KeyedMapLock, LibraryLockingSwitch());
    BackendResourceBuffer* release = GetKeyedResourceCommands(processing, true);
    m_GeometryRing.AdvanceRing();
    if (!release) {
        Logging::LibraryLogger::LogAllocationFailure();
        return;
    }
    if (m_CompositorTextures)
        m_CompositorTextures->ReleasePending(*release);
    if (m_DynamicBuffers)
        m_DynamicBuffers->EndFrame(*release);
    m_ReleaseCommandBytes = release->PayloadLength();
    m_ReleaseCommandCount = uint32_t(std::min<uint64_t>(release->CommandCount(), UINT32_MAX - 1));
}

} // namespace mirzel
