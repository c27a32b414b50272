/*
 * Parses a .buff backend capture into a LoadedBackendCaptureImpl. ParseBackendCapture checks the
 * magic, version and platform itself. BackendCaptureParser then reads, in file order, the header
 * counts, the resource block, the constant-buffer updates, the command lists, and the vertex and
 * index buffer contents. Everything it keeps is copied into memory that the capture owns through
 * Keep. The resource block's vertex and index creations record each buffer's byte size in two id
 * maps, and these sizes later bound the stored contents. The first refusal stops parsing, and the
 * partly filled capture is released.
 */
#include "capture/BackendCaptureReader.h"

#include "capture/BackendCaptureFormat.h"
#include "capture/CaptureCursor.h"
#include "capture/LoadedBackendCaptureImpl.h"
#include "containers/UnorderedMap.h"
#include "logging/LibraryLogger.h"
#include "stream/BackendCommandTypes.h"
#include "stream/ResourceCommandPayloads.h"
#include "stream/ResourceTypes.h"
#include "stream/VertexTypes.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;
namespace Format = BackendCaptureFormat;

namespace {

using BufferSizes = IdHashMap<uint64_t>;

// Reads the file front to back into `capture`; the first fault stops it.
class BackendCaptureParser {
public:
    // m_In spans the whole file from byte 0, independent of the reader ParseBackendCapture used.
    BackendCaptureParser(const uint8_t* data, uint64_t size, LoadedBackendCaptureImpl& capture)
        : m_In(data, size)
        , m_Capture(capture)
    {
    }

    bool Parse()
    {
        // Stages run in file order, and each one leaves m_In at the start of the next. Buffers
        // relies on the size maps that ResourceBlock fills.
        return Header() && ResourceBlock() && Updates() && Views() &&
            Buffers(m_VertexCount, m_VertexSizes, "vertex", m_Capture.VertexList) &&
            Buffers(m_IndexCount, m_IndexSizes, "index", m_Capture.IndexList);
    }

private:
    // Always returns false, so every stage can end with return Refuse(...).
    bool Refuse(const char* what)
    {
        LibraryLogger::LogParts(Logging::Error, "This backend capture is not valid: ", what);
        return false;
    }

    bool OutOfMemory()
    {
        LibraryLogger::LogAllocationFailure();
        return false;
    }

    bool Header()
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t unusedOffset = 0;
        // The seek skips the magic, version and platform, which ParseBackendCapture has already
        // checked.
        m_In.Seek(Format::WidthOffset);
        m_In.Read(width);
        m_In.Read(height);
        m_In.ReadBytes(m_Capture.RenderTarget.Bytes, Format::RenderTargetBytes);
        m_In.Read(m_VertexCount);
        m_In.Read(m_IndexCount);
        // The buffer-records offset is read only to step over it.
        m_In.Read(unusedOffset);
        m_In.Read(m_ViewCount);
        m_In.Read(m_UpdateCount);
        // A single Failed check covers the whole run of reads above.
        if (m_In.Failed())
            return Refuse("the header is cut short");
        // Width and height are stored only once the full header has been read.
        m_Capture.Width = width;
        m_Capture.Height = height;
        return true;
    }

    // Only the creations a capture writes are taken: the other resource
    // commands carry the writing process's pointers or native handles.
    bool CheckResourceCommand(uint32_t type, uint32_t offset, uint64_t length, const uint8_t* payload)
    {
        // The caller has already checked offset <= length, so length - offset cannot wrap in any
        // case below.
        switch (type) {
        case BRC_CreateSampler:
        case BRC_CreatePipelineState:
        case BRC_CreateConstantBuffer:
        case BRC_CreateDepthStencilTexture:
            // Fixed-size creations only need their payload to fit between the offset and the
            // block's end.
            return ResourceCommandTable[type].PayloadSize <= length - offset;
        case BRC_CreateVertexBuffer: {
            CreateVertexBufferPayload p;
            if (sizeof(p) > length - offset)
                return false;
            std::memcpy(&p, payload + offset, sizeof(p));
            // The recorded size is count times stride: 100 vertices at a 20-byte stride record
            // 2000 bytes for that id.
            return Remember(m_VertexSizes, p.VertexBufferId, uint64_t(p.VertexCount) * VertexStride(p.VertexType));
        }
        case BRC_CreateIndexBuffer: {
            CreateIndexBufferPayload p;
            if (sizeof(p) > length - offset)
                return false;
            std::memcpy(&p, payload + offset, sizeof(p));
            return Remember(m_IndexSizes, p.IndexBufferId, uint64_t(p.IndexCount) * IndexByteSize(p.IndexFormat));
        }
        case BRC_CreateTexture: {
            CreateTexturePayload p;
            if (sizeof(p) > length - offset)
                return false;
            std::memcpy(&p, payload + offset, sizeof(p));
            // The texture data follows the payload struct and must end within the block.
            return p.DataLength <= length - offset - sizeof(p);
        }
        default:
            // Any other type, including out-of-range values, is refused before the command table
            // is indexed.
            return false;
        }
    }

    bool Remember(BufferSizes& sizes, uint32_t id, uint64_t bytes)
    {
        // A null slot means the map could not grow. A repeated id is overwritten, so the last
        // creation's size wins.
        uint64_t* stored = sizes.TryEmplace(id, bytes).first;
        if (!stored)
            return OutOfMemory();
        *stored = bytes;
        return true;
    }

    bool ResourceBlock()
    {
        uint64_t count = 0;
        uint64_t used = 0;
        uint64_t storage = 0;
        uint64_t creationValue = 0;
        m_In.Read(count);
        m_In.Read(used);
        m_In.Read(storage);
        m_In.Read(creationValue);
        if (m_In.Failed())
            return Refuse("the resource block is cut short");
        // The used bytes must be 8-aligned and within storage, and the count must fit the 32-bit
        // ResourceCount.
        if (used > storage || used % 8 != 0 || count > 0xFFFFFFFFu)
            return Refuse("the resource block's sizes do not agree");
        const uint8_t* payload = m_In.Take(used);
        // Only the used bytes are kept; the rest of the storage is skipped.
        if ((used && !payload) || !m_In.Skip(storage - used))
            return Refuse("the resource block is cut short");
        // Dividing the remaining bytes avoids overflow in count times header size.
        if (count > m_In.Remaining() / sizeof(BackendCommandHeader))
            return Refuse("the resource commands are cut short");
        auto* copy = static_cast<uint8_t*>(m_Capture.Keep(used));
        auto* headers = static_cast<BackendCommandHeader*>(m_Capture.Keep(count * sizeof(BackendCommandHeader)));
        if (!copy || !headers)
            return OutOfMemory();
        if (used)
            std::memcpy(copy, payload, size_t(used));
        m_In.ReadBytes(headers, count * sizeof(BackendCommandHeader));
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t type = CommandHeaderType(headers[i]);
            const uint32_t offset = CommandHeaderOffset(headers[i]);
            // Offsets and payloads are checked on the copy already held by the capture, so later
            // reads see exactly the bytes that were validated.
            if (offset % 8 != 0 || offset > used || !CheckResourceCommand(type, offset, used, copy))
                return Refuse("a resource command is not one a capture writes, or passes its block");
        }
        // The capture's fields are set only after every command has passed.
        m_Capture.ResourcePayload = copy;
        m_Capture.ResourceLength = used;
        m_Capture.ResourceHeaders = headers;
        m_Capture.ResourceCount = uint32_t(count);
        return true;
    }

    bool Updates()
    {
        // Each update has at least a 24-byte record, so this bounds the allocation before any
        // update is read.
        if (m_UpdateCount > m_In.Remaining() / Format::RecordBytes)
            return Refuse("the constant-buffer updates are cut short");
        auto* updates = static_cast<ConstantBufferUpdate*>(m_Capture.Keep(uint64_t(m_UpdateCount) * sizeof(ConstantBufferUpdate)));
        if (!updates)
            return OutOfMemory();
        for (uint32_t i = 0; i < m_UpdateCount; ++i) {
            ConstantBufferUpdate& update = updates[i];
            uint64_t pointer = 0;
            uint64_t size = 0;
            m_In.Read(update.BufferId);
            m_In.Read(update.Padding);
            // The writing process's data pointer is read only to step over it; the data itself
            // follows the record.
            m_In.Read(pointer);
            m_In.Read(size);
            const uint32_t bytes = uint32_t(size);
            const uint8_t* data = m_In.Take(bytes);
            if (m_In.Failed())
                return Refuse("a constant-buffer update is cut short");
            void* copy = m_Capture.Keep(bytes);
            if (!copy)
                return OutOfMemory();
            if (bytes)
                std::memcpy(copy, data, bytes);
            // Data is repointed at the capture's own copy.
            update.Data = copy;
            update.Size = bytes;
        }
        m_Capture.UpdateList = updates;
        m_Capture.Updates = updates;
        m_Capture.UpdateCount = m_UpdateCount;
        return true;
    }

    // Checks each header's type against the rendering table, that its offset is 8-aligned, and
    // that its payload fits within the list.
    static bool CheckRenderingCommands(const BackendCommandHeader* headers, uint32_t count, uint32_t length)
    {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t type = CommandHeaderType(headers[i]);
            const uint32_t offset = CommandHeaderOffset(headers[i]);
            // A type is unknown when it is past the count or has no name in the table. The offset
            // > length test comes first, so length - offset never wraps.
            if (type >= BackendCommandTypeCount || !RenderingCommandTable[type].Name || offset % 8 != 0 ||
                offset > length || RenderingCommandTable[type].PayloadSize > length - offset)
                return false;
        }
        return true;
    }

    bool Views()
    {
        if (m_ViewCount > m_In.Remaining() / Format::RecordBytes)
            return Refuse("the command lists are cut short");
        auto* views = static_cast<BackendBufferView*>(m_Capture.Keep(uint64_t(m_ViewCount) * sizeof(BackendBufferView)));
        if (!views)
            return OutOfMemory();
        for (uint32_t i = 0; i < m_ViewCount; ++i) {
            uint64_t pointers[2] = {};
            uint32_t count = 0;
            uint32_t length = 0;
            // The two pointers from the writing process are read only to step over them.
            m_In.Read(pointers[0]);
            m_In.Read(pointers[1]);
            m_In.Read(count);
            m_In.Read(length);
            const uint64_t headerBytes = uint64_t(count) * sizeof(BackendCommandHeader);
            // Header bytes are checked first, so Remaining() - headerBytes cannot wrap.
            if (m_In.Failed() || headerBytes > m_In.Remaining() || length > m_In.Remaining() - headerBytes)
                return Refuse("a command list is cut short");
            auto* headers = static_cast<BackendCommandHeader*>(m_Capture.Keep(headerBytes));
            auto* payload = static_cast<uint8_t*>(m_Capture.Keep(length));
            if (!headers || !payload)
                return OutOfMemory();
            m_In.ReadBytes(headers, headerBytes);
            m_In.ReadBytes(payload, length);
            // Checked after copying, on the bytes the capture keeps.
            if (!CheckRenderingCommands(headers, count, length))
                return Refuse("a rendering command is unknown or passes its list");
            views[i] = BackendBufferView{headers, payload, count, length};
        }
        m_Capture.ViewList = views;
        m_Capture.Views = views;
        m_Capture.ViewCount = m_ViewCount;
        return true;
    }

    // `count` comes from the header and `created` from the resource block. `kind` picks the
    // messages and which capture fields receive the list.
    bool Buffers(uint32_t count, const BufferSizes& created, const char* kind, LoadedCaptureBuffer*& list)
    {
        if (count > m_In.Remaining() / Format::RecordBytes)
            return Refuse(std::strcmp(kind, "vertex") == 0 ? "the vertex buffers are cut short"
                                                           : "the index buffers are cut short");
        list = static_cast<LoadedCaptureBuffer*>(m_Capture.Keep(uint64_t(count) * sizeof(LoadedCaptureBuffer)));
        if (!list)
            return OutOfMemory();
        const bool vertex = std::strcmp(kind, "vertex") == 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            uint32_t padding = 0;
            uint64_t size = 0;
            uint64_t zero = 0;
            m_In.Read(id);
            m_In.Read(padding);
            m_In.Read(size);
            m_In.Read(zero);
            const uint8_t* content = m_In.Take(size);
            if (m_In.Failed() || (size && !content))
                return Refuse(vertex ? "a vertex buffer is cut short" : "an index buffer is cut short");
            // Uploads copy into what the back end maps: never more than the
            // capture's own creation of the buffer holds.
            const uint64_t* capacity = created.Find(id);
            // An id with no creation is refused too. For a 2000-byte creation, content of 2000
            // bytes passes and 2001 bytes is refused.
            if (!capacity || size > *capacity)
                return Refuse(vertex ? "a vertex buffer's content does not fit a buffer the capture creates"
                                     : "an index buffer's content does not fit a buffer the capture creates");
            void* copy = m_Capture.Keep(size);
            if (!copy)
                return OutOfMemory();
            if (size)
                std::memcpy(copy, content, size_t(size));
            list[i] = LoadedCaptureBuffer{id, size, static_cast<const uint8_t*>(copy)};
        }
        // The capture's list fields are set only after every record has passed.
        if (vertex) {
            m_Capture.VertexBuffers = list;
            m_Capture.VertexBufferCount = count;
        } else {
            m_Capture.IndexBuffers = list;
            m_Capture.IndexBufferCount = count;
        }
        return true;
    }

    CaptureReader m_In;
    LoadedBackendCaptureImpl& m_Capture;
    uint32_t m_VertexCount = 0;
    uint32_t m_IndexCount = 0;
    uint32_t m_ViewCount = 0;
    uint32_t m_UpdateCount = 0;
    BufferSizes m_VertexSizes;
    BufferSizes m_IndexSizes;
};

} // namespace

// Checks the fixed prefix with its own reader before any capture is created, so these refusals
// allocate nothing.
LoadedBackendCapture* ParseBackendCapture(const void* data, uint64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    CaptureReader in(bytes, size);
    char magic[4] = {};
    if (!in.ReadBytes(magic, sizeof(magic)) || std::memcmp(magic, Format::Magic, sizeof(magic)) != 0) {
        LibraryLogger::LogError("This file is not valid backend capture");
        return nullptr;
    }
    uint8_t version = 0;
    uint32_t platform = 0;
    // A short read fails either Read, and the header is refused.
    if (!in.Read(version) || !in.Read(platform)) {
        LibraryLogger::LogError("This backend capture is not valid: the header is cut short");
        return nullptr;
    }
    if (version != Format::Version) {
        LibraryLogger::LogParts(Logging::Error, "Backend Capture Version ", uint32_t(version),
                                " is not supported by this executable.");
        return nullptr;
    }
    if (platform != Format::Platform) {
        LibraryLogger::LogError("This capture is from different Platform Configuration than this binary. Capture is "
                                "x86 and current binary is x64");
        return nullptr;
    }
    LoadedBackendCaptureImpl* capture = LoadedBackendCaptureImpl::Create();
    if (!capture)
        return nullptr;
    BackendCaptureParser parser(bytes, size, *capture);
    if (!parser.Parse()) {
        // The partly filled capture is released along with whatever Keep stored in it.
        capture->Release();
        return nullptr;
    }
    return capture;
}

} // namespace mirzel
