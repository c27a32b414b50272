#pragma once

#include "backend/PaintKinds.h"
#include "batching/PipelineKey.h"
#include "math/Srgb.h"
#include "recording/RecordFieldTypes.h"
#include "recording/RecordingState.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>

// Adjustments of recorded records before they are batched: content scale,
// colour space, fix-up clipping, bounds and pipeline keys. Shared by the
// pre-pass and the executors that repeat its arithmetic.

namespace mirzel {

// Alpha (the first component) stays; the three colour components go linear.
void ScaleColorToLinear(bool linear, RecordedColor& color);

// 0 when |b| <= 0.001, else a / b.
float SafeDivide(float a, float b);
// The source rectangle shrunk in the proportion that `destination` was
// clipped to `clipped`.
RecordedRect ClipSourceWithDestination(const RecordedRect& source, const RecordedRect& destination,
                                       const RecordedRect& clipped);

// Mean of |sx·w| and |sy·w| when both are at most 1, else 2.
float EffectiveStrokeWidth(float width, float sx, float sy);

// Masked variant of a pipeline shader index; -1 when it has none.
int32_t MaskedShaderPipeline(int32_t index);

// A fix-up's scissor in the local space of its command: scaled by the
// content scale, edges rounded by its flags, its translation removed and
// divided by its scale terms (a negative scale flips the rectangle).
Rect ScissorFixupToLocal(const OwnClipEntry& fixup, float contentScale, bool scaled);

// Pipeline keys (bits 0-6 pipeline index, 7-10 blend mode, 11-13 clip value).
// `vertexShaders` holds the vertex-shader id of every pipeline description,
// `mapping` the back end's shader mapping.
struct PipelineKeyTables {
    const uint32_t* VertexShaders = nullptr; // 84 entries
    const uint32_t* Mapping = nullptr;       // 84 entries
};
uint32_t BlendOfPaintKind(int32_t paintKind);
uint32_t ShapeKey(const PipelineKeyTables& tables, uint32_t index, int32_t paintKind);
uint32_t DirectKey(const PipelineKeyTables& tables, uint32_t index, int32_t paintKind);
uint32_t ClipKey(const PipelineKeyTables& tables, uint32_t index, uint32_t clipValue);
// Key bits without the entry index, for keys that OR in a vertex-shader word.
inline constexpr uint32_t ClearKeyBits = DrawPipelineKey(0, uint32_t(PaintKindSourceOver));
inline constexpr uint32_t BlurKeyBits = DrawPipelineKey(0, uint32_t(PaintKindCopy));

} // namespace mirzel
