/*
 * Runs each hostile size through one of three routes to a composited layer with composition id 3,
 * processing the same buffer over two frames. It then checks how often each report was logged,
 * whether the scene's compositor holds a composition texture for the id, and the sides of the
 * texture the layer was drawn into. Restart rebuilds the scene before each case, so textures and
 * the once-only reports of one case never reach the next. Build makes the buffer and
 * CompositedLayer finds the layer's record among the frame's recorded layers.
 */
#include "SceneTestSupport.h"

#include "recording/Shader.h"
#include "scene/CompositorTextureManager.h"

#include <mirzel/Shader.h>
#include <mirzel/testing/RecordingCompositor.h>

#include <gtest/gtest.h>

#include <limits>

// Composited layers of sizes a hostile page can give (NaN, infinite,
// negative, beyond the back end's textures) through their bounds or a blur:
// refused or clamped before they become texture sides (the sanitize build
// aborts at a conversion out of range), and reported once however many
// frames draw them.

namespace mirzel {
namespace {

using testing::CapturedTargetTest;

// Logged when a size is refused; the test expects it once for a refused case however many frames
// draw it.
constexpr const char* RefusedText = "has a NaN or negative size: it gets no composition texture!";
// The opening words of the report logged when a side is clamped to the back end's largest texture.
constexpr const char* ClampedText = "Composition texture width (";

enum class Route {
    // A sublayer under a projective matrix is not clipped to its parent, so
    // its bounds reach the compositor as given.
    SublayerBounds,
    // The bounds are set on the processed buffer itself, so its size is never reduced by a parent.
    TopLevelBounds,
    // The layer's size comes from the blur's margin around the child's 10 x 10 content.
    SublayerBlur,
};

// Drawn means neither report is logged and the texture keeps an ordinary size.
enum class Outcome { Refused, Clamped, Drawn };

class HostileCompositionSizeTest : public CapturedTargetTest {
protected:
    void Restart()
    {
        // A fresh scene per case; the host compositor and native target must be attached again
        // after Start.
        Stop();
        Start(nullptr);
        AttachTarget(&m_NativeTarget);
        m_Scene->SetHostPair0(&m_Compositor, 7);
        // Cleared so CompositedLayer reads only this case's records.
        m_Layers.Buffers.clear();
    }

    // The buffer to process: its composited layer has composition id 3.
    CommandBufferImpl* Build(Route route, float value)
    {
        CommandBufferImpl* top = Make();
        top->FillRect(Rect{0, 0, 0, 50, 50}, Paint{});
        if (route == Route::TopLevelBounds) {
            top->SetCompositionBounds(3, Rect{0, 0, 0, value, value});
            return top;
        }
        CommandBuffer* child = nullptr;
        Matrix4 matrix;
        if (route == Route::SublayerBounds) {
            child = top->CreateSubBuffer(64, SublayerDesc{}, false);
            child->SetCompositionBounds(3, Rect{0, 0, 0, value, value});
            // Setting the last element makes the matrix projective, which keeps the sublayer
            // unclipped by its parent.
            matrix.M[15] = 2.0f;
        } else {
            FilterEntry blur;
            blur.Kind = FilterBlur;
            blur.Values[0] = value;
            Shader* shader = FilterShader::Create(&blur, 1, false);
            child = top->BeginSublayer(64, SublayerDesc{}, &shader, 1, false);
            shader->Release();
            if (child)
                child->SetComposition(3, "panel", Matrix4{});
        }
        // EXPECT rather than ASSERT because this helper returns a value; a null child still yields
        // the top buffer.
        EXPECT_NE(child, nullptr);
        if (child) {
            child->FillRect(Rect{10, 10, 0, 10, 10}, Paint{});
            child->EndSublayer(matrix);
        }
        return top;
    }

    const LayerRecord* CompositedLayer() const
    {
        if (m_Layers.Buffers.empty())
            return nullptr;
        // Looks only at the last processed frame and takes the first layer carrying composition
        // bounds or a name.
        for (const LayerRecord& layer : m_Layers.Buffers.back()) {
            if (layer.CompositionBounds || layer.CompositionName)
                return &layer;
        }
        return nullptr;
    }

    testing::RecordingCompositor m_Compositor;
    int m_NativeTarget = 0;
};

TEST_F(HostileCompositionSizeTest, SizesAreRefusedOrClampedAndReportedOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t largest = m_Library->Caps().MaxTextureWidth;
    // Clamped cases compare both sides with the largest width, so the caps must be square.
    ASSERT_EQ(m_Library->Caps().MaxTextureHeight, largest);
    // One past the cap; 4294967296.0f is 2^32, beyond the range of a 32-bit unsigned side.
    const float aboveLargest = float(largest + 1);
    struct Case {
        Route Via;
        float Value;
        Outcome Expected;
    };
    const Case cases[] = {
        {Route::SublayerBounds, nan, Outcome::Refused},
        {Route::SublayerBounds, inf, Outcome::Clamped},
        {Route::SublayerBounds, -inf, Outcome::Refused},
        {Route::SublayerBounds, -100.0f, Outcome::Refused},
        {Route::SublayerBounds, 4294967296.0f, Outcome::Clamped},
        {Route::SublayerBounds, aboveLargest, Outcome::Clamped},
        {Route::TopLevelBounds, nan, Outcome::Refused},
        {Route::TopLevelBounds, inf, Outcome::Clamped},
        {Route::TopLevelBounds, -inf, Outcome::Refused},
        {Route::TopLevelBounds, -100.0f, Outcome::Refused},
        {Route::TopLevelBounds, 4294967296.0f, Outcome::Clamped},
        {Route::TopLevelBounds, aboveLargest, Outcome::Clamped},
        // NaN and negative radii leave a blur the least margin: the layer
        // keeps its content's size.
        {Route::SublayerBlur, nan, Outcome::Drawn},
        {Route::SublayerBlur, inf, Outcome::Clamped},
        {Route::SublayerBlur, -inf, Outcome::Drawn},
        {Route::SublayerBlur, -100.0f, Outcome::Drawn},
        {Route::SublayerBlur, 4294967296.0f, Outcome::Clamped},
        {Route::SublayerBlur, aboveLargest, Outcome::Clamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "route " << int(c.Via) << ", size " << c.Value);
        Restart();
        // Taken before building, so a refused case can check that no host update was added.
        const size_t updates = m_Compositor.Updates().size();
        CommandBufferImpl* buffer = Build(c.Via, c.Value);
        // Two frames, so a report logged again on the second frame would fail the count of one.
        for (int frame = 0; frame < 2; ++frame)
            Process({buffer})->Release();
        EXPECT_EQ(CountLogged(RefusedText), c.Expected == Outcome::Refused ? 1u : 0u);
        EXPECT_EQ(CountLogged(ClampedText), c.Expected == Outcome::Clamped ? 1u : 0u);
        const LayerRecord* layer = CompositedLayer();
        ASSERT_NE(layer, nullptr);
        RenderTextureDesc texture{};
        const bool hasTexture = m_Scene->Compositor()->FindCompositionTexture(3, "", texture);
        EXPECT_EQ(hasTexture, c.Expected != Outcome::Refused);
        if (c.Expected == Outcome::Refused) {
            // A refused sublayer loses its target, while a refused top-level buffer still draws
            // into the frame's own target.
            EXPECT_EQ(layer->Target.ColorId == InvalidBackendId, c.Via != Route::TopLevelBounds)
                << "a refused sublayer is not drawn, a top-level buffer goes to the frame's target";
            EXPECT_EQ(m_Compositor.Updates().size(), updates) << "the host has nothing to compose";
            continue;
        }
        EXPECT_EQ(layer->Target.ColorId, texture.ColorId);
        const TextureDesc& side = layer->Target.Texture;
        if (c.Expected == Outcome::Clamped) {
            EXPECT_EQ(side.Width, largest);
            EXPECT_EQ(side.Height, largest);
        } else {
            // A harmless blur adds only a small margin to the 10 x 10 content, so the side stays
            // between 10 and 100.
            EXPECT_GT(side.Width, 10u);
            EXPECT_LT(side.Width, 100u);
        }
    }
}

} // namespace
} // namespace mirzel
