// The engine host's developer outputs: tracing files and the cache-and-memory
// statistics file.
#include "engine/VelmorApplication.h"

#include <fstream>
#include <string>

namespace engine {

// Each call flips tracing. Turning it on writes to a new numbered file, e.g. the third start
// writes velmor_trace_2.json; turning it off stops the engine's trace. Without a library only the
// flag flips.
void VelmorApplication::ToggleTracing(int32_t mode)
{
    const bool wasOn = m_Tracing;
    m_Tracing = !m_Tracing;
    if (!m_Library)
        return;
    if (wasOn) {
        m_Library->SetTracing(false, "", 0);
        return;
    }
    const std::string name = "velmor_trace_" + std::to_string(m_TraceFileCounter++) + ".json";
    m_Library->SetTracing(true, name.c_str(), mode);
}

void VelmorApplication::WriteCacheAndMemoryStats()
{
    // The file sits in the working directory and is truncated on each call, so it holds only the
    // latest snapshot.
    std::ofstream file("cache_and_memory_stats.log", std::ios::out | std::ios::trunc | std::ios::binary);
    file << "Memory stats\n";
    // Writes one line per memory tag: its name from memtrack::TagNames, plus the tracker's live
    // allocation count and live bytes.
    for (uint32_t tag = 0; tag < velmor::Memory::TagCount; ++tag) {
        const memtrack::MemoryTracker::TagLive live = m_MemoryTracker.LiveByTag(tag);
        file << '"' << memtrack::TagNames[tag] << '"' << " Alive Allocations count: " << live.Count
             << " Alive bytes: " << live.Bytes << '\n';
    }
    file << "---------------------------\n";
    file << "Cache stats\n";
    // Without a system or statistics object, the file ends after the memory section.
    if (!m_System)
        return;
    velmor::CacheStatistics* statistics = m_System->GetCacheStatistics();
    if (!statistics)
        return;
    file << "Alive images count: " << statistics->GetAliveImagesCount() << '\n';
    file << "Alive images total bytes: " << statistics->GetAliveImagesTotalBytes() << '\n';
    file << '\n';
    // Each alive image lists its id, name, size, state and the view ids of all its clients.
    for (uint32_t i = 0; i < statistics->GetAliveImagesCount(); ++i) {
        const velmor::CachedImageStatistics& image = statistics->GetAliveImage(i);
        file << "Image id: " << image.Id << " Name: " << image.Name << " SizeBytes: " << image.SizeBytes
             << " State: " << image.State << " Clients count: " << image.ClientCount << " Clients View Ids: ";
        for (uint32_t client = 0; client < image.ClientCount; ++client)
            file << image.ClientViewIds[client] << ' ';
        file << '\n';
    }
    file << '\n';
    file << "------------------------------\n";
    file << "Orphaned images count: " << statistics->GetOrphanedImagesCount() << '\n';
    file << "Orphaned images total bytes: " << statistics->GetOrphanedImagesTotalBytes() << '\n';
    file << '\n';
    // Orphaned images are listed with only id, name and size.
    for (uint32_t i = 0; i < statistics->GetOrphanedImagesCount(); ++i) {
        const velmor::CachedImageStatistics& image = statistics->GetOrphanedImage(i);
        file << "Image id: " << image.Id << " Name: " << image.Name << " SizeBytes: " << image.SizeBytes << '\n';
    }
    // The statistics object is released once both lists are written.
    statistics->Release();
}

} // namespace engine
