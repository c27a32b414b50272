#pragma once

#include "backend/DrawState.h"
#include "batching/BatchItem.h"
#include "dispatch/ClipMasks.h"
#include "dispatch/LayerDispatchHooks.h"
#include "math/Matrix4.h"

#include <cstdint>

namespace mirzel {

class BackendBuffer;
class BackendCommandContext;
class PipelineDescTable;
class StateHandler;

// One step of a batch's command walk as an executor receives it. Run rows
// take `Commands` and `Length`; batch rows and rows of the first command read
// `Batch` (Commands then points at its first command). A non-composite batch
// passes no list and length 0 except for paths, which get the whole batch.
struct ExecutorRun {
    const uint8_t* const* Commands = nullptr;
    uint32_t Length = 0;
    const BatchItem* Batch = nullptr;
    uint32_t TextDrawIndex = 0; // text rows: the batch's collection index minus 1
};

// The executors of the recorded types, one row per type; a null row is a
// type whose executor has not been built: its runs are reported once and
// skipped. Rows are called with `User`.
using CompositeExecutor = void (*)(void* user, const ExecutorRun& run);
inline constexpr uint32_t ExecutorRowCount = 59;
struct ExecutorTable {
    CompositeExecutor Rows[ExecutorRowCount] = {};
    void* User = nullptr;
};

// What the batch walk of one layer works on. The constructor takes what
// every walk needs; the members after it are the layer's options (a null
// context draws without requesting a target).
struct BatchDispatch {
    BatchDispatch(BackendBuffer& commands, StateHandler& state, const PipelineDescTable& pipelines,
                  const ExecutorTable& executors, uint64_t& reportedTypes, uint8_t& transformChanged)
        : Commands(&commands)
        , State(&state)
        , Pipelines(&pipelines)
        , Executors(&executors)
        , ReportedTypes(&reportedTypes)
        , TransformChanged(transformChanged)
    {
    }

    BackendBuffer* Commands;
    StateHandler* State;
    const PipelineDescTable* Pipelines;
    const ExecutorTable* Executors;
    // Types already reported as not supported during this processing call.
    uint64_t* ReportedTypes;
    // Set when a transform applies; the executors (who share the flag) clear
    // it once they wrote a vertex-stage block.
    uint8_t& TransformChanged;

    // With a context, batches with the state flag request the layer's
    // target (empty clear) and set their pipeline through it.
    BackendCommandContext* Context = nullptr;
    const RenderTargetDesc* Target = nullptr;
    bool* ResendRenderTarget = nullptr;
    uint32_t DefaultSamplerId = 0xffffffffu;
    bool AaClipping = false;
    bool StencilClipping = false;
    uint32_t TargetFormat = 0;
    float TargetWidth = 1.0f;
    float TargetHeight = 1.0f;
    Matrix4 LayerMatrix{}; // M
    // The context's pending draw: emptied before each batch, flushed (and
    // emptied) at the end of a composite batch. Null: nothing pending.
    LayerDispatchHooks* Hooks = nullptr;
    uint32_t SceneId = 0; // names the scene in trace events
    // The layer's scissor bounds, sent again before a state batch with the
    // scissor-bounds flag under anti-aliased clipping.
    float ScissorBounds[5] = {};
    // The frame's clip masks and the layer drawing through them
    // (anti-aliased clipping); a state batch binds the layer's active mask,
    // without one it runs with no active clip mask.
    LayerClipMasks* ClipMasks = nullptr;

    // Carried over the layer's batches.
    const uint8_t* LastAppliedTransform = nullptr;
    Matrix4 RawTransform{}; // C
};

// Executes `count` batches in order. False when an unknown type ended the
// layer (the batches after it are not executed).
bool DispatchBatches(BatchDispatch& dispatch, const BatchItem* batches, uint32_t count);

} // namespace mirzel
