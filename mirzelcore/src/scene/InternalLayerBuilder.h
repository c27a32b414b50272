#pragma once

#include "batching/LayerRecord.h"
#include "prepass/TextPrepass.h"
#include "scene/FrameAllocations.h"
#include "text/GlyphRecord.h"

#include <cstdint>

namespace mirzel {

struct PrepassEnvironment;
struct Color;
class SharedPathData;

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
    // text are the layer's own), its draw counts and its once-a-call gaps.
    void Begin(const PrepassEnvironment* environment, uint64_t* counts, uint32_t* loggedGaps);

    void FileColorGlyphs(GlyphRun& run) override;
    // The layer of this atlas texture, made when the frame has none; null
    // when memory runs out.
    LayerRecord* LayerFor(const RenderTargetDesc& atlas);
    // One fill of `path` in `color` (paint kind 3, non-zero rule, scale 1)
    // into the layer, which takes over the path's reference.
    bool FileFill(LayerRecord& layer, SharedPathData* path, const Color& color);

    LayerRecord* Layers() { return m_Layers; }
    uint32_t Count() const { return m_Count; }
    uint64_t BlockCount() const { return m_Blocks.NodeCount(); }

    // A drawn (or abandoned) layer gives back its paths and batch items.
    static void FinishLayer(LayerRecord& layer);
    // Every layer finished and forgotten; the command blocks stay until Reset.
    void ForgetLayers();
    // Layers and command blocks: the context's reset.
    void Reset();

    // The paint walk's unsupported steps, once per processing call.
    void ReportPaintGap();

private:
    void FileLayers(GlyphRecord& record);
    void FilePaint(GlyphRun& run, GlyphRecord& record);
    // The pre-pass of one synthetic command: its batch item into the layer.
    void File(LayerRecord& layer, uint8_t* command, uint64_t length);

    FrameAllocations m_Blocks;
    // In the frame scratch memory, like the recorded layers.
    LayerRecord* m_Layers = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
    const PrepassEnvironment* m_Environment = nullptr;
    uint64_t* m_Counts = nullptr;
    uint32_t* m_LoggedGaps = nullptr;
};

} // namespace mirzel
