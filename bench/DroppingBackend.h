/*
 * Walks rendering streams only to count draws and render-target changes from their headers.
 * Decodes resource streams only for vertex and index buffer commands, which it routes to the same
 * Create and Destroy methods as direct calls. Buffer memory lives in two id-keyed maps. Park moves
 * a destroyed buffer's memory into one size-ordered spare pool shared by both maps, and Provide
 * takes the smallest large-enough spare before allocating. The counters only grow over the
 * object's life.
 */
#pragma once

#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"
#include "stream/ResourceTypes.h"

#include <mirzel/RendererBackend.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace mirzel::bench {

// A back end without a GPU that costs next to nothing: every creation
// succeeds, vertex and index buffers map memory given to them when they are
// created (the memory of destroyed buffers that is large enough, as a
// driver reuses its allocations, else new memory), and rendering streams
// are dropped unread. Resource streams are
// read only for the vertex and index buffers they create and destroy. What a frame costs on it
// is the library's own work.
class DroppingBackend final : public RendererBackend {
public:
    // The caps set here, and by SetMultisampling, are copied out whole by FillCaps; the shader
    // mapping is the identity.
    DroppingBackend()
    {
        m_Caps.ConstantBufferRingLength = 4;
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            m_Caps.ShaderMapping[i] = i;
        m_Caps.MaxTextureWidth = 8192;
        m_Caps.MaxTextureHeight = 8192;
        m_Caps.VertexConstantBufferRegisters = 512;
        m_Caps.PixelConstantBufferRegisters = 2048;
    }

    // The path atlas is used only where multisampling is.
    void SetMultisampling(bool on) { m_Caps.SupportsMultisampling = on ? 1 : 0; }

    void FillCaps(RendererCaps& caps) override { caps = m_Caps; }
    void BeginCommands() override { }
    void WrapUserRenderTarget(void*, const TextureDesc&, uint32_t, void*, const DepthStencilDesc*, uint32_t) override {
    }
    void WrapUserTexture(const NativeTexture*, const TextureDesc&, uint32_t) override { }
    bool CreatePipelineState(const PipelineStateDesc&, uint32_t) override { return true; }
    void DestroyPipelineState(uint32_t) override { }
    // Counted whether called directly or from a resource stream through Apply; the unnamed bool is
    // ignored.
    bool CreateVertexBuffer(uint32_t type, uint32_t count, uint32_t id, bool) override
    {
        ++m_BufferCreations;
        // The byte size is count times the type's stride. A zero count provides no memory, and
        // mapping that buffer then returns null.
        Provide(m_Vertices, id, size_t(count) * VertexStride(type));
        return true;
    }
    void DestroyVertexBuffer(uint32_t id) override { Park(m_Vertices, id); }
    void* MapVertexBuffer(uint32_t id) override { return Mapped(m_Vertices, id); }
    void UnmapVertexBuffer(uint32_t, uint32_t) override { }
    bool CreateIndexBuffer(uint32_t format, uint32_t count, uint32_t id, bool) override
    {
        ++m_BufferCreations;
        Provide(m_Indices, id, size_t(count) * IndexByteSize(format));
        return true;
    }
    void DestroyIndexBuffer(uint32_t id) override { Park(m_Indices, id); }
    void* MapIndexBuffer(uint32_t id) override { return Mapped(m_Indices, id); }
    void UnmapIndexBuffer(uint32_t, uint32_t) override { }
    bool CreateConstantBuffer(uint32_t, uint32_t, uint32_t) override { return true; }
    void DestroyConstantBuffer(uint32_t) override { }
    bool CreateTexture(uint32_t, const TextureDesc&, const void*, uint32_t) override { return true; }
    void DestroyTexture(uint32_t) override { }
    void UpdateTexture(uint32_t, const TextureDesc&, const TextureRegion*, const void**, uint32_t, bool) override { }
    bool CreateDepthStencilTexture(uint32_t, const DepthStencilDesc&) override { return true; }
    void DestroyDepthStencilTexture(uint32_t) override { }
    void CopyTexture(uint32_t, uint32_t, const TextureRegion&, float, float) override { }
    bool CreateSampler(uint32_t, const SamplerDesc&) override { return true; }
    void DestroySampler(uint32_t) override { }
    // Only the views' headers are read; payloads and constant updates are never touched.
    void ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount, const ConstantBufferUpdate*,
                                  uint32_t) override
    {
        m_RenderingViews += viewCount;
        for (uint32_t v = 0; v < viewCount; ++v) {
            for (uint32_t i = 0; i < views[v].CommandCount; ++i)
                Count(uint32_t(views[v].Headers[i]));
        }
    }
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t) override
    {
        for (uint32_t v = 0; v < viewCount; ++v) {
            const BackendBufferView& view = views[v];
            for (uint32_t i = 0; i < view.CommandCount; ++i)
                Apply(view, view.Headers[i]);
        }
    }
    void EndCommands() override { }

    // The number of rendering views executed, summed over all calls.
    uint64_t RenderingViews() const { return m_RenderingViews; }
    // Draw calls and render-target changes of the rendering streams.
    uint64_t Draws() const { return m_Draws; }
    // Vertex and index buffers created.
    uint64_t BufferCreations() const { return m_BufferCreations; }
    uint64_t TargetChanges() const { return m_TargetChanges; }

private:
    // Refuses a payload that would run past the view's payload. The sum is taken in 64 bits so
    // that a large offset cannot wrap, and memcpy avoids an unaligned read.
    template <typename Payload> static bool Read(const BackendBufferView& view, uint32_t offset, Payload& payload)
    {
        if (uint64_t(offset) + sizeof(Payload) > view.PayloadLength)
            return false;
        std::memcpy(&payload, view.Payload + offset, sizeof(Payload));
        return true;
    }

    void Apply(const BackendBufferView& view, uint64_t header)
    {
        // A header holds the command type in its low 32 bits and the payload offset in its high 32
        // bits.
        const auto type = uint32_t(header);
        const auto offset = uint32_t(header >> 32);
        if (type == BRC_CreateVertexBuffer) {
            CreateVertexBufferPayload p;
            // A payload that does not fit is skipped without error, as is any command type other
            // than these four.
            if (Read(view, offset, p))
                CreateVertexBuffer(p.VertexType, p.VertexCount, p.VertexBufferId, true);
        } else if (type == BRC_CreateIndexBuffer) {
            CreateIndexBufferPayload p;
            if (Read(view, offset, p))
                CreateIndexBuffer(p.IndexFormat, p.IndexCount, p.IndexBufferId, true);
        } else if (type == BRC_DestroyVertexBuffer || type == BRC_DestroyIndexBuffer) {
            DestroyResourcePayload p;
            // Both destroy commands share one payload type; the command type alone picks the map.
            if (Read(view, offset, p))
                Park(type == BRC_DestroyVertexBuffer ? m_Vertices : m_Indices, p.Id);
        }
    }

    void Count(uint32_t type)
    {
        if (type == BC_DrawIndexed || type == BC_DrawIndexedInstanced)
            ++m_Draws;
        else if (type == BC_SetRenderTarget || type == BC_SetRenderTargetAndClear ||
                 type == BC_SetRenderTargetClearDeferResolve)
            ++m_TargetChanges;
    }

    // A buffer's memory; like a driver's, new memory is not cleared (the
    // library writes what it draws).
    struct Storage {
        // Size is the allocation's own size. It can exceed what the current buffer asked for when
        // spare memory was reused.
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Size = 0;
    };
    using BufferMemory = std::unordered_map<uint32_t, Storage>;

    void Provide(BufferMemory& memory, uint32_t id, size_t bytes)
    {
        // operator[] creates the entry for a new id; for an id already present, the assignments
        // below replace its memory.
        Storage& storage = memory[id];
        // Finds the smallest spare not smaller than the request: a 600-byte request with spares of
        // 512 and 1024 bytes takes the 1024-byte one.
        const auto spare = m_Spares.lower_bound(bytes);
        if (bytes > 0 && spare != m_Spares.end()) {
            storage = std::move(spare->second);
            m_Spares.erase(spare);
            return;
        }
        // Zero bytes stores null with size 0, which Mapped reports as null.
        storage.Bytes.reset(bytes > 0 ? new uint8_t[bytes] : nullptr);
        storage.Size = bytes;
    }

    void Park(BufferMemory& memory, uint32_t id)
    {
        // Unknown ids are ignored, so destroying the same buffer twice does nothing the second
        // time.
        const auto found = memory.find(id);
        if (found == memory.end())
            return;
        if (found->second.Size > 0) {
            // When the pool already holds MaxSpares entries, the smallest spare is freed to make
            // room, which keeps the pool bounded.
            if (m_Spares.size() >= MaxSpares)
                m_Spares.erase(m_Spares.begin());
            const size_t size = found->second.Size;
            m_Spares.emplace(size, std::move(found->second));
        }
        memory.erase(found);
    }

    static void* Mapped(BufferMemory& memory, uint32_t id)
    {
        const auto found = memory.find(id);
        return found == memory.end() || found->second.Size == 0 ? nullptr : found->second.Bytes.get();
    }

    RendererCaps m_Caps{};
    static constexpr size_t MaxSpares = 2048;
    BufferMemory m_Vertices;
    BufferMemory m_Indices;
    // Memory of destroyed buffers by size.
    std::multimap<size_t, Storage> m_Spares;
    uint64_t m_RenderingViews = 0;
    uint64_t m_Draws = 0;
    uint64_t m_BufferCreations = 0;
    uint64_t m_TargetChanges = 0;
};

} // namespace mirzel::bench
