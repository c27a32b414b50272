#pragma once

#include "batching/PipelineKey.h"
#include "memory/MemorySources.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mirzel {

// Capacity growth of every batch list: at least one more, else half again.
inline uint32_t GrownBatchCapacity(uint32_t capacity)
{
    const uint32_t half = capacity + (capacity + 1) / 2;
    return half > capacity + 1 ? half : capacity + 1;
}

// A list with eight elements inline and a frame-memory block beyond them
// (see FrameScratchMemory): a steady frame takes no library memory for its
// command lists, and a block is never given back, only dropped with the
// frame. Trivially relocatable: the item array it lives in moves items with
// memcpy, so the inline storage is addressed through `Heap == nullptr`.
template <class T> struct InlineVector8 {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr uint32_t InlineCapacity = 8;

    T Inline[InlineCapacity];
    T* Heap;
    uint32_t Count;
    uint32_t Capacity;

    void Init()
    {
        Heap = nullptr;
        Count = 0;
        Capacity = InlineCapacity;
    }
    T* Data() { return Heap ? Heap : Inline; }
    const T* Data() const { return Heap ? Heap : Inline; }
    T& operator[](uint32_t i) { return Data()[i]; }
    const T& operator[](uint32_t i) const { return Data()[i]; }

    // Up to eight moves the elements back inline; above, into a new block of
    // `n` elements. False (list unchanged) when the block cannot be had.
    bool Reserve(uint32_t n)
    {
        if (n < Count)
            n = Count;
        if (n <= InlineCapacity) {
            if (Heap) {
                std::memcpy(Inline, Heap, Count * sizeof(T));
                Heap = nullptr;
            }
            Capacity = InlineCapacity;
            return true;
        }
        auto* block = static_cast<T*>(FrameScratchMemory::Allocate(size_t(n) * sizeof(T), alignof(T)));
        if (!block)
            return false;
        std::memcpy(block, Data(), Count * sizeof(T));
        Heap = block;
        Capacity = n;
        return true;
    }

    // The value is copied before growth, so appending an element of this
    // very list is safe.
    bool PushBack(T value) { return Append(&value, 1); }

    // `values` may lie inside this list: they are re-addressed after growth.
    bool Append(const T* values, uint32_t n)
    {
        if (n > Capacity - Count || Capacity < Count) {
            uint32_t grown = Capacity;
            while (grown - Count < n || grown < Count) {
                const uint32_t next = GrownBatchCapacity(grown);
                if (next <= grown)
                    return false;
                grown = next;
            }
            const T* data = Data();
            const bool inside = values >= data && values < data + Count;
            const size_t offset = inside ? size_t(values - data) : 0;
            if (!Reserve(grown))
                return false;
            if (inside)
                values = Data() + offset;
        }
        // Most appends are one element: no library call for those.
        if (n == 1)
            Data()[Count] = *values;
        else
            std::memmove(Data() + Count, values, size_t(n) * sizeof(T));
        Count += n;
        return true;
    }

    bool Insert(uint32_t position, T value)
    {
        if (!PushBack(value))
            return false;
        T* data = Data();
        std::memmove(data + position + 1, data + position, (Count - 1 - position) * sizeof(T));
        data[position] = value;
        return true;
    }

    // Forgets the block (frame memory goes with the frame); capacity 0.
    void Deallocate()
    {
        Heap = nullptr;
        Capacity = 0;
    }
};

// Override bits of a batch item.
enum BatchOverrides : uint32_t {
    OverrideGlyphCount = 1,
    OverridePaintExtra = 2,
    OverrideTextures = 4,
    OverrideSamplers = 8,
};

inline constexpr uint32_t MaxBatchGlyphs = 0x3fff;

// How an item takes later commands.
enum BatchModeValue : uint8_t {
    BatchMergeable = 1,  // later commands of its key may join it
    BatchStandalone = 2, // executed alone; no join reaches past it
};

// The path render method of every item that is not a path.
inline constexpr uint8_t RenderMethodNone = 5;

// The paint extra (scissor mode) of an item that overrides none.
inline constexpr int32_t PaintExtraNone = 2;

// The texture or sampler slots of an item; -1 is an empty slot.
inline constexpr int BatchSlotCount = 5;
inline constexpr int32_t EmptySlot = -1;

// What the dispatcher executes as one unit: one pipeline key and draw-state
// overrides over an ordered list of recorded commands. Fields in the order the
// batch insertion reads and writes them. Commands point into the command
// buffer's stream, which outlives the frame's items.
struct BatchItem {
    InlineVector8<const uint8_t*> Commands;
    InlineVector8<uint32_t> CollectionIndices;
    float CarriedValues[3];
    uint64_t CarriedWord;
    Rect Rects[4];
    Rect* RectHeap; // secondary scratch memory
    uint32_t RectCount;
    uint32_t RectCapacity;
    Rect Bounds;
    Rect ClipBounds;
    uint64_t CollectionIndex;
    uint32_t PipelineKey;
    uint8_t RenderMethod; // a path's, else RenderMethodNone
    int32_t TessellationId;
    uint8_t Type;
    uint8_t BatchMode; // BatchModeValue
    uint8_t WritesColour;
    uint8_t AppliesState;
    uint8_t AaClip;
    uint8_t CompositeBatch;
    uint32_t Overrides;
    uint64_t GlyphCount;
    int32_t PaintExtra;
    int32_t Textures[BatchSlotCount];
    int32_t Samplers[BatchSlotCount];
    uint64_t TextureTag;
    const uint8_t* LastTransform;
    const uint8_t* CarriedTransform;

    // The template of a fresh item for one command.
    void Init(uint8_t type, const uint8_t* command);
    // Drops the command and collection lists' blocks; capacities become 0.
    void Release();
    uint32_t ClipValue() const { return DecodePipelineKey(PipelineKey).Clip; }
};
static_assert(std::is_trivially_copyable_v<BatchItem>);

} // namespace mirzel
