#pragma once

#include <mirzel/RendererBackend.h>
#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;
class LibraryPipelines;
class ScratchTextureManager;
class TextAtlasManager;

// What the glyph drawer and its buffer manager use of the library object.
// The library object implements it and outlives both.
class GlyphDrawerLibrary {
public:
    virtual RendererBackend* GetBackend() const = 0;
    virtual const RendererCaps& Caps() const = 0;
    virtual BackendIdCounters& BackendIds() = 0;
    virtual LibraryPipelines& Pipelines() = 0;
    virtual uint32_t LibrarySamplerId(uint32_t index) const = 0;
    virtual ScratchTextureManager* GetScratchTextureManager() const = 0;
    virtual TextAtlasManager* GetTextAtlasManager() const = 0;
    // The library's resource buffer, written under LibraryMutex() while
    // locking is on.
    virtual BackendResourceBuffer& ResourceBuffer() = 0;
    virtual std::mutex& LibraryMutex() = 0;
    // The texture description of text atlas `kind` (0 to 4).
    virtual TextureDesc AtlasTextureDesc(uint32_t kind) const = 0;

protected:
    ~GlyphDrawerLibrary() = default;
};

} // namespace mirzel
