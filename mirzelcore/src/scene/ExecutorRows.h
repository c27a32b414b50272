#pragma once

#include "execution/ExecutorTarget.h"
#include "scene/CompositeBatchDispatch.h"

#include <cstdint>

namespace mirzel {

// What the executor rows of one layer draw into: the frame's executor
// target and the size of the layer's render target (clears open their
// scissor to it). Borrowed for the layer.
struct ExecutorRowContext {
    ExecutorTarget* Target = nullptr;
    uint32_t TargetWidth = 0;
    uint32_t TargetHeight = 0;
};

// The executor table of the recorded types, one row per type; its user is
// an ExecutorRowContext. Rows of types whose executors are not built are
// null, so their runs are reported as not supported and skipped.
ExecutorTable MakeExecutorTable(ExecutorRowContext& context);

} // namespace mirzel
