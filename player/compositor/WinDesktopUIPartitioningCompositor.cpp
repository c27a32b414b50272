/*
 * Keeps a name-keyed table of sub-layer records per view id. The create, update, visibility,
 * transform and destroy calls edit these tables under one mutex, and Compose reads them on the
 * render thread. Compose begins scene drawing with a flat camera of the window's size. For each
 * record that is both updated and visible, ComposeRecord resolves its texture through the backend
 * and draws a quad from SubLayerQuadMatrix into that view's render target. Nothing is drawn until
 * SetRenderSide has supplied a renderer, and only the Direct3D 11 kind draws.
 */
#include "compositor/WinDesktopUIPartitioningCompositor.h"

#include "logging/Log.h"

#include <mirzel/NativeTexture.h>
#include <mirzel/RendererBackend.h>

#include <cstring>

namespace compositor {

namespace {

// The rendererKind that SetRenderSide must pass for ComposeRecord to draw.
constexpr int32_t Direct3D11Kind = 0;

// Zeroes the whole info, then sets the texture id to UINT32_MAX and the sample count to 1.
mirzel::SubLayerCompositionInfo DefaultInfo()
{
    mirzel::SubLayerCompositionInfo info;
    std::memset(&info, 0, sizeof info);
    info.TextureId = UINT32_MAX;
    info.Texture.SampleCount = 1;
    return info;
}

// Copies the two floats' bit patterns into one 64-bit value, with the first float at the lower
// address. This is the form DrawSceneQuad takes its UV size and origin in.
uint64_t PackTwoFloats(float first, float second)
{
    const float pair[2] = {first, second};
    uint64_t packed = 0;
    std::memcpy(&packed, pair, sizeof packed);
    return packed;
}

} // namespace

// Worked example: identity matrix, rectangle (10, 20, 100, 50), window 800 x 600. The centre is
// (60, 45), so t = (2 * 60 - 800, -2 * 45 + 600, 0, 1) = (-680, 510, 0, 1). The first two columns
// become 100 and 50.
scene::Matrix4 SubLayerQuadMatrix(const float matrix[16], float x, float y, float width, float height,
                                  float windowWidth, float windowHeight)
{
    const float cx = x + width * 0.5f;
    const float cy = y + height * 0.5f;
    float p[4];
    for (int i = 0; i < 4; ++i) {
        const float* row = matrix + i * 4;
        // Transforms the rectangle's centre, at z 0 and w 1, by the row-major matrix.
        p[i] = row[0] * cx + row[1] * cy + row[2] * 0.0f + row[3];
    }
    // Doubles the centre and moves the origin from the window's top-left to its middle, flipping y
    // to point up.
    const float t[4] = {2.0f * p[0] - windowWidth, -2.0f * p[1] + windowHeight, p[2], p[3]};
    scene::Matrix4 quad;
    for (int i = 0; i < 4; ++i) {
        const float* row = matrix + i * 4;
        // Only the x and y columns take the rectangle's size. The z column is kept, and the
        // translation column is replaced by t.
        quad[size_t(i * 4 + 0)] = row[0] * width;
        quad[size_t(i * 4 + 1)] = row[1] * height;
        quad[size_t(i * 4 + 2)] = row[2];
        quad[size_t(i * 4 + 3)] = t[i];
    }
    return quad;
}

WinDesktopUIPartitioningCompositor::WinDesktopUIPartitioningCompositor(const CompositionTargets& targets)
    : m_Targets(targets)
{
}

WinDesktopUIPartitioningCompositor::~WinDesktopUIPartitioningCompositor()
{
    Clear();
}

// Changes only an existing record, and a null or unknown name does nothing. Like the other
// editors, the m_Views lookup runs before the name check, so it may add an empty table for the
// view.
void WinDesktopUIPartitioningCompositor::UpdateSubLayer(const mirzel::SubLayerCompositionInfo& info)
{
    std::lock_guard lock(m_Mutex);
    ViewTable& table = m_Views[static_cast<int32_t>(info.ViewId)];
    if (!info.Name)
        return;
    auto found = table.find(info.Name);
    if (found == table.end())
        return;
    // Replacing Info whole also overwrites any matrix SetSubLayerTransform stored earlier. Setting
    // Updated makes the record drawable.
    found->second.Info = info;
    found->second.Updated = true;
}

void WinDesktopUIPartitioningCompositor::CreateSubLayer(int32_t viewId, const char* name)
{
    std::lock_guard lock(m_Mutex);
    ViewTable& table = m_Views[viewId];
    if (!name)
        return;
    // try_emplace leaves an existing record of that name untouched. A new record starts visible
    // but not updated, so Compose skips it until an UpdateSubLayer.
    table.try_emplace(name, Record{DefaultInfo(), true, false});
}

void WinDesktopUIPartitioningCompositor::SetSubLayerVisible(int32_t viewId, const char* name, bool visible)
{
    std::lock_guard lock(m_Mutex);
    ViewTable& table = m_Views[viewId];
    if (!name)
        return;
    if (auto found = table.find(name); found != table.end())
        found->second.Visible = visible;
}

void WinDesktopUIPartitioningCompositor::SetSubLayerTransform(int32_t viewId, const char* name, const float* matrix16)
{
    std::lock_guard lock(m_Mutex);
    ViewTable& table = m_Views[viewId];
    if (!name || !matrix16)
        return;
    // Copies exactly the size of Info.Matrix from matrix16.
    if (auto found = table.find(name); found != table.end())
        std::memcpy(found->second.Info.Matrix, matrix16, sizeof found->second.Info.Matrix);
}

void WinDesktopUIPartitioningCompositor::DestroySubLayer(int32_t viewId, const char* name)
{
    std::lock_guard lock(m_Mutex);
    ViewTable& table = m_Views[viewId];
    if (name)
        table.erase(name);
}

void WinDesktopUIPartitioningCompositor::SetRenderSide(int32_t rendererKind, IRenderer* renderer,
                                                       mirzel::RendererBackend* backend)
{
    std::lock_guard lock(m_Mutex);
    m_RendererKind = rendererKind;
    m_Renderer = renderer;
    m_Backend = backend;
}

// Also run by the destructor.
void WinDesktopUIPartitioningCompositor::Clear()
{
    std::lock_guard lock(m_Mutex);
    m_Views.clear();
}

// Copies under the lock, so a test sees the record as of one moment.
bool WinDesktopUIPartitioningCompositor::FindRecord(int32_t viewId, const std::string& name, Record& out) const
{
    std::lock_guard lock(m_Mutex);
    auto view = m_Views.find(viewId);
    if (view == m_Views.end())
        return false;
    auto found = view->second.find(name);
    if (found == view->second.end())
        return false;
    out = found->second;
    return true;
}

// Scene drawing begins and the camera is set even when no record will draw. The lock is held
// through all drawing, so sub-layer edits wait until composition ends.
void WinDesktopUIPartitioningCompositor::Compose()
{
    if (!m_Renderer)
        return;
    const float windowWidth = static_cast<float>(m_Targets.WindowWidth());
    const float windowHeight = static_cast<float>(m_Targets.WindowHeight());
    m_Renderer->BeginSceneDrawing();
    SceneCamera camera;
    camera.Flat = true;
    camera.Width = windowWidth;
    camera.Height = windowHeight;
    m_Renderer->SetSceneCamera(camera);

    std::lock_guard lock(m_Mutex);
    for (const auto& [viewId, table] : m_Views) {
        for (const auto& [name, record] : table) {
            if (record.Updated && record.Visible)
                ComposeRecord(record, windowWidth, windowHeight);
        }
    }
}

void WinDesktopUIPartitioningCompositor::ComposeRecord(const Record& record, float windowWidth, float windowHeight)
{
    // Other renderer kinds log this warning once for every drawable record in each Compose.
    if (m_RendererKind != Direct3D11Kind) {
        LogWarning("Using the 2D compositor is supported only for the DX11 backend");
        return;
    }
    // View ids index the application's view list; an id past it has no target.
    const size_t viewIndex = record.Info.ViewId;
    if (viewIndex >= m_Targets.ViewCount() || !m_Backend)
        return;
    mirzel::NativeTexture native{};
    // Records whose texture id the backend does not resolve are skipped silently.
    if (!m_Backend->GetNativeTexture(record.Info.TextureId, native))
        return;
    const mirzel::SubLayerCompositionInfo& info = record.Info;
    const scene::Matrix4 quad =
        SubLayerQuadMatrix(info.Matrix, info.X, info.Y, info.Width, info.Height, windowWidth, windowHeight);
    // The target is set per record, so records of different views land in their own views.
    m_Renderer->SetRenderTarget(m_Targets.ViewRenderTarget(viewIndex));
    // The native texture's second object is its shader resource view.
    m_Renderer->DrawSceneQuad(quad.data(), PackTwoFloats(info.SizeU, info.SizeV),
                              PackTwoFloats(info.OriginU, info.OriginV), native.Objects[1]);
}

} // namespace compositor
