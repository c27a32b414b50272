#pragma once

#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class CommandBufferImpl;
class Shader;

// Where a DrawSublayerCommand placed the sublayer with that buffer id.
struct SublayerPlacement {
    uint64_t BufferId;
    Matrix4 Transform;
};

struct ImageSize {
    int32_t Id;
    float Width;
    float Height;
};

// The replay's tables that captured streams refer to by index.
struct CapturedTables {
    const uint32_t* ImageIds = nullptr; // capture image index -> new image id
    uint32_t ImageCount = 0;
    Shader* const* Shaders = nullptr;
    uint32_t ShaderCount = 0;
    const uint32_t* Typefaces = nullptr;
    uint32_t TypefaceCount = 0;
    const char* Texts = nullptr; // zero-terminated at TextLength
    uint32_t TextLength = 0;
    const ImageSize* ImageSizes = nullptr; // by new image id, any order
    uint32_t ImageSizeCount = 0;
};

enum class UpgradeResult : uint8_t {
    Done,    // converted, or stopped at a record it cannot convert (logged)
    Damaged, // an index or record outside its table or the stream (logged)
    OutOfMemory,
};

// Spare capacity behind a stream of `used` bytes from a capture of `version`
// that lets the upgrade widen its records where they lie; 0 when that
// version's records keep their sizes (the upgrade then finds new storage for
// the rare record that grows).
uint64_t UpgradeRoom(uint32_t version, uint64_t used);

// Brings the captured stream of `buffer` (its used length and record count
// already restored) to the current record layouts and to this run's ids,
// and appends the placements of its DrawSublayerCommand records.
UpgradeResult UpgradeCapturedCommands(CommandBufferImpl& buffer, uint32_t version, const CapturedTables& tables,
                                      pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& placements);

} // namespace mirzel
