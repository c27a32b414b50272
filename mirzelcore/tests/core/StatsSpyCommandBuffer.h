/*
 * A CommandBuffer test double that records each DrawTextRun call, in call order, into the public
 * Lines vector and answers every other call with a neutral value: false, nullptr or 0, or no
 * action. Tests hand it to code that draws, then read Lines. Nothing in the class clears Lines, so
 * a test that draws twice sees both runs unless it clears the vector or uses a fresh spy. Save,
 * the transform calls and the sublayer calls keep no state, so each recorded position is exactly
 * what the caller passed.
 */
#pragma once

#include <mirzel/CommandBuffer.h>

#include <string>
#include <vector>

namespace mirzel::testing {

// A host's own command buffer that keeps the text lines drawn into it and
// ignores everything else: what a host sees of BuildStatsDrawCommands.
class StatsSpyCommandBuffer final : public CommandBuffer {
public:
    // One record per DrawTextRun call, holding only what a text assertion needs from its
    // arguments.
    struct Line {
        Point3 Position;
        // Built from the pointer and length, so it holds exactly `length` bytes and does not
        // depend on a terminator; a length of 0 gives an empty string.
        std::string Text;
        // Only the paint's colour and text size are kept; other Paint fields cannot be checked
        // through this spy.
        Color TextColor;
        float Size;
    };
    // Appended in call order and never cleared by the class itself.
    std::vector<Line> Lines;

    // The GlyphData argument is discarded, so tests can check text, placement, colour and size but
    // not glyphs.
    void DrawTextRun(const char* text, uint32_t length, const Point3& position, const GlyphData*,
                     const Paint& paint) override
    {
        Lines.push_back(Line{ position, std::string(text, length), paint.PaintColor, paint.TextSize });
    }

    // Clearing the buffer leaves Lines untouched: lines recorded before a Clear stay visible.
    void Clear(const Color&, bool) override { }
    // Every bool-returning draw call reports false, so a caller that branches on success takes its
    // not-drawn path.
    bool FillRect(const Rect&, const Paint&) override { return false; }
    bool StrokeRect(const Rect&, const Paint&) override { return false; }
    void FillQuad(const Quad&, const Paint&, int32_t) override { }
    bool FillRoundedRect(const Rect&, const CornerRadii&, const Paint&) override { return false; }
    bool StrokeRoundedRect(const Rect&, const CornerRadii&, const Paint&) override { return false; }
    bool FillCircle(const Circle&, const Paint&) override { return false; }
    bool StrokeCircle(const Circle&, const Paint&) override { return false; }
    bool FillEllipse(const Rect&, const Paint&) override { return false; }
    bool StrokeEllipse(const Rect&, const Paint&) override { return false; }
    void ResetClip() override { }
    void ClipRect(const Rect&, int32_t, int32_t) override { }
    void ClipQuad(const Quad&, int32_t, int32_t) override { }
    void ClipRoundedRect(const Rect&, const CornerRadii&, int32_t) override { }
    void ClipCircle(const Circle&, int32_t) override { }
    void ClipImage(Image, const Rect&, const Rect&, int32_t) override { }
    void ClipImageEx(Image, const Rect&, const Rect&, Vec2, Vec2, int32_t) override { }
    bool FillPath(Path*, const Paint&) override { return false; }
    bool StrokePath(Path*, const Paint&, const DashDescription*) override { return false; }
    void ClipPath(Path*, int32_t, int32_t) override { }
    // Transform calls are dropped and GetTransform leaves its argument unchanged, so Position is
    // never transformed here.
    void SetTransform(const Matrix4&) override { }
    void Translate(float, float) override { }
    void Scale(float, float) override { }
    void Rotate(float) override { }
    void Skew(float, float) override { }
    void Transform(const Matrix4&) override { }
    void FlattenTransform() override { }
    void GetTransform(Matrix4&) override { }
    void DrawSurfaceAt(Surface, const Point3&, const Color&, uint32_t) override { }
    void DrawImageAt(Image, const Point3&, const Color&, uint32_t) override { }
    void DrawSurfaceRect(Surface, const Rect&, const Rect&, const Color&, uint32_t) override { }
    void DrawImageRect(Image, const Rect&, const Rect&, const Color&, uint32_t) override { }
    // A nested buffer drawn into this one is not replayed, so its text runs do not reach Lines.
    void DrawCommandBuffer(CommandBuffer*) override { }
    void CreateSurface(Surface, const SurfaceSize&, bool) override { }
    void DestroySurface(Surface) override { }
    void UnsupportedSurfaceCall() override { }
    bool DrawSurface(Surface, const Rect&, const Rect&, const Paint&) override { return false; }
    void DrawSurfaceRepeated(Surface, const Rect&, const Rect&, Vec2, Vec2, int32_t, const Paint&) override { }
    void SetSurfaceDebugName(Surface, const char*) override { }
    // Sub-buffers and sublayers come back null, so text a caller would draw into them cannot be
    // recorded here.
    CommandBuffer* CreateSubBuffer(uint64_t, const SublayerDesc&, bool) override { return nullptr; }
    CommandBuffer* BeginSublayer(uint64_t, const SublayerDesc&, Shader* const*, uint64_t, bool) override
    {
        return nullptr;
    }
    CommandBuffer* EndSublayer() override { return nullptr; }
    CommandBuffer* EndSublayer(const Matrix4&) override { return nullptr; }
    int32_t GetNestingDepth() override { return 0; }
    int32_t FillRect(const Rect&, const Paint&, Shader*) override { return 0; }
    int32_t FillRect(const Rect&, const Paint&, Shader*, int32_t, const Color&) override { return 0; }
    int32_t FillRect(const Rect&, const Paint&, Shader*, Vec2, const Rect&, Vec2, Vec2, int32_t) override { return 0; }
    int32_t FillRect(const Rect&, const Paint&, Shader*, Vec2, const Rect&, Vec2, Vec2, int32_t, const Color&,
                     int32_t) override
    {
        return 0;
    }
    void ApplyBlurEffect(float) override { }
    void ApplyBlurEffectInRect(float, const Rect&) override { }
    // Save always hands out token 0 and Restore and RestoreTo ignore their token, so saving and
    // restoring has no effect on what is recorded.
    uint32_t Save(int32_t) override { return 0; }
    void Restore(uint32_t) override { }
    void RestoreTo(uint32_t) override { }
    void CreateImage(Image, const ImageDescription&) override { }
    void UpdateImage(Image, const void*, uint32_t, bool) override { }
    void CreateImageWithData(Image, const ImageDescription&, void*, uint32_t, bool) override { }
    void CreateUserImage(Image, const ImageDescription&, uint64_t) override { }
    void UpdateUserImage(Image, const ImageDescription&, uint64_t) override { }
    void DestroyImage(Image) override { }
    void SetImageDebugName(Image, const char*) override { }
    bool DrawImage(Image, const Rect&, const Rect&, const Paint&) override { return false; }
    int32_t DrawYUVAImage(Image, Image, Image, Image, const Rect&, const Rect&, const Paint&) override { return 0; }
    void DrawImageRepeated(Image, const Rect&, const Rect&, Vec2, Vec2, int32_t, const Paint&) override { }
    void DrawImageRounded(Image, const Rect&, const Rect&, const CornerRadii&, const Paint&) override { }
    void DrawImageRoundedEx(Image, const Rect&, const Rect&, Vec2, Vec2, const CornerRadii&, const Paint&) override { }
    void DrawImageCircle(Image, const Rect&, const Circle&, const Paint&) override { }
    void DrawImageEllipse(Image, const Rect&, const Rect&, const Paint&) override { }
    int32_t DrawImageCircleEx(Image, const Rect&, const Circle&, Vec2, Vec2, const Paint&) override { return 0; }
    int32_t DrawImageEllipseEx(Image, const Rect&, const Rect&, Vec2, Vec2, const Paint&) override { return 0; }
    // This DrawText overload is a no-op: only text that arrives through DrawTextRun lands in
    // Lines.
    void DrawText(const char*, uint32_t, const Point3&, const GlyphData*, const Color&, const Paint&) override { }
    void PushMarker(const char*) override { }
    void PopMarker() override { }
    // Release does nothing; the test that created the spy keeps ownership of it.
    void Release() override { }
    // Reports 0 even when Lines is not empty, so a count of commands cannot be used to detect
    // drawn text.
    uint64_t GetCommandCount() override { return 0; }
    void* ReservedMethod(int32_t, void*) override { return nullptr; }
    void SetCompositionBounds(int32_t, const Rect&) override { }
    void SetComposition(int32_t, const char*, const Matrix4&) override { }
    void PushImplicitOpacity(float) override { }
    void PopImplicitOpacity() override { }
};

} // namespace mirzel::testing
