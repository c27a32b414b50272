#pragma once

#include "memory/RecycledBlocks.h"
#include "path/PathBytes.h"
#include "path/PathRecord.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/GeometryTypes.h>
#include <pyq/InlineVector.h>

#include <atomic>
#include <cstdint>

namespace mirzel {

// The geometry of a path: its command stream, bounds, point count and current
// point. Shared by reference between the path, its clones, its iterators and
// the command buffers that recorded it; a path changes only data that it holds
// alone (copy on write), so every other holder sees it frozen.
//
// AddRef and Release may be called from any thread; the Release that drops
// the last reference destroys the data on that thread. Everything else is for
// the single holder that builds the path.
class SharedPathData {
public:
    // Empty data with one reference; null when memory runs out. A non-zero
    // `lineSegmentsHint` marks the data as made of single-segment contours
    // until a command proves otherwise.
    static SharedPathData* Create(uint8_t lineSegmentsHint);
    // A copy of the geometry and the hint, with one reference; null when
    // memory runs out.
    SharedPathData* Copy() const;

    void AddRef() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t ReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    // Makes room for `bytes` more command bytes; the appends below use it.
    // False when memory runs out.
    bool Reserve(uint32_t bytes) { return m_Bytes.Reserve(bytes); }
    void AppendMoveTo(Vec2 point);
    void AppendLineTo(Vec2 point);
    void AppendCubicTo(Vec2 control1, Vec2 control2, Vec2 end);
    void AppendClose();

    // Replaces the command stream by one written elsewhere (a capture, data in
    // an older form) as it is: readers stop at records they cannot read.
    // Bounds, point count and current point stay. False when memory runs out.
    bool AssignCommands(const uint8_t* bytes, uint32_t length, uint32_t commandCount);
    // What a capture keeps next to the command bytes.
    void RestoreCapturedState(uint32_t pointCount, Vec2 currentPoint, uint8_t lineSegmentsState)
    {
        m_PointCount = pointCount;
        m_CurrentPoint = currentPoint;
        m_LineSegmentsState = lineSegmentsState;
    }

    const PathBytes& Bytes() const { return m_Bytes; }
    PathBytes& Bytes() { return m_Bytes; }
    uint32_t CommandCount() const { return m_CommandCount; }
    uint32_t PointCount() const { return m_PointCount; }
    Vec2 CurrentPoint() const { return m_CurrentPoint; }

    // The bounds as kept, even for fewer than two points.
    const Rect& StoredBounds() const { return m_Bounds; }
    void SetStoredBounds(const Rect& bounds) { m_Bounds = bounds; }
    // All zero while fewer than two points were appended.
    Rect GetBounds() const;
    // The bit patterns of GetBounds' x, y, z, width and height, which name the
    // path's shape in the path atlas.
    void GetAtlasKey(uint32_t key[5]) const;

    bool HasLineSegmentsHint() const { return m_LineSegmentsHint != 0; }
    uint8_t LineSegmentsState() const { return m_LineSegmentsState; }

    // Guards what the path buffers keep in the data, which scenes reach from
    // several threads.
    OwnedMutex& Mutex() { return m_Mutex; }

    // The tessellations made of this data, any thread (each takes Mutex()).
    // A dashed record releases the older dashed ones at `processing`, so that
    // a path whose dashes animate does not hoard tessellations. False when
    // memory runs out (the record is then released at once).
    bool AddTessellationEntry(PathTessellationOwner* owner, PathRecord&& record, uint64_t processing);
    // The id of the first record that serves `request`.
    bool FindTessellation(const TessellationRequest& request, float tolerance, uint32_t& id);
    // Drops the record of `id`, if any, without releasing it.
    void RemoveCacheEntry(PathTessellationOwner* owner, uint32_t id);
    uint32_t TessellationCount();

    SharedPathData(const SharedPathData&) = delete;
    SharedPathData& operator=(const SharedPathData&) = delete;

private:
    template <class T, class... Args>
    friend T* RecycledNew(Args&&... args);
    template <class T>
    friend void RecycledDelete(T* object);

    explicit SharedPathData(uint8_t lineSegmentsHint);
    ~SharedPathData();

    void Append(uint32_t code, const Vec2* points, uint32_t count);
    void AddPoint(Vec2 point);

    std::atomic<int32_t> m_ReferenceCount{1};
    Rect m_Bounds;
    uint32_t m_PointCount = 0;
    PathBytes m_Bytes;
    uint32_t m_CommandCount = 0;
    Vec2 m_CurrentPoint;
    OwnedMutex m_Mutex;
    PathTessellationOwner* m_TessellationOwner = nullptr;
    // Most paths are drawn at one scale: their one record needs no block.
    pyq::InlineVector<PathRecord, 1, LibraryMemory> m_Tessellations;
    uint8_t m_LineSegmentsHint;
    // 1 after a MoveTo, 2 after its single LineTo.
    uint8_t m_LineSegmentsState = 0;
};

// Grows `bounds` to take in `point`; the first point of a path resets them.
void AddPointToBounds(Rect& bounds, Vec2 point, bool first);

} // namespace mirzel
