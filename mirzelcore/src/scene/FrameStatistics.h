#pragma once

#include "stream/PayloadLayout.h"

#include <cstdint>

namespace mirzel {

// Measurements of one scene frame, owned by the caller: processing fills the
// first half, execution the times of the back end and the command counts.
struct FrameStatistics {
    uint32_t FrameNumber;             // the scene's processed-frame count before the frame
    float ProcessingMs;               // processing time
    float ProcessingMinusExecutionMs; // processing time minus the execution time it saw
    float ExecutionMs;                // BeginCommands plus ExecuteRenderingCommands, CPU
    uint32_t GpuFrameNumber;          // the latest frame whose GPU time is known
    float GpuMs;                      // that frame's GPU time
    uint32_t RecordedCommands;        // records of the frame, nested buffers included
    uint32_t BackendCommands;         // headers of every rendering buffer submitted
    uint32_t DrawCalls;
    uint32_t TargetBindsWithClear;
    uint32_t TargetBinds;
};
MIRZEL_PAYLOAD_SIZE(FrameStatistics, 44);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, ExecutionMs, 12);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, GpuFrameNumber, 16);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, GpuMs, 20);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, RecordedCommands, 24);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, BackendCommands, 28);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, DrawCalls, 32);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, TargetBindsWithClear, 36);
MIRZEL_PAYLOAD_OFFSET(FrameStatistics, TargetBinds, 40);

} // namespace mirzel
