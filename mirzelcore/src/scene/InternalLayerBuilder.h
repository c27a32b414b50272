#pragma once

#include "batching/LayerRecord.h"
#include "prepass/TextPrepass.h"
#include "scene/FrameAllocations.h"
#include "text/GlyphRecord.h"

#include <cstdint>

namespace mirzel {

struct PrepassEnvironment;
struct PrepassSublayer;
struct ChannelColor;
class SharedPathData;
class Shader;
class ShaderManager;

// The layers a frame makes itself: one per atlas texture that colour glyphs
// draw their layers and paint into. Their commands are synthetic fills in
// the frame's blocks, their paths their own (path source 1); the frame
// pipeline draws them before the recorded layers, so the glyphs are in the
// atlas when the text samples it.
class InternalLayerBuilder final : public ColorGlyphLayers {
public:
    InternalLayerBuilder() = default;
    InternalLayerBuilder(const InternalLayerBuilder&) = delete;
    InternalLayerBuilder& operator=(const InternalLayerBuilder&) = delete;

    // What filing needs of the frame: its pre-pass environment (spans and
    // text are the layer's own) and its draw counts.
    void Begin(const PrepassEnvironment* environment, uint64_t* counts);
    // The scene's paint objects, for gradient fills; null: they are not drawn.
    void SetShaders(ShaderManager* shaders) { m_Shaders = shaders; }
    ShaderManager* Shaders() const { return m_Shaders; }

    void FileColorGlyphs(GlyphRun& run) override;
    // The layer of this atlas texture, made when the frame has none; null
    // when memory runs out.
    LayerRecord* LayerFor(const RenderTargetDesc& atlas);
    // One fill of `path` in `color` (paint kind 3, non-zero rule, scale 1)
    // into the layer, which takes over the path's reference.
    bool FileFill(LayerRecord& layer, SharedPathData* path, const ChannelColor& color);
    // A rectangle in `color`, under the layer's current clips.
    bool FileRectFill(LayerRecord& layer, const Rect& rect, const ChannelColor& color);
    // Intersects the layer's clip with `path` (non-zero rule), whose
    // reference the layer takes over; the layer then clips with its stencil.
    bool FileClip(LayerRecord& layer, SharedPathData* path);
    bool FileResetClip(LayerRecord& layer);
    // A rectangle painted by `shader`, whose reference the builder takes
    // over until the layers are forgotten; a null shader files nothing.
    bool FileShaderFill(LayerRecord& layer, const Rect& rect, Shader* shader);

    // A group of a colour glyph's paint: a layer nested in `parent` whose
    // content is `bounds` (atlas pixels), drawn into a scratch region first.
    // Its index, or UINT32_MAX when memory runs out.
    uint32_t PushGroup(uint32_t parent, const Rect& bounds);
    // The group drawn into its parent: with the blend row of `paintKind`, or
    // through `shader` (a blend mode, whose reference the builder takes over).
    bool FileGroup(uint32_t parent, uint32_t group, int32_t paintKind, Shader* shader);
    bool HasGroups() const { return m_HasGroups; }

    LayerRecord* Layers() { return m_Layers; }
    // Indices stay valid while layers are added; pointers do not.
    uint32_t IndexOf(const LayerRecord& layer) const { return uint32_t(&layer - m_Layers); }
    uint32_t Count() const { return m_Count; }
    uint64_t BlockCount() const { return m_Blocks.NodeCount(); }

    // A drawn (or abandoned) layer gives back its paths and batch items.
    static void FinishLayer(LayerRecord& layer);
    // Every layer finished and forgotten; the command blocks stay until Reset.
    void ForgetLayers();
    // Layers and command blocks: the context's reset.
    void Reset();

    // A paint object the walk needed could not be made; false.
    static bool ReportNoPaintObject();

private:
    void FileLayers(GlyphRecord& record);
    void FilePaint(GlyphRun& run, GlyphRecord& record);
    // The pre-pass of one synthetic command: its batch item into the layer.
    void File(LayerRecord& layer, uint8_t* command, uint64_t length, const PrepassSublayer* sublayer = nullptr);
    LayerRecord* NewLayer(const RenderTargetDesc& target, const Rect& bounds, int32_t depth);
    bool KeepShader(Shader* shader);
    void ReleaseShaders();

    FrameAllocations m_Blocks;
    // In the frame scratch memory, like the recorded layers.
    LayerRecord* m_Layers = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    const PrepassEnvironment* m_Environment = nullptr;
    uint64_t* m_Counts = nullptr;
    ShaderManager* m_Shaders = nullptr;
    // The gradients the layers' fills paint with, one reference each; the
    // list lives in the frame scratch memory.
    Shader** m_Kept = nullptr;
    uint32_t m_KeptCount = 0;
    uint32_t m_KeptCapacity = 0;
    bool m_HasGroups = false;
};

} // namespace mirzel
