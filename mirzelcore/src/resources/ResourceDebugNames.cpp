/*
 * Appends debug-name commands for textures, samplers, vertex and index buffers and pipeline
 * states. Each name is the given text, a separator and the id in decimal, built in the calling
 * thread's scratch memory. A name is skipped when it is not wanted or cannot be built.
 */
#include "resources/ResourceDebugNames.h"

#include "base/LibrarySettings.h"
#include "containers/Strings.h"
#include "memory/ThreadScratchScope.h"
#include "stream/BackendResourceBuffer.h"

namespace mirzel {
namespace {

bool NameWanted(const BackendResourceBuffer* buffer, uint32_t id)
{
    // The enabled flag is read with relaxed order, so reading it orders no other memory.
    return buffer && id != InvalidBackendId && DebugNamesEnabled().load(std::memory_order_relaxed);
}

// Builds text + separator + number and hands it to write(std::string_view).
// A name that cannot be built is skipped: names are a debugging aid.
template <class Write>
void WithName(std::string_view text, std::string_view separator, uint32_t number, Write&& write)
{
    // The scope ends when this call returns, so the view handed to write is valid only inside
    // write.
    ThreadScratchScope scope;
    ScratchString name;
    // If any append fails, the name is skipped. Example: "Mirzel PSO", " " and 7 give "Mirzel PSO
    // 7".
    if (name.Append(text) && name.Append(separator) && name.Append(ScratchStringFromUInt(number).View()))
        write(name.View());
}

} // namespace

void SetTextureDebugName(const RenderTextureDesc& texture, std::string_view name, BackendResourceBuffer* buffer)
{
    if (NameWanted(buffer, texture.ColorId)) {
        WithName(name, " ", texture.ColorId,
                 [&](std::string_view text) { buffer->SetTextureName(texture.ColorId, text); });
    }
    // The resolve texture is named only when its id differs from the colour texture's. Its name
    // still carries the colour id, not its own id.
    if (texture.ResolveId != texture.ColorId && NameWanted(buffer, texture.ResolveId)) {
        WithName(name, "Resolved ", texture.ColorId,
                 [&](std::string_view text) { buffer->SetTextureName(texture.ResolveId, text); });
    }
}

void SetSamplerDebugName(const uint32_t* samplerId, BackendResourceBuffer* buffer)
{
    // A null pointer means there is no sampler, so nothing is named.
    if (samplerId && NameWanted(buffer, *samplerId)) {
        WithName(SamplerDebugName, " ", *samplerId,
                 [&](std::string_view text) { buffer->SetSamplerName(*samplerId, text); });
    }
}

void SetVertexBufferDebugName(uint32_t vertexBufferId, std::string_view name, BackendResourceBuffer* buffer)
{
    if (NameWanted(buffer, vertexBufferId)) {
        WithName(name, " ", vertexBufferId,
                 [&](std::string_view text) { buffer->SetVertexBufferName(vertexBufferId, text); });
    }
}

void SetIndexBufferDebugName(uint32_t indexBufferId, std::string_view name, BackendResourceBuffer* buffer)
{
    if (NameWanted(buffer, indexBufferId)) {
        WithName(name, " ", indexBufferId,
                 [&](std::string_view text) { buffer->SetIndexBufferName(indexBufferId, text); });
    }
}

void SetPipelineStateDebugName(uint32_t pipelineStateId, BackendResourceBuffer* buffer)
{
    if (NameWanted(buffer, pipelineStateId)) {
        WithName(PipelineStateDebugName, " ", pipelineStateId,
                 [&](std::string_view text) { buffer->SetPipelineStateName(pipelineStateId, text); });
    }
}

} // namespace mirzel
