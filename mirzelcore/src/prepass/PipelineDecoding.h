#pragma once

#include "backend/BlendRows.h"

#include <mirzel/PipelineStateDesc.h>

#include <cstdint>

namespace mirzel {

class PipelineDescTable;

// How the decoding treats the clip value of a key without a blend row.
enum class ClipDecoding : uint8_t {
    Standalone, // stencil enable and colour write mask follow the clip value
    Dispatcher, // only the four stencil fields change; AA clipping changes nothing
};

// The pipeline description a batch key names (see PipelineKey.h): its table
// entry, the blend block replaced by its blend row unless it has none, else
// its stencil set by its clip value. An index past the table
// decodes to its first entry with the invalid-pipeline assertion.
PipelineStateDesc DecodeEncodedPipeline(const PipelineDescTable& table, uint32_t key, bool aaClipping,
                                        ClipDecoding mode);

} // namespace mirzel

namespace mirzel {

// The dispatcher's form: the decoded description with the layer's stencil
// switch, its target format and the batch's colour writes; "Invalid VS or
// PS for PSO" is asserted for a shader id of 84.
PipelineStateDesc DecodeBatchPipeline(const PipelineDescTable& table, uint32_t key, bool aaClipping,
                                      bool stencilClipping, uint32_t targetFormat, bool writesColour);

} // namespace mirzel
