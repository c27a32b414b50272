#pragma once

#include "memory/MemorySources.h"
#include "resources/BackendIds.h"

#include <mirzel/RefCounted.h>
#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>

#include <pyq/DynArrayVector.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendResourceBuffer;
class ShaderManager;

// A scene's gradient ramps: one 256-texel row per distinct stop list, 64 rows
// to a ramp texture. A lookup during processing finds or places a row; the
// rows placed in a frame are handed over by EndFrame and uploaded by
// SubmitChanges. At most RowLimit lists are kept; the least recently used
// one gives way, and its row is reused only after the frame that evicted it.
// Rows, list nodes and the hash index are reused, so once a frame's ramps
// have been seen, lookups and uploads allocate nothing.
//
// Lookups, EndFrame and SubmitChanges run on the thread that processes the
// scene; DestroyRenderingResources on the render thread. The mutex (taken
// while locking is on) guards the rows and the handed-over records.
class ShaderGradientTextureCache {
public:
    static constexpr uint32_t RampWidth = 256;
    static constexpr uint32_t LinesPerTexture = 64;
    static constexpr uint32_t RowLimit = 1024;

    // What one lookup names: the stops (compared on equal hashes, so that a
    // collision is a miss), the ramp to upload and the object keeping it.
    struct Ramp {
        uint32_t Hash = 0;
        const float* Colors = nullptr; // four floats per stop
        const float* Offsets = nullptr;
        uint32_t StopCount = 0;
        const float* Texels = nullptr; // RampWidth x four floats
        IRefCounted* Owner = nullptr;  // gains a reference until uploaded
    };

    // `owner` null logs and goes on; `ids` null makes every frame operation
    // log and do nothing. `targetFormat` picks the ramp format.
    ShaderGradientTextureCache(ShaderManager* owner, BackendIdCounters* ids, const RendererCaps* caps,
                               uint32_t targetFormat);
    ~ShaderGradientTextureCache();
    ShaderGradientTextureCache(const ShaderGradientTextureCache&) = delete;
    ShaderGradientTextureCache& operator=(const ShaderGradientTextureCache&) = delete;

    // 0 (RGBA8) for target 0; 2 (RGBA32F) for 1, 2 and 52; any other logs
    // and gives 0.
    static uint32_t RampFormatFor(uint32_t targetFormat);

    // The row of `ramp`: line and texture index, and the texture's backend
    // id. A new texture's creation goes into `resources`. False when memory
    // runs out.
    bool LookupRow(const Ramp& ramp, BackendResourceBuffer& resources, int32_t& line, int32_t& textureIndex,
                   int32_t& textureId);

    // Hands the rows placed since the last call over under `processing`.
    void EndFrame(uint64_t processing);
    // Uploads what EndFrame handed over under `processing` into `frame`
    // (held under the scene's frame mutex by the caller). The converted rows
    // live in the thread's frame memory, which the frame keeps until it ran.
    void SubmitChanges(uint64_t processing, BackendResourceBuffer& frame);
    // Render thread: destroys every ramp texture and forgets every row.
    void DestroyRenderingResources(BackendResourceBuffer& resources);
    // The scene's target format changed: later textures take its ramp
    // format; with `swapRedBlue` (the back end swaps on upload) the next
    // upload swaps red and blue when the cache's format differs from it.
    void SetTargetFormat(uint32_t targetFormat, bool swapRedBlue);

    const TextureDesc& RampTextureDesc() const { return m_Desc; }
    uint32_t TextureCount() const { return m_TextureIds.Size(); }
    int32_t TextureId(uint32_t index) const { return index < m_TextureIds.Size() ? int32_t(m_TextureIds[index]) : -1; }
    uint32_t CachedRowCount() const { return m_CachedCount; }
    uint32_t PendingRowCount() const { return m_Rows.Size(); }

private:
    struct Node {
        uint32_t Hash = 0;
        uint32_t Position = 0;
        uint32_t StopCount = 0;
        uint32_t Prev = ~0u, Next = ~0u;
        uint32_t NextInBucket = ~0u;
        pyq::dyn_array_vector<float, LibraryMemory> Stops; // colours, then offsets
    };
    struct Row {
        uint32_t Position;
        const float* Texels;
        IRefCounted* Owner;
    };
    struct Record {
        uint64_t Processing = 0;
        bool Used = false;
        bool SwapRedBlue = false;
        pyq::dyn_array_vector<Row, LibraryMemory> Rows;
        pyq::dyn_array_vector<uint32_t, LibraryMemory> Destroy;
    };

    // The hash index: chains of node indices threaded through the nodes.
    static constexpr uint32_t BucketBits = 11;
    static_assert((1u << BucketBits) >= RowLimit, "at most one cached list per bucket on average");
    static uint32_t BucketOf(uint32_t hash);
    uint32_t FindNode(uint32_t hash) const;
    void IndexNode(uint32_t index);
    void UnindexNode(uint32_t index);
    void ForgetRows();

    bool SameStops(const Node& node, const Ramp& ramp) const;
    void Unlink(uint32_t index);
    void PushFront(uint32_t index);
    void Evict(uint32_t index);
    bool TakePosition(BackendResourceBuffer& resources, uint32_t& position);
    bool AddRampTexture(BackendResourceBuffer& resources);
    void UploadGroup(const Record& record, const Row* rows, uint32_t count, BackendResourceBuffer& frame);
    static void ReleaseRows(pyq::dyn_array_vector<Row, LibraryMemory>& rows);

    std::mutex m_Mutex;
    BackendIdCounters* m_Ids;
    const RendererCaps* m_Caps;
    TextureDesc m_Desc{};
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_TextureIds;
    pyq::dyn_array_vector<Node, LibraryMemory> m_Nodes;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_FreeNodes;
    std::array<uint32_t, 1u << BucketBits> m_Buckets; // first node of each chain
    uint32_t m_CachedCount = 0;
    uint32_t m_Front = ~0u, m_Back = ~0u;
    uint32_t m_NextPosition = 0;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_FreePositions;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_EvictedPositions; // free after this frame
    // The current record's rows and destroys, and the swap flag.
    pyq::dyn_array_vector<Row, LibraryMemory> m_Rows;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_Destroy;
    bool m_SwapRedBlue = false;
    pyq::dyn_array_vector<Record, LibraryMemory> m_Pending;
};

} // namespace mirzel
