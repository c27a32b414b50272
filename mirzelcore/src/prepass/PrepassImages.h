/*
 * Fills batch items for the shaded and textured draw records. Each branch may rescale its
 * geometry, sets the bounds and adds them to the transformed bounds, picks a pipeline and blend
 * through Direct, and updates the counters. Shader-filled rectangles reach a shader object through
 * an address stored in the record, and this pre-pass may scale that object in place. Rounded,
 * circle and ellipse image draws hand off to FinishImageShape with their pipeline and counter. A
 * false return skips the record: either its shader reference is zero or its type has no branch
 * here.
 */
#pragma once

#include "prepass/Prepass.h"

// Images: the image draws other than the plain one.

namespace mirzel {
namespace {

// Image draws other than the plain one: their destination scaled, their
// texture and sampler looked up.
template <class Record> bool Prepass::FillImage(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, FillRectWithShaderCommand>) {
        // The reference is the address of a shader the buffer holds.
        auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReference));
        // A zero reference yields no item.
        if (!shader)
            return false;
        if (Rescale()) {
            ScaleRecordedRect(r.Rect, s);
            if (shader)
                ScaleShader(*shader, s);
        }
        item.Bounds = FromRecorded(r.Rect);
        AddTransformedBounds(item.Bounds);
        int32_t pipeline = shader ? PipelineShaderIndexOfType(shader->Type()) : -1;
        if (r.MaskImageId != -1)
            pipeline = MaskedShaderPipeline(pipeline);
        int32_t kind = r.PaintKind;
        if (shader && shader->Type() == ShaderType::Texture &&
            (pipeline == int32_t(TextureShaderPipeline) || pipeline == int32_t(MaskedTextureShaderPipeline))) {
            const int32_t imageId = static_cast<const ShaderTexture*>(shader)->Description().ImageId;
            PrepassImage image;
            // This applies only when the image is found and is not premultiplied: masked texture
            // draws report it, plain source-over switches to the unpremultiplied blend, and other
            // paint kinds stay as they are.
            if (m_Env.FindImage && m_Env.FindImage(m_Env.User, imageId, image) && !image.Premultiplied) {
                if (pipeline == int32_t(MaskedTextureShaderPipeline))
                    ReportMaskingNonPremultipliedImage();
                else if (kind == PaintKindSourceOver)
                    kind = PaintKindUnpremultipliedSourceOver;
            }
        }
        // A negative pipeline (unknown shader type or no masked variant) leaves the item's key as
        // it was.
        if (pipeline >= 0)
            item.PipelineKey = Direct(uint32_t(pipeline), kind);
        item.BatchMode = BatchStandalone;
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, FillRectWithRepeatedShaderCommand>) {
        auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReference));
        if (!shader)
            return false;
        if (Rescale()) {
            // The pattern's rectangle, origin and size are in pattern units,
            // which the tile scale turns into lengths on the page: scaling it
            // scales every tile and leading piece, while the texture
            // coordinates stay on the pattern. The paint is evaluated at the
            // scaled positions, so it scales too.
            ScaleRecordedRect(r.Rect, s);
            ScalePair(r.PatternValueB, s);
            ScaleShader(*shader, s);
        }
        item.Bounds = FromRecorded(r.Rect);
        AddTransformedBounds(item.Bounds);
        // The shader is known to be non-null here, so its type is read directly.
        int32_t pipeline = PipelineShaderIndexOfType(shader->Type());
        if (r.MaskImageId != -1)
            pipeline = MaskedShaderPipeline(pipeline);
        if (pipeline >= 0)
            item.PipelineKey = Direct(uint32_t(pipeline), r.PaintKind);
        item.BatchMode = BatchStandalone;
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageRepeatedCommand>) {
        if (Rescale()) {
            ScaleRecordedRect(r.Destination, s);
            ScalePair(r.RepeatScale, s);
        }
        item.Bounds = FromRecorded(r.Destination);
        AddTransformedBounds(item.Bounds);
        // LookUpImage resolves the image for the item and returns the paint kind that the key is
        // built with.
        const int32_t kind = LookUpImage(item, r.ImageId, r.PaintKind);
        item.Samplers[0] = Sampler(r.Sampling);
        item.PipelineKey = Direct(TexturedQuadPipeline, kind);
        // CompositeBatch is set and BatchMode is left as the item had it, unlike the shader fills,
        // which are forced standalone.
        item.CompositeBatch = 1;
        SetPaintExtra(item, r.PaintExtra);
        Count(CountRects, CountPatternRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawYUVAImageCommand>) {
        item.Bounds = FromRecorded(r.Destination);
        AddTransformedBounds(item.Bounds);
        // ImageA of -1 means there is no alpha plane and selects the YUV pipeline, otherwise YUVA;
        // the destination is not rescaled here.
        item.PipelineKey = Direct(r.ImageA == -1 ? YuvImagePipeline : YuvaImagePipeline, r.PaintKind);
        item.BatchMode = BatchStandalone;
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageRoundedCommand> ||
                         std::is_same_v<Record, DrawImageRoundedExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageRoundedExCommand>;
        if (Rescale()) {
            ScaleRecordedRect(r.Destination, s);
            ScaleRadii(r.Radii, s);
            if constexpr (ex)
                ScalePair(r.RepeatScale, s);
        }
        // FinishImageShape gets the bounds taken after scaling, the Ex or plain pipeline and the
        // counter to bump.
        FinishImageShape(r, item, FromRecorded(r.Destination), ex ? ImageRoundedRectExPipeline : ImageRoundedRectPipeline, ex,
                         CountRoundedRects);
    } else if constexpr (std::is_same_v<Record, DrawImageCircleCommand> ||
                         std::is_same_v<Record, DrawImageCircleExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageCircleExCommand>;
        if (Rescale())
            ScaleCircle(r.Destination, s);
        // Circle bounds come from CircleBox after the circle has been scaled.
        FinishImageShape(r, item, CircleBox(r.Destination), ex ? ImageCircleExPipeline : ImageCirclePipeline, ex,
                         CountEllipses);
    } else if constexpr (std::is_same_v<Record, DrawImageEllipseCommand> ||
                         std::is_same_v<Record, DrawImageEllipseExCommand>) {
        constexpr bool ex = std::is_same_v<Record, DrawImageEllipseExCommand>;
        if (Rescale())
            ScaleRecordedRect(r.Destination, s);
        FinishImageShape(r, item, FromRecorded(r.Destination), ex ? ImageEllipseExPipeline : ImageEllipsePipeline, ex,
                         CountEllipses);
    } else if constexpr (std::is_same_v<Record, DrawImageRectCommand>) {
        if (Rescale())
            ScaleRecordedRect(r.Destination, s);
        // Rect and at draws only rescale and count here; they get no bounds or key and apply no
        // state.
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Count(CountRects);
        CountCommands();
    } else if constexpr (std::is_same_v<Record, DrawImageAtCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        Count(CountRects);
        CountCommands();
    } else {
        return false;
    }
    return true;
}

} // namespace
} // namespace mirzel
