#pragma once

#include "backend/DrawState.h"
#include "containers/UnorderedMap.h"
#include "geometry/GlyphQuadRun.h"
#include "memory/MemorySources.h"
#include "resources/SkylinePacker.h"
#include "threading/OwnedConditionalMutexLock.h"

#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>
#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class AtlasTextureWriter;
class BackendIdCounters;
class BackendResourceBuffer;
class FontManager;
class TextureManager;

// The kinds of glyph image, each packed into atlases of its own.
enum AtlasKind : uint32_t {
    AtlasKindPlain = 0,       // coverage, and colour glyphs in a four-channel atlas
    AtlasKindColor = 1,       // colour glyphs beside a one-channel atlas
    AtlasKindCpuSdf = 2,      // distance fields made on the CPU
    AtlasKindUnused = 3,      // never placed into
    AtlasKindGpuSdf = 4,      // distance fields made on the GPU
    AtlasKindCount = 5,
};

// One quadrant of an atlas texture that moves to another during a merge.
struct AtlasQuadrantMove {
    uint32_t Owner;
    RenderTargetDesc Source;
    RenderTargetDesc Destination;
    uint32_t SourceQuadrant;
    uint32_t DestinationQuadrant;
    uint32_t Kind;
    float DeltaU;
    float DeltaV;
};

// A quadrant a typeface has glyphs in.
struct AtlasQuadrantRef {
    RenderTargetDesc Target;
    uint32_t Quadrant;
};

// Texture ids in the order they were added, each once.
struct AtlasTextureIdSet {
    pyq::dyn_array_vector<uint32_t, LibraryMemory> Ids;
    void Insert(uint32_t id);
};

// What the atlases need of the library.
struct TextAtlasContext {
    BackendIdCounters* Ids = nullptr;
    // Read whenever a description is handed out: the back end fills them late.
    const RendererCaps* Caps = nullptr;
    // The start-up switch that, with the back end's consent, makes the plain
    // atlas four-channel.
    bool RgbaGrayAtlasRequested = false;
    AtlasTextureWriter* Writer = nullptr;
    // Where destructions go when no buffer is given; written under its mutex.
    BackendResourceBuffer* LibraryResources = nullptr;
    std::mutex* LibraryResourcesMutex = nullptr;
    TextureManager* Textures = nullptr;
};

// The text atlases: textures of one library-wide size, each split into four
// quadrants. A typeface holds one quadrant per kind at a time and packs its
// glyphs into it with a skyline packer; a full quadrant is replaced by a fresh
// one. Any thread may place glyphs. Lock order: font registry, typeface,
// atlas, glyph drawer; nothing here takes a typeface lock while holding the
// atlas lock.
class TextAtlasManager {
public:
    static constexpr uint32_t DefaultSize = 1024;
    static constexpr uint32_t MaximumSize = 8192;
    static constexpr uint32_t QuadrantCount = 4;

    TextAtlasManager(const TextAtlasContext& context, uint32_t width, uint32_t height);
    ~TextAtlasManager();
    TextAtlasManager(const TextAtlasManager&) = delete;
    TextAtlasManager& operator=(const TextAtlasManager&) = delete;

    // 0 gives the default silently; other sizes are clamped to
    // [DefaultSize, MaximumSize] and rounded up to a power of two, with a
    // warning.
    static uint32_t AtlasDimension(uint32_t requested);

    // Merges move glyph records through the font manager, made after us.
    void SetFontManager(FontManager* fonts) { m_Fonts = fonts; }
    void SetWriter(AtlasTextureWriter* writer) { m_Context.Writer = writer; }

    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    float QuadrantWidth() const { return m_QuadrantWidth; }
    float QuadrantHeight() const { return m_QuadrantHeight; }

    // Whether the plain atlas has four channels (colour glyphs then share it).
    bool UsesRgbaGrayAtlas() const;
    TextureDesc GetTextureDesc(uint32_t kind) const;
    // Copies of the atlas textures of every kind, kind by kind, for a
    // capture. False when memory runs out.
    bool CopyAtlasTextures(pyq::dyn_array_vector<RenderTargetDesc, LibraryMemory>& out);
    void QuadrantOrigin(uint32_t quadrant, float& x, float& y) const;

    // Places a width x height glyph of atlas `kind` for the typeface; the
    // empty placement when it cannot. `clearNewAtlas` clears a texture made
    // for it (colour glyphs are drawn, not uploaded over the whole rectangle).
    void PlaceGlyph(GlyphAtlasPlacement* out, uint32_t width, uint32_t height, uint32_t kind, uint8_t clearNewAtlas,
                    uint32_t typefaceId);

    // Frees the quadrants an unloaded typeface used; textures left with no
    // used quadrant go into `destroy`.
    void RemoveTypefaceQuadrants(const AtlasQuadrantRef* quadrants, uint32_t count, AtlasTextureIdSet& destroy);
    // Moves the used quadrants of sparse textures into the free quadrants of
    // fuller ones with GPU copies written to `buffer`; the emptied textures go
    // into `destroy`, and the glyph records follow their pixels.
    void MergeAtlases(AtlasTextureIdSet& destroy, BackendResourceBuffer& buffer);
    void DestroyAtlasTextures(const AtlasTextureIdSet& textures, BackendResourceBuffer& buffer);
    // An unloaded typeface's current quadrants and packers, of every kind.
    void ForgetTypeface(uint32_t typefaceId);

    // Render thread only. Writes the destruction of the atlas textures into
    // `buffer`, or with null into the library's buffer, and forgets every
    // quadrant and packer.
    void DestroyResources(BackendResourceBuffer* buffer);

    // The texture ids of host images that pre-rendered typefaces use as
    // atlases, and the size of the last one.
    void ResolveAtlasImages(pyq::dyn_array_vector<uint32_t, LibraryMemory>& out, const uint32_t* imageIds,
                            uint32_t count, float size[2]);
    void ReleaseAtlasImages(const uint32_t* imageIds, uint32_t count, BackendResourceBuffer& buffer);

    // For tests and checks: the textures of a kind and their quadrant owners.
    uint32_t TextureCount(uint32_t kind);
    // -1 when free; -2 when the texture is not one of the kind's.
    int64_t QuadrantOwner(uint32_t kind, uint32_t textureId, uint32_t quadrant);
    bool QuadrantNeedsClear(uint32_t kind, uint32_t textureId, uint32_t quadrant);

private:
    struct QuadrantSlot {
        int32_t Owner = -1;
        uint8_t NeedsClear = 0;
    };
    struct AtlasTarget {
        RenderTargetDesc Target;
        QuadrantSlot Slots[QuadrantCount];
    };
    struct FontAtlasSlot {
        RenderTargetDesc Target;
        uint32_t Quadrant = 0;
        SkylinePacker Packer;
    };
    using TargetMap = IdHashMap<AtlasTarget, LibraryMemory>;
    using SlotMap = IdHashMap<FontAtlasSlot, LibraryMemory>;

    static int32_t FirstFreeQuadrant(QuadrantSlot* slots, uint32_t typefaceId);
    static uint32_t CountFreeQuadrants(const QuadrantSlot* slots);
    void AcquireQuadrant(uint32_t kind, uint8_t clear, uint32_t typefaceId);
    bool AllocateGlyphSpace(uint32_t kind, uint8_t clear, uint32_t typefaceId);
    bool CreateAtlasTexture(uint32_t kind, uint8_t clear, RenderTargetDesc& out);
    FontAtlasSlot* SlotOf(uint32_t kind, uint32_t typefaceId);
    // False when the merge must be abandoned.
    bool MergeKind(uint32_t kind, AtlasTextureIdSet& destroy, BackendResourceBuffer& buffer,
                   pyq::dyn_array_vector<AtlasQuadrantMove, LibraryMemory>& moves);
    void DestroyTexture(uint32_t textureId, BackendResourceBuffer& buffer);

    TextAtlasContext m_Context;
    FontManager* m_Fonts = nullptr;
    uint32_t m_Width;
    uint32_t m_Height;
    float m_QuadrantWidth;
    float m_QuadrantHeight;
    OwnedMutex m_Mutex;
    TargetMap m_Targets[AtlasKindCount];
    SlotMap m_Slots[AtlasKindCount];
};

} // namespace mirzel
