/*
 * Keeps a newest-first chain of fixed-size blocks for records made while a frame is built, and
 * writes clip-reset, transform and rectangle-fill records into them, filing a batch item for each
 * into one layer. Every appender reserves zeroed room through Append, copies its record in, then
 * hands the record's address to File, so batch items point into block memory that stays put until
 * the block list is destroyed.
 */
#include "prepass/GeneratedCommandWriter.h"

#include "batching/BatchCollection.h"
#include "batching/PipelineKey.h"
#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"
#include "prepass/PrepassAdjustments.h"
#include "recording/RecordedClipCommands.h"

#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr size_t BlockAlignment = 16;

} // namespace

GeneratedCommandBlocks::~GeneratedCommandBlocks()
{
    // Frees from newest to oldest along Next, with the alignment the blocks were allocated with.
    while (m_Newest) {
        Block* next = m_Newest->Next;
        LibraryMemory::Free(m_Newest, BlockAlignment);
        m_Newest = next;
    }
}

uint8_t* GeneratedCommandBlocks::Append(uint32_t bytes)
{
    if (bytes > BlockBytes) {
        LibraryLogger::LogAssertValue("Generated record larger than a block:", bytes);
        return nullptr;
    }
    // A new block starts when the newest lacks room, and the older block's tail stays unused: Used
    // 1000 plus a 32-byte record exceeds 1024, so those 24 bytes are left empty.
    if (!m_Newest || m_Newest->Capacity < m_Newest->Used + bytes) {
        void* memory = LibraryMemory::Allocate(sizeof(Block) + BlockBytes, BlockAlignment);
        if (!memory) {
            LibraryLogger::LogAllocationFailure();
            return nullptr;
        }
        Block* block = static_cast<Block*>(memory);
        *block = Block{m_Newest, BlockBytes, 0, 0};
        m_Newest = block;
        ++m_BlockCount;
    }
    // Records are multiples of 16 bytes; the header is 24 bytes, so data
    // starts 8-byte aligned, as the packed records need no more.
    uint8_t* record = reinterpret_cast<uint8_t*>(m_Newest + 1) + m_Newest->Used;
    std::memset(record, 0, bytes);
    m_Newest->Used += bytes;
    ++m_Newest->Count;
    return record;
}

uint32_t GeneratedCommandBlocks::NewestUsed() const
{
    return m_Newest ? m_Newest->Used : 0;
}

uint32_t GeneratedCommandBlocks::NewestRecordCount() const
{
    return m_Newest ? m_Newest->Count : 0;
}

bool GeneratedCommandWriter::File(uint8_t type, const uint8_t* record, uint32_t key, bool keyed)
{
    BatchItem item;
    item.Init(type, record);
    if (keyed)
        item.PipelineKey = key;
    // Filed with an empty marker name and the layer's anti-aliased clipping switch; File returns
    // true in every case, so an appender returns false only when Append fails.
    InsertBatchItem(m_Layer, std::string_view(), item, m_AaClipping);
    item.Release();
    return true;
}

bool GeneratedCommandWriter::ResetClip()
{
    uint8_t* record = m_Blocks.Append(sizeof(ResetClipCommand));
    if (!record)
        return false;
    const ResetClipCommand command;
    std::memcpy(record, &command, sizeof(command));
    return File(uint8_t(RecordedCommandType::ResetClipCommand), record, 0, false);
}

bool GeneratedCommandWriter::SetTransform(const Matrix4& matrix)
{
    uint8_t* record = m_Blocks.Append(sizeof(SetTransformCommand));
    if (!record)
        return false;
    SetTransformCommand command;
    static_assert(sizeof(command.Matrix) == sizeof(matrix.M));
    std::memcpy(&command.Matrix, matrix.M, sizeof(matrix.M));
    std::memcpy(record, &command, sizeof(command));
    return File(uint8_t(RecordedCommandType::SetTransformCommand), record, 0, false);
}

bool GeneratedCommandWriter::FillRect(const FillRectCommand& command)
{
    uint8_t* record = m_Blocks.Append(sizeof(FillRectCommand));
    if (!record)
        return false;
    std::memcpy(record, &command, sizeof(command));
    // Only the fill carries a key: the library's default shader with the blend its paint kind
    // selects; the reset-clip and transform records are filed unkeyed.
    const uint32_t key = DrawPipelineKey(m_DefaultShaderIndex, BlendOfPaintKind(command.PaintKind));
    return File(uint8_t(RecordedCommandType::FillRectCommand), record, key, true);
}

} // namespace mirzel
