/*
 * Implements a renderer that draws nothing and keeps one text line per call in m_Calls, plus a
 * structured copy of each DrawSceneQuad, so tests can check what the player asked of its renderer.
 * Every line is appended through Record, which takes m_Mutex. Methods that also touch other state
 * do so in their own locked block and call Record only after that block ends, because std::mutex
 * is not recursive. Textures are numbered from m_NextTexture and counted in m_LiveTextures between
 * CreateTexture and DestroyTexture, and the last SetRenderTarget name tags later scene quads. The
 * accessors return copies taken under the lock.
 */
#include "renderers/testing/RecordingRenderer.h"

#include <algorithm>
#include <sstream>

namespace renderers::testing {

namespace {
// Writes the four channels with the stream's default formatting, separated by single spaces, so
// 0.5f prints as "0.5" and 1.0f as "1".
std::string Colour(const float colour[4])
{
    std::ostringstream text;
    text << colour[0] << ' ' << colour[1] << ' ' << colour[2] << ' ' << colour[3];
    return text.str();
}
} // namespace

// Static, so it takes no lock. The dynamic_cast tells this renderer's textures from others: a
// RecordingTexture numbered 2 gives "#2", and a texture of another type gives "#?".
std::string RecordingRenderer::Name(const ITexture* texture)
{
    if (!texture)
        return "#0";
    const auto* recorded = dynamic_cast<const RecordingTexture*>(texture);
    return recorded ? "#" + std::to_string(recorded->Number) : "#?";
}

void RecordingRenderer::Record(std::string call)
{
    std::lock_guard lock(m_Mutex);
    m_Calls.push_back(std::move(call));
}

bool RecordingRenderer::Initialize(const RendererInitParams& params)
{
    // The parameters and the answer set by SetInitializeResult are read in one locked block. The
    // lock is released before Record, which takes the same non-recursive mutex itself.
    bool result = false;
    {
        std::lock_guard lock(m_Mutex);
        m_Params = params;
        m_VSync = params.VSync;
        result = m_InitializeResult;
    }
    Record("Initialize " + std::to_string(params.Width) + "x" + std::to_string(params.Height));
    return result;
}

void RecordingRenderer::Uninitialize()
{
    Record("Uninitialize");
}

ITexture* RecordingRenderer::CreateTexture(const RendererTextureDesc& desc, const void* pixels)
{
    uint32_t number = 0;
    {
        std::lock_guard lock(m_Mutex);
        // Post-increment, so the first texture gets 1 and "#0" stays free to mean null in Name.
        number = m_NextTexture++;
        ++m_LiveTextures;
    }
    Record("CreateTexture #" + std::to_string(number) + " " + std::to_string(desc.Width) + "x" +
           std::to_string(desc.Height) + " format " + std::to_string(desc.Format) +
           (desc.RenderTarget ? " target" : "") + (pixels ? " pixels" : ""));
    // The caller owns the texture until it comes back through DestroyTexture, which lowers
    // m_LiveTextures again.
    return new RecordingTexture(desc, number);
}

ITexture* RecordingRenderer::CreateEmptyTexture(const RendererTextureDesc& desc)
{
    return CreateEmptyTextureShared(desc);
}

void RecordingRenderer::DestroyTexture(ITexture* texture)
{
    // Null is ignored entirely: nothing is recorded and the live count does not drop.
    if (!texture)
        return;
    // The name is read from the texture before the texture is handed to DestroyTextureShared.
    Record("DestroyTexture " + Name(texture));
    {
        std::lock_guard lock(m_Mutex);
        --m_LiveTextures;
    }
    DestroyTextureShared(texture);
}

IDepthStencil* RecordingRenderer::CreateDepthStencil(const RendererDepthStencilDesc& desc)
{
    Record("CreateDepthStencil " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height));
    return new IDepthStencil(desc);
}

void RecordingRenderer::DestroyDepthStencil(IDepthStencil* depthStencil)
{
    // Only a non-null stencil is recorded, but DestroyDepthStencilShared is called either way.
    if (depthStencil)
        Record("DestroyDepthStencil");
    DestroyDepthStencilShared(depthStencil);
}

void RecordingRenderer::Resize(uint32_t width, uint32_t height)
{
    Record("Resize " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingRenderer::BeginFrame(uint32_t frameNumber)
{
    Record("BeginFrame " + std::to_string(frameNumber));
}

void RecordingRenderer::PrepareBackBuffer()
{
    Record("PrepareBackBuffer");
}

void RecordingRenderer::ClearBackBuffer(const float colour[4])
{
    Record("ClearBackBuffer " + Colour(colour));
}

void RecordingRenderer::SetRenderTarget(ITexture* texture)
{
    {
        std::lock_guard lock(m_Mutex);
        // Remembered so DrawSceneQuad can tag each quad with the target it went into; a null
        // target stores "#0".
        m_Target = Name(texture);
    }
    Record("SetRenderTarget " + Name(texture));
}

void RecordingRenderer::DrawTexture(ITexture* texture)
{
    Record("DrawTexture " + Name(texture));
}

void RecordingRenderer::EndFrame()
{
    Record("EndFrame");
}

void RecordingRenderer::Present()
{
    Record("Present");
}

void RecordingRenderer::SetVSync(bool enabled)
{
    Record(std::string("SetVSync ") + (enabled ? "on" : "off"));
    // The line is recorded first, without the lock held; SetVSyncShared then runs with m_Mutex
    // held.
    std::lock_guard lock(m_Mutex);
    SetVSyncShared(enabled);
}

void RecordingRenderer::CopyTexture(ITexture* source, ITexture* destination)
{
    Record("CopyTexture " + Name(source) + " " + Name(destination));
}

bool RecordingRenderer::QueryReserved()
{
    // Always false, and nothing is recorded.
    return false;
}

void RecordingRenderer::ReadTexture(ITexture* texture, std::vector<uint8_t>& pixels)
{
    Record("ReadTexture " + Name(texture));
    // Fills a zeroed buffer of four bytes per pixel. The size_t cast before the multiply keeps the
    // product out of 32-bit arithmetic. A 3x2 texture gives 24 zero bytes, and a null texture
    // gives an empty vector.
    pixels.assign(texture ? size_t{texture->Desc.Width} * texture->Desc.Height * 4 : 0, 0);
}

void RecordingRenderer::MakeCurrent(bool current)
{
    Record(std::string("MakeCurrent ") + (current ? "on" : "off"));
}

void RecordingRenderer::SetScaleFactor(float scale)
{
    std::ostringstream text;
    text << "SetScaleFactor " << scale;
    Record(text.str());
}

void RecordingRenderer::ClearTexture(ITexture* texture, const float colour[4])
{
    Record("ClearTexture " + Name(texture) + " " + Colour(colour));
}

void RecordingRenderer::InitializeSceneQuads(const char* shaderFolder, mirzel::RendererBackend* backend)
{
    // A null folder is written as "(null)" so the line can still be built.
    Record(std::string("InitializeSceneQuads ") + (shaderFolder ? shaderFolder : "(null)") +
           (backend ? " backend" : " no backend"));
}

void RecordingRenderer::SetSceneCamera(const SceneCamera& camera)
{
    std::ostringstream text;
    text << "SetSceneCamera ";
    // A flat camera records only its size; any other camera records its eye and target positions.
    if (camera.Flat)
        text << "flat " << camera.Width << "x" << camera.Height;
    else
        text << "eye " << camera.Eye[0] << ' ' << camera.Eye[1] << ' ' << camera.Eye[2] << " target "
             << camera.Target[0] << ' ' << camera.Target[1] << ' ' << camera.Target[2];
    Record(text.str());
}

void RecordingRenderer::SetSceneVectors(const float first[3], const float second[3])
{
    std::ostringstream text;
    text << "SetSceneVectors " << first[0] << ' ' << first[1] << ' ' << first[2] << ' ' << second[0] << ' '
         << second[1] << ' ' << second[2];
    Record(text.str());
}

void RecordingRenderer::BeginSceneDrawing()
{
    Record("BeginSceneDrawing");
}

void RecordingRenderer::DrawSceneCube(const float position[3], const float scale[3], const float colour[3])
{
    std::ostringstream text;
    text << "DrawSceneCube " << position[0] << ' ' << position[1] << ' ' << position[2] << ' ' << scale[0] << ' '
         << scale[1] << ' ' << scale[2] << ' ' << colour[0] << ' ' << colour[1] << ' ' << colour[2];
    Record(text.str());
}

void RecordingRenderer::DrawSceneQuad(const float matrix[16], uint64_t valueA, uint64_t valueB,
                                      void* shaderResourceView)
{
    std::string target;
    {
        std::lock_guard lock(m_Mutex);
        // The target is captured at draw time, so a quad drawn after SetRenderTarget on texture #3
        // carries "#3".
        RecordedSceneQuad quad{{}, valueA, valueB, shaderResourceView, m_Target};
        // Exactly 16 floats are copied, so matrix must point at that many.
        std::copy(matrix, matrix + 16, quad.Matrix.begin());
        m_SceneQuads.push_back(quad);
        // Copied out so the call line can be recorded after the lock is released.
        target = m_Target;
    }
    Record("DrawSceneQuad " + target);
}

std::vector<RecordedSceneQuad> RecordingRenderer::SceneQuads() const
{
    std::lock_guard lock(m_Mutex);
    return m_SceneQuads;
}

std::vector<std::string> RecordingRenderer::Calls() const
{
    std::lock_guard lock(m_Mutex);
    return m_Calls;
}

std::vector<std::string> RecordingRenderer::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    std::lock_guard lock(m_Mutex);
    for (const std::string& call : m_Calls) {
        // rfind at position 0 can only match at the start, so this is a prefix test; an empty
        // prefix matches every call.
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    }
    return found;
}

void RecordingRenderer::ClearCalls()
{
    std::lock_guard lock(m_Mutex);
    // Clears the call lines and the scene quads. The texture numbering, live count, current target
    // and init parameters are kept.
    m_Calls.clear();
    m_SceneQuads.clear();
}

int RecordingRenderer::LiveTextures() const
{
    std::lock_guard lock(m_Mutex);
    return m_LiveTextures;
}

RendererInitParams RecordingRenderer::InitParams() const
{
    std::lock_guard lock(m_Mutex);
    return m_Params;
}

void RecordingRenderer::SetInitializeResult(bool result)
{
    std::lock_guard lock(m_Mutex);
    m_InitializeResult = result;
}

} // namespace renderers::testing
