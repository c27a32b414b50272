/*
 * The scene's shader factory and the callbacks its shaders use. Gradient and texture shaders are
 * created with this object as their owner, while filter, blend-mode and custom-effect shaders are
 * created without one. A gradient finds its ramp row through LookupRampRow, which fetches the
 * current frame's target resource commands under the scene's target-map lock and then passes that
 * buffer to the gradient cache once the lock is released. The target format decides whether
 * gradients blend in linear color and whether ramp texels swap red and blue. SetTargetFormat
 * passes each real change on to the cache.
 */
#include "scene/SceneShaderManager.h"

#include "scene/ColorTargetMode.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"
#include "threading/OwnedConditionalMutexLock.h"

namespace mirzel {

ShaderManager::~ShaderManager() = default;

ShaderManager* GetSceneShaderManager(Scene* scene)
{
    // A null scene gives a null manager; any other scene is cast to SceneImpl.
    return scene ? static_cast<SceneImpl*>(scene)->GetShaderManager() : nullptr;
}

SceneShaderManager::SceneShaderManager(SceneLibrary* library, SceneImpl* scene, uint32_t targetFormat)
    : m_Library(library)
    , m_Scene(scene)
    , m_TargetFormat(targetFormat)
    , m_Cache(this, library ? &library->BackendIds() : nullptr, library ? &library->Caps() : nullptr, targetFormat)
{
}

SceneShaderManager::~SceneShaderManager() = default;

Shader* SceneShaderManager::CreateLinearGradient(const Vec2 points[2], const GradientDescription& desc)
{
    return LinearGradientShader::Create(this, points, desc);
}

Shader* SceneShaderManager::CreateRadialGradient(Vec2 centre, float radius, float verticalRatio,
                                                 const GradientDescription& desc)
{
    return RadialGradientShader::Create(this, centre, radius, verticalRatio, desc);
}

Shader* SceneShaderManager::CreateTwoPointGradient(Vec2 first, float firstRadius, Vec2 second, float secondRadius,
                                                   const GradientDescription& desc)
{
    return TwoPointGradientShader::Create(this, first, firstRadius, second, secondRadius, desc);
}

Shader* SceneShaderManager::CreateConicGradient(Vec2 centre, float rotation, float startAngle, float endAngle,
                                                const GradientDescription& desc)
{
    return ConicGradientShader::Create(this, centre, rotation, startAngle, endAngle, desc);
}

Shader* SceneShaderManager::CreateConicGradientFullTurn(Vec2 centre, float rotation, const GradientDescription& desc)
{
    // A full turn runs from angle 0 to ConicGradientShader::FullTurn.
    return ConicGradientShader::Create(this, centre, rotation, 0.0f, ConicGradientShader::FullTurn, desc);
}

Shader* SceneShaderManager::CreateTextureShader(const ShaderTextureDescription& desc)
{
    return ShaderTexture::Create(this, desc);
}

Shader* SceneShaderManager::CreateFilterShader(const FilterEntry* entries, uint32_t count)
{
    // A filter shader gets no owner, only the current linear-color choice, so a later format
    // change does not reach filters that already exist.
    return FilterShader::Create(entries, count, LinearColorGradients());
}

Shader* SceneShaderManager::CreateBlendModeShader(uint32_t blendMode)
{
    return BlendModeShader::Create(blendMode);
}

Shader* SceneShaderManager::CreateCustomEffectShader(const CustomEffectDescription& desc)
{
    return CustomEffectShader::Create(desc);
}

bool SceneShaderManager::LinearColorGradients() const
{
    return IsLinearColorTarget(m_TargetFormat);
}

bool SceneShaderManager::RampOrderSwapsRedBlue() const
{
    // A swap needs both the library's upload capability and an RGBA8 target; with no library it is
    // always false.
    return m_Library && m_Library->Caps().SwapRedBlueOnUpload && m_TargetFormat == uint32_t(PixelFormat::RGBA8);
}

bool SceneShaderManager::LookupRampRow(const GradientRampKey& key, int32_t& line, int32_t& textureIndex,
                                       int32_t& textureId)
{
    if (!m_Scene)
        return false;
    BackendResourceBuffer* resources = nullptr;
    {
        OwnedConditionalMutexLock mapLock(m_Scene->TargetLock(), LibraryLockingSwitch());
        // ~0ull asks for the current frame's buffer and creates it when absent;
        // GetTargetResourceCommands checks that the target-map lock is held, so the lock is needed
        // here.
        resources = m_Scene->GetTargetResourceCommands(~0ull);
    }
    if (!resources)
        return false;
    // The cache's ramp record mirrors the key field for field.
    ShaderGradientTextureCache::Ramp ramp;
    ramp.Hash = key.Hash;
    ramp.Colors = key.Colors;
    ramp.Offsets = key.Offsets;
    ramp.StopCount = key.StopCount;
    ramp.Texels = key.Texels;
    ramp.Owner = key.Owner;
    // Also false when there is no scene or the frame buffer could not be made.
    return m_Cache.LookupRow(ramp, *resources, line, textureIndex, textureId);
}

bool SceneShaderManager::FindImageTexture(int32_t imageId, int32_t& textureId, uint32_t& width, uint32_t& height)
{
    TextureRecord record{};
    // On failure the output parameters are left untouched.
    if (!m_Scene || !m_Scene->FindImage(imageId, record))
        return false;
    textureId = int32_t(record.TextureId);
    width = record.Desc.Width;
    height = record.Desc.Height;
    return true;
}

void SceneShaderManager::SetTargetFormat(uint32_t targetFormat)
{
    // Only a real change reaches the cache, so repeated calls with the same format cost nothing.
    if (targetFormat == m_TargetFormat)
        return;
    m_TargetFormat = targetFormat;
    m_Cache.SetTargetFormat(targetFormat, m_Library && m_Library->Caps().SwapRedBlueOnUpload);
}

} // namespace mirzel
