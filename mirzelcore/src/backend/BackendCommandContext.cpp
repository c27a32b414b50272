/*
 * Implements the context's checked entry points. Each one tests its arguments with the helpers in
 * the anonymous namespace and stops at the first failed test, reporting it through the assertion
 * logger and returning the negation of the logger's result. Otherwise it forwards to the command
 * buffer and reports whether the append was accepted. The two Init overloads reset the per-frame
 * pointers and the state handler before preparing the buffers, either emptied in place or swapped
 * with kept ones. The resolve methods keep m_ResolvePending in step with the deferred-resolve
 * commands actually written.
 */
#include "backend/BackendCommandContext.h"

#include "logging/LibraryLogger.h"

#include <utility>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// In 64 bits, so that a start and count whose u32 sum wraps are still refused.
bool SlotsFit(uint32_t startSlot, uint32_t count, uint32_t slots)
{
    // With 5 slots, start 3 and count 2 reach 5 and fit, while count 3 does not; start 0xFFFFFFFF
    // with count 2 gives 0x100000001 here and is refused.
    return uint64_t(startSlot) + count <= slots;
}

// A null list is only a list when it is empty.
bool IdsGiven(const uint32_t* ids, uint32_t count)
{
    // A null pointer with count 0 passes, so an empty bind needs no array.
    return ids != nullptr || count == 0;
}

// Used only for the constant-buffer binds; sampler and texture lists may hold -1, which the buffer
// writes as an unbind.
bool AllValid(const uint32_t* ids, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == InvalidBackendId)
            return false;
    }
    return true;
}

bool Appended(uint32_t offset)
{
    // Refused is the stream's marker for an append that could not be written; any other value is a
    // payload offset.
    return offset != PayloadStream::Refused;
}

} // namespace

// Members initialize in declaration order, so m_StateHandler receives *this before m_Resources and
// m_Commands are constructed; the resource buffer starts with InvalidBackendId as its owner, as
// m_Id does.
BackendCommandContext::BackendCommandContext()
    : m_StateHandler(*this)
    , m_Resources(ResourcePayloadCapacity, InvalidBackendId, ResourceHeaderCapacity)
    , m_Commands(CommandPayloadCapacity, CommandHeaderCapacity)
{
}

void BackendCommandContext::TakeCaps(const RendererCaps& caps)
{
    // Any nonzero capability value turns deferred-resolve mode on; the handler's switches come
    // from the same caps.
    m_DeferredResolve = caps.DefersMultisampleResolve != 0;
    m_StateHandler.SetSwitches(caps);
}

// Clears what the previous frame's processing set, so a reused context cannot draw through a stale
// library, ring or clear drawer; m_PendingClears, m_StateTracker, m_DeferredResolve and
// m_ResolvePending are left as they were.
void BackendCommandContext::ResetState(uint32_t id)
{
    m_Id = id;
    m_Library = nullptr;
    m_DynamicBuffers = nullptr;
    m_ClearGeometry = nullptr;
    m_ClearDrawer = nullptr;
    m_StateHandler.Reset();
}

void BackendCommandContext::Init(uint64_t payloadCapacity, uint32_t headerCapacity, uint32_t id)
{
    ResetState(id);
    // Emptied in place: a new buffer moved in costs a construction, a move
    // and a destruction each, and a released context runs this every frame.
    m_Resources.Restart(payloadCapacity, id, headerCapacity);
    // FreeStorage comes first, so that Renew on the freed buffer sets the capacities a new buffer
    // would start with.
    m_Commands.FreeStorage();
    m_Commands.Renew(payloadCapacity, headerCapacity);
}

void BackendCommandContext::Init(uint64_t payloadCapacity, uint32_t headerCapacity, uint32_t id,
                                 BackendBuffer& keptCommands, BackendResourceBuffer& keptResources)
{
    ResetState(id);
    // Swapping hands the kept storage to this context and the old buffers to the caller's objects;
    // Renew then empties only the context's side, so the caller's buffers still hold the previous
    // commands.
    m_Resources.Swap(keptResources);
    m_Commands.Swap(keptCommands);
    m_Resources.Renew(payloadCapacity, id, headerCapacity);
    m_Commands.Renew(payloadCapacity, headerCapacity);
}

bool BackendCommandContext::SetVSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    // With ConstantBufferSlots at 1, only start 0 with count 0 or 1 passes this test.
    if (!SlotsFit(startSlot, count, ConstantBufferSlots))
        return !LibraryLogger::LogAssert("Invalid start/count slot for vertex CBs");
    if (!IdsGiven(ids, count))
        return !LibraryLogger::LogAssert("No ids given for vertex CBs");
    if (!AllValid(ids, count))
        return !LibraryLogger::LogAssert("All VS constant buffers should be valid!");
    return Appended(m_Commands.SetVSConstantBuffers(startSlot, count, ids));
}

bool BackendCommandContext::SetPSConstantBuffers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    if (!SlotsFit(startSlot, count, ConstantBufferSlots))
        return !LibraryLogger::LogAssert("Invalid start/count slot for pixel CBs");
    if (!IdsGiven(ids, count))
        return !LibraryLogger::LogAssert("No ids given for pixel CBs");
    if (!AllValid(ids, count))
        return !LibraryLogger::LogAssert("All PS constant buffers should be valid!");
    return Appended(m_Commands.SetPSConstantBuffers(startSlot, count, ids));
}

bool BackendCommandContext::SetPSSamplers(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    if (!SlotsFit(startSlot, count, PixelResourceSlots))
        return !LibraryLogger::LogAssert("Invalid start/count slot for texture samplers");
    if (!IdsGiven(ids, count))
        return !LibraryLogger::LogAssert("No ids given for texture samplers");
    // No validity check here: -1 ids are passed on so that they unbind their slots.
    return Appended(m_Commands.SetPSSamplers(startSlot, count, ids));
}

bool BackendCommandContext::SetPSTextures(uint32_t startSlot, uint32_t count, const uint32_t* ids)
{
    if (!SlotsFit(startSlot, count, PixelResourceSlots))
        return !LibraryLogger::LogAssert("Invalid start/count slot for pixel shader textures");
    if (!IdsGiven(ids, count))
        return !LibraryLogger::LogAssert("No ids given for pixel shader textures");
    return Appended(m_Commands.SetPSTextures(startSlot, count, ids));
}

bool BackendCommandContext::TransitionTexture(uint32_t textureId, TextureState oldState, TextureState newState)
{
    // Only the invalid id is refused; the two states are passed on unchecked, so an oldState equal
    // to newState still writes a command.
    if (textureId == InvalidBackendId)
        return !LibraryLogger::LogAssert("Trying to transition an invalid texture");
    return Appended(m_Commands.TransitionTexture(textureId, oldState, newState));
}

bool BackendCommandContext::TransitionDepthStencil(uint32_t depthStencilId)
{
    if (depthStencilId == InvalidBackendId)
        return !LibraryLogger::LogAssert("Trying to transition an depth-stencil invalid texture");
    return Appended(m_Commands.TransitionDepthStencil(depthStencilId));
}

void BackendCommandContext::ClearPerformed(const RenderTargetDesc& target, const ClearRequest& clear)
{
    // Nothing to do without a list, for a clear that leaves colour alone, or for a target with no
    // colour texture.
    if (!m_PendingClears || !clear.ClearColor || target.ColorId == InvalidBackendId)
        return;
    PendingClearTargets& list = *m_PendingClears;
    const uint32_t count = list.Size();
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].ColorId != target.ColorId)
            continue;
        // Later entries shift down over the removed one, keeping their order, e.g. [A, B, C]
        // without A becomes [B, C]; only the first match is removed.
        for (uint32_t j = i; j + 1 < count; ++j)
            list[j] = list[j + 1];
        list.PopBack();
        return;
    }
}

bool BackendCommandContext::SetRenderTarget(const RenderTextureDesc& target, const ClearRequest& clear)
{
    // In this mode the clear argument is not written, and m_ResolvePending stays unchanged.
    if (!m_DeferredResolve)
        return Appended(m_Commands.SetRenderTarget(target.ColorId, target.DepthStencilId));

    // A resolve is deferred only for a multisampled target that has a resolve texture, e.g.
    // SampleCount 4 with a valid ResolveId defers, while SampleCount 1 does not.
    const bool deferResolve = target.ResolveId != InvalidBackendId && target.Texture.SampleCount > 1;
    const uint32_t offset = m_Commands.SetRenderTargetClearDeferResolve(
        target.ColorId, uint32_t(target.Texture.Format), target.ResolveId, target.DepthStencilId,
        target.Texture.SampleCount, clear, deferResolve);
    if (!Appended(offset))
        return false;
    // Only a written command changes the flag; a refused one leaves it as it was.
    m_ResolvePending = true;
    return true;
}

bool BackendCommandContext::ResolveRenderTarget(const RenderTextureDesc& target)
{
    // The tracker may write a transition for each texture ahead of the
    // resolve. Room for all three is made first, so that states are tracked
    // only for a resolve that is then written.
    constexpr uint64_t payloadBytes = 2 * sizeof(TransitionTexturePayload) + sizeof(ResolveRenderTargetPayload);
    // The three commands are counted under the resolve's type; if room cannot be made, false
    // returns before any state is tracked.
    if (!m_Commands.MakeRoom(BC_ResolveRenderTarget, payloadBytes, 3))
        return false;
    Track(target.ResolveId, TextureState::ResolveDestination);
    Track(target.ColorId, TextureState::ResolveSource);
    return Appended(m_Commands.ResolveRenderTarget(target.ColorId, target.ResolveId));
}

bool BackendCommandContext::PerformDeferredResolve()
{
    // The pending flag clears only once the command is written, so after a refused resolve it
    // stays pending.
    if (!Appended(m_Commands.PerformDeferredResolve()))
        return false;
    m_ResolvePending = false;
    return true;
}

void BackendCommandContext::Track(uint32_t textureId, TextureState state)
{
    // Without a tracker nothing is recorded here.
    if (m_StateTracker)
        m_StateTracker->TrackTextureState(textureId, state);
}

} // namespace mirzel
