/*
 * Lets backend state tests drive a real BackendCommandContext against a pipeline cache they own,
 * and read the command stream back as short texts. TestPipelines answers the context's pipeline
 * lookups from its own PipelineCache, writing creation commands to its Resources buffer and taking
 * ids from its Ids counters. Describe turns each rendering command into a line of fixed payload
 * fields, and CreatedPipelines recovers the descriptions from the creation commands. StateTest
 * builds the pipelines before the context that points at them and tears them down in the reverse
 * order.
 */
#pragma once

#include "BackendStreamTestSupport.h"

#include "backend/BackendCommandContext.h"
#include "backend/PipelineSource.h"
#include "backend/PipelineStateKey.h"
#include "resources/BackendIds.h"
#include "resources/PipelineCache.h"
#include "stream/BackendCommandTypes.h"

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mirzel::testing {

// A pipeline cache of the test's own, standing where the library's is.
class TestPipelines final : public PipelineSource {
public:
    // Runs the optional OnLookup hook before each lookup, then finds the description in Cache or
    // creates it, which appends to Resources and draws a new id from Ids.
    uint32_t PipelineStateId(const PipelineStateDesc& desc) override
    {
        if (OnLookup)
            OnLookup();
        return Cache.FindOrCreate(desc, Resources, Ids);
    }

    // Only searches the cache: nothing is created, and id is left untouched on a miss.
    bool FindPipelineStateId(const PipelineStateDesc& desc, uint32_t& id) override
    {
        const uint32_t* found = Cache.Find(desc);
        if (found)
            id = *found;
        return found != nullptr;
    }

    // Resources is still alive in the destructor body, so the cached pipelines can be destroyed
    // through it.
    ~TestPipelines() override { Cache.DestroyAll(Resources); }

    // Called on every PipelineStateId call when set, so a test can act on each lookup.
    std::function<void()> OnLookup;
    PipelineCache Cache;
    BackendResourceBuffer Resources;
    BackendIdCounters Ids;
};

// memcpy reads unaligned bytes without aliasing trouble; there is no bounds check, so offset + 4
// must not exceed the size.
inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline float F32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    float value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Rendering commands as short texts: the command's name and the fields that
// tests compare ("Scissor 1 10 20 52 32").
inline std::vector<std::string> Describe(const BackendBuffer& buffer)
{
    std::vector<std::string> out;
    const BackendBufferView view = buffer.View();
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        // A copy of this command's payload; every field below is read from it by byte offset.
        const std::vector<uint8_t> p = CommandPayload(view, i);
        std::ostringstream text;
        // Slot-list layout: u32 at 0, a count at 4, then count u32 ids from byte 8 printed signed;
        // a payload of 0, 2, 5, 0xFFFFFFFF prints as "Textures 0 2 5 -1".
        const auto slotList = [&](const char* name) {
            text << name << ' ' << U32At(p, 0) << ' ' << U32At(p, 4);
            for (uint32_t k = 0; k < U32At(p, 4); ++k)
                text << ' ' << int32_t(U32At(p, 8 + 4 * k));
        };
        switch (CommandHeaderType(view.Headers[i])) {
        case BC_SetPipelineState:
            text << "Pipeline " << U32At(p, 0);
            break;
        case BC_SetVSConstantBuffers:
            slotList("VSConstants");
            break;
        case BC_SetPSConstantBuffers:
            slotList("PSConstants");
            break;
        case BC_SetIndexBuffer:
            text << "IndexBuffer " << U32At(p, 0) << ' ' << U32At(p, 4);
            break;
        case BC_DrawIndexed:
            text << "Draw " << U32At(p, 0) << ' ' << U32At(p, 4);
            break;
        case BC_SetRenderTarget:
            // Both ids are printed signed so an id with all bits set shows as -1.
            text << "Target " << int32_t(U32At(p, 0)) << ' ' << int32_t(U32At(p, 4));
            break;
        case BC_SetRenderTargetAndClear:
            // Prints the ids at bytes 0 and 8, the bytes at 33, 34 and 35 labelled c, d and s, the
            // float at 12, and finally byte 32.
            text << "TargetClear " << int32_t(U32At(p, 0)) << ' ' << int32_t(U32At(p, 8)) << " c" << int(p[33]) << " d"
                 << int(p[34]) << " s" << int(p[35]) << ' ' << F32At(p, 12) << ' ' << int(p[32]);
            break;
        case BC_SetScissor:
            // Byte 0, then four floats from byte 4, as in "Scissor 1 10 20 52 32".
            text << "Scissor " << int(p[0]) << ' ' << F32At(p, 4) << ' ' << F32At(p, 8) << ' ' << F32At(p, 12) << ' '
                 << F32At(p, 16);
            break;
        case BC_SetViewport:
            text << "Viewport " << F32At(p, 0) << ' ' << F32At(p, 4) << ' ' << F32At(p, 8) << ' ' << F32At(p, 12);
            break;
        case BC_SetPSSamplers:
            slotList("Samplers");
            break;
        case BC_SetPSTextures:
            slotList("Textures");
            break;
        case BC_SetStencilReference:
            text << "StencilRef " << int(p[0]);
            break;
        case BC_DrawIndexedInstanced:
            // Bytes 4 to 11 are skipped; only the u32s at 0, 12 and 16 are compared.
            text << "DrawInstanced " << U32At(p, 0) << ' ' << U32At(p, 12) << ' ' << U32At(p, 16);
            break;
        case BC_SetVertexBuffers:
            slotList("VertexBuffers");
            break;
        case BC_SetRenderTargetClearDeferResolve:
            // The id at 0 and the bytes at 44 and 45.
            text << "TargetDeferred " << U32At(p, 0) << " defer" << int(p[44]) << " c" << int(p[45]);
            break;
        case BC_PerformDeferredResolve:
            text << "PerformResolve";
            break;
        case BC_TransitionTexture:
            text << "Transition " << U32At(p, 0) << ' ' << U32At(p, 4) << ' ' << U32At(p, 8);
            break;
        case BC_TransitionDepthStencil:
            text << "TransitionDS " << U32At(p, 0);
            break;
        default:
            // Command types without a case still get a line, with their numeric type, so sequences
            // stay comparable.
            text << "Type " << CommandHeaderType(view.Headers[i]);
            break;
        }
        // One text per command, in stream order.
        out.push_back(text.str());
    }
    return out;
}

// The pipeline descriptions of a resource buffer's BRC_CreatePipelineState
// commands.
inline std::vector<PipelineStateDesc> CreatedPipelines(const BackendResourceBuffer& buffer)
{
    std::vector<PipelineStateDesc> out;
    const BackendBufferView view = buffer.View();
    for (uint32_t i = 0; i < view.CommandCount; ++i) {
        if (CommandHeaderType(view.Headers[i]) != BRC_CreatePipelineState)
            continue;
        PipelineStateDesc desc;
        // The payload is taken to start with the description byte for byte, at least sizeof(desc)
        // long.
        std::memcpy(&desc, CommandPayload(view, i).data(), sizeof(desc));
        out.push_back(desc);
    }
    return out;
}

// A render target with colour id `color`, depth-stencil `depth` (-1 none)
// and a content size of 256 x 128.
inline RenderTargetDesc MakeTarget(uint32_t color, uint32_t depth = InvalidBackendId, uint32_t samples = 1)
{
    // Starts from InitialRenderTargetDesc and overrides only the size, sample count and ids;
    // ResolveId is the colour id, so the target resolves into its own texture.
    RenderTargetDesc target = InitialRenderTargetDesc();
    target.Texture.Width = 256;
    target.Texture.Height = 128;
    target.Texture.SampleCount = samples;
    target.Texture.ContentWidth = 256;
    target.Texture.ContentHeight = 128;
    target.ColorId = color;
    target.ResolveId = color;
    target.DepthStencilId = depth;
    return target;
}

inline PipelineStateDesc MakePipeline(uint32_t vertexShader, uint32_t pixelShader)
{
    // The default pipeline state with only the two shader ids replaced.
    PipelineStateDesc desc = DefaultPipelineStateDesc();
    desc.VertexShader = vertexShader;
    desc.PixelShader = pixelShader;
    return desc;
}

// A render context whose library is a TestPipelines, over the stream test's
// allocator and logger.
class StateTest : public StreamTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the pipelines exist before the context is given a
        // pointer to them.
        StreamTest::SetUp();
        m_Pipelines = std::make_unique<TestPipelines>();
        m_Context = std::make_unique<BackendCommandContext>();
        m_Context->SetLibrary(m_Pipelines.get());
    }

    void TearDown() override
    {
        // The context goes before the pipelines it points at, and both before the base teardown.
        m_Context.reset();
        m_Pipelines.reset();
        StreamTest::TearDown();
    }

    BackendCommandContext& Context() { return *m_Context; }
    StateHandler& State() { return m_Context->State(); }
    // Texts for the commands in the context's current buffer; ClearCommands starts that list over.
    std::vector<std::string> Commands() const { return Describe(m_Context->Commands()); }
    // Forgets the commands written so far (a fresh buffer, same state).
    void ClearCommands() { m_Context->Commands() = BackendBuffer(160, 10); }

    std::unique_ptr<TestPipelines> m_Pipelines;
    std::unique_ptr<BackendCommandContext> m_Context;
};

} // namespace mirzel::testing
