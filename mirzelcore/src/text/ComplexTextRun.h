#pragma once

#include <cstdint>

namespace mirzel {

// A shaped run of complex text, owned by the typeface's run cache. The four
// arrays share one block: the count (8 bytes), then glyph ids, clusters,
// advances and (x, y) offsets.
class ComplexTextRun {
public:
    // Null when the allocator fails.
    static ComplexTextRun* Create(uint32_t glyphCount);
    virtual ~ComplexTextRun();
    ComplexTextRun(const ComplexTextRun&) = delete;
    ComplexTextRun& operator=(const ComplexTextRun&) = delete;

    uint32_t* GlyphIds = nullptr;
    float* Advances = nullptr;
    float* Offsets = nullptr;
    uint32_t* Clusters = nullptr;
    uint32_t GlyphCount = 0;

    static void Destroy(ComplexTextRun* run);

private:
    ComplexTextRun() = default;
    uint8_t* m_Block = nullptr;
};

// The glyph ids of a UTF-8 text, owned by the caller (Destroy).
class ComplexTextGlyphIds {
public:
    static ComplexTextGlyphIds* Create(uint32_t count);
    virtual ~ComplexTextGlyphIds();
    ComplexTextGlyphIds(const ComplexTextGlyphIds&) = delete;
    ComplexTextGlyphIds& operator=(const ComplexTextGlyphIds&) = delete;

    uint32_t* GlyphIds = nullptr;
    uint32_t Count = 0;

    static void Destroy(ComplexTextGlyphIds* ids);

private:
    ComplexTextGlyphIds() = default;
    uint8_t* m_Block = nullptr;
};

} // namespace mirzel
