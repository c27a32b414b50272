/*
 * Walks the command records of one shared path data object, one record per Next call. It holds a
 * reference for its whole lifetime so the bytes stay readable. Destroy deletes the iterator
 * through the library allocator.
 */
#include "path/PathCommandIteratorImpl.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "path/PathCommands.h"
#include "path/SharedPathData.h"

#include <cstring>

namespace mirzel {

PathCommandIteratorImpl::PathCommandIteratorImpl(SharedPathData* data)
    : m_Data(data)
    , m_CommandCount(data ? data->CommandCount() : 0)
{
    if (m_Data)
        m_Data->AddRef();
}

PathCommandIteratorImpl::~PathCommandIteratorImpl()
{
    if (m_Data)
        m_Data->Release();
}

uint32_t PathCommandIteratorImpl::Next(PathCommandPoints& out)
{
    // A null data object gives a count of 0, so m_Data is non-null past this point.
    if (m_Index >= m_CommandCount)
        return End;
    const PathBytes& bytes = m_Data->Bytes();
    uint32_t code = End;
    if (bytes.Length() - m_Position >= sizeof(code))
        std::memcpy(&code, bytes.Data() + m_Position, sizeof(code));
    // The iterator hands out no quadratics: older data holding one reads as
    // unknown.
    if (code >= PathCommands::QuadTo
        || bytes.Length() - m_Position < PathCommands::RecordSize(PathCommands::PointCounts[code])) {
        Logging::LibraryLogger::LogError("Unknown path command encountered!");
        return End;
    }
    const uint8_t* record = bytes.Data() + m_Position;
    const uint32_t pointCount = PathCommands::PointCounts[code];
    for (uint32_t i = 0; i < pointCount; ++i)
        out.Points[i] = PathCommands::ReadPoint(record, i);
    // A LineTo advances 16 bytes, a CubicTo 32.
    m_Position += PathCommands::RecordSize(pointCount);
    ++m_Index;
    return code;
}

void PathCommandIteratorImpl::Destroy()
{
    LibraryDelete(this);
}

} // namespace mirzel
