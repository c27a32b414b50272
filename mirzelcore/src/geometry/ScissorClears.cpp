/*
 * ClearRectsWithScissor holds the library lock for the whole call when one is given. It then
 * either draws the clear inside a pushed render state or writes a pixel-less region update through
 * the caller's PendingRegionClear. Each of the two helpers returns whether its clear went through.
 */
#include "geometry/ScissorClears.h"

#include "backend/BackendCommandContext.h"
#include "geometry/ClearPasses.h"
#include "logging/LibraryLogger.h"
#include "threading/LockingSwitch.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

uint32_t ToPixels(float value)
{
    // Rounds to the nearest pixel, with halves away from zero, and non-positive values give 0: 2.5
    // becomes 3 and -1 becomes 0.
    return value <= 0.0f ? 0u : uint32_t(std::lround(value));
}

bool DrawClear(BackendCommandContext& context, const RenderTextureDesc& target, const float rect[4],
               const ClearRequest& clear)
{
    StateHandler& state = context.State();
    // If the push fails, nothing has been set yet, so it returns without popping.
    if (!state.PushState())
        return false;
    state.SetRequestedRenderTarget(target, ClearRequest{}, false);
    state.SetViewport(rect[0], rect[1], rect[2], rect[3]);
    state.SetScissor(rect, ScissorEnabled);
    const bool drawn = ClearRects(context, clear, rect);
    // The state is popped whether or not ClearRects drew.
    state.PopState();
    return drawn;
}

bool UpdateRegion(BackendCommandContext& context, const RenderTextureDesc& target, const float rect[4],
                  PendingRegionClear& pending)
{
    BackendResourceBuffer& resources = context.Resources();
    // x, y, width, height become pixel edges: {10.4, 0, 20.2, 5} gives Left 10 and Right
    // lround(30.6) = 31.
    pending.Region.Left = ToPixels(rect[0]);
    pending.Region.Top = ToPixels(rect[1]);
    pending.Region.Right = ToPixels(rect[0] + rect[2]);
    pending.Region.Bottom = ToPixels(rect[1] + rect[3]);
    pending.Data = nullptr;
    pending.Update = TextureUpdateData{&pending.Region, &pending.Data, 1, 1, {}};
    const bool tracked = context.State().GetSwitches().TrackResourceStates != 0;
    const uint32_t texture = target.ColorId;
    if (tracked)
        resources.TransitionTexture(texture, TextureState::ShaderResource, TextureState::CopyDestination);
    const bool written = resources.UpdateTexture(texture, target.Texture, &pending.Update) != PayloadStream::Refused;
    // Transitioned back even when the update was refused.
    if (tracked)
        resources.TransitionTexture(texture, TextureState::CopyDestination, TextureState::ShaderResource);
    return written;
}

} // namespace

bool ClearRectsWithScissor(BackendCommandContext& context, const RenderTextureDesc& target, bool draw,
                           const float rect[4], const ClearRequest& clear, PendingRegionClear* pending,
                           OwnedMutex* libraryLock)
{
    std::optional<OwnedConditionalMutexLock> lock;
    if (libraryLock)
        lock.emplace(*libraryLock, LibraryLockingSwitch());
    if (draw)
        return DrawClear(context, target, rect, clear);
    if (!pending)
        return !LibraryLogger::LogAssert("A region clear needs an entry that outlives the upload!");
    return UpdateRegion(context, target, rect, *pending);
}

} // namespace mirzel
