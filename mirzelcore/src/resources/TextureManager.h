#pragma once

#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "resources/PoolBudget.h"
#include "resources/ProcessingSlots.h"
#include "stream/ResourceTypes.h"

#include <mirzel/ImageCodec.h>
#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;
class RendererBackend;

// The texture behind an image. A plain image texture has an empty render
// description (one sample, all three ids -1).
struct TextureRecord {
    RenderTextureDesc Render;
    uint32_t TextureId;
    TextureDesc Desc;
    uint64_t UserValue; // wrapped host textures only
};
static_assert(sizeof(TextureRecord) == 144);

// A released render texture waiting for reuse.
struct TextureCacheEntry {
    RenderTextureDesc Render;
    uint64_t ByteSize;
};

// An image whose texture is to be made.
struct ImageTextureRequest {
    int32_t ImageId = -1;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t SampleCount = 1;
    ImageInfo Info;
};

// Pixels for an image texture: all mip levels, `Length` bytes. With
// `StaysValid` the back end reads the caller's memory at execution.
struct PixelData {
    const void* Data;
    uint32_t Length;
    uint8_t StaysValid;
};

// A host texture wrapped under an image id.
struct UserTextureRequest {
    int32_t ImageId = -1;
    TextureDesc Desc{};
    const void* Native = nullptr;
    uint64_t UserValue = 0;
};

// What the manager needs of the library.
struct TextureManagerOwner {
    BackendIdCounters* Ids = nullptr;
    const RendererCaps* Caps = nullptr;
    BackendResourceBuffer* LibraryBuffer = nullptr; // written under LibraryMutex while locking is on
    std::mutex* LibraryMutex = nullptr;
    RendererBackend* const* Backend = nullptr; // for destructions outside a buffer; may hold null
};

// The registry of the textures behind images (decoded pixels, render
// surfaces, wrapped host textures), the per-scene changelogs and in-flight
// processings, and the hot cache of released render textures with its
// budgets. Every entry point takes the manager mutex while locking is on;
// those that write the library's resource buffer also take the library mutex
// (the caller must not hold it).
class TextureManager {
public:
    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // Also takes the room for the first refused destructions, which come
    // when memory runs out.
    void SetOwner(const TextureManagerOwner& owner);

    bool CreateImageTexture(const ImageTextureRequest& image, const PixelData* pixels,
                            BackendResourceBuffer& resources);
    // Served from the hot cache when a released texture of the same
    // description is free; otherwise created (with a resolve texture when
    // multisampled and the back end resolves).
    bool CreateImageSurfaceTexture(const ImageTextureRequest& image, PixelFormat requestedFormat, uint32_t sceneId,
                                   BackendResourceBuffer& resources);
    // A render surface drawn by a buffer of a scene whose target has another
    // format is made anew in `targetFormat` (new ids, old textures destroyed).
    // An image without a render target is reported; one without a record or
    // in the target's format is left alone.
    void MatchRenderSurfaceFormat(int32_t imageId, PixelFormat targetFormat, uint32_t sceneId,
                                  BackendResourceBuffer& resources);
    bool WrapUserTexture(const UserTextureRequest& request, BackendResourceBuffer& resources);
    bool ChangeWrappedTexture(const UserTextureRequest& request, BackendResourceBuffer& resources);
    // Width x height RGBA-sized pixels of the image's format. The update
    // record lives in the thread's frame memory (the secondary arena), which
    // the frame's result keeps until it was executed; without one nothing is
    // appended. `pixels` must stay valid until then as well.
    bool UpdateImageTexture(int32_t imageId, const void* pixels, BackendResourceBuffer& resources);
    // A render-surface texture goes to the hot cache (scene given) instead of
    // being destroyed.
    bool DestroyImageTexture(int32_t imageId, uint32_t sceneId, BackendResourceBuffer& resources,
                             BackendResourceBuffer* sceneBuffer);

    // Copies of the record; false (error logged) when the image has none.
    bool FindTexture(int32_t imageId, TextureRecord& out);
    // The same without a message, for lookups where a missing image is normal.
    bool FindTextureQuietly(int32_t imageId, TextureRecord& out);
    // False when the image has no record or no render target (assertion).
    bool GetRenderTargetTexture(int32_t imageId, RenderTextureDesc& out);

    void AddScene(uint32_t sceneId);
    void RemoveScene(uint32_t sceneId);
    bool HasScene(uint32_t sceneId);
    void ApplyResourceChangelog(uint32_t sceneId, IdHashMap<TextureRecord>& collection);
    void BeginSceneFrame(uint32_t sceneId, uint64_t processing);
    void MarkSceneTexture(uint32_t sceneId, uint32_t textureId);
    // The processing is over: its used set is dropped, then the cache trimmed.
    void EndSceneFrame(uint32_t sceneId, uint64_t processing);

    // Evicts above the maxima down to the soft limits (bytes: largest first;
    // count: smallest first); an evicted texture still used by a processing
    // in flight is deferred to a later trim.
    void TrimTextureCache();
    void DestroyTexture(const TextureCacheEntry& entry, BackendResourceBuffer* resources);
    void ClearCache();
    // Render thread: destroys every texture, cached and deferred ones too.
    void DestroyResources();

    void SetCacheMaximumCount(uint32_t maximum);
    void SetCacheMaximumBytes(uint32_t maximum);
    // Bytes saturate at the u32 maximum.
    PoolBudget CacheBudget();
    uint64_t CachedBytes();
    uint32_t RegistrySize();

    static uint64_t CacheEntryBytes(const RenderTextureDesc& render);

    // Copies, for a capture, of every registered texture (a plain one as a
    // render description with its own id as resolve id and no depth-stencil)
    // and of every texture of the hot cache. False when memory runs out.
    bool CopyTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& registered,
                      pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& cached);

private:
    struct Changelog {
        pyq::dyn_array_vector<uint32_t, LibraryMemory> Added;
        IdHashMap<uint8_t> Removed;
    };
    struct SceneFrames {
        uint64_t Current = 0;
        // The textures each processing under way uses.
        ProcessingSlots<IdHashMap<uint8_t>> Used;
        uint32_t InFlight = 0;
    };
    using CacheList = pyq::InlineVector<TextureCacheEntry, 4, LibraryMemory>;

    bool StoreRecord(int32_t imageId, const TextureRecord& record);
    void AddToChangelogs(uint32_t imageId);
    void RemoveFromChangelogs(uint32_t imageId);
    void MarkUsedLocked(uint32_t sceneId, uint32_t textureId);
    bool UsedByAnyProcessing(uint32_t textureId, uint32_t exceptScene);
    void TrimLocked();
    void ClearCacheLocked();
    void DestroyTextureInto(const TextureCacheEntry& entry, BackendResourceBuffer* resources);
    // Appends the destruction of a texture id; when the buffer cannot take
    // it, the id waits for RetryDestroys.
    void DestroyTextureId(uint32_t textureId, BackendResourceBuffer& resources);
    // The destructions that could not be appended earlier, into the
    // library's buffer (library mutex held); those refused again wait on.
    void RetryDestroys();
    bool RemoveCacheEntry(uint32_t index);

    TextureManagerOwner m_Owner;
    std::mutex m_Mutex;
    IdHashMap<TextureRecord> m_Registry;
    IdHashMap<Changelog> m_Changelogs;
    IdHashMap<SceneFrames> m_Scenes;
    CacheList m_Cache;
    uint64_t m_CachedBytes = 0;
    PoolBudget m_CacheBudget{24u << 20, 256u << 20, 48, 64};
    pyq::dyn_array_vector<TextureCacheEntry, LibraryMemory> m_Deferred;
    // Texture ids whose destroy command a buffer refused (out of memory).
    static constexpr uint32_t PendingDestroysReserved = 8;
    pyq::dyn_array_vector<uint32_t, LibraryMemory> m_PendingDestroys;
};

} // namespace mirzel
