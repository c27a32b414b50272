#pragma once

#include <mirzel/ImageNames.h>

#include <cstdint>
#include <vector>

namespace mirzel {
class CommandBuffer;
class Shader;
class ShaderManager;
} // namespace mirzel

namespace velmor::standin {

// The demonstration page's generated image, premultiplied RGBA rows from the top.
std::vector<uint8_t> MakePageImagePixels();

// What the page draws beyond plain shapes, made once per scene: the image
// holding MakePageImagePixels, the image target of the card's shadow
// (RecordShadowCreation, drawn each frame by RecordShadow) and the gradient
// paint (MakePageGradient, null draws no gradient) and the sublayer's blend
// mode (MakePageBlendMode, null draws no sublayer).
struct PageResources {
    mirzel::Image Image;
    mirzel::Surface Shadow;
    mirzel::Shader* Gradient = nullptr;
    mirzel::Shader* BlendMode = nullptr;
    int32_t Typeface = -1; // -1: no text
    int32_t ColorTypeface = -1; // -1: no colour glyph
};

// Records the demonstration page (velmor/DemonstrationPage.h) of frame
// `frameId` into `buffer`. The shadow's buffer runs before it in the frame.
void RecordDemonstrationPage(mirzel::CommandBuffer& buffer, const PageResources& resources, uint32_t frameId);

// The gradient of the page's gradient shape; the caller releases it.
mirzel::Shader* MakePageGradient(mirzel::ShaderManager& manager);

// The blend mode of the page's sublayer; the caller releases it.
mirzel::Shader* MakePageBlendMode(mirzel::ShaderManager& manager);

// Records the creation of the shadow's image target.
void RecordShadowCreation(mirzel::CommandBuffer& buffer, mirzel::Surface shadow);

// Records the shadow, blurred, into the buffer of its image target.
void RecordShadow(mirzel::CommandBuffer& buffer);

// Records the creation of `image` from `pixels`, which must stay alive until
// the buffer is released.
void RecordPageImageCreation(mirzel::CommandBuffer& buffer, mirzel::Image image, const std::vector<uint8_t>& pixels);

} // namespace velmor::standin
