/*
 * Implements stencil clipping. Each clip shape is drawn into the stencil under a value that moves
 * the top state's stencil reference, and whole-target or tracked rectangles are written into the
 * stencil through the fill-rect executor with colour writes off. ApplyStencilClipValue checks the
 * value and renormalises for values 0 and 2 once the reference has reached 255. It then draws the
 * shape and raises the reference in the order the value needs. DrawStencilRects pushes a state,
 * builds temporary fill-rect commands in the thread scratch arena, runs them and pops the state;
 * the other helpers feed it whole-target or tracked rectangles.
 */
#include "execution/StencilClip.h"

#include "backend/BackendCommandContext.h"
#include "backend/PaintKinds.h"
#include "backend/StateHandler.h"
#include "execution/RectExecutors.h"
#include "logging/LibraryLogger.h"
#include "memory/ThreadScratchArena.h"

#include <cstring>
#include <new>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// The highest u8 stencil reference; one more raise would wrap it to 0.
constexpr uint8_t LastReference = 255;

// Does nothing without a top state. The uint8_t cast turns 255 + 1 into 0, which is why callers
// renormalise before raising from 255.
void RaiseReference(StateHandler& state)
{
    if (DrawState* top = state.Top())
        state.SetStencilReference(uint8_t(top->StencilReference + 1));
}

// Maps target pixels to 0..1 by dividing x by width and y by height. With width 800, x 400 becomes
// 0.5; the off-diagonal entries stay zero from the value-initialised matrix.
Matrix4 TargetScale(float width, float height)
{
    Matrix4 m{};
    m.M[0] = 1.0f / width;
    m.M[5] = 1.0f / height;
    m.M[10] = 1.0f;
    m.M[15] = 1.0f;
    return m;
}

// The clip region is where the stencil equals 255: afterwards it is where the
// stencil is 1, everything else 0, and the reference 1.
void RenormaliseStencil(const StencilClipLayer& layer)
{
    // A rect at Z 0 covering the whole target, drawn through the pixel scale so it fills clip
    // space.
    const Rect whole{0.0f, 0.0f, 0.0f, layer.TargetWidth, layer.TargetHeight};
    const Matrix4 scale = TargetScale(layer.TargetWidth, layer.TargetHeight);
    // Pass one zeroes every pixel whose stencil is not 255, that is, every pixel outside the
    // current region.
    DrawStencilRects(*layer.Target, &whole, 1, scale, layer.TargetWidth, layer.TargetHeight, StencilZero,
                     StencilNotEqual, LastReference);
    // 1 < 255 passes inside only; outside now holds 0.
    DrawStencilRects(*layer.Target, &whole, 1, scale, layer.TargetWidth, layer.TargetHeight, StencilReplace,
                     StencilLess, 1);
    // The new reference equals the inside value 1, so tests against it still select the same
    // region.
    layer.Target->Context.State().SetStencilReference(1);
    // Tracked areas are marked invalid because both passes wrote every pixel.
    if (layer.Tracked)
        layer.Tracked->Valid = 0;
}

// A null callback is an empty shape, but the caller still moves the reference.
void Draw(const ClipShapeDraw& draw)
{
    if (draw.Draw)
        draw.Draw(draw.User);
}

} // namespace

bool ApplyStencilClipValue(const StencilClipLayer& layer, int32_t value, const ClipShapeDraw& draw)
{
    StateHandler& state = layer.Target->Context.State();
    DrawState* top = state.Top();
    if (!top)
        return false;
    if (value < ClipBecomesShape || value > ClipGainsShape) {
        LibraryLogger::LogError("Unknown clip value passed!");
        return false;
    }
    // Only values 0 and 2 raise the reference, so only they need room above it. Values 1 and 3 may
    // run with the reference at 255.
    if ((value == ClipBecomesShape || value == ClipIntersectsShape) && top->StencilReference == LastReference)
        RenormaliseStencil(layer);
    switch (value) {
    case ClipBecomesShape:
        // Under deferred stencil, the render target is marked dirty and the top state's pending
        // stencil clear is set to 0.
        if (layer.DeferredStencil) {
            state.MarkDirty(DirtyRenderTarget);
            state.Top()->PendingClear.ClearStencil = 0;
        }
        // Value 0 raises first, so the shape is drawn under the new reference; for example,
        // reference 3 becomes 4 and then the shape is drawn.
        RaiseReference(state);
        Draw(draw);
        break;
    // Value 2 draws under the current reference and only then raises it.
    case ClipIntersectsShape:
        Draw(draw);
        RaiseReference(state);
        break;
    // Values 1 and 3 only draw; the reference stays where it is.
    default:
        Draw(draw);
        break;
    }
    return true;
}

void DrawStencilRects(ExecutorTarget& target, const Rect* rects, uint32_t count, const Matrix4& transform,
                      float targetWidth, float targetHeight, uint32_t op, uint32_t comparison, uint8_t reference)
{
    if (count == 0)
        return;
    StateHandler& state = target.Context.State();
    const DrawState* below = state.Top();
    // Without a top state, or when the push fails, nothing is drawn and nothing is popped.
    if (!below || !state.PushState())
        return;
    // The pipeline below is copied and only its stencil entries 2 and 3 on both faces are
    // overridden; a colour mask of 0 limits the writes to the stencil.
    PipelineStateDesc desc = below->Pipeline;
    desc.StencilEnable = 1;
    desc.FrontStencil[2] = desc.BackStencil[2] = op;
    desc.FrontStencil[3] = desc.BackStencil[3] = comparison;
    desc.ColorWriteMask = 0;
    state.SetPipelineDesc(desc);
    state.SetStencilReference(reference);
    // Scissor bounds, viewport and scissor all span the whole target, so no earlier clip limits
    // the rects.
    const float whole[5] = {0.0f, 0.0f, 0.0f, targetWidth, targetHeight};
    state.SetScissorBounds(whole);
    state.SetViewport(0.0f, 0.0f, targetWidth, targetHeight);
    const float scissor[4] = {0.0f, 0.0f, targetWidth, targetHeight};
    state.SetScissor(scissor, 0);
    const float unitScale[2] = {1.0f, 1.0f};
    // The clip transform is copied out of the top state and then passed back alongside the new
    // transform.
    uint8_t clipTransform[64];
    std::memcpy(clipTransform, state.Top()->ClipTransform, sizeof(clipTransform));
    state.SetTransformAndClip(transform, unitScale, clipTransform);
    target.TransformChanged = 1;

    // The uint64_t cast keeps count times size from wrapping in 32 bits.
    auto* commands = static_cast<FillRectCommand*>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(FillRectCommand), alignof(FillRectCommand)));
    auto* pointers = static_cast<const FillRectCommand**>(
        ThreadScratchArena::Allocate(uint64_t(count) * sizeof(FillRectCommand*), alignof(FillRectCommand*)));
    if (!commands || !pointers) {
        LibraryLogger::LogAllocationFailure();
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            // Each command starts zero-initialised and then gets copy paint and opaque white; the
            // colour does not matter, because colour writes are off.
            auto* command = ::new (static_cast<void*>(commands + i)) FillRectCommand{};
            command->PaintKind = PaintKindCopy;
            command->Rect = RecordedRect{rects[i].X, rects[i].Y, rects[i].Z, rects[i].Width, rects[i].Height};
            command->Color = RecordedColor{1.0f, 1.0f, 1.0f, 1.0f};
            pointers[i] = command;
        }
        ExecuteFillRect(target, pointers, count, true, true, nullptr);
    }
    // The pop runs even after an allocation failure, which matches the successful push above.
    state.PopState();
    // The layer's own transform is written again by the next draw.
    target.TransformChanged = 1;
}

void ResetStencilInClipAreas(ExecutorTarget& target, const TrackedClipAreas& areas, float targetWidth,
                             float targetHeight, const Matrix4& layerTransform)
{
    Matrix4 transform;
    // The result is the product of the target scale and the layer transform, so tracked pixel
    // rects are first placed by the layer and then scaled to 0..1.
    MultiplyMatrix4x4(transform, TargetScale(targetWidth, targetHeight), layerTransform);
    // Replace under Always writes 1 into every covered pixel, whatever the pixel held before.
    DrawStencilRects(target, areas.Rects, areas.Count, transform, targetWidth, targetHeight, StencilReplace,
                     StencilAlways, 1);
}

} // namespace mirzel
