/*
 * Decides whether a layer without a user render target may still run, and records which shared
 * (colour target, level) pairs were already cleared. CheckNullUserTargetLayer lets a layer through
 * when it has a target, an image or nesting. Otherwise every command of every batch must be one
 * that needs no target. ClearedLevelTargets searches eight inline entries and moves to the library
 * heap when they fill up.
 */
#include "dispatch/LayerExecutionChecks.h"

#include "logging/LibraryLogger.h"
#include "memory/MemorySources.h"
#include "recording/RecordedCommands.h"

#include <cstring>

namespace mirzel {

namespace {

bool CommandRunsWithoutTarget(uint8_t type, const uint8_t* command)
{
    using enum RecordedCommandType;
    switch (RecordedCommandType(type)) {
    case ResetClipCommand:
    case SetTransformCommand:
    case ClipRectWithScissorsCommand:
    case PushMarkerCommand:
    case PopMarkerCommand:
        return true;
    // A sublayer draw needs no target only when its composition name is nonzero. The field is read
    // with memcpy because the command bytes may be unaligned, and a null command fails.
    case DrawSublayerCommand: {
        if (!command)
            return false;
        uint64_t composition = 0;
        std::memcpy(&composition, command + offsetof(mirzel::DrawSublayerCommand, CompositionName),
                    sizeof(composition));
        return composition != 0;
    }
    default:
        return false;
    }
}

// A composite batch is named after its first command but may hold draws
// behind it (a transform carried into a run of rectangles): every command
// counts.
bool RunsWithoutTarget(const BatchItem& batch)
{
    if (!batch.CompositeBatch)
        return CommandRunsWithoutTarget(batch.Type, batch.Commands.Count ? batch.Commands[0] : nullptr);
    for (uint32_t i = 0; i < batch.Commands.Count; ++i) {
        const uint8_t* command = batch.Commands[i];
        // The first byte of each command is read as its type. One null command fails the whole
        // batch, while an empty composite batch passes.
        if (!command || !CommandRunsWithoutTarget(*command, command))
            return false;
    }
    return true;
}

} // namespace

bool CheckNullUserTargetLayer(bool hasUserTarget, int32_t targetImageId, int32_t nestingDepth, const BatchItem* batches,
                              uint32_t count)
{
    // With no batches the loop does nothing and the layer passes.
    if (hasUserTarget || targetImageId != -1 || nestingDepth != 0)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        if (!RunsWithoutTarget(batches[i])) {
            Logging::LibraryLogger::LogWarning("The user render target is set to NULL but there are rendering "
                                               "commands targeting it. Expect errors during rendering.");
            return false;
        }
    }
    return true;
}

ClearedLevelTargets::~ClearedLevelTargets()
{
    if (Heap)
        LibraryMemory::Free(Heap, alignof(Entry));
}

bool ClearedLevelTargets::Claim(uint32_t colorId, uint32_t level)
{
    Entry* entries = Heap ? Heap : Inline;
    // A linear search; a pair already present returns false, so its clear is not repeated.
    for (uint32_t i = 0; i < Count; ++i) {
        if (entries[i].ColorId == colorId && entries[i].Level == level)
            return false;
    }
    if (Count == Capacity) {
        const uint32_t grown = GrownBatchCapacity(Capacity);
        auto* block = static_cast<Entry*>(LibraryMemory::Allocate(grown * sizeof(Entry), alignof(Entry)));
        // On a failed allocation nothing is recorded, so the pair counts as new and is cleared
        // again on the next claim.
        if (!block)
            return true; // cleared again next time rather than never
        std::memcpy(block, entries, Count * sizeof(Entry));
        // Only a previous heap block is freed; the inline array is never freed.
        if (Heap)
            LibraryMemory::Free(Heap, alignof(Entry));
        Heap = block;
        Capacity = grown;
        entries = Heap;
    }
    entries[Count++] = Entry{colorId, level};
    return true;
}

} // namespace mirzel
