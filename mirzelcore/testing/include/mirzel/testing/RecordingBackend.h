/*
 * Stands in for a GPU back end in tests. Every direct call goes through Record, which appends
 * "Name id" to Calls and reports success. Resource streams are copied whole into
 * ResourceSubmissions and then decoded by KeepResources into the same Keep* helpers that direct
 * creation uses, so both routes fill the same maps. Maps and buffer read-backs share one byte
 * vector per buffer id, so bytes written through a map come back from
 * ReadVertexBuffer/ReadIndexBuffer. Tests steer failures through the public Failing* sets,
 * FailingReads and TimingAnswers.
 */
#pragma once

#include <mirzel/NativeTexture.h>
#include <mirzel/RendererBackend.h>
#include <mirzel/TextureDesc.h>

#include "stream/BackendCommandHeader.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"
#include "stream/VertexTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirzel::testing {

// A back end without a GPU: answers FillCaps with `Caps`, succeeds at every
// creation, and records each call (and a copy of every command stream it is
// handed) for tests to inspect. It keeps what it is given, by direct call or
// in a resource stream: textures with their texels (level-0 updates applied
// for uncompressed formats), vertex and index buffers with their sizes and
// the bytes written through their maps, and answers the read-backs from that.
class RecordingBackend : public RendererBackend {
public:
    // An owned copy of one view, holding CommandCount headers and PayloadLength payload bytes, so
    // the recording stays valid after the caller reuses its buffers.
    struct StreamCopy {
        std::vector<uint64_t> Headers;
        std::vector<uint8_t> Payload;
    };

    // The phase passed to ExecuteResourceCommands, together with the copies of its views.
    struct ResourceSubmission {
        uint32_t Phase;
        std::vector<StreamCopy> Views;
    };

    // Only the count of constant buffer updates is kept, not their contents.
    struct RenderingSubmission {
        std::vector<StreamCopy> Views;
        uint32_t UpdateCount;
    };

    // Turns on every optional capability a test may exercise and gives textures an 8192 limit on
    // each side.
    RecordingBackend()
    {
        Caps = RendererCaps{};
        Caps.SupportsMultisampling = 1;
        Caps.SupportsMultisampledR8 = 1;
        Caps.ResolvesMultisampledTargets = 1;
        Caps.SupportsA8RenderTargets = 1;
        Caps.SupportsDepthOutput = 1;
        Caps.SupportsTwoSidedStencil = 1;
        Caps.TextAtlasFeatureFlag = 1;
        Caps.ConstantBufferRingLength = 4;
        // Identity mapping: shader type i uses shader slot i.
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            Caps.ShaderMapping[i] = i;
        Caps.MaxTextureWidth = 8192;
        Caps.MaxTextureHeight = 8192;
        Caps.VertexConstantBufferRegisters = 512;
        Caps.PixelConstantBufferRegisters = 2048;
    }

    // Public so a test can change it before FillCaps; FillCaps copies the whole struct.
    RendererCaps Caps;
    // Entries read "Name" for calls without an id, "Name id" otherwise, and
    // "ExecuteResourceCommands phase" for resource streams.
    std::vector<std::string> Calls;
    std::vector<ResourceSubmission> ResourceSubmissions;
    std::vector<RenderingSubmission> RenderingSubmissions;
    // Mapped memory per buffer id, zeroed at its first map and kept across
    // maps; maps per id; ids whose maps fail.
    size_t MappedBytes = 1 << 16;
    // Larger textures and buffers are recorded without their contents: maps
    // and read-backs of them fail.
    uint64_t MaxKeptBytes = uint64_t(1) << 26;
    // Created buffers get max(byte size, MappedBytes) zeroed bytes; a size over MaxKeptBytes
    // leaves the vector empty at creation.
    std::map<uint32_t, std::vector<uint8_t>> VertexMemory;
    std::map<uint32_t, std::vector<uint8_t>> IndexMemory;
    std::map<uint32_t, int> VertexMaps;
    std::map<uint32_t, int> IndexMaps;
    // Map calls on these ids are still recorded and counted, but return null.
    std::set<uint32_t> FailingVertexMaps;
    std::set<uint32_t> FailingIndexMaps;

    struct KeptTexture {
        TextureDesc Desc;
        std::vector<uint8_t> Texels; // all levels, zero where nothing was given
    };
    // Keyed by texture id; creating an id again replaces its description and zeroes its texels.
    std::map<uint32_t, KeptTexture> Textures;
    std::map<uint32_t, DepthStencilDesc> DepthStencils;
    // Byte sizes of the created buffers.
    std::map<uint32_t, uint64_t> VertexBufferSizes;
    std::map<uint32_t, uint64_t> IndexBufferSizes;
    // Only the size is kept; constant buffer contents are not recorded.
    std::map<uint32_t, uint32_t> ConstantBufferSizes;
    // Ids whose read-backs fail, as a back end that cannot serve them.
    std::set<uint32_t> FailingReads;
    // What GetNativeTexture answers, per texture id; other ids have none.
    std::map<uint32_t, NativeTexture> NativeTextures;

    void FillCaps(RendererCaps& caps) override
    {
        Calls.push_back("FillCaps");
        caps = Caps;
    }
    void BeginCommands() override { Calls.push_back("BeginCommands"); }
    // Wrapped user targets and textures are recorded by name alone and kept nowhere.
    void WrapUserRenderTarget(void*, const TextureDesc&, uint32_t, void*, const DepthStencilDesc*, uint32_t) override
    {
        Calls.push_back("WrapUserRenderTarget");
    }
    void WrapUserTexture(const NativeTexture*, const TextureDesc&, uint32_t) override
    {
        Calls.push_back("WrapUserTexture");
    }
    // Record always returns true, so every creation reports success.
    bool CreatePipelineState(const PipelineStateDesc&, uint32_t id) override { return Record("CreatePipelineState", id); }
    void DestroyPipelineState(uint32_t id) override { Record("DestroyPipelineState", id); }
    // The final flag is ignored; the size is kept before the call is recorded.
    bool CreateVertexBuffer(uint32_t type, uint32_t count, uint32_t id, bool) override
    {
        KeepVertexBuffer(type, count, id);
        return Record("CreateVertexBuffer", id);
    }
    // Only the size entry goes. The bytes stay in VertexMemory, so a later read-back fails, but a
    // map still hands out the old bytes until the id is created again.
    void DestroyVertexBuffer(uint32_t id) override
    {
        VertexBufferSizes.erase(id);
        Record("DestroyVertexBuffer", id);
    }
    void* MapVertexBuffer(uint32_t id) override
    {
        Record("MapVertexBuffer", id);
        return Map(VertexMemory, VertexMaps, FailingVertexMaps, id);
    }
    void UnmapVertexBuffer(uint32_t id, uint32_t) override { Record("UnmapVertexBuffer", id); }
    bool CreateIndexBuffer(uint32_t format, uint32_t count, uint32_t id, bool) override
    {
        KeepIndexBuffer(format, count, id);
        return Record("CreateIndexBuffer", id);
    }
    void DestroyIndexBuffer(uint32_t id) override
    {
        IndexBufferSizes.erase(id);
        Record("DestroyIndexBuffer", id);
    }
    void* MapIndexBuffer(uint32_t id) override
    {
        Record("MapIndexBuffer", id);
        return Map(IndexMemory, IndexMaps, FailingIndexMaps, id);
    }
    void UnmapIndexBuffer(uint32_t id, uint32_t) override { Record("UnmapIndexBuffer", id); }
    // The first argument is ignored; only the size is kept, per id.
    bool CreateConstantBuffer(uint32_t, uint32_t id, uint32_t size) override
    {
        ConstantBufferSizes[id] = size;
        return Record("CreateConstantBuffer", id);
    }
    void DestroyConstantBuffer(uint32_t id) override
    {
        ConstantBufferSizes.erase(id);
        Record("DestroyConstantBuffer", id);
    }
    // The 32-bit size widens to the 64-bit size KeepTexture bounds against.
    bool CreateTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint32_t size) override
    {
        KeepTexture(id, desc, texels, size);
        return Record("CreateTexture", id);
    }
    void DestroyTexture(uint32_t id) override
    {
        Textures.erase(id);
        Record("DestroyTexture", id);
    }
    // The description passed here is ignored; KeepUpdate uses the one kept at creation, and the
    // final flag is unused.
    void UpdateTexture(uint32_t id, const TextureDesc&, const TextureRegion* regions, const void** data,
                       uint32_t count, bool) override
    {
        KeepUpdate(id, regions, data, count);
        Record("UpdateTexture", id);
    }
    bool CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc& desc) override
    {
        DepthStencils[id] = desc;
        return Record("CreateDepthStencilTexture", id);
    }
    void DestroyDepthStencilTexture(uint32_t id) override
    {
        DepthStencils.erase(id);
        Record("DestroyDepthStencilTexture", id);
    }
    // Only the source id is recorded; no texels move between kept textures.
    void CopyTexture(uint32_t source, uint32_t, const TextureRegion&, float, float) override
    {
        Record("CopyTexture", source);
    }
    bool CreateSampler(uint32_t id, const SamplerDesc&) override { return Record("CreateSampler", id); }
    void DestroySampler(uint32_t id) override { Record("DestroySampler", id); }
    // Answers only ids a test put in NativeTextures, and leaves `out` untouched otherwise.
    bool GetNativeTexture(uint32_t id, NativeTexture& out) override
    {
        Record("GetNativeTexture", id);
        auto found = NativeTextures.find(id);
        if (found == NativeTextures.end())
            return false;
        out = found->second;
        return true;
    }

    void ExecuteRenderingCommands(const BackendBufferView* views, uint32_t viewCount, const ConstantBufferUpdate*,
                                  uint32_t updateCount) override
    {
        Calls.push_back("ExecuteRenderingCommands");
        RenderingSubmissions.push_back(RenderingSubmission{CopyViews(views, viewCount), updateCount});
    }

    // The copy is recorded before the resources are applied, so the submission list holds the
    // stream exactly as received.
    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override
    {
        Calls.push_back("ExecuteResourceCommands " + std::to_string(phase));
        ResourceSubmissions.push_back(ResourceSubmission{phase, CopyViews(views, viewCount)});
        for (uint32_t i = 0; i < viewCount; ++i)
            KeepResources(views[i]);
    }

    // Level 0 of a whole texture; sub-regions are not served.
    bool ReadTexture(uint32_t id, const TextureRegion& region, void* destination) override
    {
        Record("ReadTexture", id);
        auto found = Textures.find(id);
        if (found == Textures.end() || FailingReads.count(id))
            return false;
        const TextureDesc& desc = found->second.Desc;
        if (region.Top != 0 || region.Left != 0 || region.Right != desc.Width || region.Bottom != desc.Height)
            return false;
        const uint64_t bytes = ComputeSurfaceByteSize(desc.Width, desc.Height, uint32_t(desc.Format));
        // Copies at most the kept texels: a texture truncated by MaxKeptBytes fills only the start
        // of `destination` and leaves the rest unwritten.
        std::memcpy(destination, found->second.Texels.data(), size_t(std::min<uint64_t>(bytes, found->second.Texels.size())));
        return true;
    }
    bool ReadVertexBuffer(uint32_t id, void* destination) override
    {
        Record("ReadVertexBuffer", id);
        return ReadBuffer(VertexBufferSizes, VertexMemory, id, destination);
    }
    bool ReadIndexBuffer(uint32_t id, void* destination) override
    {
        Record("ReadIndexBuffer", id);
        return ReadBuffer(IndexBufferSizes, IndexMemory, id, destination);
    }

    void EndCommands() override { Calls.push_back("EndCommands"); }

    void BeginTimingQuery(uint32_t id) override { Record("BeginTimingQuery", id); }
    void EndTimingQuery(uint32_t id) override { Record("EndTimingQuery", id); }
    // Answers from TimingAnswers, first to last; "not ready" once they run out.
    uint32_t GetTimingQueryResult(uint32_t id, float* milliseconds) override
    {
        Record("GetTimingQueryResult", id);
        if (TimingAnswers.empty())
            return TimingNotReady;
        const TimingAnswer answer = TimingAnswers.front();
        TimingAnswers.pop_front();
        // Milliseconds are written only for a ready answer with a non-null pointer; other results
        // leave the output unchanged.
        if (answer.Result == TimingReady && milliseconds)
            *milliseconds = answer.Milliseconds;
        return answer.Result;
    }

    struct TimingAnswer {
        uint32_t Result;
        float Milliseconds;
    };
    std::deque<TimingAnswer> TimingAnswers;

private:
    bool Record(const char* call, uint32_t id)
    {
        Calls.push_back(std::string(call) + " " + std::to_string(id));
        return true;
    }

    // Shared by vertex and index maps; only the maps passed in decide which kind of buffer is
    // served.
    void* Map(std::map<uint32_t, std::vector<uint8_t>>& memory, std::map<uint32_t, int>& maps,
              const std::set<uint32_t>& failing, uint32_t id)
    {
        // Counted before the failing check, so failed maps also show in VertexMaps/IndexMaps.
        ++maps[id];
        if (failing.count(id))
            return nullptr;
        std::vector<uint8_t>& bytes = memory[id];
        // Grows to MappedBytes but never shrinks, so bytes written by earlier maps are kept.
        if (bytes.size() < MappedBytes)
            bytes.resize(MappedBytes);
        // The vector is empty only if MappedBytes is 0 and nothing was kept at creation, and then
        // the map fails.
        return bytes.empty() ? nullptr : bytes.data();
    }

    // The buffer must have a recorded size, must not be in FailingReads, and must not exceed
    // MaxKeptBytes. The memory is grown with zeros to the full size before copying, so all of it
    // is always defined.
    bool ReadBuffer(const std::map<uint32_t, uint64_t>& sizes, std::map<uint32_t, std::vector<uint8_t>>& memory,
                    uint32_t id, void* destination)
    {
        auto size = sizes.find(id);
        if (size == sizes.end() || FailingReads.count(id) || size->second > MaxKeptBytes)
            return false;
        std::vector<uint8_t>& bytes = memory[id];
        if (bytes.size() < size->second)
            bytes.resize(size_t(size->second));
        std::memcpy(destination, bytes.data(), size_t(size->second));
        return true;
    }

    // Example: 100 vertices of a type whose stride is 16 give 1600 bytes. With the default
    // MappedBytes of 65536, the memory becomes 65536 zeroed bytes, and a read-back returns the
    // first 1600.
    void KeepVertexBuffer(uint32_t type, uint32_t count, uint32_t id)
    {
        const uint64_t bytes = uint64_t(count) * VertexStride(type);
        VertexBufferSizes[id] = bytes;
        // A buffer created again starts empty, and its map holds all of it.
        VertexMemory[id].assign(bytes > MaxKeptBytes ? 0 : size_t(std::max<uint64_t>(bytes, MappedBytes)), 0);
    }

    void KeepIndexBuffer(uint32_t format, uint32_t count, uint32_t id)
    {
        // Index formats 0, 1 and 2 take 1, 2 and 4 bytes per index, and any other format gives
        // size 0. Example: 300 indices of format 1 give 600 bytes.
        const uint64_t bytes = uint64_t(count) * (format == 0 ? 1 : format == 1 ? 2 : format == 2 ? 4 : 0);
        IndexBufferSizes[id] = bytes;
        IndexMemory[id].assign(bytes > MaxKeptBytes ? 0 : size_t(std::max<uint64_t>(bytes, MappedBytes)), 0);
    }

    // Texels are zeroed up to the bounded size, then filled from `texels` up to min(size, total).
    // A null pointer leaves them all zero.
    void KeepTexture(uint32_t id, const TextureDesc& desc, const void* texels, uint64_t size)
    {
        KeptTexture& kept = Textures[id];
        kept.Desc = desc;
        // Bounded: a description may claim far more than it gives.
        const uint64_t total = std::min<uint64_t>(desc.ComputeByteSize(), MaxKeptBytes);
        kept.Texels.assign(size_t(total), 0);
        if (texels)
            std::memcpy(kept.Texels.data(), texels, size_t(std::min<uint64_t>(size, total)));
    }

    // Uncompressed formats only: a block format's regions are left as they were.
    void KeepUpdate(uint32_t id, const TextureRegion* regions, const void** data, uint32_t count)
    {
        auto found = Textures.find(id);
        if (found == Textures.end() || !regions)
            return;
        const TextureDesc& desc = found->second.Desc;
        const uint32_t format = uint32_t(desc.Format);
        const uint64_t texel = ComputeSurfaceByteSize(1, 1, format);
        if (texel == 0 || ComputeSurfaceByteSize(4, 4, format) != 16 * texel)
            return;
        std::vector<uint8_t>& texels = found->second.Texels;
        for (uint32_t r = 0; r < count; ++r) {
            const TextureRegion& region = regions[r];
            // Regions that fall outside level 0 or have no width or height are skipped; the others
            // write level-0 rows only.
            if (region.Right > desc.Width || region.Bottom > desc.Height || region.Left >= region.Right ||
                region.Top >= region.Bottom)
                continue;
            // Source rows are read tightly packed, rowBytes apart, starting at data[r].
            const uint64_t rowBytes = uint64_t(region.Right - region.Left) * texel;
            const uint8_t* source = data ? static_cast<const uint8_t*>(data[r]) : nullptr;
            for (uint32_t y = region.Top; y < region.Bottom; ++y) {
                // Example: width 64, 4-byte texels, region Left 8: row y = 2 starts at byte (2×64
                // + 8)×4 = 544.
                const uint64_t at = (uint64_t(y) * desc.Width + region.Left) * texel;
                // Rows past the end of truncated texels are dropped, along with every later row of
                // that region.
                if (at + rowBytes > texels.size())
                    break;
                if (source)
                    std::memcpy(texels.data() + at, source + (y - region.Top) * rowBytes, size_t(rowBytes));
                else
                    std::memset(texels.data() + at, 0, size_t(rowBytes));
            }
        }
    }

    // The check adds in 64 bits, so a large offset cannot wrap past PayloadLength. memcpy reads
    // the payload whatever its alignment.
    template <typename Payload>
    static bool ReadPayload(const BackendBufferView& view, uint32_t offset, Payload& out)
    {
        if (uint64_t(offset) + sizeof(Payload) > view.PayloadLength)
            return false;
        std::memcpy(&out, view.Payload + offset, sizeof(Payload));
        return true;
    }

    // What a resource stream creates and destroys, kept as the direct calls keep it.
    void KeepResources(const BackendBufferView& view)
    {
        if (!view.Headers || !view.Payload)
            return;
        for (uint32_t i = 0; i < view.CommandCount; ++i) {
            const uint32_t type = CommandHeaderType(view.Headers[i]);
            const uint32_t offset = CommandHeaderOffset(view.Headers[i]);
            switch (type) {
            case BRC_CreateTexture: {
                CreateTexturePayload p;
                if (!ReadPayload(view, offset, p))
                    break;
                // Cannot underflow, because ReadPayload has checked offset + sizeof(p) ≤
                // PayloadLength. The texel bytes follow the struct inline, so the copy is capped
                // at what the view actually holds.
                const uint64_t available = view.PayloadLength - offset - sizeof(p);
                KeepTexture(p.TextureId, p.Desc, p.DataLength ? view.Payload + offset + sizeof(p) : nullptr,
                            std::min<uint64_t>(p.DataLength, available));
                break;
            }
            // The data comes through a pointer, not inline. Its length is not checked against the
            // view, and KeepTexture caps the copy only at the description's size.
            case BRC_CreateTextureWithData: {
                CreateTextureWithDataPayload p;
                if (ReadPayload(view, offset, p))
                    KeepTexture(p.TextureId, p.Desc, p.DataLength ? p.Data : nullptr, p.DataLength);
                break;
            }
            case BRC_UpdateTexture: {
                UpdateTexturePayload p;
                // The update record also comes through a pointer; a null one is skipped.
                if (ReadPayload(view, offset, p) && p.Update)
                    KeepUpdate(p.TextureId, p.Update->Regions, p.Update->Data, p.Update->RegionCount);
                break;
            }
            case BRC_DestroyTexture: {
                DestroyResourcePayload p;
                if (ReadPayload(view, offset, p))
                    Textures.erase(p.Id);
                break;
            }
            case BRC_CreateDepthStencilTexture: {
                CreateDepthStencilTexturePayload p;
                if (ReadPayload(view, offset, p))
                    DepthStencils[p.DepthStencilId] = p.Desc;
                break;
            }
            case BRC_DestroyDepthStencilTexture: {
                DestroyResourcePayload p;
                if (ReadPayload(view, offset, p))
                    DepthStencils.erase(p.Id);
                break;
            }
            case BRC_CreateVertexBuffer: {
                CreateVertexBufferPayload p;
                if (ReadPayload(view, offset, p))
                    KeepVertexBuffer(p.VertexType, p.VertexCount, p.VertexBufferId);
                break;
            }
            // As with the direct call, only the size is dropped and the buffer's bytes remain in
            // VertexMemory.
            case BRC_DestroyVertexBuffer: {
                DestroyResourcePayload p;
                if (ReadPayload(view, offset, p))
                    VertexBufferSizes.erase(p.Id);
                break;
            }
            case BRC_CreateIndexBuffer: {
                CreateIndexBufferPayload p;
                if (ReadPayload(view, offset, p))
                    KeepIndexBuffer(p.IndexFormat, p.IndexCount, p.IndexBufferId);
                break;
            }
            case BRC_DestroyIndexBuffer: {
                DestroyResourcePayload p;
                if (ReadPayload(view, offset, p))
                    IndexBufferSizes.erase(p.Id);
                break;
            }
            case BRC_CreateConstantBuffer: {
                CreateConstantBufferPayload p;
                if (ReadPayload(view, offset, p))
                    ConstantBufferSizes[p.ConstantBufferId] = p.SizeInBytes;
                break;
            }
            case BRC_DestroyConstantBuffer: {
                DestroyResourcePayload p;
                if (ReadPayload(view, offset, p))
                    ConstantBufferSizes.erase(p.Id);
                break;
            }
            default:
                break;
            }
        }
    }

    // A null Headers or Payload gives an empty vector, so a view without one is still recorded in
    // position.
    static std::vector<StreamCopy> CopyViews(const BackendBufferView* views, uint32_t count)
    {
        std::vector<StreamCopy> copies;
        for (uint32_t i = 0; i < count; ++i) {
            StreamCopy copy;
            if (views[i].Headers)
                copy.Headers.assign(views[i].Headers, views[i].Headers + views[i].CommandCount);
            if (views[i].Payload)
                copy.Payload.assign(views[i].Payload, views[i].Payload + views[i].PayloadLength);
            copies.push_back(std::move(copy));
        }
        return copies;
    }
};

} // namespace mirzel::testing
