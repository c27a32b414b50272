#include "text/FontManager.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYSTEM_H

namespace mirzel {
namespace {

// FreeType's memory hooks, routed to the library allocator.
void* FreeTypeAllocate(FT_Memory, long size)
{
    IAllocator* allocator = GetLibraryAllocator();
    return allocator && size > 0 ? allocator->Allocate(static_cast<size_t>(size)) : nullptr;
}

void FreeTypeFree(FT_Memory, void* block)
{
    if (IAllocator* allocator = GetLibraryAllocator(); allocator && block)
        allocator->Free(block);
}

void* FreeTypeReallocate(FT_Memory, long, long newSize, void* block)
{
    IAllocator* allocator = GetLibraryAllocator();
    return allocator ? allocator->Reallocate(block, static_cast<size_t>(newSize)) : nullptr;
}

} // namespace

FontManager::FontManager(TextAtlasManager* atlases, GlyphDrawer* glyphDrawer, IFileManipulator* files,
                         bool legacyFontLoading)
    : m_Atlases(atlases)
    , m_GlyphDrawer(glyphDrawer)
    , m_Files(files)
    , m_LegacyFontLoading(legacyFontLoading)
{
}

FontManager::~FontManager()
{
    if (m_FreeType)
        FT_Done_Library(m_FreeType);
    LibraryDelete(m_Memory);
}

bool FontManager::StartFontSubsystem()
{
    if (m_FreeType)
        return true;
    if (!m_Memory) {
        m_Memory = LibraryNew<FT_MemoryRec_>();
        if (!m_Memory)
            return false;
        m_Memory->user = this;
        m_Memory->alloc = FreeTypeAllocate;
        m_Memory->free = FreeTypeFree;
        m_Memory->realloc = FreeTypeReallocate;
    }
    if (FT_New_Library(m_Memory, &m_FreeType) != 0) {
        m_FreeType = nullptr;
        return false;
    }
    FT_Add_Default_Modules(m_FreeType);
    return true;
}

void FontManager::ClearAllTypefaceCaches()
{
    std::lock_guard lock(m_RegistryMutex);
    // No typeface is registered until the text subsystem loads fonts.
}

void FontManager::LogUnloadUnknownTypeface(uint32_t id)
{
    Logging::LibraryLogger::LogParts(Logging::Error, "Unable to unload typeface with id ", id,
                                     ". The typeface does not exist.");
}

} // namespace mirzel
