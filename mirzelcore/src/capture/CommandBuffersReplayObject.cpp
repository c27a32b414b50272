#include "capture/CommandBuffersReplayObject.h"

#include "memory/LibraryAllocation.h"
#include "path/SharedPathData.h"

#include <mirzel/Shader.h>

namespace mirzel {

CommandBuffersReplayObject* CommandBuffersReplayObject::Create()
{
    return LibraryNew<CommandBuffersReplayObject>();
}

void CommandBuffersReplayObject::Release()
{
    LibraryDelete(this);
}

CommandBuffersReplayObject::~CommandBuffersReplayObject()
{
    // The buffers first: they borrow the image data and point into the texts.
    // A root frees its referenced buffers and children, each once.
    for (CommandBuffer* buffer : Roots)
        buffer->Release();
    for (CommandBuffer* buffer : CreationBuffers)
        buffer->Release();
    if (ReleaseBuffer)
        ReleaseBuffer->Release();
    for (SharedPathData* path : Paths)
        path->Release();
    for (Shader* shader : Shaders)
        shader->Release();
    for (const ImageData& data : ImageDataBlocks)
        LibraryFree(data.Bytes, 1);
    if (Texts)
        LibraryFree(Texts, 1);
}

void CommandBuffersReplayObject::Publish()
{
    ImageCreationBuffers = CreationBuffers.Data();
    ImageCreationBufferCount = CreationBuffers.Size();
    ImageReleaseBuffer = ReleaseBuffer;
    RootBuffers = Roots.Data();
    RootBufferCount = Roots.Size();
}

} // namespace mirzel
