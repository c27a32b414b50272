#pragma once

#include "containers/Strings.h"
#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "text/TypefaceDescription.h"

#include <mirzel/FileAccess.h>

#include <pyq/DynArrayVector.h>

#include <atomic>
#include <cstdint>
#include <mutex>

struct FT_LibraryRec_;
struct FT_MemoryRec_;

namespace mirzel {

class TextAtlasManager;
class GlyphDrawer;
class GlyphImageSink;
struct AtlasQuadrantMove;
class Typeface;

// How a typeface chooses distance-field glyphs, and which face of the file.
struct TypefaceCreation {
    uint32_t SdfMode; // 0 never, 1 always, 2 from the size threshold on
    uint32_t FaceIndex;
};
static_assert(sizeof(TypefaceCreation) == 8);

// A face found by the folder scan.
struct FontFaceEntry {
    uint32_t StyleFlags;
    LibraryString Path;
    uint32_t FaceIndex; // face number in the low 16 bits, named instance in the high 16
    LibraryString LowerCaseFamily;
};

// The library-wide registry of typefaces. Owns the FreeType library, whose
// every allocation goes through the library allocator, and serialises every
// use of it: faces open and close under the registry mutex, a recursive mutex
// that always locks. Any thread may call it.
class FontManager {
public:
    FontManager(TextAtlasManager* atlases, GlyphDrawer* glyphDrawer, IFileManipulator* files, bool legacyFontLoading);
    virtual ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Registers every ".ttf", ".ttc" and ".otf" face of the folder by family.
    virtual bool LoadFontsFromFolder(const char* folder);
    // The faces in the file, 0 when FreeType cannot open it. The reader stays open.
    virtual uint32_t CountFontFaces(IStreamReader* reader);
    virtual int32_t CreateTypefaceFromStream(IStreamReader* reader, uint32_t faceIndex);
    // The typeface takes the reader and closes it exactly once, also when the
    // creation fails (-1); the caller never closes it.
    virtual int32_t CreateTypeface(IStreamReader* reader, TypefaceCreation creation);
    virtual uint32_t CreateTypefaceFromDescription(const TypefaceDescription* description);
    virtual int32_t CreateTypefaceFromFamily(const char* family, uint32_t styleFlags);
    // Valid until the typeface is removed.
    virtual Typeface* FindTypeface(uint32_t id);
    virtual void RemoveTypeface(uint32_t id);
    virtual void SetFaceLimit(uint32_t limit) { m_FaceLimit = limit; }
    virtual uint32_t GetFaceLimit() { return m_FaceLimit; }
    virtual uint32_t GetTypefaceCount();

    // Creates the FreeType library with the default modules; false when
    // FreeType cannot be created.
    bool StartFontSubsystem();
    bool IsStarted() const { return m_FreeType != nullptr; }

    // Under the registry mutex, empties the caches of every typeface.
    void ClearAllTypefaceCaches();

    // Logs "Unable to unload typeface with id <id>. The typeface does not exist.".
    static void LogUnloadUnknownTypeface(uint32_t id);

    // Under the registry mutex, the typeface's records follow a quadrant the
    // atlases moved; an unknown owner is reported and nothing moves.
    void MoveGlyphs(const AtlasQuadrantMove& move);
    // Where glyph images go; without one, uploads are dropped (said once).
    void SetGlyphImageSink(GlyphImageSink* sink) { m_GlyphSink = sink; }
    GlyphImageSink* GlyphSink() const { return m_GlyphSink; }

    std::recursive_mutex& RegistryMutex() { return m_RegistryMutex; }
    bool UsesLegacyFontLoading() const { return m_LegacyFontLoading; }
    FT_LibraryRec_* Library() const { return m_FreeType; }
    TextAtlasManager* Atlases() const { return m_Atlases; }
    const pyq::dyn_array_vector<FontFaceEntry, LibraryMemory>& FamilyEntries() const { return m_Families; }

private:
    int32_t Register(Typeface* typeface);
    void ScanFile(IStreamReader* reader, const char* path);

    TextAtlasManager* m_Atlases;
    GlyphDrawer* m_GlyphDrawer;
    GlyphImageSink* m_GlyphSink = nullptr;
    IFileManipulator* m_Files;
    bool m_LegacyFontLoading;
    FT_MemoryRec_* m_Memory = nullptr;
    FT_LibraryRec_* m_FreeType = nullptr;
    std::recursive_mutex m_RegistryMutex;
    UnorderedMap<uint32_t, Typeface*, LibraryMemory> m_Typefaces;
    std::atomic<uint32_t> m_NextId{0};
    uint32_t m_FaceLimit = 8;
    // In scan order; a family's entries are walked in that order.
    pyq::dyn_array_vector<FontFaceEntry, LibraryMemory> m_Families;
};

} // namespace mirzel
