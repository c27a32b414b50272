#pragma once

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

// The row that writes the source over the target unblended.
inline constexpr uint32_t CopyBlendRow = 1;

// The blend block (enable .. blend constants) of blend row `row` (0-13).
void ApplyBlendRow(PipelineStateDesc& desc, uint32_t row);

} // namespace mirzel
