#pragma once
// The host's sub-layer compositor: MirzelCore reports the sub-layers it
// composes by name; after each view's paint the visible ones are drawn as
// transformed, textured quads into the views' render-target textures through
// the Direct3D 11 window renderer's scene operations.
#include "renderers/IRenderer.h"
#include "renderers/scene/SceneMath.h"

#include <mirzel/SubLayerCompositor.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mirzel {
class RendererBackend;
}

namespace compositor {

// What Compose needs of the application: the window size and, per view
// index, the view's render-target texture. Render side.
class CompositionTargets {
public:
    virtual uint32_t WindowWidth() const = 0;
    virtual uint32_t WindowHeight() const = 0;
    virtual size_t ViewCount() const = 0;
    virtual ITexture* ViewRenderTarget(size_t viewIndex) const = 0;

protected:
    ~CompositionTargets() = default;
};

// The quad matrix that, under the flat scene camera, maps the cube face of
// half-extent 1 onto the rectangle (x, y, w, h), transformed by `matrix`
// about its centre, y down in window pixels.
scene::Matrix4 SubLayerQuadMatrix(const float matrix[16], float x, float y, float width, float height,
                                  float windowWidth, float windowHeight);

class WinDesktopUIPartitioningCompositor final : public mirzel::ISubLayerCompositor {
public:
    explicit WinDesktopUIPartitioningCompositor(const CompositionTargets& targets);
    ~WinDesktopUIPartitioningCompositor() override;
    WinDesktopUIPartitioningCompositor(const WinDesktopUIPartitioningCompositor&) = delete;
    WinDesktopUIPartitioningCompositor& operator=(const WinDesktopUIPartitioningCompositor&) = delete;

    void UpdateSubLayer(const mirzel::SubLayerCompositionInfo& info) override;
    void CreateSubLayer(int32_t viewId, const char* name) override;
    void SetSubLayerVisible(int32_t viewId, const char* name, bool visible) override;
    void SetSubLayerTransform(int32_t viewId, const char* name, const float* matrix16) override;
    void DestroySubLayer(int32_t viewId, const char* name) override;

    // Render side, before the first Compose.
    void SetRenderSide(int32_t rendererKind, IRenderer* renderer, mirzel::RendererBackend* backend);
    // Render thread, after a view's frame was painted: every visible, updated
    // sub-layer of every view into its view's render target.
    void Compose();
    // Removes every view's table.
    void Clear();

    struct Record {
        mirzel::SubLayerCompositionInfo Info;
        bool Visible = true;
        // The library's record carries the host's value where a texture
        // handle could be: a record is drawable once an update reached it.
        bool Updated = false;
    };
    // Tests: a copy of the record, false when there is none.
    bool FindRecord(int32_t viewId, const std::string& name, Record& out) const;

private:
    using ViewTable = std::unordered_map<std::string, Record>;

    void ComposeRecord(const Record& record, float windowWidth, float windowHeight);

    const CompositionTargets& m_Targets;
    int32_t m_RendererKind = 0;
    IRenderer* m_Renderer = nullptr;
    mirzel::RendererBackend* m_Backend = nullptr;
    mutable std::mutex m_Mutex;
    std::unordered_map<int32_t, ViewTable> m_Views;
};

} // namespace compositor
