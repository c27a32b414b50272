/*
 * Keeps a typeface's glyph caches in step with atlas quadrant moves and answers queries about what
 * they hold. The moving and querying methods take m_Mutex; the hash and the cache reset do not.
 */
#include "text/Typeface.h"

#include "logging/LibraryLogger.h"

#include <mutex>

namespace mirzel {

using Logging::LibraryLogger;

// Pairs quadrant and texture id into one value, so swapped pairs differ: texture 3, quadrant 1
// gives 9 + 3 + 1 = 13, while texture 1, quadrant 3 gives 1 + 9 = 10.
size_t Typeface::QuadrantKeyHash::operator()(const QuadrantKey& key) const
{
    const uint64_t a = key.Quadrant;
    const uint64_t b = key.TextureId;
    return size_t(b >= a ? b * b + b + a : b + a * a);
}

void Typeface::MoveGlyphs(const AtlasQuadrantMove& move)
{
    std::lock_guard lock(m_Mutex);
    // A render target has quadrants 0 to 3; a bad index on either side leaves every cache
    // untouched.
    if (move.SourceQuadrant >= 4) {
        LibraryLogger::LogAssert("Trying to move glyphs from an invalid RT quadrant!");
        return;
    }
    if (move.DestinationQuadrant >= 4) {
        LibraryLogger::LogAssert("Trying to move glyphs into an invalid RT quadrant!");
        return;
    }
    // Only records on the source target's quadrant move; the UV deltas shift each one to the same
    // place in the destination.
    auto follow = [&](GlyphRecord& record) {
        if (!SameRenderTarget(record.Target, move.Source) || record.Quadrant != move.SourceQuadrant)
            return;
        record.Target = move.Destination;
        record.Quadrant = move.DestinationQuadrant;
        record.U += move.DeltaU;
        record.V += move.DeltaV;
    };
    // Kind 0 (and colour glyphs in their own kind) live in the bitmap cache,
    // every record of a glyph; distance fields in theirs.
    if (move.Kind == AtlasKindPlain || move.Kind == AtlasKindColor) {
        for (auto& node : m_BitmapGlyphs) {
            for (GlyphLoadRecord& entry : node.Value)
                follow(entry.Record);
        }
    } else {
        for (auto& node : m_DistanceFieldGlyphs)
            follow(node.Value);
    }
    // The source quadrant is dropped from the used set and the destination is added under its own
    // colour id.
    m_UsedQuadrants.Erase(QuadrantKey{move.Source.ColorId, move.SourceQuadrant});
    const QuadrantKey key{move.Destination.ColorId, move.DestinationQuadrant};
    if (!m_UsedQuadrants.TryEmplace(key, AtlasQuadrantRef{move.Destination, move.DestinationQuadrant}).first)
        LibraryLogger::LogAllocationFailure();
}

// Appends to out without clearing it.
void Typeface::GetUsedQuadrants(pyq::dyn_array_vector<AtlasQuadrantRef, LibraryMemory>& out)
{
    std::lock_guard lock(m_Mutex);
    for (auto& node : m_UsedQuadrants) {
        if (!out.PushBack(node.Value))
            LibraryLogger::LogAllocationFailure();
    }
}

// One record per cached size of the glyph, or zero when it has none.
uint32_t Typeface::BitmapCacheRecordCount(uint32_t glyph)
{
    std::lock_guard lock(m_Mutex);
    const auto* records = m_BitmapGlyphs.Find(glyph);
    return records ? records->Size() : 0;
}

bool Typeface::HasDistanceFieldRecord(uint32_t glyph)
{
    std::lock_guard lock(m_Mutex);
    return m_DistanceFieldGlyphs.Find(glyph) != nullptr;
}

void Typeface::ClearGlyphCaches()
{
    // The recent slots point into the bitmap lists, so they are reset together with those lists.
    m_BitmapGlyphs.Clear();
    m_RecentBitmapRecords.fill(RecentBitmapRecord{});
    m_DistanceFieldGlyphs.Clear();
    m_UsedQuadrants.Clear();
}

} // namespace mirzel
