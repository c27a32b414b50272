#pragma once

#include "capture/CaptureTables.h"
#include "memory/MemorySources.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class CaptureByteBlock;
class CaptureReader;
class CaptureWriter;
class Shader;
class ShaderManager;

// Writes one record per paint object of `shaders` (addresses, table order):
// its kind and what makes it again. Pattern images join `images`, effect
// texts the text block. False after one message (unknown kind, no memory).
bool WriteCapturedShaders(CaptureWriter& out, const CaptureTable<uint64_t>& shaders, CaptureTable<int32_t>& images,
                          CaptureByteBlock& texts);

struct CapturedShaderSources {
    ShaderManager* Manager = nullptr;
    uint32_t Version = 0;
    const uint32_t* ImageIds = nullptr; // capture image index -> new image id
    uint32_t ImageCount = 0;
    const char* Texts = nullptr; // zero-terminated at TextLength
    uint32_t TextLength = 0;
};

// Makes the `count` paint objects read at `cursor` through the manager and
// appends them to `out` (one reference each). False after one message for a
// damaged record or a failed creation; what was made stays in `out`.
bool ReadCapturedShaders(CaptureReader& cursor, uint32_t count, const CapturedShaderSources& sources,
                         pyq::dyn_array_vector<Shader*, LibraryMemory>& out);

} // namespace mirzel
