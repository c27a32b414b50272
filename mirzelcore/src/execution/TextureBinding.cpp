/*
 * Helpers that turn a render texture into what a draw samples or targets: the id to sample (the
 * resolve texture before the colour texture), a record built around that id, binding as the
 * executor's target with the executor's resend flag, and unbinding of the pixel-stage texture
 * slots.
 */
#include "execution/TextureBinding.h"

#include "backend/BackendCommandContext.h"
#include "backend/DrawSubmission.h"
#include "execution/ExecutorImages.h"
#include "execution/ExecutorTarget.h"

namespace mirzel {
namespace {

constexpr uint32_t PixelTextureSlots = 5;

} // namespace

uint32_t SampledTextureId(const RenderTextureDesc& render)
{
    return render.ResolveId != InvalidBackendId ? render.ResolveId : render.ColorId;
}

TextureRecord SampledTextureRecord(const RenderTextureDesc& render)
{
    TextureRecord record{};
    record.Render = render;
    record.Desc = render.Texture;
    record.TextureId = SampledTextureId(render);
    return record;
}

void BindExecutorTarget(ExecutorTarget& target, const RenderTextureDesc& render)
{
    const ExecutorImages* images = target.Images;
    bool resend = false;
    // Without the executor's flag a local one is passed, so whatever BindRenderTargetById writes
    // into it is dropped after the call.
    bool* resendFlag = images && images->ResendRenderTarget ? images->ResendRenderTarget : &resend;
    BindRenderTargetById(target.Context, render, *resendFlag);
}

void ClearPixelTextures(StateHandler& state)
{
    // Slots 0 to PixelTextureSlots - 1 are each set to InvalidBackendId.
    for (uint32_t slot = 0; slot < PixelTextureSlots; ++slot)
        state.SetTexture(slot, InvalidBackendId);
}

} // namespace mirzel
