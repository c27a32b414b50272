/*
 * Keeps vertex, index and constant buffers in three id-keyed maps and owns their device resources,
 * releasing each one on replace, on destroy or at destruction. Creation makes the new device
 * buffer first and only then drops any old record under the same id, so a failed create leaves the
 * previous buffer in place. Geometry buffers are written between a map and an unmap: dynamic ones
 * map the device buffer directly, and static ones hand out a CPU shadow that Unmap uploads.
 * VertexBuffer caches the last record it found, and creating or destroying a geometry buffer
 * forgets that cache. Each create and destroy is reported to the memory tracker when one was
 * given.
 */
#include "d3d11/Dx11BufferTable.h"

#include "common/BackendLog.h"
#include "d3d11/Dx11Formats.h"

#include <cstring>

namespace mirzel::dx11 {

Dx11BufferTable::Dx11BufferTable(IDx11Device& device, GpuMemoryTracker* memory)
    : m_Device(device)
    , m_Memory(memory)
{
    m_Vertex.max_load_factor(1.0f);
    m_Index.max_load_factor(1.0f);
    m_Constant.max_load_factor(1.0f);
}

// Releases every buffer still registered; unlike the Destroy methods, this does not report
// anything to the memory tracker.
Dx11BufferTable::~Dx11BufferTable()
{
    for (auto& [id, record] : m_Constant)
        m_Device.Release(record.Buffer);
    for (auto& [id, record] : m_Index)
        m_Device.Release(record.Buffer);
    for (auto& [id, record] : m_Vertex)
        m_Device.Release(record.Buffer);
}

bool Dx11BufferTable::CreateGeometry(BackendIdMap<GeometryBuffer>& table, BufferBinding binding, uint32_t elementSize,
                                     uint32_t count, uint32_t id, bool dynamic, GpuResourceKind kind,
                                     const char* failure)
{
    // Sizes are u32 in Direct3D 11: a count whose bytes do not fit cannot be made.
    const uint64_t byteSize = uint64_t(elementSize) * count;
    // Stays null when the byte size overflows, so an overflow and a device refusal take the same
    // failure path below. Example: stride 32 with 200 vertices gives 6400 bytes, while element
    // size 4 with 2^31 elements gives 2^33 bytes, which exceeds UINT32_MAX and fails.
    Dx11Resource* buffer = nullptr;
    if (byteSize <= UINT32_MAX) {
        buffer = m_Device.CreateBuffer(
            {uint32_t(byteSize), binding, dynamic ? BufferAccess::WriteDiscard : BufferAccess::GpuOnly});
    }
    if (!buffer) {
        BackendLog(BackendLogCritical, failure);
        return false;
    }
    // The cached vertex record may be the one erased below, so it is dropped before the table
    // changes; it is cleared for the index table too, which costs the next VertexBuffer call one
    // extra lookup.
    m_LastVertex = nullptr;
    auto found = table.find(id);
    if (found != table.end()) {
        m_Device.Release(found->second.Buffer);
        table.erase(found);
    }
    // The stride is kept only for vertex buffers and is what VertexBuffer reports for binding; the
    // shadow starts empty, which is what Unmap expects outside a map.
    table.emplace(id, GeometryBuffer{
                          buffer, binding == BufferBinding::Vertex ? elementSize : 0, uint32_t(byteSize), {}, dynamic});
    // Bytes are counted under the kind and id pair, which is the same pair Destroy later removes.
    if (m_Memory)
        m_Memory->Add(kind, id, byteSize);
    return true;
}

bool Dx11BufferTable::CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic)
{
    return CreateGeometry(m_Vertex, BufferBinding::Vertex, VertexStride(vertexType), vertexCount, id, dynamic,
                          GpuResourceKind::VertexBuffers, "Unable to create vertex buffer!");
}

bool Dx11BufferTable::CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic)
{
    return CreateGeometry(m_Index, BufferBinding::Index, IndexElementSize(indexFormat), indexCount, id, dynamic,
                          GpuResourceKind::IndexBuffers, "Unable to create index buffer!");
}

bool Dx11BufferTable::CreateConstantBuffer(uint32_t id, uint32_t byteSize)
{
    Dx11Resource* buffer = m_Device.CreateBuffer({byteSize, BufferBinding::Constant, BufferAccess::GpuOnly});
    if (!buffer) {
        BackendLog(BackendLogCritical, "Unable to create constant buffer!");
        return false;
    }
    // try_emplace inserts only for a new id; for an existing id the old buffer is released and the
    // record overwritten in place, after the new buffer already exists.
    auto [slot, inserted] = m_Constant.try_emplace(id, ConstantRecord{ buffer, byteSize });
    if (!inserted) {
        m_Device.Release(slot->second.Buffer);
        slot->second = ConstantRecord{ buffer, byteSize };
    }
    if (m_Memory)
        m_Memory->Add(GpuResourceKind::ConstantBuffers, id, byteSize);
    return true;
}

void* Dx11BufferTable::Map(BackendIdMap<GeometryBuffer>& table, uint32_t id, const char* missing)
{
    auto found = table.find(id);
    if (found == table.end()) {
        BackendLog(BackendLogCritical, missing);
        return nullptr;
    }
    GeometryBuffer& record = found->second;
    // A dynamic buffer is written straight into device memory with write-discard, so its previous
    // contents are not kept.
    if (record.Dynamic)
        return m_Device.MapWriteDiscard(record.Buffer);
    // A static buffer gets a CPU copy the size of the whole buffer; Unmap uploads all of it, so
    // any bytes the caller leaves unwritten are uploaded too.
    record.Shadow.resize(record.ByteSize);
    return record.Shadow.data();
}

void Dx11BufferTable::Unmap(BackendIdMap<GeometryBuffer>& table, uint32_t id, const char* missing)
{
    auto found = table.find(id);
    if (found == table.end()) {
        BackendLog(BackendLogCritical, missing);
        return;
    }
    GeometryBuffer& record = found->second;
    if (record.Shadow.empty()) {
        // A static buffer that was never mapped has no shadow either; only a
        // dynamic one holds a mapping to end.
        if (record.Dynamic)
            m_Device.Unmap(record.Buffer);
        return;
    }
    m_Device.UpdateBuffer(record.Buffer, record.Shadow.data(), uint32_t(record.Shadow.size()));
    // The storage stays for the next map.
    record.Shadow.clear();
}

void* Dx11BufferTable::MapVertexBuffer(uint32_t id)
{
    return Map(m_Vertex, id, "Unable to find vertex buffer to update!");
}

void* Dx11BufferTable::MapIndexBuffer(uint32_t id)
{
    return Map(m_Index, id, "Unable to find index buffer to update!");
}

void Dx11BufferTable::UnmapVertexBuffer(uint32_t id)
{
    Unmap(m_Vertex, id, "Unable to find vertex buffer to update!");
}

void Dx11BufferTable::UnmapIndexBuffer(uint32_t id)
{
    Unmap(m_Index, id, "Unable to find index buffer to update!");
}

void Dx11BufferTable::Destroy(BackendIdMap<GeometryBuffer>& table, uint32_t id, GpuResourceKind kind,
                              const char* missing)
{
    auto found = table.find(id);
    if (found == table.end()) {
        BackendLogWithNumber(BackendLogCritical, missing, int32_t(id));
        return;
    }
    // Dropped before the erase so the cached pointer never outlives the record it names.
    m_LastVertex = nullptr;
    m_Device.Release(found->second.Buffer);
    table.erase(found);
    if (m_Memory)
        m_Memory->Remove(kind, id);
}

void Dx11BufferTable::DestroyVertexBuffer(uint32_t id)
{
    Destroy(m_Vertex, id, GpuResourceKind::VertexBuffers, "Trying to destroy non-registered VB: ");
}

void Dx11BufferTable::DestroyIndexBuffer(uint32_t id)
{
    Destroy(m_Index, id, GpuResourceKind::IndexBuffers, "Trying to destroy non-registered IB: ");
}

void Dx11BufferTable::DestroyConstantBuffer(uint32_t id)
{
    auto found = m_Constant.find(id);
    if (found == m_Constant.end()) {
        BackendLogWithNumber(BackendLogCritical, "Trying to destroy non-registered CB: ", int32_t(id));
        return;
    }
    m_Device.Release(found->second.Buffer);
    m_Constant.erase(found);
    if (m_Memory)
        m_Memory->Remove(GpuResourceKind::ConstantBuffers, id);
}

Dx11Resource* Dx11BufferTable::VertexBuffer(uint32_t id, uint32_t& stride) const
{
    // A miss in both the cache and the map leaves the cache and `stride` untouched. Example: draws
    // that bind id 7 again and again do one find, then keep reading the cached record.
    if (!m_LastVertex || m_LastVertexId != id) {
        auto found = m_Vertex.find(id);
        if (found == m_Vertex.end())
            return nullptr;
        m_LastVertexId = id;
        m_LastVertex = &found->second;
    }
    stride = m_LastVertex->Stride;
    return m_LastVertex->Buffer;
}

Dx11Resource* Dx11BufferTable::IndexBuffer(uint32_t id) const
{
    auto found = m_Index.find(id);
    return found == m_Index.end() ? nullptr : found->second.Buffer;
}

Dx11Resource* Dx11BufferTable::ConstantBuffer(uint32_t id) const
{
    auto found = m_Constant.find(id);
    return found == m_Constant.end() ? nullptr : found->second.Buffer;
}

Dx11Resource* Dx11BufferTable::ConstantBuffer(uint32_t id, uint32_t& byteSize) const
{
    auto found = m_Constant.find(id);
    if (found == m_Constant.end())
        return nullptr;
    byteSize = found->second.ByteSize;
    return found->second.Buffer;
}

uint32_t Dx11BufferTable::VertexBufferBytes(uint32_t id) const
{
    auto found = m_Vertex.find(id);
    return found == m_Vertex.end() ? 0 : found->second.ByteSize;
}

uint32_t Dx11BufferTable::IndexBufferBytes(uint32_t id) const
{
    auto found = m_Index.find(id);
    return found == m_Index.end() ? 0 : found->second.ByteSize;
}

bool Dx11BufferTable::ReadBack(Dx11Resource* buffer, uint32_t byteSize, void* destination)
{
    // A temporary staging buffer of `byteSize` bytes is made for each call and is released before
    // returning, whether or not the map succeeds.
    Dx11Resource* staging = m_Device.CreateBuffer({byteSize, BufferBinding::ReadBack, BufferAccess::GpuOnly});
    if (!staging) {
        BackendLog(BackendLogCritical, "Unable to create buffer for reading!");
        return false;
    }
    m_Device.CopyResource(staging, buffer);
    MappedSubresource mapped{};
    // When the map fails, `destination` is left unwritten and false is returned without a log.
    const bool readable = m_Device.MapRead(staging, 0, mapped);
    if (readable) {
        std::memcpy(destination, mapped.Data, byteSize);
        m_Device.UnmapSubresource(staging, 0);
    }
    m_Device.Release(staging);
    return readable;
}

} // namespace mirzel::dx11
