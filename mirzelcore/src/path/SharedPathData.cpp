/*
 * Holds a path's geometry and the tessellations cached for it. The append methods encode records
 * into m_Bytes and, through AddPoint, update the command count, point count, bounds and current
 * point. The line-segments hint is cleared as soon as a command breaks the MoveTo-LineTo pattern.
 * The tessellation list is guarded by m_Mutex, and the owner is notified outside that lock. The
 * last Release deletes the data, and the destructor hands any records left to the owner.
 */
#include "path/SharedPathData.h"

#include "logging/LibraryLogger.h"
#include "memory/RecycledBlocks.h"
#include "path/PathCommands.h"

#include <cfloat>
#include <cstring>
#include <mutex>

namespace mirzel {

// The first point gives a zero-size rectangle at that point. After that, with X 0 and Width 10, a
// point at -5 makes X -5 and Width 15, and a point at 12 makes Width 12.
void AddPointToBounds(Rect& bounds, Vec2 point, bool first)
{
    if (first) {
        bounds = Rect{point.X, point.Y, 0.0f, 0.0f, 0.0f};
        return;
    }
    if (point.X < bounds.X) {
        bounds.Width += bounds.X - point.X;
        bounds.X = point.X;
    } else if (point.X > bounds.X + bounds.Width) {
        bounds.Width = point.X - bounds.X;
    }
    if (point.Y < bounds.Y) {
        bounds.Height += bounds.Y - point.Y;
        bounds.Y = point.Y;
    } else if (point.Y > bounds.Y + bounds.Height) {
        bounds.Height = point.Y - bounds.Y;
    }
}

SharedPathData::SharedPathData(uint8_t lineSegmentsHint)
    : m_CurrentPoint{FLT_MAX, FLT_MAX}
    , m_LineSegmentsHint(lineSegmentsHint)
{
}

SharedPathData::~SharedPathData()
{
    // The last holder is gone: the GPU side of every tessellation goes with
    // the next processing.
    if (m_TessellationOwner && !m_Tessellations.Empty())
        m_TessellationOwner->ReleasePathTessellations(m_Tessellations.Data(), m_Tessellations.Size(), uint64_t(-1));
}

bool SharedPathData::AddTessellationEntry(PathTessellationOwner* owner, PathRecord&& record, uint64_t processing)
{
    // Records to release are gathered under the lock and handed to the owner after it is dropped.
    pyq::dyn_array_vector<PathRecord, LibraryMemory> released;
    bool stored = false;
    {
        std::lock_guard<OwnedMutex> lock(m_Mutex);
        m_TessellationOwner = owner;
        // A dashed record evicts every older dashed one. Records without dashes are compacted in
        // their order. A dashed record that could not be pushed into `released` stays in the list.
        if (record.HasDashes()) {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < m_Tessellations.Size(); ++i) {
                if (m_Tessellations[i].HasDashes() && released.PushBack(std::move(m_Tessellations[i])))
                    continue;
                if (kept != i)
                    m_Tessellations[kept] = std::move(m_Tessellations[i]);
                ++kept;
            }
            // Drops the moved-from tail left by the compaction.
            while (m_Tessellations.Size() > kept)
                m_Tessellations.PopBack();
        }
        stored = m_Tessellations.PushBack(std::move(record));
    }
    // Outside the path's mutex: the owner takes its own.
    if (!stored && owner)
        owner->ReleasePathTessellations(&record, 1, processing);
    if (!released.Empty() && owner)
        owner->ReleasePathTessellations(released.Data(), released.Size(), processing);
    return stored;
}

bool SharedPathData::FindTessellation(const TessellationRequest& request, float tolerance, uint32_t& id)
{
    std::lock_guard<OwnedMutex> lock(m_Mutex);
    // The first record that serves wins, in the order the records were added.
    for (const PathRecord& record : m_Tessellations) {
        if (TessellationServes(record.Request, request, tolerance)) {
            id = record.TessellationId;
            return true;
        }
    }
    return false;
}

void SharedPathData::RemoveCacheEntry(PathTessellationOwner* owner, uint32_t id)
{
    std::lock_guard<OwnedMutex> lock(m_Mutex);
    m_TessellationOwner = owner;
    // Removes only the first record with `id`, shifting the later ones down so the order is kept.
    for (uint32_t i = 0; i < m_Tessellations.Size(); ++i) {
        if (m_Tessellations[i].TessellationId != id)
            continue;
        for (uint32_t j = i + 1; j < m_Tessellations.Size(); ++j)
            m_Tessellations[j - 1] = std::move(m_Tessellations[j]);
        m_Tessellations.PopBack();
        return;
    }
}

uint32_t SharedPathData::TessellationCount()
{
    std::lock_guard<OwnedMutex> lock(m_Mutex);
    return m_Tessellations.Size();
}

SharedPathData* SharedPathData::Create(uint8_t lineSegmentsHint)
{
    return RecycledNew<SharedPathData>(lineSegmentsHint);
}

SharedPathData* SharedPathData::Copy() const
{
    // The new data has one reference and the same hint. No tessellation records are copied.
    SharedPathData* copy = Create(m_LineSegmentsHint);
    if (!copy)
        return nullptr;
    if (!copy->m_Bytes.Assign(m_Bytes.Data(), m_Bytes.Length())) {
        // Releasing the half-made copy deletes it, since its only reference is this one.
        copy->Release();
        return nullptr;
    }
    copy->m_Bounds = m_Bounds;
    copy->m_PointCount = m_PointCount;
    copy->m_CommandCount = m_CommandCount;
    copy->m_CurrentPoint = m_CurrentPoint;
    return copy;
}

void SharedPathData::Release()
{
    // The last holder may be a worker thread resetting a command buffer: what
    // the data owns goes back to the thread-safe library allocator, and its
    // mutex is free because no other holder is left to lock it.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        RecycledDelete(this);
}

bool SharedPathData::AssignCommands(const uint8_t* bytes, uint32_t length, uint32_t commandCount)
{
    if (!m_Bytes.Assign(bytes, length))
        return false;
    m_CommandCount = commandCount;
    return true;
}

void SharedPathData::AppendMoveTo(Vec2 point)
{
    // The hint tracks a pattern of MoveTo followed by one LineTo: state 1 after the MoveTo.
    if (m_LineSegmentsHint)
        m_LineSegmentsState = 1;
    Append(PathCommands::MoveTo, &point, 1);
}

void SharedPathData::AppendLineTo(Vec2 point)
{
    if (m_LineSegmentsHint) {
        // A LineTo straight after a MoveTo moves the state to 2. Any other LineTo clears the hint
        // for good: MoveTo, LineTo, MoveTo, LineTo keeps it, while MoveTo, LineTo, LineTo clears
        // it.
        if (m_LineSegmentsState == 1)
            m_LineSegmentsState = 2;
        else
            m_LineSegmentsHint = 0;
    }
    Append(PathCommands::LineTo, &point, 1);
}

void SharedPathData::AppendCubicTo(Vec2 control1, Vec2 control2, Vec2 end)
{
    m_LineSegmentsHint = 0;
    const Vec2 points[3] = {control1, control2, end};
    Append(PathCommands::CubicTo, points, 3);
}

void SharedPathData::AppendClose()
{
    m_LineSegmentsHint = 0;
    Append(PathCommands::Close, nullptr, 0);
}

void SharedPathData::Append(uint32_t code, const Vec2* points, uint32_t count)
{
    // Callers reserve first so that a shape is appended whole or not at all.
    if (!m_Bytes.Reserve(PathCommands::RecordSize(count))) {
        Logging::LibraryLogger::LogAssert("Path data appended to without room reserved!");
        return;
    }
    // The buffer is sized for a cubic record, the largest record with three points.
    uint8_t record[PathCommands::RecordSize(3)];
    PathCommands::EncodeRecord(record, code, points, count);
    m_Bytes.Append(record, PathCommands::RecordSize(count));
    ++m_CommandCount;
    // Control points count as points too, so the bounds take in the cubic control points as well
    // as its end.
    for (uint32_t i = 0; i < count; ++i)
        AddPoint(points[i]);
}

void SharedPathData::AddPoint(Vec2 point)
{
    ++m_PointCount;
    // The first point resets the bounds instead of growing them.
    AddPointToBounds(m_Bounds, point, m_PointCount == 1);
    m_CurrentPoint = point;
}

Rect SharedPathData::GetBounds() const
{
    // With fewer than two points the result is all zero.
    if (m_PointCount < 2)
        return Rect{};
    // Z is always 0 in the result.
    return Rect{m_Bounds.X, m_Bounds.Y, 0.0f, m_Bounds.Width, m_Bounds.Height};
}

void SharedPathData::GetAtlasKey(uint32_t key[5]) const
{
    const Rect bounds = GetBounds();
    const float values[5] = {bounds.X, bounds.Y, bounds.Z, bounds.Width, bounds.Height};
    // The key holds bit patterns, so -0.0 and 0.0 give different keys.
    std::memcpy(key, values, sizeof(values));
}

} // namespace mirzel
