#pragma once

#include <mirzel/NativeTexture.h>
#include <mirzel/RendererBackend.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirzel::testing {

// A back end without a GPU: answers FillCaps with `Caps`, succeeds at every
// creation, and records each call (and a copy of every command stream it is
// handed) for tests to inspect.
class RecordingBackend : public RendererBackend {
public:
    struct StreamCopy {
        std::vector<uint64_t> Headers;
        std::vector<uint8_t> Payload;
    };

    struct ResourceSubmission {
        uint32_t Phase;
        std::vector<StreamCopy> Views;
    };

    struct RenderingSubmission {
        std::vector<StreamCopy> Views;
        uint32_t UpdateCount;
    };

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
        for (uint32_t i = 0; i < ShaderTypeCount; ++i)
            Caps.ShaderMapping[i] = i;
        Caps.MaxTextureWidth = 8192;
        Caps.MaxTextureHeight = 8192;
        Caps.VertexConstantBufferRegisters = 512;
        Caps.PixelConstantBufferRegisters = 2048;
    }

    RendererCaps Caps;
    std::vector<std::string> Calls;
    std::vector<ResourceSubmission> ResourceSubmissions;
    std::vector<RenderingSubmission> RenderingSubmissions;
    // Mapped memory per buffer id, zeroed at its first map and kept across
    // maps; maps per id; ids whose maps fail.
    size_t MappedBytes = 1 << 16;
    std::map<uint32_t, std::vector<uint8_t>> VertexMemory;
    std::map<uint32_t, std::vector<uint8_t>> IndexMemory;
    std::map<uint32_t, int> VertexMaps;
    std::map<uint32_t, int> IndexMaps;
    std::set<uint32_t> FailingVertexMaps;
    std::set<uint32_t> FailingIndexMaps;

    // What GetNativeTexture answers, per texture id; other ids have none.
    std::map<uint32_t, NativeTexture> NativeTextures;

    void FillCaps(RendererCaps& caps) override
    {
        Calls.push_back("FillCaps");
        caps = Caps;
    }
    void BeginCommands() override { Calls.push_back("BeginCommands"); }
    void WrapUserRenderTarget(void*, const TextureDesc&, uint32_t, void*, const DepthStencilDesc*, uint32_t) override
    {
        Calls.push_back("WrapUserRenderTarget");
    }
    void WrapUserTexture(const NativeTexture*, const TextureDesc&, uint32_t) override
    {
        Calls.push_back("WrapUserTexture");
    }
    bool CreatePipelineState(const PipelineStateDesc&, uint32_t id) override { return Record("CreatePipelineState", id); }
    void DestroyPipelineState(uint32_t id) override { Record("DestroyPipelineState", id); }
    bool CreateVertexBuffer(uint32_t, uint32_t, uint32_t id, bool) override { return Record("CreateVertexBuffer", id); }
    void DestroyVertexBuffer(uint32_t id) override { Record("DestroyVertexBuffer", id); }
    void* MapVertexBuffer(uint32_t id) override
    {
        Record("MapVertexBuffer", id);
        return Map(VertexMemory, VertexMaps, FailingVertexMaps, id);
    }
    void UnmapVertexBuffer(uint32_t id, uint32_t) override { Record("UnmapVertexBuffer", id); }
    bool CreateIndexBuffer(uint32_t, uint32_t, uint32_t id, bool) override { return Record("CreateIndexBuffer", id); }
    void DestroyIndexBuffer(uint32_t id) override { Record("DestroyIndexBuffer", id); }
    void* MapIndexBuffer(uint32_t id) override
    {
        Record("MapIndexBuffer", id);
        return Map(IndexMemory, IndexMaps, FailingIndexMaps, id);
    }
    void UnmapIndexBuffer(uint32_t id, uint32_t) override { Record("UnmapIndexBuffer", id); }
    bool CreateConstantBuffer(uint32_t, uint32_t id, uint32_t) override { return Record("CreateConstantBuffer", id); }
    void DestroyConstantBuffer(uint32_t id) override { Record("DestroyConstantBuffer", id); }
    bool CreateTexture(uint32_t id, const TextureDesc&, const void*, uint32_t) override
    {
        return Record("CreateTexture", id);
    }
    void DestroyTexture(uint32_t id) override { Record("DestroyTexture", id); }
    void UpdateTexture(uint32_t id, const TextureDesc&, const TextureRegion*, const void**, uint32_t, bool) override
    {
        Record("UpdateTexture", id);
    }
    bool CreateDepthStencilTexture(uint32_t id, const DepthStencilDesc&) override
    {
        return Record("CreateDepthStencilTexture", id);
    }
    void DestroyDepthStencilTexture(uint32_t id) override { Record("DestroyDepthStencilTexture", id); }
    void CopyTexture(uint32_t source, uint32_t, const TextureRegion&, float, float) override
    {
        Record("CopyTexture", source);
    }
    bool CreateSampler(uint32_t id, const SamplerDesc&) override { return Record("CreateSampler", id); }
    void DestroySampler(uint32_t id) override { Record("DestroySampler", id); }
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

    void ExecuteResourceCommands(const BackendBufferView* views, uint32_t viewCount, uint32_t phase) override
    {
        Calls.push_back("ExecuteResourceCommands " + std::to_string(phase));
        ResourceSubmissions.push_back(ResourceSubmission{phase, CopyViews(views, viewCount)});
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

    void* Map(std::map<uint32_t, std::vector<uint8_t>>& memory, std::map<uint32_t, int>& maps,
              const std::set<uint32_t>& failing, uint32_t id)
    {
        ++maps[id];
        if (failing.count(id))
            return nullptr;
        std::vector<uint8_t>& bytes = memory[id];
        if (bytes.empty())
            bytes.resize(MappedBytes);
        return bytes.data();
    }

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
