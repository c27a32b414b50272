/*
 * Blurs a layer in place inside its render-target image. It looks up the image's texture, finds
 * the layer's pixels there (or a rectangle of them) and hands that area to BlurPass::Run with the
 * same width on both axes.
 */
#include "execution/BlurEffectExecutor.h"

#include "execution/ExecutorImages.h"
#include "logging/LibraryLogger.h"

namespace mirzel {
namespace {

using Logging::LibraryLogger;

void Blur(ExecutorTarget& target, const BlurPassEnvironment& environment, const BlurEffectLayer& layer,
          float width, const RecordedRect* rect)
{
    const ExecutorImages* images = target.Images;
    RenderTextureDesc image{};
    if (!images || !images->FindRenderTargetImage ||
        !images->FindRenderTargetImage(images->User, layer.ImageId, image)) {
        // A negative id is logged as "-" followed by its magnitude, since the logged part is
        // unsigned.
        if (layer.ImageId < 0)
            LibraryLogger::LogParts(Logging::Error, "Unable to find image for blur: -",
                                    uint32_t(-int64_t(layer.ImageId)));
        else
            LibraryLogger::LogParts(Logging::Error, "Unable to find image for blur: ", uint32_t(layer.ImageId));
        return;
    }
    // The layer's pixels start at its place in the image's texture.
    const Rect& b = layer.Layer.Bounds;
    Rect area{layer.Layer.TextureX, layer.Layer.TextureY, 0.0f, b.Width, b.Height};
    // A rectangle is moved from layer coordinates into the texture: TextureX 100, bounds X 20 and
    // rect X 30 give 110.
    if (rect)
        area = Rect{layer.Layer.TextureX + rect->X - b.X, layer.Layer.TextureY + rect->Y - b.Y, 0.0f, rect->Width,
                    rect->Height};
    // The pass places its own scratch regions.
    BlurScratch missing{};
    // An invalid colour id makes each scratch unusable, so BlurPass places its own regions.
    missing.Target.ColorId = InvalidBackendId;
    BlurPass::Run(target, environment, image, area, width, width, missing, missing, missing, false);
}

} // namespace

void ExecuteApplyBlurEffect(ExecutorTarget& target, const BlurPassEnvironment& environment,
                            const BlurEffectLayer& layer, const ApplyBlurEffectCommand& command)
{
    Blur(target, environment, layer, command.Blur, nullptr);
}

void ExecuteApplyBlurEffect(ExecutorTarget& target, const BlurPassEnvironment& environment,
                            const BlurEffectLayer& layer, const ApplyBlurEffectInRectCommand& command)
{
    Blur(target, environment, layer, command.Blur, &command.Rect);
}

} // namespace mirzel
