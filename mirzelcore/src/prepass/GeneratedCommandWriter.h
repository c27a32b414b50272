#pragma once

#include "math/Matrix4.h"
#include "recording/RecordedShapeCommands.h"

#include <cstdint>

namespace mirzel {

struct BatchCollection;

// Bytes of records made during a frame: 1024-byte blocks, newest first. A
// record that does not fit the newest block starts a new one, even when an
// older block has room. Owns its blocks (library allocator); records stay
// where they are written until the list is destroyed.
class GeneratedCommandBlocks {
public:
    static constexpr uint32_t BlockBytes = 1024;

    GeneratedCommandBlocks() = default;
    ~GeneratedCommandBlocks();
    GeneratedCommandBlocks(const GeneratedCommandBlocks&) = delete;
    GeneratedCommandBlocks& operator=(const GeneratedCommandBlocks&) = delete;

    // Room for one record of `bytes` (at most BlockBytes), zeroed and
    // counted; null when memory runs out (logged).
    uint8_t* Append(uint32_t bytes);

    uint32_t BlockCount() const { return m_BlockCount; }
    // Of the newest block; 0 without one.
    uint32_t NewestUsed() const;
    uint32_t NewestRecordCount() const;

private:
    struct Block {
        Block* Next;
        uint32_t Capacity;
        uint32_t Used;
        uint32_t Count;
    };
    Block* m_Newest = nullptr;
    uint32_t m_BlockCount = 0;
};

// Adds records to a layer while the frame is built: each appender writes the
// record into the block list and files a batch item for it into the layer's
// batches. Borrowed references; used on the thread that builds the frame.
class GeneratedCommandWriter {
public:
    // `defaultShaderIndex` is the shader index of the library's default
    // pipeline, `aaClipping` the library's anti-aliased clipping switch.
    GeneratedCommandWriter(GeneratedCommandBlocks& blocks, BatchCollection& layer, uint32_t defaultShaderIndex,
                           bool aaClipping)
        : m_Blocks(blocks)
        , m_Layer(layer)
        , m_DefaultShaderIndex(defaultShaderIndex)
        , m_AaClipping(aaClipping)
    {
    }

    bool ResetClip();
    bool SetTransform(const Matrix4& matrix);
    bool FillRect(const FillRectCommand& command);

private:
    bool File(uint8_t type, const uint8_t* record, uint32_t key, bool keyed);

    GeneratedCommandBlocks& m_Blocks;
    BatchCollection& m_Layer;
    uint32_t m_DefaultShaderIndex;
    bool m_AaClipping;
};

} // namespace mirzel
