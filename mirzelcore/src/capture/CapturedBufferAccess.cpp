/*
 * Gives captures write access to a command buffer's private state. StateSlots maps byte offsets in
 * a buffer descriptor to the buffer fields they fill. The other helpers set the stream's bytes,
 * length and record count, swap its storage block, and set the parent link, depth, id, clip modes
 * and sublayer matrices. The decoder copies the slots first, then restores the stream, and sets
 * the placement once it has found one.
 */
#include "capture/CapturedBufferAccess.h"

#include "logging/LibraryLogger.h"

#include <cstring>
#include <utility>

namespace mirzel {

namespace {

// The lambda captures nothing, so it converts to the plain function pointer in StateSlot and can
// still reach the buffer's private member by name.
#define MIRZEL_SLOT(offset, width, widened, member)                                                                  \
    CapturedBufferAccess::StateSlot                                                                                  \
    {                                                                                                                \
        offset, width, widened, [](CommandBufferImpl& b) -> void* { return &b.member; }                              \
    }

} // namespace

const CapturedBufferAccess::StateSlot* CapturedBufferAccess::StateSlots(uint32_t& count)
{
    // The two 16-byte blocks and the value behind them hold what the scene
    // reads of a buffer besides its stream: content scales, the draw count,
    // composition and trace ids, the hairline scales.
    static const StateSlot slots[] = {
        MIRZEL_SLOT(104, 64, false, m_Transform),
        MIRZEL_SLOT(168, 4, false, m_ContentScale),
        MIRZEL_SLOT(172, 1, true, m_Overwrite),
        MIRZEL_SLOT(176, 1, true, m_SimpleSublayer),
        MIRZEL_SLOT(180, 1, true, m_DuplicateCheck),
        MIRZEL_SLOT(184, 1, true, m_Scaled),
        MIRZEL_SLOT(188, 1, true, m_Settings.ScaleAware),
        MIRZEL_SLOT(192, 8, false, m_ContentScalePair),
        MIRZEL_SLOT(200, 8, false, m_DrawCount),
        MIRZEL_SLOT(208, 4, false, m_CompositionId),
        MIRZEL_SLOT(212, 4, false, m_TraceId),
        MIRZEL_SLOT(216, 4, false, m_HairlineScaleX),
        MIRZEL_SLOT(220, 4, false, m_HairlineScaleY),
        MIRZEL_SLOT(224, 1, true, m_SceneByte),
        MIRZEL_SLOT(228, 4, false, m_CompositionScale),
        MIRZEL_SLOT(248, 1, true, m_TransformChanged),
    };
    // The table gives the matrix slot 64 bytes and the pair and count slots 8, and each slot is
    // filled with a memcpy of that width, so these sizes must hold.
    static_assert(sizeof(Matrix4) == 64 && sizeof(Vec2) == 8);
    // Sixteen entries; the count follows the table if slots are added or removed.
    count = uint32_t(sizeof(slots) / sizeof(slots[0]));
    return slots;
}

#undef MIRZEL_SLOT

bool CapturedBufferAccess::RestoreStream(CommandBufferImpl& buffer, const uint8_t* bytes, uint64_t storage,
                                         uint64_t used, uint64_t records)
{
    CommandStream& stream = buffer.m_Stream;
    // Storage only grows: a stream already at least `storage` bytes keeps its larger block, and
    // its whole capacity is then zeroed.
    if (stream.Capacity() < storage && !stream.Grow(storage))
        return false;
    // Bytes past the used length stay zero, as the stream keeps them, so
    // that equal captures give equal streams.
    std::memset(stream.Data(), 0, size_t(stream.Capacity()));
    if (used)
        std::memcpy(stream.Data(), bytes, size_t(used));
    stream.m_Length = used;
    // The buffer's command count is kept equal to the stream's record count.
    stream.m_RecordCount = records;
    buffer.m_CommandCount = records;
    return true;
}

bool CapturedBufferAccess::RenewStream(CommandBufferImpl& buffer, uint64_t capacity, SizedBlock& stored)
{
    CommandStream& stream = buffer.m_Stream;
    // Never shrinks: asking for 100 bytes on a 4096-byte stream still gives a 4096-byte block.
    if (capacity < stream.Capacity())
        capacity = stream.Capacity();
    SizedBlock renewed(CommandStream::DataAlignment);
    if (!renewed.Reallocate(capacity, 0)) {
        Logging::LibraryLogger::LogParts(Logging::Error, "Unable to grow command stream to ", capacity, " bytes!");
        return false;
    }
    // The new block is allocated before anything is moved, so a failed allocation leaves the
    // stream's block, capacity and contents untouched.
    stored = std::move(stream.m_Block);
    stream.m_Block = std::move(renewed);
    stream.m_Capacity = capacity;
    return true;
}

void CapturedBufferAccess::RestoreLinks(CommandBufferImpl& buffer, CommandBufferImpl* parent, int32_t depth,
                                        uint32_t bufferId)
{
    buffer.m_Parent = parent;
    buffer.m_NestingDepth = depth;
    buffer.m_BufferId = bufferId;
}

void CapturedBufferAccess::RestoreClipModes(CommandBufferImpl& buffer, bool stencil, bool clipMask)
{
    buffer.m_UsesStencil = stencil ? 1 : 0;
    buffer.m_UsesClipMask = clipMask ? 1 : 0;
}

void CapturedBufferAccess::RestorePlacement(CommandBufferImpl& buffer, const Matrix4& matrix, const Matrix4& inverse)
{
    buffer.m_SublayerMatrix = matrix;
    buffer.m_SublayerInverse = inverse;
}

} // namespace mirzel
