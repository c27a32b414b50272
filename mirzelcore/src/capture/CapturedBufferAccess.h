#pragma once

#include "recording/CommandBufferImpl.h"

#include <cstdint>

namespace mirzel {

// What captures read from and restore into a command buffer beyond its
// public surface: the stream's counters, the recording state and the links
// between buffers.
class CapturedBufferAccess {
public:
    // One descriptor slot of the buffer's recording state: `Width` bytes at
    // `Offset`; a widened slot holds a flag byte as a u32 (non-zero is 1).
    struct StateSlot {
        uint32_t Offset;
        uint32_t Width;
        bool Widened;
        void* (*Field)(CommandBufferImpl&);
    };
    // Descriptor offsets 104 to 231 and 248, in offset order.
    static const StateSlot* StateSlots(uint32_t& count);

    static CommandStream& Stream(CommandBufferImpl& buffer) { return buffer.m_Stream; }
    static bool UsesStencil(const CommandBufferImpl& buffer) { return buffer.m_UsesStencil != 0; }
    static bool UsesClipMask(const CommandBufferImpl& buffer) { return buffer.m_UsesClipMask != 0; }
    static int32_t NestingDepth(const CommandBufferImpl& buffer) { return buffer.m_NestingDepth; }
    static pyq::dyn_array_vector<Vec2, LibraryMemory>& GlyphEntries(CommandBufferImpl& buffer)
    {
        return buffer.m_GlyphEntries;
    }
    static pyq::dyn_array_vector<float, LibraryMemory>& DashValues(CommandBufferImpl& buffer)
    {
        return buffer.m_DashValues;
    }
    static pyq::dyn_array_vector<uint8_t, LibraryMemory>& TextBytes(CommandBufferImpl& buffer)
    {
        return buffer.m_TextBytes;
    }
    static pyq::dyn_array_vector<LibraryString, LibraryMemory>& MarkerNames(CommandBufferImpl& buffer)
    {
        return buffer.m_MarkerNames;
    }
    static pyq::dyn_array_vector<SharedPathData*, LibraryMemory>& Paths(CommandBufferImpl& buffer)
    {
        return buffer.m_Paths;
    }
    // The paint objects the buffer holds a reference to, one per use.
    static pyq::dyn_array_vector<Shader*, LibraryMemory>& Shaders(CommandBufferImpl& buffer)
    {
        return buffer.m_Shaders;
    }
    static pyq::dyn_array_vector<SublayerEntry, LibraryMemory>& Sublayers(CommandBufferImpl& buffer)
    {
        return buffer.m_Sublayers;
    }
    static pyq::dyn_array_vector<NestedBuffer, LibraryMemory>& NestedBuffers(CommandBufferImpl& buffer)
    {
        return buffer.m_NestedBuffers;
    }

    // Replaces the stream by the first `used` of `storage` bytes (used <=
    // storage), holding `records` records; false (logged by the stream)
    // without memory.
    static bool RestoreStream(CommandBufferImpl& buffer, const uint8_t* bytes, uint64_t storage, uint64_t used,
                              uint64_t records);
    // Moves the stream's storage into `stored` and gives the stream an
    // uninitialised block of `capacity` bytes (at least its capacity before);
    // the length and record count stay. False (logged, the stream unchanged)
    // without memory.
    static bool RenewStream(CommandBufferImpl& buffer, uint64_t capacity, SizedBlock& stored);
    static void SetStreamLength(CommandBufferImpl& buffer, uint64_t length) { buffer.m_Stream.m_Length = length; }
    static void RestoreLinks(CommandBufferImpl& buffer, CommandBufferImpl* parent, int32_t depth, uint32_t bufferId);
    static void RestoreClipModes(CommandBufferImpl& buffer, bool stencil, bool clipMask);
    static void RestorePlacement(CommandBufferImpl& buffer, const Matrix4& matrix, const Matrix4& inverse);
};

} // namespace mirzel
