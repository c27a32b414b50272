#pragma once

#include "containers/Strings.h"
#include "containers/UnorderedMap.h"
#include "memory/MemorySources.h"
#include "stream/ResourceTypes.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>
#include <mutex>

namespace mirzel {

class SceneImpl;
class SceneLibrary;
class BackendResourceBuffer;
struct LayerRecord;

// The persistent textures of a scene's composited command buffers, by
// composition id: a buffer drawn with a composition name or bounds gets the
// same texture frame after frame, re-created only when its size leaves
// [half, whole] of the texture or the target format changes. Every entry
// point takes the manager mutex while locking is on.
class CompositorTextureManager {
public:
    static constexpr float MinimumMargin = 1.0f;

    struct Entry {
        int32_t Id = -1;
        LibraryString Name;
        RenderTextureDesc Texture{}; // ColorId -1 while there is no texture
    };

    explicit CompositorTextureManager(SceneImpl* scene);
    CompositorTextureManager(const CompositorTextureManager&) = delete;
    CompositorTextureManager& operator=(const CompositorTextureManager&) = delete;

    // Gives every layer with a composition name or bounds its texture, as
    // target and region. `frameTarget` gives the format and sample count.
    // A layer of NaN or negative size gets none, one beyond the back end's
    // textures the largest (each reported once per scene). False (logged)
    // when a texture cannot be created: later layers keep their targets.
    bool AssignCompositionTextures(const RenderTextureDesc& frameTarget, LayerRecord* layers, uint32_t count);

    // New ids and creation commands for `texture` (and its resolve texture
    // when multisampled and the back end resolves). False for an empty size.
    bool CreateCompositionTexture(RenderTextureDesc& texture, BackendResourceBuffer& resources);
    void ReleaseTextures(const RenderTextureDesc& texture, BackendResourceBuffer& resources);
    bool FindCompositionTexture(int32_t id, const char* name, RenderTextureDesc& out);
    void DeleteCompositionTexture(int32_t id, const char* name);
    void RegisterComposition(int32_t id, const char* name);
    // Render thread: releases every texture, forgets every entry.
    void DestroyResources(BackendResourceBuffer& resources);
    // The textures deleted during the frame, released into `resources`.
    void ReleasePending(BackendResourceBuffer& resources);

    uint32_t EntryCount();
    // Copies of the entries' textures (entries without one are left out),
    // for a capture. False when memory runs out.
    bool CopyTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& out);
    // The name an entry was registered or first drawn under; false when the
    // id has no entry.
    bool EntryName(int32_t id, LibraryString& out);

private:
    bool AssignLocked(const RenderTextureDesc& frameTarget, LayerRecord& layer);

    std::mutex m_Mutex;
    SceneImpl* m_Scene;
    SceneLibrary* m_Library;
    UnorderedMap<uint32_t, Entry, LibraryMemory> m_Entries;
    pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory> m_PendingRelease;
    bool m_UnsizedLogged = false;
    bool m_ClampLogged = false;
};

} // namespace mirzel
