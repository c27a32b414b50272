#pragma once

#include "memory/MemorySources.h"
#include "stream/BackendCommandHeader.h"

#include <mirzel/BackendCapture.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

// The library's LoadedBackendCapture: every list and content it points to is
// a block of its own from the library allocator, freed by Release. Live
// objects are registered, so that upload and execution refuse anything else.
class LoadedBackendCaptureImpl final : public LoadedBackendCapture {
public:
    // Null (logged) when memory runs out.
    static LoadedBackendCaptureImpl* Create();
    // The live object behind `capture`; null for anything else.
    static LoadedBackendCaptureImpl* FromPublic(LoadedBackendCapture* capture);

    void Release() override;

    // A zeroed block of `bytes` (16-byte aligned) the object frees; null
    // when memory runs out.
    void* Keep(uint64_t bytes);

    // The resource commands that re-create the captured frame's resources.
    const uint8_t* ResourcePayload = nullptr;
    uint64_t ResourceLength = 0;
    const BackendCommandHeader* ResourceHeaders = nullptr;
    uint32_t ResourceCount = 0;

    // The writable lists behind the public pointers.
    BackendBufferView* ViewList = nullptr;
    ConstantBufferUpdate* UpdateList = nullptr;
    LoadedCaptureBuffer* VertexList = nullptr;
    LoadedCaptureBuffer* IndexList = nullptr;

    // Create and Release only.
    LoadedBackendCaptureImpl() = default;
    ~LoadedBackendCaptureImpl() override;

private:
    bool Register();

    pyq::dyn_array_vector<void*, LibraryMemory> m_Blocks;
    bool m_Registered = false;
};

} // namespace mirzel
