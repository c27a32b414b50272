#pragma once

#include "capture/CapturedTypefaces.h"
#include "capture/UpgradeCapturedCommands.h"
#include "memory/MemorySources.h"

#include <mirzel/CommandBuffersReplay.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class CommandBufferImpl;
class Shader;
class SharedPathData;

// The library's CommandBuffersReplay: the rebuilt buffers and everything
// they point into. Release frees it all once.
class CommandBuffersReplayObject final : public CommandBuffersReplay {
public:
    struct ImageData {
        uint8_t* Bytes;
        uint32_t Length;
        uint32_t ImageId; // new id
    };

    // From the library allocator; null when it fails.
    static CommandBuffersReplayObject* Create();
    void Release() override;
    ~CommandBuffersReplayObject() override;

    // Points the caller's fields at the tables.
    void Publish();

    pyq::dyn_array_vector<CommandBuffer*, LibraryMemory> CreationBuffers;
    CommandBuffer* ReleaseBuffer = nullptr;
    pyq::dyn_array_vector<CommandBuffer*, LibraryMemory> Roots;
    pyq::dyn_array_vector<SharedPathData*, LibraryMemory> Paths;
    pyq::dyn_array_vector<Shader*, LibraryMemory> Shaders; // one reference each
    ReplayedTypefaces Typefaces; // removed after the buffers are gone
    pyq::dyn_array_vector<ImageData, LibraryMemory> ImageDataBlocks;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> ImageIds; // by capture index
    pyq::dyn_array_vector<ImageSize, LibraryMemory> ImageSizes;
    // The capture's text block and a terminating zero, so that every offset
    // inside it names a terminated text.
    char* Texts = nullptr;
    uint32_t TextLength = 0;
};

} // namespace mirzel
