#pragma once

#include "logging/LibraryLogger.h"
#include "memory/ScratchDeque.h"
#include "memory/ThreadScratchScope.h"
#include "recording/CommandBufferImpl.h"

namespace mirzel {

template <class Visitor> uint64_t CommandBufferImpl::CountQueuedImageWork(CommandBufferImpl& root, Visitor&& visitor)
{
    const auto work = [](const CommandBufferImpl& buffer) {
        return uint64_t(buffer.m_ImageCreations.Size()) + buffer.m_ImageCreationsWithData.Size() +
               buffer.m_ImageUpdates.Size() + buffer.m_UserImageCreations.Size() + buffer.m_UserImageUpdates.Size() +
               (buffer.m_UsesStencil ? 1 : 0);
    };
    // A scope of its own: without one the queue has no memory and the
    // children would go uncounted.
    ThreadScratchScope scope;
    ScratchDeque<CommandBufferImpl*> queue;
    typename ScratchDeque<CommandBufferImpl*>::Iterator slot = queue.EmplaceBackSlot();
    if (!slot.Current) {
        Logging::LibraryLogger::LogError("Unable to walk the sublayers for their image work: out of memory!");
        visitor(root);
        return work(root);
    }
    *slot.Current = &root;
    uint64_t total = 0;
    // Children join at the back, so walking by index is breadth first.
    for (size_t index = 0; index < queue.Size(); ++index) {
        CommandBufferImpl& buffer = *queue[index];
        visitor(buffer);
        total += work(buffer);
        for (const SublayerEntry& entry : buffer.m_Sublayers) {
            slot = queue.EmplaceBackSlot();
            if (slot.Current)
                *slot.Current = entry.Child;
            else
                Logging::LibraryLogger::LogError("Unable to walk the sublayers for their image work: out of memory!");
        }
    }
    return total;
}

} // namespace mirzel
