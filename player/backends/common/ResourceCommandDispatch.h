#pragma once

#include "common/BackendStreamReader.h"

#include <mirzel/PipelineStateDesc.h>
#include <mirzel/RendererBackend.h>

namespace mirzel {

// Calls the back end's operation for one resource command, through its
// virtual table (a derived back end's overrides receive the calls too).
// Texture transitions and unknown types are skipped without a message; a
// payload that does not fit is reported by the reader and skipped.
void DispatchResourceCommand(RendererBackend& backend, const StreamCommand& command);
// Every command of every view, in order.
void DispatchResourceCommands(RendererBackend& backend, const BackendBufferView* views, uint32_t viewCount);

} // namespace mirzel
