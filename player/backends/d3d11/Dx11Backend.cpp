/*
 * Implements the Direct3D 11 back end's resource and query operations over the device seam.
 * Buffers go through the buffer table, blend and depth-stencil states through the state cache, and
 * pipelines, samplers, textures, depth stencils and timing queries are kept here by id. Pipeline
 * records only borrow shaders, layouts and states. Timing queries cycle between the live map and a
 * pool, so repeated measurements reuse device queries instead of creating new ones.
 */
#include "d3d11/Dx11Backend.h"

#include "common/BackendLog.h"
#include "common/ShaderMapping.h"
#include "d3d11/Dx11Formats.h"

#include <cstring>

namespace mirzel {

using namespace dx11;

// The buffer table gets the memory tracker only when tracking is on; otherwise it receives null.
Dx11Backend::Dx11Backend(const Dx11BackendSettings& settings)
    : BaseBackend(settings)
    , m_Device(*settings.Device)
    , m_TrackMemory(settings.TrackGpuMemory)
    , m_Buffers(*settings.Device, settings.TrackGpuMemory ? &m_Memory : nullptr)
    , m_States(*settings.Device)
    , m_HasAnnotation(settings.Device->HasAnnotation())
{
    // Starts single-sampled until a render target is set.
    m_RenderTargetDesc.SampleCount = 1;
    // Bucket counts are fixed up front so the first few inserts into each map do not rehash.
    m_Textures.max_load_factor(1.0f);
    m_Textures.rehash(8);
    m_DepthStencils.max_load_factor(1.0f);
    m_DepthStencils.rehash(8);
    m_TimingQueries.max_load_factor(1.0f);
    m_TimingQueries.rehash(8);
}

// Queries are released both from the pool and from the live map, because a query not yet read back
// is still live.
Dx11Backend::~Dx11Backend()
{
    for (TimingQuery& query : m_TimingQueryPool) {
        m_Device.Release(query.Disjoint);
        m_Device.Release(query.Start);
        m_Device.Release(query.End);
    }
    for (auto& [id, query] : m_TimingQueries) {
        m_Device.Release(query.Disjoint);
        m_Device.Release(query.Start);
        m_Device.Release(query.End);
    }
    // The view is released before the texture it was created from.
    ReleaseObject(m_DummyView);
    ReleaseObject(m_DummyTexture);
    for (SamplerRecord& sampler : m_Samplers)
        m_Device.Release(sampler.State);
    for (auto& [id, depth] : m_DepthStencils)
        ReleaseDepthStencil(depth);
    for (auto& [id, texture] : m_Textures)
        ReleaseTexture(texture);
    // The buffer table and the state cache release theirs as members; the
    // shaders, layouts and rasterizer state are ours.
    ReleaseShaders();
}

// Nulls the pointer, so a second call on the same member does nothing.
void Dx11Backend::ReleaseObject(Dx11Resource*& object)
{
    if (object)
        m_Device.Release(object);
    object = nullptr;
}

void Dx11Backend::FillCaps(RendererCaps& caps)
{
    // Resets every field first, so any capability not set below stays at its default.
    caps = RendererCaps{};
    caps.SupportsMultisampling = 1;
    caps.SupportsMultisampledR8 = 1;
    caps.ResolvesMultisampledTargets = 1;
    caps.SupportsA8RenderTargets = 1;
    caps.SupportsDepthOutput = 1;
    caps.SupportsTwoSidedStencil = 1;
    caps.TextAtlasFeatureFlag = 1;
    caps.SupportsStencilResolveCopy = 1;
    caps.ConstantBufferRingLength = 1;
    FillShaderMapping(caps.ShaderMapping);
    const uint32_t level = m_Device.FeatureLevel();
    uint32_t extent = 2048;
    // The texture limit follows the device's feature level. For example, a level between 10_0 and
    // 11_0 gives 8192, and anything below 9_3 keeps 2048.
    if (level >= FeatureLevel11_0)
        extent = 16384;
    else if (level >= FeatureLevel10_0)
        extent = 8192;
    else if (level >= FeatureLevel9_3)
        extent = 4096;
    caps.MaxTextureWidth = extent;
    caps.MaxTextureHeight = extent;
    caps.VertexConstantBufferRegisters = 512;
    caps.PixelConstantBufferRegisters = 2048;
}

bool Dx11Backend::CreatePipelineState(const PipelineStateDesc& desc, uint32_t id)
{
    // A failure from the state cache returns false without a message from this method.
    Dx11Resource* blend = m_States.BlendState(desc);
    if (!blend)
        return false;
    Dx11Resource* depthStencil = m_States.DepthStencilState(desc);
    if (!depthStencil)
        return false;
    // Shader indices at or past 84 give null, so they fail like an unloaded shader.
    Dx11Resource* vertexShader = desc.VertexShader < Dx11ShaderTypeCount ? m_VertexShaders[desc.VertexShader] : nullptr;
    Dx11Resource* pixelShader = desc.PixelShader < Dx11ShaderTypeCount ? m_PixelShaders[desc.PixelShader] : nullptr;
    if (!vertexShader || !pixelShader) {
        BackendLog(BackendLogCritical, "Unsupported shaders!");
        return false;
    }
    Dx11Resource* layout = m_InputLayouts[uint32_t(InputLayoutOfType(desc.VertexShader))];
    // A duplicate id appends a second record, and DestroyPipelineState later removes every record
    // with that id.
    m_PipelineStates.push_back({id, vertexShader, pixelShader, layout, blend, depthStencil});
    return true;
}

void Dx11Backend::DestroyPipelineState(uint32_t id)
{
    // The records only borrow their objects, so erasing them releases nothing.
    std::erase_if(m_PipelineStates, [id](const PipelineRecord& record) { return record.Id == id; });
}

bool Dx11Backend::CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic)
{
    return m_Buffers.CreateVertexBuffer(vertexType, vertexCount, id, dynamic);
}

void Dx11Backend::DestroyVertexBuffer(uint32_t id)
{
    m_Buffers.DestroyVertexBuffer(id);
}

void* Dx11Backend::MapVertexBuffer(uint32_t id)
{
    return m_Buffers.MapVertexBuffer(id);
}

// The element count is not used; the buffer table unmaps the whole buffer.
void Dx11Backend::UnmapVertexBuffer(uint32_t id, uint32_t)
{
    m_Buffers.UnmapVertexBuffer(id);
}

bool Dx11Backend::CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic)
{
    return m_Buffers.CreateIndexBuffer(indexFormat, indexCount, id, dynamic);
}

void Dx11Backend::DestroyIndexBuffer(uint32_t id)
{
    m_Buffers.DestroyIndexBuffer(id);
}

void* Dx11Backend::MapIndexBuffer(uint32_t id)
{
    return m_Buffers.MapIndexBuffer(id);
}

void Dx11Backend::UnmapIndexBuffer(uint32_t id, uint32_t)
{
    m_Buffers.UnmapIndexBuffer(id);
}

// The stage is not used, since constant buffers are created the same way for either stage.
bool Dx11Backend::CreateConstantBuffer(uint32_t, uint32_t id, uint32_t sizeInBytes)
{
    return m_Buffers.CreateConstantBuffer(id, sizeInBytes);
}

void Dx11Backend::DestroyConstantBuffer(uint32_t id)
{
    m_Buffers.DestroyConstantBuffer(id);
}

bool Dx11Backend::CreateSampler(uint32_t id, const SamplerDesc& desc)
{
    const SamplerDescription description{ToSamplerFilter(desc.Filter), ToAddressMode(desc.AddressU),
                                         ToAddressMode(desc.AddressV)};
    Dx11Resource* state = m_Device.CreateSampler(description);
    if (!state) {
        BackendLog(BackendLogCritical, "Unable to create sampler!");
        return false;
    }
    // Nothing is recorded when creation fails, so a later lookup of this id finds nothing.
    m_Samplers.push_back({id, state});
    return true;
}

void Dx11Backend::DestroySampler(uint32_t id)
{
    // Each matching record releases its state before it is erased.
    std::erase_if(m_Samplers, [this, id](const SamplerRecord& record) {
        if (record.Id != id)
            return false;
        m_Device.Release(record.State);
        return true;
    });
}

namespace {

// A null name counts as length zero.
uint32_t NameLength(const char* name)
{
    return name ? uint32_t(std::strlen(name)) : 0;
}

} // namespace

void Dx11Backend::SetConstantBufferDebugName(uint32_t id, const char* name)
{
    Dx11Resource* buffer = m_Buffers.ConstantBuffer(id);
    if (!buffer)
        return BackendLog(BackendLogCritical, "Unable to find constant buffer to set debug name!");
    m_Device.SetDebugName(buffer, name, NameLength(name));
}

void Dx11Backend::SetIndexBufferDebugName(uint32_t id, const char* name)
{
    Dx11Resource* buffer = m_Buffers.IndexBuffer(id);
    if (!buffer)
        return BackendLog(BackendLogCritical, "Unable to find index buffer to set debug name!");
    m_Device.SetDebugName(buffer, name, NameLength(name));
}

void Dx11Backend::SetVertexBufferDebugName(uint32_t id, const char* name)
{
    uint32_t stride = 0;
    Dx11Resource* buffer = m_Buffers.VertexBuffer(id, stride);
    if (!buffer)
        return BackendLog(BackendLogCritical, "Unable to find vertex buffer to set debug name!");
    m_Device.SetDebugName(buffer, name, NameLength(name));
}

void Dx11Backend::SetSamplerDebugName(uint32_t id, const char* name)
{
    for (const SamplerRecord& sampler : m_Samplers) {
        if (sampler.Id == id)
            return m_Device.SetDebugName(sampler.State, name, NameLength(name));
    }
    BackendLog(BackendLogCritical, "Unable to find sampler to set debug name!");
}

void Dx11Backend::SetTextureDebugName(uint32_t id, const char* name)
{
    auto found = m_Textures.find(id);
    if (found == m_Textures.end())
        return BackendLog(BackendLogCritical, "Unable to find texture to set debug name!");
    TextureRecord& texture = found->second;
    // A wrapped user render target has no Texture, so only textures created here can be named.
    if (!texture.Texture)
        return BackendLog(BackendLogCritical, "Trying to set a debug name for a user RT texture!");
    const uint32_t length = NameLength(name);
    m_Device.SetDebugName(texture.Texture, name, length);
    // Views exist only for some textures, so each one is named only when present.
    if (texture.ShaderView)
        m_Device.SetDebugName(texture.ShaderView, name, length);
    if (texture.RenderTargetView)
        m_Device.SetDebugName(texture.RenderTargetView, name, length);
}

void Dx11Backend::SetDepthStencilTextureDebugName(uint32_t id, const char* name)
{
    auto found = m_DepthStencils.find(id);
    if (found == m_DepthStencils.end())
        return BackendLog(BackendLogCritical, "Unable to find DepthStencil texture to set debug name!");
    DepthStencilRecord& depth = found->second;
    if (!depth.Texture)
        return BackendLog(BackendLogCritical, "Trying to set debug name of user DS textures!");
    const uint32_t length = NameLength(name);
    m_Device.SetDebugName(depth.Texture, name, length);
    m_Device.SetDebugName(depth.View, name, length);
}

// Reuses a pooled triple of queries when one is available. Otherwise it creates three new ones,
// releasing those already made if a later creation fails, so a failure leaks nothing.
void Dx11Backend::BeginTimingQuery(uint32_t queryId)
{
    TimingQuery query{};
    if (!m_TimingQueryPool.empty()) {
        query = m_TimingQueryPool.back();
        m_TimingQueryPool.pop_back();
    } else {
        query.Disjoint = m_Device.CreateQuery(QueryKind::TimestampDisjoint);
        if (!query.Disjoint)
            return BackendLog(BackendLogError, "Unable to create disjoint query for performance measurement!");
        query.Start = m_Device.CreateQuery(QueryKind::Timestamp);
        if (!query.Start) {
            m_Device.Release(query.Disjoint);
            return BackendLog(BackendLogError, "Unable to create start query for performance measurement!");
        }
        query.End = m_Device.CreateQuery(QueryKind::Timestamp);
        if (!query.End) {
            m_Device.Release(query.Disjoint);
            m_Device.Release(query.Start);
            return BackendLog(BackendLogError, "Unable to create end query for performance measurement!");
        }
    }
    // The disjoint query brackets the pair. Timestamps are only ended, which records the time at
    // that point.
    m_Device.BeginQuery(query.Disjoint);
    m_Device.EndQuery(query.Start);
    auto [slot, inserted] = m_TimingQueries.try_emplace(queryId, query);
    if (!inserted) {
        // A query begun again before its result was taken: the older triple
        // goes back to the pool rather than leaking.
        m_TimingQueryPool.push_back(slot->second);
        slot->second = query;
    }
}

void Dx11Backend::EndTimingQuery(uint32_t queryId)
{
    auto found = m_TimingQueries.find(queryId);
    if (found == m_TimingQueries.end())
        return BackendLog(BackendLogError, "Trying to end a performance query that is missing!");
    // The End timestamp is taken before the disjoint bracket closes, so both timestamps fall
    // inside it.
    m_Device.EndQuery(found->second.End);
    m_Device.EndQuery(found->second.Disjoint);
}

uint32_t Dx11Backend::GetTimingQueryResult(uint32_t queryId, float* milliseconds)
{
    auto found = m_TimingQueries.find(queryId);
    if (found == m_TimingQueries.end()) {
        BackendLog(BackendLogError, "Trying to get results of a performance query that is missing!");
        return TimingUnavailable;
    }
    const TimingQuery query = found->second;
    // A first poll with no buffer only asks whether results are ready, and the query stays live
    // until they are.
    if (m_Device.GetQueryData(query.Disjoint, nullptr, 0) != QueryStatus::Ready)
        return TimingNotReady;
    // Once ready, the triple returns to the pool before reading, so the failure returns below
    // still recycle it.
    m_TimingQueries.erase(found);
    m_TimingQueryPool.push_back(query);
    struct {
        uint64_t Frequency;
        int32_t Disjoint;
    } disjoint{};
    // An 8-byte frequency plus a 4-byte flag, padded to 16 bytes.
    static_assert(sizeof(disjoint) == 16); // D3D11_QUERY_DATA_TIMESTAMP_DISJOINT
    if (m_Device.GetQueryData(query.Disjoint, &disjoint, sizeof(disjoint)) != QueryStatus::Ready) {
        BackendLog(BackendLogError, "Can't retrieve disjoint query data!");
        return TimingUnavailable;
    }
    uint64_t start = 0;
    uint64_t end = 0;
    if (m_Device.GetQueryData(query.Start, &start, sizeof(start)) != QueryStatus::Ready) {
        BackendLog(BackendLogError, "Can't retrieve start query data!");
        return TimingUnavailable;
    }
    if (m_Device.GetQueryData(query.End, &end, sizeof(end)) != QueryStatus::Ready) {
        BackendLog(BackendLogError, "Can't retrieve end query data!");
        return TimingUnavailable;
    }
    // A disjoint interval or zero frequency makes the ticks meaningless, so no time is given.
    if (disjoint.Disjoint || disjoint.Frequency == 0)
        return TimingUnavailable;
    if (milliseconds)
        *milliseconds = float(end - start) / float(disjoint.Frequency) * 1000.0f;
    return TimingReady;
}

bool Dx11Backend::GetNativeTexture(uint32_t textureId, NativeTexture& out)
{
    // An unknown id returns false without a message.
    auto found = m_Textures.find(textureId);
    if (found == m_Textures.end())
        return false;
    const TextureRecord& texture = found->second;
    if (!texture.Texture) {
        BackendLog(BackendLogCritical, "Trying to get native user RT texture!");
        return false;
    }
    // The slots hold the texture, its shader view and its render-target view, and the views may be
    // null.
    out.Objects[0] = texture.Texture;
    out.Objects[1] = texture.ShaderView;
    out.Objects[2] = texture.RenderTargetView;
    return true;
}

bool Dx11Backend::ReadVertexBuffer(uint32_t id, void* destination)
{
    uint32_t stride = 0;
    // The stride is looked up but not used here. A missing buffer returns false before any read.
    Dx11Resource* buffer = m_Buffers.VertexBuffer(id, stride);
    return buffer && m_Buffers.ReadBack(buffer, m_Buffers.VertexBufferBytes(id), destination);
}

bool Dx11Backend::ReadIndexBuffer(uint32_t id, void* destination)
{
    Dx11Resource* buffer = m_Buffers.IndexBuffer(id);
    return buffer && m_Buffers.ReadBack(buffer, m_Buffers.IndexBufferBytes(id), destination);
}

} // namespace mirzel
