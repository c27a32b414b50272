#pragma once

#include <mirzel/FileAccess.h>

#include <cstdint>

// The library's font registry as an engine reaches it: the library gives
// the object out (IEngineRenderingLibrary::GetFontManager) and the engine
// calls its first slots, declared here in the library's order. Nothing else
// of it is used, and the engine never makes or deletes one.
namespace mirzel {

struct TypefaceCreation {
    uint32_t SdfMode; // 0 never, 1 always, 2 from the size threshold on
    uint32_t FaceIndex;
};
static_assert(sizeof(TypefaceCreation) == 8);

class FontManager {
public:
    virtual ~FontManager() = default;
    virtual bool LoadFontsFromFolder(const char* folder) = 0;
    virtual uint32_t CountFontFaces(IStreamReader* reader) = 0;
    virtual int32_t CreateTypefaceFromStream(IStreamReader* reader, uint32_t faceIndex) = 0;
    // Takes the reader and closes it exactly once, also when the creation
    // fails (-1).
    virtual int32_t CreateTypeface(IStreamReader* reader, TypefaceCreation creation) = 0;

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

protected:
    FontManager() = default;
};

} // namespace mirzel
