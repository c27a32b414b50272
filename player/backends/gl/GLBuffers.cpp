/*
 * Implements OpenGLBackend's vertex, index and constant buffers, each kept by numeric id in a map
 * of records that holds the GL names and byte size. Each vertex buffer gets its own vertex array,
 * with attributes laid out by vertex type. m_Cache remembers the ids last selected per slot. Any
 * method that binds a buffer outside the Set calls resets the matching cached id, so the next Set
 * call binds again. Draws call SetUpVertexLayout first, which re-points the attributes when the
 * base vertex changes or the layout is dirty. When m_TrackMemory is set, creation and destruction
 * are mirrored in m_Memory.
 */
#include "gl/OpenGLBackend.h"

#include "common/BackendLog.h"
#include "stream/VertexTypes.h"

#include <algorithm>
#include <cstring>

namespace mirzel {

namespace {
// Index formats 0, 1 and 2 give 1, 2 and 4 bytes; any other format gives 0, so for example format
// 3 creates an empty index buffer.
uint32_t IndexSize(uint32_t indexFormat)
{
    return indexFormat == 0 ? 1 : indexFormat == 1 ? 2 : indexFormat == 2 ? 4 : 0;
}

// Any format other than 0 or 1 maps to 32-bit indices; the draws return before using format 3.
GLenum IndexType(uint32_t indexFormat)
{
    return indexFormat == 0 ? GL_UNSIGNED_BYTE : indexFormat == 1 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}

// With a buffer bound, GL takes attribute and index offsets as pointer values, so the byte offset
// is passed through as a pointer.
const void* ByteOffset(uint64_t offset)
{
    return reinterpret_cast<const void*>(uintptr_t(offset));
}

// Write-only mapping that discards the mapped range's old contents and does not wait for pending
// GPU work that uses the buffer.
constexpr GLbitfield MapAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
// Pins the combined flags to a fixed value, so headers with different bit values fail to compile.
static_assert(MapAccess == 0x26);

// Copies the whole buffer bound at `target` into `destination` through a read
// mapping (synchronised: the GPU's pending writes land first).
bool ReadBoundBuffer(const GLFunctions& gl, GLenum target, uint32_t byteSize, void* destination)
{
    // Mapping a zero-length range is a GL error, so an empty buffer counts as read.
    if (byteSize == 0)
        return true;
    const void* mapped = gl.glMapBufferRange(target, 0, GLsizeiptr(byteSize), GL_MAP_READ_BIT);
    if (!mapped)
        return false;
    std::memcpy(destination, mapped, byteSize);
    // A false result from the unmap means the copied bytes cannot be relied on, so the read
    // reports failure.
    return gl.glUnmapBuffer(target) == GL_TRUE;
}
} // namespace

// Sets attribute pointers for one vertex type at `byteOffset` into the buffer bound at
// GL_ARRAY_BUFFER, recorded in the bound vertex array. Types without a case set nothing.
void OpenGLBackend::PointAttributes(uint32_t vertexType, uint64_t byteOffset)
{
    const GLFunctions& gl = m_GL;
    const GLsizei stride = GLsizei(mirzel::VertexStride(vertexType));
    switch (vertexType) {
    case mirzel::VT_Standard:
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset));
        // The integer pointer keeps the four bytes at offset 12 as integers in the shader, not
        // converted floats.
        gl.glVertexAttribIPointer(1, 4, GL_UNSIGNED_BYTE, stride, ByteOffset(byteOffset + 12));
        gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 16));
        break;
    case mirzel::VT_Path:
        gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset));
        break;
    case mirzel::VT_Glyph:
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset));
        gl.glVertexAttribIPointer(1, 4, GL_UNSIGNED_BYTE, stride, ByteOffset(byteOffset + 12));
        gl.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 16));
        // The glyph layout is the standard one plus a fourth float attribute at byte 32.
        gl.glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 32));
        break;
    // Path atlas layout: two vec4s at 0 and 16, two vec2s at 32 and 40, then four integer bytes at
    // 48.
    case mirzel::VT_FillPathAtlas:
        gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset));
        gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 16));
        gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 32));
        gl.glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, ByteOffset(byteOffset + 40));
        gl.glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride, ByteOffset(byteOffset + 48));
        break;
    default:
        break;
    }
}

// Allocates uninitialised storage of vertexCount times the type's stride. For example, 100,000,000
// vertices at a stride of 48 come to 4.8e9 bytes, which exceeds 32 bits and returns false.
bool OpenGLBackend::CreateVertexBuffer(uint32_t vertexType, uint32_t vertexCount, uint32_t id, bool dynamic)
{
    // Checked first: an unknown type must not leave a buffer behind.
    const uint32_t stride = mirzel::VertexStride(vertexType);
    // Without loaded GL functions, nothing is created and the id stays unregistered.
    if (stride == 0 || !m_FunctionsLoaded)
        return false;
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    // ByteSize is 32 bits, so larger sizes are refused rather than truncated.
    if (bytes > 0xFFFFFFFFu)
        return false;
    // The GL names start at 0 and are filled in by the gen calls below.
    VertexBufferRecord record{ 0, uint32_t(bytes), 0, vertexType };
    m_GL.glGenBuffers(1, &record.Buffer);
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, record.Buffer);
    m_GL.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // The bindings below change the current buffer and vertex array behind the cache's back, so
    // both slots are forgotten and the next SetVertexBuffers binds again.
    m_Cache.VertexBufferIds[0] = m_Cache.VertexBufferIds[1] = InvalidBackendId;
    m_GL.glGenVertexArrays(1, &record.VertexArray);
    m_GL.glBindVertexArray(record.VertexArray);
    // By vertex type: standard, path, instance, glyph, path atlas.
    static constexpr uint32_t AttributeCounts[5] = { 3, 2, 0, 4, 5 };
    for (uint32_t attribute = 0; attribute < AttributeCounts[vertexType]; ++attribute)
        m_GL.glEnableVertexAttribArray(attribute);
    PointAttributes(vertexType, 0);
    // Attribute 1 advances once per instance, reading four bytes per instance from the buffer
    // bound at this moment until SetUpVertexLayout re-points it.
    if (vertexType == mirzel::VT_Path) {
        // Instance data; the draw points it at the slot-1 buffer.
        m_GL.glVertexAttribIPointer(1, 4, GL_UNSIGNED_BYTE, 4, nullptr);
        m_GL.glVertexAttribDivisor(1, 1);
    }
    // Forces the next draw to re-point attributes through SetUpVertexLayout.
    m_Cache.LayoutDirty = true;
    m_VertexBuffers[id] = record;
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::VertexBuffers, id, bytes);
    return true;
}

// Unknown ids are logged and ignored. Cached slots holding the id are cleared, so a later buffer
// created under the same id is bound again.
void OpenGLBackend::DestroyVertexBuffer(uint32_t id)
{
    auto found = m_VertexBuffers.find(id);
    if (found == m_VertexBuffers.end())
        return BackendLogWithNumber(BackendLogError, "Trying to destroy non-registered VB: ", int32_t(id));
    m_GL.glDeleteBuffers(1, &found->second.Buffer);
    m_GL.glDeleteVertexArrays(1, &found->second.VertexArray);
    m_VertexBuffers.erase(found);
    for (uint32_t& cached : m_Cache.VertexBufferIds) {
        if (cached == id)
            cached = InvalidBackendId;
    }
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::VertexBuffers, id);
}

// Maps the whole buffer with MapAccess and returns null for an unknown id or a failed map;
// UnmapVertexBuffer must follow before drawing.
void* OpenGLBackend::MapVertexBuffer(uint32_t id)
{
    auto found = m_VertexBuffers.find(id);
    if (found == m_VertexBuffers.end()) {
        BackendLogWithNumber(BackendLogError, "Unable to find vertex buffer to update: ", int32_t(id));
        return nullptr;
    }
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, found->second.Buffer);
    // Binding GL_ARRAY_BUFFER here leaves the cached slot state out of date, so it is reset.
    m_Cache.VertexBufferIds[0] = m_Cache.VertexBufferIds[1] = InvalidBackendId;
    return m_GL.glMapBufferRange(GL_ARRAY_BUFFER, 0, found->second.ByteSize, MapAccess);
}

// The second parameter is ignored. The buffer is bound again because other binds may have happened
// since the map.
void OpenGLBackend::UnmapVertexBuffer(uint32_t id, uint32_t)
{
    auto found = m_VertexBuffers.find(id);
    if (found == m_VertexBuffers.end())
        return BackendLogWithNumber(BackendLogError, "Unable to find vertex buffer to update: ", int32_t(id));
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, found->second.Buffer);
    m_GL.glUnmapBuffer(GL_ARRAY_BUFFER);
    m_Cache.VertexBufferIds[0] = m_Cache.VertexBufferIds[1] = InvalidBackendId;
}

bool OpenGLBackend::ReadVertexBuffer(uint32_t id, void* destination)
{
    auto found = m_VertexBuffers.find(id);
    if (found == m_VertexBuffers.end()) {
        BackendLogWithNumber(BackendLogError, "Unable to find vertex buffer to read: ", int32_t(id));
        return false;
    }
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, found->second.Buffer);
    m_Cache.VertexBufferIds[0] = m_Cache.VertexBufferIds[1] = InvalidBackendId;
    return ReadBoundBuffer(m_GL, GL_ARRAY_BUFFER, found->second.ByteSize, destination);
}

// Same creation pattern as vertex buffers, with the size taken from the index format, but no
// vertex array.
bool OpenGLBackend::CreateIndexBuffer(uint32_t indexFormat, uint32_t indexCount, uint32_t id, bool dynamic)
{
    if (!m_FunctionsLoaded)
        return false;
    const uint64_t bytes = uint64_t(indexCount) * IndexSize(indexFormat);
    if (bytes > 0xFFFFFFFFu)
        return false;
    IndexBufferRecord record{ 0, uint32_t(bytes) };
    m_GL.glGenBuffers(1, &record.Buffer);
    // The element binding belongs to the current vertex array: it is bound
    // again when a vertex buffer is selected.
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record.Buffer);
    m_GL.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    // The bind above changed the current vertex array's element binding, so SetIndexBuffer must
    // bind again.
    m_Cache.IndexBufferId = InvalidBackendId;
    m_IndexBuffers[id] = record;
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::IndexBuffers, id, bytes);
    return true;
}

void OpenGLBackend::DestroyIndexBuffer(uint32_t id)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end())
        return BackendLogWithNumber(BackendLogError, "Trying to destroy non-registered IB: ", int32_t(id));
    m_GL.glDeleteBuffers(1, &found->second.Buffer);
    m_IndexBuffers.erase(found);
    if (m_Cache.IndexBufferId == id)
        m_Cache.IndexBufferId = InvalidBackendId;
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::IndexBuffers, id);
}

// The bind also changes the current vertex array's element binding, which is why the cached index
// id is reset.
void* OpenGLBackend::MapIndexBuffer(uint32_t id)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end()) {
        BackendLogWithNumber(BackendLogError, "Unable to find index buffer to update: ", int32_t(id));
        return nullptr;
    }
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, found->second.Buffer);
    m_Cache.IndexBufferId = InvalidBackendId;
    return m_GL.glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, found->second.ByteSize, MapAccess);
}

void OpenGLBackend::UnmapIndexBuffer(uint32_t id, uint32_t)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end())
        return BackendLogWithNumber(BackendLogError, "Unable to find index buffer to update: ", int32_t(id));
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, found->second.Buffer);
    m_GL.glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    m_Cache.IndexBufferId = InvalidBackendId;
}

bool OpenGLBackend::ReadIndexBuffer(uint32_t id, void* destination)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end()) {
        BackendLogWithNumber(BackendLogError, "Unable to find index buffer to read: ", int32_t(id));
        return false;
    }
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, found->second.Buffer);
    m_Cache.IndexBufferId = InvalidBackendId;
    return ReadBoundBuffer(m_GL, GL_ELEMENT_ARRAY_BUFFER, found->second.ByteSize, destination);
}

// The first parameter is ignored. Storage is dynamic because ApplyConstantBufferUpdates rewrites
// it through MapAccess mappings.
bool OpenGLBackend::CreateConstantBuffer(uint32_t, uint32_t id, uint32_t sizeInBytes)
{
    if (!m_FunctionsLoaded)
        return false;
    ConstantBufferRecord record{ 0, sizeInBytes, true, false };
    m_GL.glGenBuffers(1, &record.Buffer);
    m_GL.glBindBuffer(GL_UNIFORM_BUFFER, record.Buffer);
    m_GL.glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(sizeInBytes), nullptr, GL_DYNAMIC_DRAW);
    m_ConstantBuffers[id] = record;
    if (m_TrackMemory)
        m_Memory.Add(GpuResourceKind::ConstantBuffers, id, sizeInBytes);
    return true;
}

void OpenGLBackend::DestroyConstantBuffer(uint32_t id)
{
    auto found = m_ConstantBuffers.find(id);
    if (found == m_ConstantBuffers.end())
        return BackendLogWithNumber(BackendLogError, "Trying to destroy non-registered Constant Buffer: ", int32_t(id));
    m_GL.glDeleteBuffers(1, &found->second.Buffer);
    m_ConstantBuffers.erase(found);
    for (uint32_t& cached : m_Cache.ConstantBufferIds) {
        if (cached == id)
            cached = InvalidBackendId;
    }
    if (m_TrackMemory)
        m_Memory.Remove(GpuResourceKind::ConstantBuffers, id);
}

// Writes each update into its buffer. Unknown ids, zero-size buffers and missing data are skipped,
// the last being logged as critical.
void OpenGLBackend::ApplyConstantBufferUpdates(const ConstantBufferUpdate* updates, uint32_t updateCount)
{
    for (uint32_t i = 0; i < updateCount; ++i) {
        const ConstantBufferUpdate& update = updates[i];
        auto found = m_ConstantBuffers.find(update.BufferId);
        if (found == m_ConstantBuffers.end()) {
            BackendLog(BackendLogError, "Unknown cbuffer update requested!");
            continue;
        }
        ConstantBufferRecord& buffer = found->second;
        if (buffer.ByteSize == 0)
            continue;
        if (!update.Data) {
            BackendLogWithNumber(BackendLogCritical, "Constant buffer update without data: ", int32_t(update.BufferId));
            continue;
        }
        // Never read past the update's data nor write past the buffer. Only
        // the written bytes are mapped: invalidating more would leave the
        // rest of the buffer undefined.
        const uint64_t bytes = std::min<uint64_t>(update.Size, buffer.ByteSize);
        if (bytes) {
            m_GL.glBindBuffer(GL_UNIFORM_BUFFER, buffer.Buffer);
            void* mapped = m_GL.glMapBufferRange(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), MapAccess);
            if (mapped) {
                std::memcpy(mapped, update.Data, size_t(bytes));
                m_GL.glUnmapBuffer(GL_UNIFORM_BUFFER);
            }
        }
        // Set even when the map failed or no bytes were copied; SetConstantBuffers binds only
        // buffers with this flag.
        buffer.HasRange = true;
    }
}

// Each stage has one uniform slot: vertex uses binding 0 and pixel uses binding 1. For StartSlot 0
// with Count 2, both out-of-range messages are logged, slot 0 is handled and slot 1 logs "Too many
// CBs".
void OpenGLBackend::SetConstantBuffers(const StreamCommand& command, bool vertexStage)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    const uint64_t end = uint64_t(ids.Head.StartSlot) + ids.Head.Count;
    if (end > 1)
        BackendLog(BackendLogCritical, vertexStage ? "Out of bounds for vertex constant buffers!"
                                                   : "Out of bounds for pixel constant buffers!");
    if (ids.Head.Count != 1)
        BackendLog(BackendLogCritical,
                   vertexStage ? "There is only 1 Vertex constant buffer!" : "There is only 1 Pixel constant buffer!");
    const GLuint binding = vertexStage ? 0 : 1;
    uint32_t& cached = m_Cache.ConstantBufferIds[binding];
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        if (ids.Head.StartSlot + i != 0) {
            BackendLog(BackendLogCritical, "Too many CBs");
            continue;
        }
        const uint32_t id = ids.At(i);
        // An invalid id only clears the cache; the GL binding is left as it was.
        if (id == InvalidBackendId) {
            cached = id;
            continue;
        }
        auto found = m_ConstantBuffers.find(id);
        if (found == m_ConstantBuffers.end()) {
            BackendLog(BackendLogCritical,
                       vertexStage ? "Missing Vertex constant buffer. It should be created when we try to bind it!"
                                   : "Missing Pixel constant buffer. It should be created when we try to bind it!");
            continue;
        }
        ConstantBufferRecord& buffer = found->second;
        // Binds when the buffer differs from the cached one or asks for a rebind. In every case
        // `cached` takes the id, even when the bind is skipped for lack of a range, so selecting
        // the same id again binds only if Rebind is set.
        if ((id != cached || buffer.Rebind) && buffer.HasRange) {
            m_GL.glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer.Buffer);
            buffer.Rebind = false;
        }
        cached = id;
    }
}

// The element binding goes into the current vertex array, and the format is kept for the draws. An
// unknown id clears the cached id and leaves GL untouched.
void OpenGLBackend::SetIndexBuffer(uint32_t id, uint32_t format)
{
    auto found = m_IndexBuffers.find(id);
    if (found == m_IndexBuffers.end()) {
        BackendLogWithNumber(BackendLogCritical, "Cannot find IB to bind: ", int32_t(id));
        m_Cache.IndexBufferId = InvalidBackendId;
        return;
    }
    m_Cache.IndexBufferId = id;
    m_Cache.IndexFormat = format;
    m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, found->second.Buffer);
}

// Slot 0 holds geometry and slot 1 holds path instance data; slots from 2 up end the loop. Unknown
// ids are skipped, and unchanged slots cost nothing.
void OpenGLBackend::SetVertexBuffers(const StreamCommand& command)
{
    SlotIds ids;
    if (!ReadSlotIds(command, ids))
        return;
    for (uint32_t i = 0; i < ids.Head.Count; ++i) {
        const uint64_t slot = uint64_t(ids.Head.StartSlot) + i;
        if (slot >= 2)
            break;
        const uint32_t id = ids.At(i);
        if (id != InvalidBackendId && m_VertexBuffers.find(id) == m_VertexBuffers.end()) {
            BackendLogWithNumber(BackendLogCritical, "Cannot find VB to bind: ", int32_t(id));
            continue;
        }
        if (m_Cache.VertexBufferIds[slot] == id)
            continue;
        m_Cache.VertexBufferIds[slot] = id;
        m_Cache.LayoutDirty = true;
        // Only slot 0 switches the vertex array; slot 1 is only recorded for SetUpVertexLayout. An
        // invalid id in slot 0 leaves the previous vertex array bound.
        if (slot != 0 || id == InvalidBackendId)
            continue;
        m_GL.glBindVertexArray(m_VertexBuffers.find(id)->second.VertexArray);
        // The element-array binding is part of the vertex array.
        auto index = m_IndexBuffers.find(m_Cache.IndexBufferId);
        if (index != m_IndexBuffers.end())
            m_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index->second.Buffer);
    }
}

// Skips only when the base vertex is unchanged, the draw is not instanced and nothing is dirty;
// instanced draws always re-point, because the instance offset can change. Without a geometry
// buffer it returns with LayoutDirty still set.
void OpenGLBackend::SetUpVertexLayout(int32_t baseVertex, bool instanced, uint32_t startInstance)
{
    if (baseVertex == m_Cache.BaseVertex && !instanced && !m_Cache.LayoutDirty)
        return;
    auto geometry = m_VertexBuffers.find(m_Cache.VertexBufferIds[0]);
    if (geometry == m_VertexBuffers.end())
        return;
    const VertexBufferRecord& buffer = geometry->second;
    m_GL.glBindBuffer(GL_ARRAY_BUFFER, buffer.Buffer);
    // GL 3.3 has no base-vertex draw in this table: shift the attribute offsets.
    const int64_t offset = int64_t(baseVertex) * mirzel::VertexStride(buffer.VertexType);
    PointAttributes(buffer.VertexType, uint64_t(offset < 0 ? 0 : offset));
    if (buffer.VertexType == mirzel::VT_Path) {
        auto instances = m_VertexBuffers.find(m_Cache.VertexBufferIds[1]);
        if (instances != m_VertexBuffers.end()) {
            m_GL.glBindBuffer(GL_ARRAY_BUFFER, instances->second.Buffer);
            // Instances are 4 bytes each, so startInstance 3 starts at byte 12 of the slot-1
            // buffer.
            m_GL.glVertexAttribIPointer(1, 4, GL_UNSIGNED_BYTE, 4, ByteOffset(uint64_t(startInstance) * 4));
            m_GL.glVertexAttribDivisor(1, 1);
        }
    }
    m_Cache.BaseVertex = baseVertex;
    m_Cache.LayoutDirty = false;
}

void OpenGLBackend::DrawIndexed(const DrawIndexedPayload& draw)
{
    SetUpVertexLayout(draw.BaseVertex, false, 0);
    // Format 3 draws nothing.
    if (m_Cache.IndexFormat == 3)
        return;
    const GLenum mode = TranslateTopology(draw.Topology);
    // The start offset is in bytes: StartIndex 6 with 16-bit indices (format 1) starts at byte 12.
    m_GL.glDrawElements(mode, GLsizei(draw.IndexCount), IndexType(m_Cache.IndexFormat),
                        ByteOffset(uint64_t(draw.StartIndex) * IndexSize(m_Cache.IndexFormat)));
}

void OpenGLBackend::DrawIndexedInstanced(const DrawIndexedInstancedPayload& draw)
{
    // Same path as DrawIndexed, but the layout is always re-pointed for the start instance.
    SetUpVertexLayout(draw.BaseVertex, true, draw.StartInstance);
    if (m_Cache.IndexFormat == 3)
        return;
    const GLenum mode = TranslateTopology(draw.Topology);
    m_GL.glDrawElementsInstanced(mode, GLsizei(draw.IndexCountPerInstance), IndexType(m_Cache.IndexFormat),
                                 ByteOffset(uint64_t(draw.StartIndex) * IndexSize(m_Cache.IndexFormat)),
                                 GLsizei(draw.InstanceCount));
}

} // namespace mirzel
