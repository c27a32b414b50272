#pragma once

#include "capture/BackendCaptureSources.h"
#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class BackendResourceBuffer;
class RendererBackend;
struct GeometryBufferSet;

// A vertex or index buffer whose content a capture stores after its creation.
struct CapturedBufferSize {
    uint32_t Id;
    uint64_t Bytes;
};

// Appends the resource commands that re-create, on a fresh back end, what a
// captured frame uses, in a fixed order: samplers, pipeline states, constant
// buffers, the geometry ring, paths, the glyph ring, then the textures of the
// texture manager (with pixels), its cache, the composition textures, the
// gradient ramps (with pixels), the text atlases (with pixels) and the
// scratch pools. Texture pixels are read back from the back end (level 0);
// a read-back the back end refuses leaves zeros. Render thread only.
class BackendCaptureResourceList {
public:
    BackendCaptureResourceList(RendererBackend& backend, BackendResourceBuffer& resources);
    ~BackendCaptureResourceList();
    BackendCaptureResourceList(const BackendCaptureResourceList&) = delete;
    BackendCaptureResourceList& operator=(const BackendCaptureResourceList&) = delete;

    // False when memory runs out or the buffer refuses a command.
    bool AppendAll(const BackendCaptureSources& sources);

    // The buffers whose contents follow, in the order of their creation.
    const pyq::dyn_array_vector<CapturedBufferSize, LibraryMemory>& VertexBuffers() const { return m_VertexBuffers; }
    const pyq::dyn_array_vector<CapturedBufferSize, LibraryMemory>& IndexBuffers() const { return m_IndexBuffers; }
    bool ReadBackFailed() const { return m_ReadBackFailed; }

private:
    void AppendGeometrySet(const GeometryBufferSet& set);
    void AppendVertexBuffer(uint32_t vertexType, uint32_t id, uint64_t bytes, bool dynamic);
    void AppendIndexBuffer(uint32_t format, uint32_t id, uint64_t bytes, bool dynamic);
    void AppendTexture(const RenderTextureDesc& texture, bool withPixels);
    void AppendPlainTexture(uint32_t id, const TextureDesc& desc, bool withPixels);
    void AppendDepthStencilOnce(uint32_t id, const DepthStencilDesc& desc);
    void Check(uint32_t appended);

    RendererBackend& m_Backend;
    BackendResourceBuffer& m_Resources;
    pyq::dyn_array_vector<CapturedBufferSize, LibraryMemory> m_VertexBuffers;
    pyq::dyn_array_vector<CapturedBufferSize, LibraryMemory> m_IndexBuffers;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_DepthStencils;
    bool m_Failed = false;
    bool m_ReadBackFailed = false;
};

} // namespace mirzel
