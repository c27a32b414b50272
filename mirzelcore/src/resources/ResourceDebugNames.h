#pragma once

#include "stream/ResourceTypes.h"

#include <cstdint>
#include <string_view>

namespace mirzel {

class BackendResourceBuffer;

// Debug names of the library's GPU resources: the text, one blank and the id
// in decimal. The index-buffer text ends in a blank of its own, so two blanks
// stand before its id.
inline constexpr std::string_view VertexBufferDebugName = "Mirzel VBO";
inline constexpr std::string_view InstanceVertexBufferDebugName = "Mirzel Instance VBO";
inline constexpr std::string_view PathVertexBufferDebugName = "Mirzel Path VBO";
inline constexpr std::string_view IndexBufferDebugName = "Mirzel IBO ";
inline constexpr std::string_view PathIndexBufferDebugName = "Mirzel Path IBO";
inline constexpr std::string_view SamplerDebugName = "Mirzel Sampler2D";
inline constexpr std::string_view PipelineStateDebugName = "Mirzel PSO";

// Each appends a debug-name command only while debug names are enabled, and
// never for a null buffer or an id of -1. The text is built in the calling
// thread's scratch memory and released before the call returns.

// Names the colour texture `name` + " " + colour id; a separate resolve
// texture is named `name` + "Resolved " + colour id.
void SetTextureDebugName(const RenderTextureDesc& texture, std::string_view name, BackendResourceBuffer* buffer);
void SetSamplerDebugName(const uint32_t* samplerId, BackendResourceBuffer* buffer);
void SetVertexBufferDebugName(uint32_t vertexBufferId, std::string_view name, BackendResourceBuffer* buffer);
void SetIndexBufferDebugName(uint32_t indexBufferId, std::string_view name, BackendResourceBuffer* buffer);
void SetPipelineStateDebugName(uint32_t pipelineStateId, BackendResourceBuffer* buffer);

} // namespace mirzel
