#pragma once

#include "containers/IdSet.h"
#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "resources/PoolBudget.h"
#include "resources/SkylinePacker.h"
#include "resources/TextureManager.h"
#include "stream/ResourceTypes.h"

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class BackendResourceBuffer;

// A colour scratch texture of pool 0 (layers) or pool 1 (atlases).
struct ScratchColorEntry {
    RenderTextureDesc Texture;
    uint64_t ByteSize;
    uint64_t UsedArea; // of the atlas regions handed out in it
    uint8_t Reinitialize;
};

// A depth-stencil texture of pool 2.
struct ScratchDepthEntry {
    DepthStencilDesc Desc; // the fourth word carries the format byte
    uint32_t Id;
    uint64_t ByteSize;
};

// A region of a scratch texture handed out to a pass.
struct ScratchRegion {
    RenderTextureDesc Target;
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
};

// A sublayer to place in a scratch layer texture, and where it went. A layer
// that is not placed keeps texture id -1 and an empty rectangle.
struct ScratchLayerRequest {
    float Width = 0.0f;
    float Height = 0.0f;
    float MarginX = 0.0f;
    float MarginY = 0.0f;
    PixelFormat Format = PixelFormat::RGBA8;
    uint8_t NeedsTexture = 1;
    int32_t SameTargetAs = -1; // index of an earlier layer whose placement it copies

    // The placement: the texture and the layer's corner in it.
    uint32_t TextureId = InvalidBackendId;
    uint32_t TextureWidth = 0;
    uint32_t TextureHeight = 0;
    uint32_t X = 0;
    uint32_t Y = 0;
};

// Atlas request flags.
enum ScratchAtlasFlags : uint32_t {
    AtlasNonSquare = 1,
    AtlasNoMargin = 4,
    AtlasExactSize = 8,
    AtlasCreateOptionA = 16,
    AtlasCreateOptionB = 32,
};

// Three pools of scratch textures (0 layer and 1 atlas colour targets, 2
// depth-stencil) kept across frames and trimmed under their budgets at every
// frame's end, with per-scene packs recording which textures each processing
// in flight uses: a texture some scene still uses is deferred, not destroyed.
// Scene key -1 is the library's own pack. Every entry point takes the manager
// mutex while locking is on; resource commands for the library's buffer are
// written under the library mutex (lock order: manager, then library).
class ScratchTextureManager {
public:
    static constexpr uint32_t AllScenes = 0xFFFFFFFFu;
    static constexpr uint32_t PoolCount = 3;
    static constexpr uint32_t MinLayerTextureSide = 1024;

    ScratchTextureManager();
    ~ScratchTextureManager();
    ScratchTextureManager(const ScratchTextureManager&) = delete;
    ScratchTextureManager& operator=(const ScratchTextureManager&) = delete;

    void SetOwner(const TextureManagerOwner& owner) { m_Owner = owner; }
    void SetAtlasMargin(float margin) { m_AtlasMargin = margin; }
    void SetMinimumAtlasSize(uint32_t size) { m_MinimumAtlasSize = size; }

    // A scene's pack; -1 makes the library's own. False when memory runs
    // out (not logged: the library starts up without complaint and the
    // scene's first use reports the missing pack).
    bool RegisterScene(uint32_t sceneKey);
    // Removes a scene's pack (every pack for AllScenes); false when none.
    bool ReleaseSceneTextures(uint32_t sceneKey);
    void SetMaxTextureSize(uint32_t width, uint32_t height);
    uint32_t MaxTextureWidth() const { return m_MaxTextureWidth; }
    uint32_t MaxTextureHeight() const { return m_MaxTextureHeight; }

    // Budgets take no lock; pool is 0, 1 or 2.
    PoolBudget& Budget(uint32_t pool) { return m_Budgets[pool]; }
    // Releases every texture of the pool (deferred ones of its kind too).
    void ClearPool(uint32_t pool);

    void BeginSceneFrame(uint32_t sceneKey, uint64_t processing);
    // A scene's processing ended: its sets are dropped, the library's own
    // processing count goes down with it, and the pools are trimmed.
    void EndSceneFrame(uint32_t sceneKey, uint64_t processing);

    // Places every layer (in order) in the pool-0 textures, creating new
    // ones (in the library's resource buffer) when none has room; each new
    // texture is reported to the hook of `frame`, when given. False when a
    // texture cannot be created.
    bool AllocateScratchLayers(uint32_t sceneKey, ScratchLayerRequest* layers, uint32_t count,
                               BackendResourceBuffer* frame = nullptr);
    // A region in one of the scene's atlas textures matching `request`,
    // never in a texture an excluded target uses. Each processing of the
    // scene finds its atlas textures empty again (what earlier frames placed
    // is not read after them), except a texture that a processing under way
    // of another scene, or of any scene for the library's own pack, holds.
    // A texture new to the processing (created, or serving again) is reported
    // to the hook of `resources` with its first region, as it holds no pixels
    // of this frame. False (out.Target.ColorId -1) when none can be placed.
    bool AllocateAtlasRegion(const TextureDesc& request, uint32_t sceneKey, BackendResourceBuffer& resources,
                             const RenderTextureDesc* exclusions, uint32_t exclusionCount, uint32_t flags,
                             ScratchRegion& out);
    // A region in `texture`, one of the scene's atlas textures; reported to
    // the hook of `resources` as AllocateAtlasRegion does.
    bool AcquireScratchTexture(uint32_t sceneKey, float width, float height, const RenderTextureDesc& texture,
                               BackendResourceBuffer& resources, ScratchRegion& out);
    bool ReleaseScratchTexture(uint32_t sceneKey, const RenderTextureDesc& texture);
    void ReinitializePack(const RenderTextureDesc& texture);
    // Empties the scene's packer of one of its atlas textures so that a
    // target redrawn every frame takes its texture again rather than a new
    // one. Refused (false) when the texture is no longer the scene's, or a
    // region of it was handed out in the scene's current processing or in a
    // processing of another scene under way; the scene's earlier processings
    // run before this one and need no protection. The texture is reported
    // for a first-bind clear with its next region.
    bool RestartAtlasTexture(uint32_t sceneKey, const RenderTextureDesc& texture);

    bool AcquireDepthStencilTexture(const DepthStencilDesc& desc, ScratchDepthEntry& out, uint32_t sceneKey);

    void TrimPools();
    // Render thread only.
    void DestroyResources();

    uint64_t PoolBytes(uint32_t pool) const { return m_PoolBytes[pool]; }
    uint32_t PoolEntryCount(uint32_t pool) const;
    // Copies of the colour textures of pools 0 and 1, for a capture. False
    // when memory runs out.
    bool CopyColorTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& out);
    // Copies of the depth-stencil pool's entries, likewise.
    bool CopyDepthStencils(pyq::dyn_array_vector<ScratchDepthEntry, LibraryMemory>& out);

private:
    struct AtlasPacker {
        uint32_t TextureId;
        SkylinePacker Packer;
        // The scene processing whose regions the packer holds, and whether
        // it was restarted for it with no region handed out yet.
        uint64_t Processing = 0;
        bool ClearPending = false;
    };
    // A layer texture's packer for one placement call; its nodes are kept
    // for the next call.
    struct LayerBin {
        SkylinePacker Packer;
        bool Started = false;
    };
    struct ScenePack {
        pyq::InlineVector<ScratchColorEntry, 4, LibraryMemory> AtlasCopy;
        uint64_t Current = 0;
        // The scratch textures each processing under way uses.
        ProcessingSlots<IdSet> UsedColor;
        ProcessingSlots<IdSet> UsedDepth;
        uint32_t UnderWay = 0;
        pyq::dyn_array_vector<AtlasPacker, LibraryMemory> Packers;
    };
    using ColorList = pyq::dyn_array_vector<ScratchColorEntry, LibraryMemory>;
    using DepthList = pyq::dyn_array_vector<ScratchDepthEntry, LibraryMemory>;

    ScenePack* FindPack(uint32_t sceneKey);
    bool AtlasTextureFree(const ScenePack& pack, uint32_t textureId);
    // The scene's packer of one of the pool's atlas textures; one is made
    // for a texture another scene created when no processing holds it.
    AtlasPacker* FindOrAdoptPacker(ScenePack& pack, const RenderTextureDesc& texture);
    bool RestartAtlasPacker(AtlasPacker& packer, const TextureDesc& texture);
    void StartPackerForProcessing(const ScenePack& pack, AtlasPacker& packer, const TextureDesc& texture);
    IdSet* UsedSet(ScenePack& pack, bool depth);
    bool CreateColorTexture(const TextureDesc& desc, uint32_t pool, const char* name, BackendResourceBuffer& resources,
                            ScratchColorEntry& out);
    bool CreateDepthStencil(const DepthStencilDesc& desc, ScratchDepthEntry& out);
    void TrimLocked();
    void ForgetInPacks(const ColorList& released);
    void KeepSparePacker(SkylinePacker&& packer);
    SkylinePacker TakeSparePacker(uint32_t nodeCount);
    void KeepColorsInUse(ColorList& list);
    void KeepDepthsInUse(DepthList& list);
    void ReturnToPool(ColorList& released);
    void ReturnDepthToPool(DepthList& released);
    void DestroyDepth(const ScratchDepthEntry& entry);
    bool ColorInUse(uint32_t textureId);
    bool DepthInUse(uint32_t id);
    void ReleasePool(uint32_t pool);
    void UpdateBudget(uint32_t pool);
    void DestroyColor(const ScratchColorEntry& entry);

    TextureManagerOwner m_Owner;
    ColorList m_Colors[2];
    DepthList m_Depths;
    ColorList m_DeferredColors;
    DepthList m_DeferredDepths;
    IdHashMap<ScenePack*> m_Packs;
    // One per pool-0 texture, by position (under m_Mutex).
    pyq::dyn_array_vector<LayerBin, LibraryMemory> m_LayerBins;
    // Packers of forgotten atlases, whose nodes serve the next atlas of the
    // same width (under m_Mutex; a few at most).
    pyq::dyn_array_vector<SkylinePacker, LibraryMemory> m_SparePackers;
    float m_AtlasMargin = 0.0f;
    uint32_t m_MinimumAtlasSize = 512;
    std::mutex m_Mutex;
    PoolBudget m_Budgets[PoolCount] = {
        {256u << 20, 512u << 20, 16, 32},
        {256u << 20, 512u << 20, 16, 32},
        {128u << 20, 256u << 20, 16, 32},
    };
    uint64_t m_PoolBytes[PoolCount] = {0, 0, 0};
    uint32_t m_MaxTextureWidth = 8192;
    uint32_t m_MaxTextureHeight = 8192;
};

// Names a depth-stencil texture "DepthStencil <id>" while debug names are on.
void SetDepthStencilDebugName(uint32_t depthStencilId, BackendResourceBuffer* buffer);

} // namespace mirzel
