#pragma once

#include "execution/TextureSampling.h"
#include "memory/ThreadScratchArena.h"
#include "recording/RecordFieldTypes.h"
#include "resources/TextureManager.h"

#include <mirzel/GeometryTypes.h>

#include <cstdint>
#include <cstring>

// What an image run keeps so that it does not look up or work out again what
// its earlier commands already gave.

namespace mirzel {

// Texture records of a run in the thread's scratch arena, taken a few at a
// time: a run keeps one per change of image, not one per command.
class RunTextureRecords {
public:
    // Room for the next record (kept only with Keep); null when memory runs
    // out.
    TextureRecord* Next()
    {
        if (m_Room == 0) {
            m_Block = static_cast<TextureRecord*>(
                ThreadScratchArena::Allocate(BlockRecords * sizeof(TextureRecord), alignof(TextureRecord)));
            if (!m_Block)
                return nullptr;
            m_Room = BlockRecords;
        }
        return m_Block;
    }
    void Keep()
    {
        ++m_Block;
        --m_Room;
    }

private:
    static constexpr uint32_t BlockRecords = 16;
    TextureRecord* m_Block = nullptr;
    uint32_t m_Room = 0;
};

// The last few images a run looked up, by id.
class RecentImages {
public:
    const TextureRecord* Find(int32_t id) const
    {
        for (uint32_t i = 0; i < m_Count; ++i) {
            if (m_Ids[i] == id)
                return m_Records[i];
        }
        return nullptr;
    }
    // Replaces the oldest when full.
    void Add(int32_t id, const TextureRecord* record)
    {
        const uint32_t slot = m_Added++ % Size;
        m_Ids[slot] = id;
        m_Records[slot] = record;
        if (m_Count < Size)
            ++m_Count;
    }

private:
    static constexpr uint32_t Size = 4;
    int32_t m_Ids[Size] = {};
    const TextureRecord* m_Records[Size] = {};
    uint32_t m_Count = 0;
    uint32_t m_Added = 0;
};

// The texture coordinates of a run's sources: a source met again with the
// same texture record (bit for bit the same input) among the last few gives
// the coordinates worked out before.
class RunSourceUV {
public:
    const Rect& Of(const RecordedRect& source, const TextureRecord& texture)
    {
        // Runs mostly repeat the last one.
        if (&texture != m_Last.Texture || std::memcmp(&source, &m_Last.Source, sizeof(source)) != 0)
            Change(source, texture);
        return m_Last.UV;
    }

private:
    struct Known {
        const TextureRecord* Texture; // null: unused
        RecordedRect Source;
        Rect UV;
    };

    [[gnu::noinline]] void Change(const RecordedRect& source, const TextureRecord& texture)
    {
        for (const Known& known : m_Known) {
            if (known.Texture == &texture && std::memcmp(&known.Source, &source, sizeof(source)) == 0) {
                m_Last = known;
                return;
            }
        }
        // Replaces the oldest.
        Known& slot = m_Known[m_Added++ % Size];
        slot.Texture = &texture;
        slot.Source = source;
        slot.UV = TextureRectToUV(Rect{source.X, source.Y, source.Z, source.Width, source.Height}, texture);
        m_Last = slot;
    }

    static constexpr uint32_t Size = 4;
    Known m_Last{};
    Known m_Known[Size] = {};
    uint32_t m_Added = 0;
};

} // namespace mirzel
