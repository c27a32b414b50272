/*
 * The scene's ShaderManager and ShaderOwner in one object. Its public factory methods build
 * shaders, and the ShaderOwner queries let those shaders ask about color space, ramp byte order,
 * ramp rows and image textures. Both m_Library and m_Scene may be null: queries that need the
 * scene then return false, and the red-blue swap is off without a library. The gradient cache
 * inside it is shared with the scene, which drives it at frame end.
 */
#pragma once

#include "recording/Shader.h"
#include "resources/ShaderGradientTextureCache.h"

#include <mirzel/ShaderManager.h>

namespace mirzel {

class SceneImpl;
class SceneLibrary;

// The scene's ShaderManager; its gradients find their ramp rows in its cache
// and write new ramp textures into the scene's frame resource commands.
class SceneShaderManager final : public ShaderManager, public ShaderOwner {
public:
    SceneShaderManager(SceneLibrary* library, SceneImpl* scene, uint32_t targetFormat);
    ~SceneShaderManager() override;

    Shader* CreateLinearGradient(const Vec2 points[2], const GradientDescription& desc) override;
    Shader* CreateRadialGradient(Vec2 centre, float radius, float verticalRatio,
                                 const GradientDescription& desc) override;
    Shader* CreateTwoPointGradient(Vec2 first, float firstRadius, Vec2 second, float secondRadius,
                                   const GradientDescription& desc) override;
    Shader* CreateConicGradient(Vec2 centre, float rotation, float startAngle, float endAngle,
                                const GradientDescription& desc) override;
    Shader* CreateConicGradientFullTurn(Vec2 centre, float rotation, const GradientDescription& desc) override;
    Shader* CreateTextureShader(const ShaderTextureDescription& desc) override;
    Shader* CreateFilterShader(const FilterEntry* entries, uint32_t count) override;
    Shader* CreateBlendModeShader(uint32_t blendMode) override;
    Shader* CreateCustomEffectShader(const CustomEffectDescription& desc) override;

    bool LinearColorGradients() const override;
    bool RampOrderSwapsRedBlue() const override;
    bool LookupRampRow(const GradientRampKey& key, int32_t& line, int32_t& textureIndex, int32_t& textureId) override;
    bool FindImageTexture(int32_t imageId, int32_t& textureId, uint32_t& width, uint32_t& height) override;

    // The scene uses this to end a frame, submit ramp uploads and destroy the cache's GPU
    // resources.
    ShaderGradientTextureCache& GradientCache() { return m_Cache; }
    // The scene's target format changed.
    void SetTargetFormat(uint32_t targetFormat);

private:
    SceneLibrary* m_Library;
    SceneImpl* m_Scene;
    // Kept here so that SetTargetFormat can ignore repeats, and so that the linear-color and swap
    // queries can read it.
    uint32_t m_TargetFormat;
    // Built with the library's backend ids and caps, or with nulls when there is no library.
    ShaderGradientTextureCache m_Cache;
};

} // namespace mirzel
