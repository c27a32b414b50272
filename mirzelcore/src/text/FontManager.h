#pragma once

#include <mirzel/FileAccess.h>

#include <cstdint>
#include <mutex>

struct FT_LibraryRec_;
struct FT_MemoryRec_;

namespace mirzel {

class TextAtlasManager;
class GlyphDrawer;

// Owns the font subsystem: the FreeType library, whose every allocation goes
// through the library allocator, and the registry of typefaces.
class FontManager {
public:
    FontManager(TextAtlasManager* atlases, GlyphDrawer* glyphDrawer, IFileManipulator* files, bool legacyFontLoading);
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Creates the FreeType library with the default modules; false when
    // FreeType cannot be created.
    bool StartFontSubsystem();
    bool IsStarted() const { return m_FreeType != nullptr; }

    // Under the registry mutex, empties the caches of every typeface.
    void ClearAllTypefaceCaches();

    // Logs "Unable to unload typeface with id <id>. The typeface does not exist.".
    static void LogUnloadUnknownTypeface(uint32_t id);

    std::recursive_mutex& RegistryMutex() { return m_RegistryMutex; }
    bool UsesLegacyFontLoading() const { return m_LegacyFontLoading; }

private:
    TextAtlasManager* m_Atlases;
    GlyphDrawer* m_GlyphDrawer;
    IFileManipulator* m_Files;
    bool m_LegacyFontLoading;
    FT_MemoryRec_* m_Memory = nullptr;
    FT_LibraryRec_* m_FreeType = nullptr;
    std::recursive_mutex m_RegistryMutex;
};

} // namespace mirzel
