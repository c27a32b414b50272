#pragma once

#include "prepass/Prepass.h"

// Structure: transforms, sublayers, effects, markers and nested buffers.

namespace mirzel {
namespace {

inline void Prepass::ApplyTransform(SetTransformCommand& r)
{
    // Rescaled in place once: the adjusted length keeps later
    // processings of the buffer from compounding the scale.
    if (Rescale()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
        const uint64_t next = uint64_t(bytes - m_Source.Data) + sizeof(SetTransformCommand);
        if (next + sizeof(DrawSublayerCommand) <= m_Source.Length &&
            m_Source.Data[next] == TypeOf<DrawSublayerCommand>()) {
            DrawSublayerCommand sublayer;
            std::memcpy(&sublayer, m_Source.Data + next, sizeof(sublayer));
            LayoutSublayerBatches(r, sublayer);
        } else {
            ScaleTransformTranslation(r.Matrix, m_Scale);
        }
    }
    std::memcpy(m_Transform.M, r.Matrix.Elements, sizeof(m_Transform.M));
    m_ScaleTranslate = IsFiniteScaleTranslate(m_Transform);
    if (m_ScaleTranslate)
        m_Terms = PrepareScaleTranslate(m_Transform);
    m_FastBounds = m_ScaleTranslate && !m_Source.BoundsFixed;
}

// A transform placing a sublayer: the sublayer's content keeps its own
// units, so the whole placement is scaled, and with it the sublayer's
// layer-to-parent matrix. Runs once per recorded transform (the caller
// rescales each record once), so a second processing does not compound.
inline void Prepass::LayoutSublayerBatches(SetTransformCommand& r, const DrawSublayerCommand& sublayer)
{
    const PrepassSublayer* layer = FindPrepassSublayer(m_Env, sublayer.SublayerBufferId);
    if (!layer) {
        LibraryLogger::LogAssert("Cannot find layer batch for a sublayer");
        return;
    }
    if (layer->Buffer && layer->Buffer->IsScaled())
        return;
    Matrix4 scale;
    scale.M[0] = m_Scale;
    scale.M[5] = m_Scale;
    scale.M[10] = m_Scale;
    Matrix4 recorded;
    std::memcpy(recorded.M, r.Matrix.Elements, sizeof(recorded.M));
    Matrix4 scaled;
    MultiplyMatrix4x4(scaled, scale, recorded);
    std::memcpy(r.Matrix.Elements, scaled.M, sizeof(scaled.M));
    if (layer->Buffer) {
        Matrix4 placement;
        MultiplyMatrix4x4(placement, scale, layer->Buffer->SublayerMatrix());
        layer->Buffer->ReplaceSublayerMatrix(placement);
    }
}

// Transforms, sublayers, effects, markers and nested buffers: the items
// that change state or nest rather than draw.
template <class Record> bool Prepass::FillStructure(Record& r, BatchItem& item)
{
    [[maybe_unused]] const float s = S();
    if constexpr (std::is_same_v<Record, SetTransformCommand>) {
        ApplyTransform(r);
        item.CompositeBatch = 1;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, DrawSublayerCommand>) {
        const uint64_t shaderCount = r.ShaderCount < 3 ? r.ShaderCount : 3;
        uint32_t pipeline = TexturedQuadPipeline;
        Matrix4 matrix = m_Transform;
        if (shaderCount == 1 && r.ShaderReferences[0] != 0) {
            // The reference is the address of a shader the buffer holds.
            const auto* shader = reinterpret_cast<const Shader*>(uintptr_t(r.ShaderReferences[0]));
            if (uint32_t(shader->Type()) <= 5) {
                pipeline = uint32_t(MaskedShaderPipeline(PipelineShaderIndexOfType(shader->Type())));
                std::memcpy(matrix.M, r.ParentTransform.Elements, sizeof(matrix.M));
            }
        }
        item.PipelineKey = Direct(pipeline, r.PaintKind);
        item.BatchMode = BatchStandalone;
        if (Rescale()) {
            // The sublayer's filters follow the content scale once, as the
            // records do; a custom effect has nothing to scale.
            for (uint64_t i = 0; i < shaderCount; ++i) {
                auto* shader = reinterpret_cast<Shader*>(uintptr_t(r.ShaderReferences[i]));
                if (shader && shader->Type() != ShaderType::CustomEffect)
                    ScaleShader(*shader, S());
            }
        }
        if (const PrepassSublayer* found = FindPrepassSublayer(m_Env, r.SublayerBufferId)) {
            const PrepassSublayer& layer = *found;
            const Vec2 m = layer.Margin;
            item.Bounds = Rect{layer.Bounds.X - m.X, layer.Bounds.Y - m.Y, layer.Bounds.Z, layer.Bounds.Width + 2 * m.X,
                               layer.Bounds.Height + 2 * m.Y};
            if (!m_Source.BoundsFixed) {
                item.Bounds = SnapBounds(TransformRectBounds(item.Bounds, matrix));
                if (m_Nested)
                    UnionRect(m_LayerBounds, item.Bounds);
            }
        }
        // A composited sublayer goes to the host at its batch position.
        if (m_Env.AheadOfTime && r.CompositionName == 0 && NeedsAheadOfTime(r, shaderCount) &&
            m_Env.AheadOfTime->Append(m_Batches.Count))
            item.CollectionIndex = m_Env.AheadOfTime->Count;
        m_Counts[CountRects] += shaderCount + 1;
        m_Counts[CountSublayerShaderSlots] += 8 * shaderCount;
        CountCommands();
    } else if constexpr (std::is_same_v<Record, ApplyBlurEffectCommand> ||
                         std::is_same_v<Record, ApplyBlurEffectInRectCommand>) {
        if (Rescale()) {
            r.Blur *= s;
            if constexpr (std::is_same_v<Record, ApplyBlurEffectInRectCommand>)
                ScaleRecordedRect(r.Rect, s);
        }
        item.PipelineKey = m_Env.Keys.VertexShaders[TexturedQuadPipeline] | BlurKeyBits;
        item.BatchMode = BatchStandalone;
        m_Counts[CountRects] += 4;
        m_Counts[CountCommandsA] += 4;
        m_Counts[CountCommandsB] += 4;
    } else if constexpr (std::is_same_v<Record, PushMarkerCommand>) {
        m_Marker =
            r.MarkerIndex < m_Source.MarkerNameCount ? m_Source.MarkerNames[r.MarkerIndex].View() : std::string_view{};
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, PopMarkerCommand>) {
        m_Marker = {};
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
    } else if constexpr (std::is_same_v<Record, DrawCommandBufferCommand>) {
        item.BatchMode = BatchStandalone;
        item.AppliesState = 0;
        m_LastClipType = uint8_t(DrawCommandBufferCommand::Id);
    } else {
        return false;
    }
    return true;
}

} // namespace
} // namespace mirzel
