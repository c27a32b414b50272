/*
 * Implements the library's reference-counted path as a handle over a SharedPathData. Reads go
 * through DataOnDemand, which creates empty data the first time it is needed. Every change goes
 * through DataForChange, which copies the data when another holder has a reference, reserves the
 * bytes the change appends and marks the cached hash stale. Clone shares the data by adding a
 * reference, so the first change on either side is what copies it. GetHash rebuilds the hash from
 * the command stream only while it is stale.
 */
#include "path/PathImpl.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/RecycledBlocks.h"
#include "path/PathCommandIteratorImpl.h"
#include "path/PathCommands.h"
#include "path/PathData.h"
#include "path/SharedPathData.h"

#include <cfloat>

namespace mirzel {

Path* Path::Create()
{
    // Without the library allocator this reports and returns null instead of allocating.
    if (!GetLibraryAllocator()) {
        ReportLibraryNotInitialized("mirzel::Path::Create");
        return nullptr;
    }
    return RecycledNew<PathImpl>();
}

PathImpl::~PathImpl()
{
    if (m_Data)
        m_Data->Release();
}

void PathImpl::AddRef()
{
    m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

uint32_t PathImpl::Release()
{
    // fetch_sub returns the count before the decrement, so one is subtracted: a count of 1 gives
    // 0, and this object is deleted. acq_rel makes the deleting thread see the writes of the other
    // holders.
    const int32_t left = m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        RecycledDelete(this);
    // Returns the local value, because this object may already be deleted.
    return uint32_t(left);
}

Path* PathImpl::Clone()
{
    // The clone starts with its own count of 1 and shares m_Data with one more reference. The hash
    // state is carried over, so an unchanged clone does not rehash.
    PathImpl* clone = RecycledNew<PathImpl>();
    if (!clone)
        return nullptr;
    if (m_Data) {
        m_Data->AddRef();
        clone->m_Data = m_Data;
    }
    clone->m_Hash = m_Hash;
    clone->m_HashDirty = m_HashDirty;
    clone->m_DataFlag = m_DataFlag;
    return clone;
}

SharedPathData* PathImpl::DataOnDemand()
{
    if (!m_Data)
        m_Data = SharedPathData::Create(m_DataFlag);
    return m_Data;
}

SharedPathData* PathImpl::DataForChange(uint32_t bytes)
{
    // Copy on write: while anybody else holds the data, this path takes a copy and drops its
    // reference to the shared one, so the other holders keep seeing it unchanged.
    if (m_Data && m_Data->ReferenceCount() != 1) {
        if (SharedPathData* copy = m_Data->Copy()) {
            m_Data->Release();
            m_Data = copy;
        } else {
            // When the copy fails, m_Data is still the shared data and nothing has changed.
            Logging::LibraryLogger::LogError("Out of memory while changing a path!");
            return nullptr;
        }
    }
    // Reserving here lets the caller's appends find room. With 0 bytes (Translate, Transform) it
    // only makes the data exist and be this path's own.
    if (!DataOnDemand() || !m_Data->Reserve(bytes)) {
        Logging::LibraryLogger::LogError("Out of memory while changing a path!");
        return nullptr;
    }
    // Set before the caller changes anything, so the next GetHash recomputes.
    m_HashDirty = 1;
    return m_Data;
}

SharedPathData* PathImpl::AcquireData()
{
    SharedPathData* data = DataOnDemand();
    if (data)
        data->AddRef();
    return data;
}

void PathImpl::MoveTo(Vec2 point)
{
    // RecordSize(1) is one record holding one point.
    if (SharedPathData* data = DataForChange(PathCommands::RecordSize(1)))
        data->AppendMoveTo(point);
}

void PathImpl::LineTo(Vec2 point)
{
    if (SharedPathData* data = DataForChange(PathCommands::RecordSize(1)))
        data->AppendLineTo(point);
}

void PathImpl::CubicTo(Vec2 control1, Vec2 control2, Vec2 end)
{
    if (SharedPathData* data = DataForChange(PathCommands::RecordSize(3)))
        data->AppendCubicTo(control1, control2, end);
}

void PathImpl::Close()
{
    // A Close record holds no points.
    if (SharedPathData* data = DataForChange(PathCommands::RecordSize(0)))
        data->AppendClose();
}

void PathImpl::Translate(Vec2 offset)
{
    if (SharedPathData* data = DataForChange(0))
        PathData::Translate(*data, offset);
}

void PathImpl::Transform(const Matrix4& matrix)
{
    SharedPathData* data = DataForChange(0);
    if (!data)
        return;
    // The transform works on raw bytes and a local copy of the bounds, which it rebuilds from the
    // new points. That copy is then stored back.
    mirzel::Rect bounds = data->StoredBounds();
    PathData::Transform(data->Bytes().Data(), data->Bytes().Length(), data->CommandCount(), bounds, matrix);
    data->SetStoredBounds(bounds);
}

Vec2 PathImpl::GetCurrentPoint()
{
    const SharedPathData* data = DataOnDemand();
    // The FLT_MAX pair is also what new data starts with, so both mean no current point.
    return data ? data->CurrentPoint() : Vec2{FLT_MAX, FLT_MAX};
}

uint32_t PathImpl::GetPointCount()
{
    const SharedPathData* data = DataOnDemand();
    return data ? data->PointCount() : 0;
}

mirzel::Rect PathImpl::GetBounds()
{
    const SharedPathData* data = DataOnDemand();
    // SharedPathData::GetBounds is all zero below two points.
    return data ? data->GetBounds() : mirzel::Rect{};
}

bool PathImpl::IsValid()
{
    return true;
}

bool PathImpl::IsEqual(const Path* other)
{
    // A null `other` or a path without data compares as no commands, so two paths that were never
    // drawn are equal.
    const SharedPathData* otherData = other ? static_cast<const PathImpl*>(other)->m_Data : nullptr;
    return PathData::IsExactlyEqual(m_Data, otherData);
}

uint64_t PathImpl::GetHash()
{
    // A path without data hashes to 0 and no data is created for it.
    if (!m_Data)
        return 0;
    if (!m_HashDirty)
        return m_Hash;
    uint64_t hash = 0;
    // On an unreadable record the answer is 0 and the hash stays dirty, so the next call tries
    // again.
    if (!PathData::Hash(m_Data->Bytes().Data(), m_Data->Bytes().Length(), m_Data->CommandCount(), hash))
        return 0;
    m_Hash = hash;
    m_HashDirty = 0;
    return hash;
}

PathCommandIterator* PathImpl::CreateIterator()
{
    // The iterator receives m_Data as it is, which is null for a path that has never needed data.
    return LibraryNew<PathCommandIteratorImpl>(m_Data);
}

void PathImpl::SetDataFlag(uint8_t flag)
{
    // Only data created later by DataOnDemand takes the flag as its hint; existing data keeps the
    // hint it has.
    m_DataFlag = flag;
}

} // namespace mirzel
