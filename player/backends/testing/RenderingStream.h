/*
 * Builds a rendering-command stream by hand, one record per helper call, in a private
 * PayloadStream. Add copies a fixed payload whose type is chosen by the command type. Slots and
 * PushDebugGroup write a small head followed by variable data. View() then exposes the stream in
 * the form a back end executes. The named helpers cover the usual frame commands, and Stream()
 * exposes the raw stream for writing malformed input.
 */
#pragma once

#include "stream/BackendCommandTypes.h"
#include "stream/PayloadStream.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mirzel::testing {

// A rendering-command stream written with the library's stream and payload
// records (as BackendBuffer writes them), for hand-built frames.
class RenderingStream {
public:
    // The payload type comes from RenderingCommandPayload<Type>, so passing a struct that does not
    // match the command fails to compile. The payload is copied as sizeof(payload) bytes with no
    // trailing data.
    template <BackendCommandType Type> void Add(const typename RenderingCommandPayload<Type>::Type& payload)
    {
        m_Stream.Append(Type, &payload, sizeof(payload), nullptr, 0);
    }
    // Example: Slots(BC_SetPSTextures, 0, {10}) writes the head {0, 1} followed by the 4 bytes of
    // id 10.
    void Slots(BackendCommandType type, uint32_t startSlot, std::vector<uint32_t> ids)
    {
        const SlotListHead head{ startSlot, uint32_t(ids.size()) };
        m_Stream.Append(type, &head, sizeof(head), ids.data(), ids.size() * sizeof(uint32_t));
    }
    void PushDebugGroup(std::string_view text)
    {
        // The length counts the terminator, so "abc" records 4.
        const DebugGroupHead head{ uint32_t(text.size() + 1), 0 };
        m_Stream.AppendText(BC_PushDebugGroup, &head, sizeof(head), text);
    }
    // Raw access for malformed streams.
    PayloadStream& Stream() { return m_Stream; }
    BackendBufferView View() const { return m_Stream.View(); }

    // The common commands.
    void PipelineState(uint32_t id) { Add<BC_SetPipelineState>({ id, 0 }); }
    void Viewport(float width, float height) { Add<BC_SetViewport>({ 0, 0, width, height }); }
    // By default no depth-stencil target is set.
    void RenderTarget(uint32_t color, uint32_t depth = InvalidBackendId) { Add<BC_SetRenderTarget>({ color, depth }); }
    // Defaults clear the color only, with depth value 0.25 and stencil 0 written even when their
    // flags are off.
    void Clear(uint32_t color, uint32_t depth, const float (&rgba)[4], bool clearColor = true, bool clearDepth = false,
               bool clearStencil = false, uint8_t stencil = 0, float depthValue = 0.25f)
    {
        // Value-initialized, so any field not assigned below is zero.
        SetRenderTargetAndClearPayload payload{};
        payload.ColorTextureId = color;
        payload.DepthStencilId = depth;
        for (int i = 0; i < 4; ++i)
            payload.ClearColor[i] = rgba[i];
        payload.ClearDepth = depthValue;
        payload.StencilValue = stencil;
        payload.ClearColorFlag = clearColor;
        payload.ClearDepthFlag = clearDepth;
        payload.ClearStencilFlag = clearStencil;
        Add<BC_SetRenderTargetAndClear>(payload);
    }
    void Scissor(bool enabled, float x, float y, float width, float height)
    {
        // The empty braces value-initialize the member that follows the enabled flag.
        Add<BC_SetScissor>({ enabled, {}, x, y, width, height, 0 });
    }
    void Draw(uint32_t indexCount, uint32_t startIndex = 0, int32_t baseVertex = 0)
    {
        // The trailing zero fills the payload's last member.
        Add<BC_DrawIndexed>({ indexCount, startIndex, baseVertex, 0 });
    }

private:
    PayloadStream m_Stream{ 256, 8 };
};

} // namespace mirzel::testing
