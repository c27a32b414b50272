/*
 * Builds shaped-run and glyph-id records whose arrays all live in one separately allocated block
 * headed by an 8-byte count field. Create lays out the array pointers into that block, the
 * destructor frees the block, and Destroy hands the record itself to LibraryDelete.
 */
#include "text/ComplexTextRun.h"

#include "memory/LibraryAllocation.h"

#include <cstring>

namespace mirzel {

ComplexTextRun* ComplexTextRun::Create(uint32_t glyphCount)
{
    // Each glyph takes 20 bytes: 4 for the id, 4 for the cluster, 4 for the advance and 8 for the
    // two offset floats. Three glyphs therefore take 8 + 60 = 68 bytes.
    auto* block = static_cast<uint8_t*>(LibraryAllocate(8 + 20 * size_t(glyphCount), 8));
    if (!block)
        return nullptr;
    void* memory = LibraryAllocate(sizeof(ComplexTextRun), alignof(ComplexTextRun));
    if (!memory) {
        LibraryFree(block, 8);
        return nullptr;
    }
    auto* run = new (memory) ComplexTextRun();
    // The count fills the first 4 bytes and the other 4 stay zero, so the arrays begin 8 bytes
    // into the block.
    std::memset(block, 0, 8);
    std::memcpy(block, &glyphCount, 4);
    run->m_Block = block;
    run->GlyphCount = glyphCount;
    run->GlyphIds = reinterpret_cast<uint32_t*>(block + 8);
    // Each array follows the previous one by glyphCount elements, so Offsets gets the last 2 *
    // glyphCount floats.
    run->Clusters = run->GlyphIds + glyphCount;
    run->Advances = reinterpret_cast<float*>(run->Clusters + glyphCount);
    run->Offsets = run->Advances + glyphCount;
    return run;
}

ComplexTextRun::~ComplexTextRun()
{
    LibraryFree(m_Block, 8);
}

void ComplexTextRun::Destroy(ComplexTextRun* run)
{
    LibraryDelete(run);
}

ComplexTextGlyphIds* ComplexTextGlyphIds::Create(uint32_t count)
{
    auto* block = static_cast<uint8_t*>(LibraryAllocate(8 + 4 * size_t(count), 8));
    if (!block)
        return nullptr;
    void* memory = LibraryAllocate(sizeof(ComplexTextGlyphIds), alignof(ComplexTextGlyphIds));
    if (!memory) {
        LibraryFree(block, 8);
        return nullptr;
    }
    auto* ids = new (memory) ComplexTextGlyphIds();
    std::memset(block, 0, 8);
    std::memcpy(block, &count, 4);
    ids->m_Block = block;
    ids->Count = count;
    ids->GlyphIds = reinterpret_cast<uint32_t*>(block + 8);
    return ids;
}

ComplexTextGlyphIds::~ComplexTextGlyphIds()
{
    LibraryFree(m_Block, 8);
}

void ComplexTextGlyphIds::Destroy(ComplexTextGlyphIds* ids)
{
    LibraryDelete(ids);
}

} // namespace mirzel
