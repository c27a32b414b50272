#pragma once
// The back end's vertex, index and constant buffers by backend id. Static
// buffers are written through a CPU shadow copy uploaded whole at unmap;
// dynamic ones are mapped with write-discard. Render thread only.
#include "common/BackendAllocator.h"
#include "common/BackendIdMap.h"
#include "common/GpuMemoryTracker.h"
#include "d3d11/Dx11Device.h"

#include <cstdint>

namespace mirzel::dx11 {

class Dx11BufferTable {
public:
    // `device` must outlive the table; `memory` (may be null: no counting)
    // receives every create and destroy.
    Dx11BufferTable(IDx11Device& device, GpuMemoryTracker* memory);
    ~Dx11BufferTable();
    Dx11BufferTable(const Dx11BufferTable&) = delete;
    Dx11BufferTable& operator=(const Dx11BufferTable&) = delete;

    bool CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic);
    bool CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic);
    bool CreateConstantBuffer(uint32_t id, uint32_t byteSize);

    // Storage to write the whole buffer into, valid until the unmap; null
    // (reported) for an id that is not registered.
    void* MapVertexBuffer(uint32_t id);
    void* MapIndexBuffer(uint32_t id);
    void UnmapVertexBuffer(uint32_t id);
    void UnmapIndexBuffer(uint32_t id);

    void DestroyVertexBuffer(uint32_t id);
    void DestroyIndexBuffer(uint32_t id);
    void DestroyConstantBuffer(uint32_t id);

    // Lookups for binding; null when the id is not registered.
    Dx11Resource* VertexBuffer(uint32_t id, uint32_t& stride) const;
    Dx11Resource* IndexBuffer(uint32_t id) const;
    Dx11Resource* ConstantBuffer(uint32_t id) const;
    Dx11Resource* ConstantBuffer(uint32_t id, uint32_t& byteSize) const;

    // Byte sizes; 0 for an id that is not registered.
    uint32_t VertexBufferBytes(uint32_t id) const;
    uint32_t IndexBufferBytes(uint32_t id) const;
    // Copies `byteSize` bytes of `buffer` to `destination` through a staging
    // buffer; false ("Unable to create buffer for reading!") when the device
    // refuses it.
    bool ReadBack(Dx11Resource* buffer, uint32_t byteSize, void* destination);

    uint64_t LiveBufferCount() const { return m_Vertex.size() + m_Index.size() + m_Constant.size(); }

private:
    struct GeometryBuffer {
        Dx11Resource* Buffer;
        uint32_t Stride; // 0 for index buffers
        uint32_t ByteSize;
        BackendVector<uint8_t> Shadow; // empty outside a map of a static buffer
        bool Dynamic;
    };

    bool CreateGeometry(BackendIdMap<GeometryBuffer>& table, BufferBinding binding, uint32_t elementSize,
                        uint32_t count, uint32_t id, bool dynamic, GpuResourceKind kind, const char* failure);
    void* Map(BackendIdMap<GeometryBuffer>& table, uint32_t id, const char* missing);
    void Unmap(BackendIdMap<GeometryBuffer>& table, uint32_t id, const char* missing);
    void Destroy(BackendIdMap<GeometryBuffer>& table, uint32_t id, GpuResourceKind kind, const char* missing);

    IDx11Device& m_Device;
    GpuMemoryTracker* m_Memory;
    BackendIdMap<GeometryBuffer> m_Vertex;
    // The vertex buffer found last: frames bind the same few ids draw after
    // draw. Forgotten whenever a geometry buffer is created or destroyed.
    mutable uint32_t m_LastVertexId = 0;
    mutable const GeometryBuffer* m_LastVertex = nullptr;
    BackendIdMap<GeometryBuffer> m_Index;
    struct ConstantRecord {
        Dx11Resource* Buffer;
        uint32_t ByteSize;
    };
    BackendIdMap<ConstantRecord> m_Constant;
};

} // namespace mirzel::dx11
