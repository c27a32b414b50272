#pragma once

#include <mirzel/Export.h>
#include <mirzel/GeometryTypes.h>
#include <mirzel/Shader.h>

#include <cstdint>

namespace mirzel {

class Scene;

// A scene's factory of paint objects. Each creation returns a new object
// with one reference owned by the caller, or null when memory runs out.
// Gradients take their colours in the scene's colour space and their ramp
// rows from the scene's ramp cache, so a paint object is drawn only by the
// scene whose manager made it. Any thread.
class MIRZEL_API ShaderManager {
public:
    virtual ~ShaderManager();
    virtual Shader* CreateLinearGradient(const Vec2 points[2], const GradientDescription& desc) = 0;
    virtual Shader* CreateRadialGradient(Vec2 centre, float radius, float verticalRatio,
                                         const GradientDescription& desc) = 0;
    virtual Shader* CreateTwoPointGradient(Vec2 first, float firstRadius, Vec2 second, float secondRadius,
                                           const GradientDescription& desc) = 0;
    virtual Shader* CreateConicGradient(Vec2 centre, float rotation, float startAngle, float endAngle,
                                        const GradientDescription& desc) = 0;
    virtual Shader* CreateConicGradientFullTurn(Vec2 centre, float rotation, const GradientDescription& desc) = 0;
    virtual Shader* CreateTextureShader(const ShaderTextureDescription& desc) = 0;
    virtual Shader* CreateFilterShader(const FilterEntry* entries, uint32_t count) = 0;
    virtual Shader* CreateBlendModeShader(uint32_t blendMode) = 0;
    // A description without a name is asserted; the effect keeps an empty name.
    virtual Shader* CreateCustomEffectShader(const CustomEffectDescription& desc) = 0;
};

// The manager of a scene made by the library (IEngineRenderingLibrary::
// CreateScene); null for a null scene or one whose manager could not be made.
MIRZEL_API ShaderManager* GetSceneShaderManager(Scene* scene);

} // namespace mirzel
