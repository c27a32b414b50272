/*
 * Manages the FreeType library and the registry of loaded typefaces. StartFontSubsystem creates
 * the library with allocation hooks routed to the library allocator; scanning and face counting do
 * nothing until it has run. A folder scan opens each font file, walks its faces and named
 * instances, and records one family entry per face. CreateTypefaceFromFamily matches those entries
 * and opens the chosen file through CreateTypeface, which takes an id from an atomic counter,
 * builds a Typeface and registers it. m_RegistryMutex guards both the registry and the family
 * list.
 */
#include "text/FontManager.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchScope.h"
#include "text/FontStreamAdapter.h"
#include "text/FontStyleNames.h"
#include "text/FreeTypeStream.h"
#include "text/Typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYSTEM_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

constexpr const char* MissingFileManipulator =
    "A valid File Manipulator is required in order to load fonts from a folder!";

// FreeType's memory hooks, routed to the library allocator.
void* FreeTypeAllocate(FT_Memory, long size)
{
    IAllocator* allocator = GetLibraryAllocator();
    // A non-positive size or a missing library allocator yields null.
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
    // The old size FreeType passes is ignored, and the block is reallocated from its pointer
    // alone.
    return allocator ? allocator->Reallocate(block, static_cast<size_t>(newSize)) : nullptr;
}

// The scan takes a name when the text from its last "." begins with one of
// the font extensions, compared without case over four characters.
bool HasFontExtension(std::string_view path)
{
    // A name needs at least four characters from its last dot, and only those four are compared:
    // "Font.TTF" and "font.ttfx" both pass, while "a.tt" does not.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.size() - dot < 4)
        return false;
    char extension[5] = {};
    LowerCaseAscii(std::string(path.substr(dot, 4)).c_str(), extension, sizeof extension);
    const std::string_view text(extension, 4);
    return text == ".ttf" || text == ".ttc" || text == ".otf";
}

LibraryString LowerCased(const char* text)
{
    // Null reads as empty, and only ASCII A-Z is folded.
    std::string lower(text ? text : "");
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return LibraryString(std::string_view(lower));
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
    {
        // Typefaces go first, then the FreeType library, and the memory record last, since
        // FreeType releases its own allocations through that record's hooks while the library is
        // torn down.
        std::lock_guard lock(m_RegistryMutex);
        for (auto& node : m_Typefaces)
            LibraryDelete(node.Value);
        m_Typefaces.Clear();
    }
    if (m_FreeType)
        FT_Done_Library(m_FreeType);
    LibraryDelete(m_Memory);
}

bool FontManager::StartFontSubsystem()
{
    if (m_FreeType)
        return true;
    // A memory record left by an earlier failed attempt is reused.
    if (!m_Memory) {
        m_Memory = LibraryNew<FT_MemoryRec_>();
        if (!m_Memory)
            return false;
        m_Memory->user = nullptr;
        m_Memory->alloc = FreeTypeAllocate;
        m_Memory->free = FreeTypeFree;
        m_Memory->realloc = FreeTypeReallocate;
    }
    if (FT_New_Library(m_Memory, &m_FreeType) != 0) {
        m_FreeType = nullptr;
        return false;
    }
    // FT_New_Library starts with no modules, so the default drivers are added here.
    FT_Add_Default_Modules(m_FreeType);
    return true;
}

int32_t FontManager::Register(Typeface* typeface)
{
    std::lock_guard lock(m_RegistryMutex);
    // Ownership passes either way: a failed insert or a duplicate id deletes the typeface and
    // returns -1.
    auto [slot, inserted] = m_Typefaces.TryEmplace(typeface->GetId(), typeface);
    if (!slot || !inserted) {
        LibraryDelete(typeface);
        return -1;
    }
    return static_cast<int32_t>(typeface->GetId());
}

int32_t FontManager::CreateTypefaceFromStream(IStreamReader* reader, uint32_t faceIndex)
{
    return CreateTypeface(reader, {2, faceIndex});
}

int32_t FontManager::CreateTypeface(IStreamReader* reader, TypefaceCreation creation)
{
    ThreadScratchScope scratch;
    // Taken before anything can fail: a failed creation leaves a gap.
    const uint32_t id = m_NextId.fetch_add(1);
    Typeface* typeface =
        LibraryNew<Typeface>(this, m_GlyphDrawer, id, reader, creation.SdfMode, creation.FaceIndex, m_LegacyFontLoading);
    if (!typeface) {
        // When no Typeface could be allocated, the reader is closed here.
        if (reader)
            reader->Close();
        LibraryLogger::LogError("Unable to create Typeface!");
        return -1;
    }
    // Only FreeType-rendered typefaces need a face to be valid.
    const bool valid = typeface->GetRenderingAlgorithm() == RenderingAlgorithm::FreeType ? typeface->HasFace()
                                                                                         : true;
    if (!valid) {
        LibraryLogger::LogError("Unable to create Typeface!");
        LibraryDelete(typeface);
        return -1;
    }
    return Register(typeface);
}

uint32_t FontManager::CreateTypefaceFromDescription(const TypefaceDescription* description)
{
    ThreadScratchScope scratch;
    // An id is consumed and returned in every case, even with no description or when creation or
    // registration fails, so the result does not show whether a typeface exists.
    const uint32_t id = m_NextId.fetch_add(1);
    if (!description)
        return id;
    if (Typeface* typeface = LibraryNew<Typeface>(this, m_GlyphDrawer, id, *description))
        Register(typeface);
    return id;
}

bool FontManager::LoadFontsFromFolder(const char* folder)
{
    if (!m_Files) {
        LibraryLogger::LogAssert(MissingFileManipulator);
        return false;
    }
    if (!folder || !m_Files->OpenFolder(folder))
        return false;
    // The mutex is held for the whole scan, so the family list grows under it and other registry
    // calls wait until the folder is done.
    std::lock_guard lock(m_RegistryMutex);
    const std::string_view base(folder);
    const bool separated = !base.empty() && (base.back() == '/' || base.back() == '\\');
    while (const char* name = m_Files->NextFileName()) {
        LibraryString path(base);
        if (!separated)
            path.Append("/");
        path.Append(name);
        // Names failing the extension test and files that cannot be opened are skipped; the scan
        // still returns true once the folder has opened.
        if (!HasFontExtension(path.View()))
            continue;
        const char* text = path.CStr();
        IStreamReader* reader = text ? m_Files->OpenFile(text) : nullptr;
        if (!reader)
            continue;
        ScanFile(reader, text);
    }
    return true;
}

void FontManager::ScanFile(IStreamReader* reader, const char* path)
{
    auto* adapter = LibraryNew<FontStreamAdapter>(reader, FontStreamAdapter::ScanBlock,
                                                  FontStreamAdapter::ScanDirectLimit, FontStreamAdapter::ScanCapacity);
    if (adapter && m_FreeType) {
        FT_StreamRec stream;
        InitFreeTypeStream(stream, adapter, false);
        uint32_t face = 0, instance = 0, opened = 0;
        long faceCount = 0;
        do {
            FT_Face ftFace = nullptr;
            // The face index carries the face in its low 16 bits and the named instance above
            // them, and instance 0 is the face's default.
            const FT_Long index = static_cast<FT_Long>(face | (instance << 16));
            if (OpenFreeTypeFace(m_FreeType, stream, index, &ftFace) != 0) {
                LibraryLogger::LogParts(Logging::Warning, "Unable to load font face from file: ", path);
                break;
            }
            EnableStemDarkening(ftFace);
            faceCount = ftFace->num_faces;
            // The upper bits of style_flags hold the face's named-instance count, read as a signed
            // 16-bit value.
            const int32_t instances = static_cast<int16_t>(static_cast<uint32_t>(ftFace->style_flags) >> 16);
            if (!ftFace->family_name) {
                LibraryLogger::LogParts(Logging::Warning, "Unable to determine font family name from file ", path);
            } else {
                FontFaceEntry entry{StyleFlagsOfFace(ftFace->style_flags, ftFace->style_name), LibraryString(path),
                                    static_cast<uint32_t>(index), LowerCased(ftFace->family_name)};
                m_Families.PushBack(std::move(entry));
            }
            FT_Done_Face(ftFace);
            // Instances 0 through instances are visited before the next face. A file of two faces
            // whose first has two named instances opens indices 0, 0x10000, 0x20000 and 1.
            if (static_cast<int32_t>(instance) < instances) {
                ++instance;
            } else {
                ++face;
                instance = 0;
            }
            // The loop stops once face reaches the count reported by the last face opened, or
            // after m_FaceLimit + 1 opens. A face that fails to open also ends the file's scan.
            ++opened;
        } while (static_cast<long>(face) < faceCount && opened <= m_FaceLimit);
    }
    // The reader is closed and the adapter deleted on every path, including when the adapter or
    // the library is missing.
    reader->Close();
    LibraryDelete(adapter);
}

int32_t FontManager::CreateTypefaceFromFamily(const char* family, uint32_t styleFlags)
{
    const LibraryString key = LowerCased(family);
    const std::string_view wanted = key.View();
    // The entry is copied under the mutex: a scan on another thread may grow
    // the family list once it is released.
    LibraryString chosenPath;
    uint32_t chosenFaceIndex = 0;
    bool found = false;
    {
        std::lock_guard lock(m_RegistryMutex);
        const FontFaceEntry* chosen = nullptr;
        // Without an exact style match, the entry whose weight (from style flags with the two
        // lowest bits cleared) is nearest 400 wins, and only distances under 200 qualify. A family
        // with only 700-weight entries (distance 300) yields -1, and ties keep the earliest entry.
        uint32_t bestDistance = 200;
        for (const FontFaceEntry& entry : m_Families) {
            if (entry.LowerCaseFamily.View() != wanted)
                continue;
            if (entry.StyleFlags == styleFlags) {
                chosen = &entry;
                break;
            }
            const int32_t weight = static_cast<int32_t>(WeightForStyleFlags(entry.StyleFlags & ~3u));
            const uint32_t distance = static_cast<uint32_t>(std::abs(400 - weight));
            if (distance < bestDistance) {
                bestDistance = distance;
                chosen = &entry;
            }
        }
        if (chosen) {
            // found stays false if the path cannot be copied, which also returns -1.
            found = chosenPath.Assign(chosen->Path.View());
            chosenFaceIndex = chosen->FaceIndex;
        }
    }
    if (!found)
        return -1;
    if (!m_Files) {
        LibraryLogger::LogAssert(MissingFileManipulator);
        return -1;
    }
    const char* path = chosenPath.CStr();
    IStreamReader* reader = path ? m_Files->OpenFile(path) : nullptr;
    if (!reader) {
        LibraryLogger::LogAssert("A valid File Reader is required in order to load fonts from a folder!");
        return -1;
    }
    return CreateTypeface(reader, {2, chosenFaceIndex});
}

uint32_t FontManager::CountFontFaces(IStreamReader* reader)
{
    if (!reader || !m_FreeType)
        return 0;
    FT_StreamRec stream;
    InitFreeTypeStream(stream, reader, false);
    // The lock keeps this face opening from running alongside a folder scan on the shared FreeType
    // library.
    std::lock_guard lock(m_RegistryMutex);
    FT_Face face = nullptr;
    if (OpenFreeTypeFace(m_FreeType, stream, -1, &face) != 0)
        return 0;
    EnableStemDarkening(face);
    const uint32_t count = static_cast<uint32_t>(face->num_faces);
    FT_Done_Face(face);
    return count;
}

Typeface* FontManager::FindTypeface(uint32_t id)
{
    std::lock_guard lock(m_RegistryMutex);
    Typeface* const* found = m_Typefaces.Find(id);
    return found ? *found : nullptr;
}

void FontManager::RemoveTypeface(uint32_t id)
{
    std::lock_guard lock(m_RegistryMutex);
    Typeface* const* found = m_Typefaces.Find(id);
    if (!found)
        return;
    Typeface* typeface = *found;
    // The entry is erased before the typeface is deleted, both under the lock, so FindTypeface
    // cannot return it once deletion begins.
    m_Typefaces.Erase(id);
    LibraryDelete(typeface);
}

void FontManager::MoveGlyphs(const AtlasQuadrantMove& move)
{
    std::lock_guard lock(m_RegistryMutex);
    // The move is dispatched under the lock, so the typeface cannot be removed while its glyphs
    // move.
    Typeface* const* found = m_Typefaces.Find(move.Owner);
    if (!found) {
        LibraryLogger::LogAssert("Trying to move glyphs of a font that's missing!");
        return;
    }
    (*found)->MoveGlyphs(move);
}

uint32_t FontManager::GetTypefaceCount()
{
    std::lock_guard lock(m_RegistryMutex);
    return static_cast<uint32_t>(m_Typefaces.Size());
}

void FontManager::ClearAllTypefaceCaches()
{
    std::lock_guard lock(m_RegistryMutex);
    for (auto& node : m_Typefaces)
        node.Value->ClearCaches();
}

void FontManager::LogUnloadUnknownTypeface(uint32_t id)
{
    LibraryLogger::LogParts(Logging::Error, "Unable to unload typeface with id ", id, ". The typeface does not exist.");
}

} // namespace mirzel
