/*
 * Creates and releases the back end's shader objects, input layouts and rasterizer state through
 * the device seam. CreateShaders builds every shader of ShaderTable in order, points the per-type
 * vertex and pixel tables at them, then builds the four input layouts and the rasterizer state.
 * Only when all of these succeed does it create the dummy texture and hand the back end to a
 * custom effect handler. The per-type tables borrow from m_ShaderObjects, so ReleaseShaders
 * releases the owned objects and merely clears the tables.
 */
#include "d3d11/Dx11Backend.h"

#include "common/BackendLog.h"

#include <cstring>

namespace mirzel {

using namespace dx11;

namespace {

const char* CreationFailure(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Vertex:
        return "Unable to create Vertex Shader ";
    case ShaderStage::Pixel:
        return "Unable to create Pixel Shader ";
    case ShaderStage::Compute:
        return "Unable to create Compute Shader ";
    }
    return "";
}

} // namespace

void Dx11Backend::ReleaseShaders()
{
    for (Dx11Resource*& layout : m_InputLayouts)
        ReleaseObject(layout);
    ReleaseObject(m_RasterizerState);
    for (Dx11Resource*& shader : m_ShaderObjects)
        ReleaseObject(shader);
    // These entries point at objects already released above; clearing them, rather than releasing
    // them, avoids a second release.
    for (uint32_t type = 0; type < Dx11ShaderTypeCount; ++type) {
        m_VertexShaders[type] = nullptr;
        m_PixelShaders[type] = nullptr;
    }
}

bool Dx11Backend::CreateShaders(const ShaderBlobSet* blobs)
{
    // A null set means the bytecode built into the program.
    if (!blobs)
        blobs = &BuiltInShaderBlobs();
    for (uint32_t i = 0; i < ShaderCount; ++i) {
        const ShaderInfo& info = ShaderTable[i];
        const ShaderBlob& blob = blobs->Blobs[i];
        // A missing blob counts as a failed creation, so it is logged the same way.
        Dx11Resource* shader = blob.Data ? m_Device.CreateShader(info.Stage, blob.Data, blob.Size) : nullptr;
        if (!shader) {
            BackendLogWithText(BackendLogCritical, CreationFailure(info.Stage), info.Name);
            // Returns with the shaders before index i already replaced and the rest unchanged.
            return false;
        }
        // The new object is created before the old one at this index is released, so a failure
        // leaves the old object in place.
        ReleaseObject(m_ShaderObjects[i]);
        m_ShaderObjects[i] = shader;
        m_Device.SetDebugName(shader, info.Name, uint32_t(std::strlen(info.Name)));
    }
    for (uint32_t i = 0; i < ShaderCount; ++i) {
        const ShaderInfo& info = ShaderTable[i];
        Dx11Resource** table = info.Stage == ShaderStage::Vertex ? m_VertexShaders : m_PixelShaders;
        // The compute shader fills neither table; the table picked above goes unused for it.
        if (info.Stage == ShaderStage::Compute)
            continue;
        for (int32_t type : info.Types) {
            if (type < 0)
                break;
            // Types that no shader lists keep whatever the table held, such as null after
            // ReleaseShaders.
            table[type] = m_ShaderObjects[i];
        }
    }
    constexpr InputLayoutKind Layouts[4] = {InputLayoutKind::Standard, InputLayoutKind::InstancedPath,
                                            InputLayoutKind::Glyph, InputLayoutKind::FillPathAtlas};
    for (InputLayoutKind kind : Layouts) {
        // Each layout is created against the bytecode of the shader InputLayoutShader names;
        // Glyph, for example, uses GenerateSDFVS.
        const ShaderBlob& blob = blobs->Blobs[InputLayoutShader(kind)];
        Dx11Resource* layout = m_Device.CreateInputLayout(kind, blob.Data, blob.Size);
        // Fails without a log of its own, unlike shader creation.
        if (!layout)
            return false;
        ReleaseObject(m_InputLayouts[uint32_t(kind)]);
        m_InputLayouts[uint32_t(kind)] = layout;
    }
    Dx11Resource* rasterizer = m_Device.CreateRasterizerState();
    if (!rasterizer)
        return false;
    ReleaseObject(m_RasterizerState);
    m_RasterizerState = rasterizer;
    CreateDummyTexture();
    if (ICustomEffectHandler* handler = CustomEffectHandler())
        handler->SetBackend(this);
    return true;
}

} // namespace mirzel
