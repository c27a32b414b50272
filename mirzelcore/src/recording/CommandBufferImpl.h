#pragma once

#include "backend/PaintKinds.h"
#include "containers/Strings.h"
#include "math/MatrixDecomposition.h"
#include "memory/MemorySources.h"
#include "recording/CommandStream.h"
#include "recording/RecordingState.h"

#include <mirzel/CommandBuffer.h>

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <cmath>
#include <cstdint>

namespace mirzel {

class CommandBufferPool;
class CommandBufferImpl;
class SharedPathData;
class PathImpl;

struct CommandBufferSettings {
    uint8_t ScaleAware = 0;              // InitOptions bit 0
    uint8_t SimpleSublayersDisabled = 0; // "--disableSimpleSublayers"
    float PathsFactor = 2.5f;
};

// Queued image work, applied by the scene before it executes the buffer.
struct ImageCreation {
    int32_t Id = -1;
    uint32_t Padding = 0;
    ImageDescription Description;
};
struct ImageCreationWithData {
    int32_t Id = -1;
    uint32_t Padding = 0;
    ImageDescription Description;
    uint64_t PixelBlock = 0;
};
struct ImageUpdate {
    int32_t Id = -1;
    uint32_t Padding = 0;
    uint64_t PixelBlock = 0;
};
struct UserImageRequest {
    int32_t Id = -1;
    uint32_t Padding = 0;
    uint64_t UserTexture = 0;
    ImageDescription Description;
};
// Owned blocks came from the library allocator and go back to it at Release;
// the others stay the caller's.
struct PixelBlock {
    const void* Data = nullptr;
    uint32_t Length = 0;
    uint8_t Owned = 0;
    uint8_t Padding[3] = {};
};
struct ImageDebugName {
    int32_t Id = -1;
    LibraryString Name;
};
static_assert(sizeof(ImageCreation) == 72 && sizeof(ImageCreationWithData) == 80 && sizeof(ImageUpdate) == 16 &&
              sizeof(UserImageRequest) == 80 && sizeof(PixelBlock) == 16 && sizeof(ImageDebugName) == 32);

// A child registered by CreateSubBuffer or BeginSublayer. Inline children
// are also in the nested-buffer list.
struct SublayerEntry {
    CommandBufferImpl* Child = nullptr;
    SublayerDesc Desc;
    Shader* Shaders[3] = {};
    uint64_t ShaderCount = 0;
    uint8_t Inline = 0;
    // Set: the scene applies only the pixel updates of this child's tree
    // and draws none of it. Nothing in recording sets it.
    uint8_t Skip = 0;
};

// A buffer replayed in place. Owned entries (inline children) are released
// with this buffer; borrowed ones (DrawCommandBuffer) stay the caller's.
struct NestedBuffer {
    CommandBufferImpl* Buffer = nullptr;
    uint8_t Owned = 0;
};

// The library's command buffer. See CommandBuffer for the recording contract.
// Every record is appended through the record structs; state changes become
// records lazily, just before the next draw.
class alignas(16) CommandBufferImpl final : public CommandBuffer {
public:
    // Saves, clip values and such as the Scene reads them.
    static constexpr int32_t SaveClip = 1;
    static constexpr int32_t SaveTransform = 2;

    // `parent` may be null; `initialTransform` null means the identity.
    // `targetImage` -1 for none. Check IsValid afterwards.
    CommandBufferImpl(uint64_t initialCapacity, CommandBufferImpl* parent, const Matrix4* initialTransform,
                      const CommandBufferSettings& settings, uint64_t savedStateReserve, int32_t targetImage);
    ~CommandBufferImpl() override;
    CommandBufferImpl(const CommandBufferImpl&) = delete;
    CommandBufferImpl& operator=(const CommandBufferImpl&) = delete;

    // False when the stream could not be allocated.
    bool IsValid() const { return m_Stream.Capacity() != 0; }

    // Makes a released pooled buffer new again with the given arguments.
    bool Reinitialize(uint64_t initialCapacity, CommandBufferImpl* parent, const Matrix4* initialTransform,
                      const CommandBufferSettings& settings, uint64_t savedStateReserve, int32_t targetImage);

    void Clear(const Color& color, bool resetClip) override;
    bool FillRect(const Rect& rect, const Paint& paint) override;
    bool StrokeRect(const Rect& rect, const Paint& paint) override;
    void FillQuad(const Quad& quad, const Paint& paint, int32_t quadOption) override;
    bool FillRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint) override;
    bool StrokeRoundedRect(const Rect& rect, const CornerRadii& radii, const Paint& paint) override;
    bool FillCircle(const Circle& circle, const Paint& paint) override;
    bool StrokeCircle(const Circle& circle, const Paint& paint) override;
    bool FillEllipse(const Rect& bounds, const Paint& paint) override;
    bool StrokeEllipse(const Rect& bounds, const Paint& paint) override;
    void ResetClip() override;
    void ClipRect(const Rect& rect, int32_t clipValue, int32_t edgeFlags) override;
    void ClipQuad(const Quad& quad, int32_t clipValue, int32_t edgeFlags) override;
    void ClipRoundedRect(const Rect& rect, const CornerRadii& radii, int32_t clipValue) override;
    void ClipCircle(const Circle& circle, int32_t clipValue) override;
    void ClipImage(Image image, const Rect& region, const Rect& target, int32_t clipValue) override;
    void ClipImageEx(Image image, const Rect& region, const Rect& target, Vec2 repeatOrigin, Vec2 repeatScale,
                     int32_t clipValue) override;
    bool FillPath(Path* path, const Paint& paint) override;
    bool StrokePath(Path* path, const Paint& paint, const DashDescription* dash) override;
    void ClipPath(Path* path, int32_t clipValue, int32_t edgeFlags) override;
    void SetTransform(const Matrix4& matrix) override;
    void Translate(float x, float y) override;
    void Scale(float x, float y) override;
    void Rotate(float radians) override;
    void Skew(float x, float y) override;
    void Transform(const Matrix4& matrix) override;
    void FlattenTransform() override;
    void GetTransform(Matrix4& out) override;
    void DrawSurfaceAt(Surface surface, const Point3& position, const Color& value, uint32_t flags) override;
    void DrawImageAt(Image image, const Point3& position, const Color& value, uint32_t flags) override;
    void DrawSurfaceRect(Surface surface, const Rect& source, const Rect& destination, const Color& value,
                         uint32_t flags) override;
    void DrawImageRect(Image image, const Rect& source, const Rect& destination, const Color& value,
                       uint32_t flags) override;
    void DrawCommandBuffer(CommandBuffer* buffer) override;
    void CreateSurface(Surface surface, const SurfaceSize& size, bool depth) override;
    void DestroySurface(Surface surface) override;
    void UnsupportedSurfaceCall() override;
    bool DrawSurface(Surface surface, const Rect& source, const Rect& destination, const Paint& paint) override;
    void DrawSurfaceRepeated(Surface surface, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                             Vec2 repeatScale, int32_t repeatFlags, const Paint& paint) override;
    void SetSurfaceDebugName(Surface surface, const char* name) override;
    CommandBuffer* CreateSubBuffer(uint64_t initialCapacity, const SublayerDesc& desc, bool isInline) override;
    CommandBuffer* BeginSublayer(uint64_t initialCapacity, const SublayerDesc& desc, Shader* const* shaders,
                                 uint64_t count, bool isInline) override;
    CommandBuffer* EndSublayer() override;
    CommandBuffer* EndSublayer(const Matrix4& matrix) override;
    int32_t GetNestingDepth() override { return m_NestingDepth; }
    int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader) override;
    int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, int32_t maskImage,
                     const Color& maskValue) override;
    int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA, const Rect& patternRect,
                     Vec2 patternB, Vec2 patternC, int32_t patternOption) override;
    int32_t FillRect(const Rect& rect, const Paint& paint, Shader* shader, Vec2 patternA, const Rect& patternRect,
                     Vec2 patternB, Vec2 patternC, int32_t maskImage, const Color& maskValue,
                     int32_t patternOption) override;
    void ApplyBlurEffect(float blur) override;
    void ApplyBlurEffectInRect(float blur, const Rect& rect) override;
    uint32_t Save(int32_t flags) override;
    void Restore(uint32_t id) override;
    void RestoreTo(uint32_t id) override;
    void CreateImage(Image image, const ImageDescription& desc) override;
    void UpdateImage(Image image, const void* data, uint32_t length, bool copy) override;
    void CreateImageWithData(Image image, const ImageDescription& desc, void* data, uint32_t length,
                             bool owned) override;
    void CreateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture) override;
    void UpdateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture) override;
    void DestroyImage(Image image) override;
    void SetImageDebugName(Image image, const char* name) override;
    bool DrawImage(Image image, const Rect& source, const Rect& destination, const Paint& paint) override;
    int32_t DrawYUVAImage(Image y, Image u, Image v, Image a, const Rect& source, const Rect& destination,
                          const Paint& paint) override;
    void DrawImageRepeated(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                           Vec2 repeatScale, int32_t repeatFlags, const Paint& paint) override;
    void DrawImageRounded(Image image, const Rect& source, const Rect& destination, const CornerRadii& radii,
                          const Paint& paint) override;
    void DrawImageRoundedEx(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                            Vec2 repeatScale, const CornerRadii& radii, const Paint& paint) override;
    void DrawImageCircle(Image image, const Rect& source, const Circle& destination, const Paint& paint) override;
    void DrawImageEllipse(Image image, const Rect& source, const Rect& destination, const Paint& paint) override;
    int32_t DrawImageCircleEx(Image image, const Rect& source, const Circle& destination, Vec2 repeatOrigin,
                              Vec2 repeatScale, const Paint& paint) override;
    int32_t DrawImageEllipseEx(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                               Vec2 repeatScale, const Paint& paint) override;
    void DrawTextRun(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                     const Paint& paint) override;
    void DrawText(const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                  const Color& outline, const Paint& paint) override;
    void PushMarker(const char* name) override;
    void PopMarker() override;
    void Release() override;
    uint64_t GetCommandCount() override { return m_CommandCount; }
    void* ReservedMethod(int32_t kind, void* data) override;
    void SetCompositionBounds(int32_t id, const Rect& bounds) override;
    void SetComposition(int32_t id, const char* name, const Matrix4& matrix) override;
    void PushImplicitOpacity(float factor) override;
    void PopImplicitOpacity() override;

    // Whether the scene may reuse `other`'s results for this buffer.
    bool IsDuplicateOf(const CommandBufferImpl& other) const;

    // Calls visitor(CommandBufferImpl&) for `root` and the children of its
    // sublayer entries, breadth first, and returns the number of queued image
    // requests plus one per buffer that uses the stencil. The queue lives in
    // a scratch scope of the call's own.
    template <class Visitor> static uint64_t CountQueuedImageWork(CommandBufferImpl& root, Visitor&& visitor);

    // What the scene reads.
    const CommandStream& Stream() const { return m_Stream; }
    uint64_t StreamCapacity() const { return m_Stream.Capacity(); }
    uint64_t DrawCount() const { return m_DrawCount; }
    uint32_t BufferId() const { return m_BufferId; }
    int32_t TargetImage() const { return m_TargetImage; }
    CommandBufferImpl* Parent() const { return m_Parent; }
    bool OverwriteFlag() const { return m_Overwrite != 0; }
    bool SimpleSublayerFlag() const { return m_SimpleSublayer != 0; }
    bool DuplicateCheckFlag() const { return m_DuplicateCheck != 0; }
    bool UsesStencil() const { return m_UsesStencil != 0; }
    bool UsesClipMask() const { return m_UsesClipMask != 0; }
    bool IsScaled() const { return m_Scaled != 0; }
    float ContentScale() const { return m_ContentScale; }
    const Matrix4& SublayerMatrix() const { return m_SublayerMatrix; }
    const Matrix4& SublayerInverse() const { return m_SublayerInverse; }
    // The layer-to-parent matrix replaced, with its inverse.
    void ReplaceSublayerMatrix(const Matrix4& matrix);
    int32_t CompositionId() const { return m_CompositionId; }
    bool HasCompositionBounds() const { return m_HasCompositionBounds != 0; }
    const Rect& CompositionBounds() const { return m_CompositionBounds; }
    const Matrix4& CompositionMatrix() const { return m_CompositionMatrix; }
    // ReservedMethod kind 8, as the host gave it (the third word holds flags).
    const Rect& OriginRect() const { return m_OriginRect; }
    Vec2 ContentScalePair() const { return m_ContentScalePair; }
    uint8_t SceneByte() const { return m_SceneByte; }
    int32_t TraceId() const { return m_TraceId; }
    // Bytes of the stream whose payloads the scene's pre-pass has already
    // adjusted (scale, colours, fix-ups); records beyond it are adjusted by
    // the next processing. Re-recording starts it over.
    uint64_t* PrepassAdjustedLength() { return &m_PrepassAdjustedLength; }
    const LibraryString& CompositionName() const { return m_CompositionName; }
    const pyq::dyn_array_vector<SublayerEntry, LibraryMemory>& Sublayers() const { return m_Sublayers; }
    // This buffer's entry of `child`, or null when it has none.
    const SublayerEntry* SublayerEntryOf(const CommandBufferImpl& child) const;
    const pyq::dyn_array_vector<NestedBuffer, LibraryMemory>& NestedBuffers() const { return m_NestedBuffers; }
    const pyq::dyn_array_vector<OwnClipEntry, LibraryMemory>& OwnClips() const { return m_OwnClips; }
    const pyq::dyn_array_vector<Shader*, LibraryMemory>& Shaders() const { return m_Shaders; }
    const pyq::dyn_array_vector<SharedPathData*, LibraryMemory>& Paths() const { return m_Paths; }
    const pyq::dyn_array_vector<float, LibraryMemory>& DashValues() const { return m_DashValues; }
    const pyq::dyn_array_vector<uint8_t, LibraryMemory>& TextBytes() const { return m_TextBytes; }
    const pyq::dyn_array_vector<Vec2, LibraryMemory>& GlyphEntries() const { return m_GlyphEntries; }
    const pyq::dyn_array_vector<LibraryString, LibraryMemory>& MarkerNames() const { return m_MarkerNames; }
    const pyq::dyn_array_vector<PixelBlock, LibraryMemory>& PixelBlocks() const { return m_PixelBlocks; }
    const pyq::dyn_array_vector<ImageDebugName, LibraryMemory>& ImageDebugNames() const { return m_ImageDebugNames; }
    // The request lists; the scene empties them when it applies them.
    pyq::dyn_array_vector<ImageCreation, LibraryMemory>& ImageCreations() { return m_ImageCreations; }
    pyq::dyn_array_vector<ImageCreationWithData, LibraryMemory>& ImageCreationsWithData()
    {
        return m_ImageCreationsWithData;
    }
    pyq::dyn_array_vector<ImageUpdate, LibraryMemory>& ImageUpdates() { return m_ImageUpdates; }
    pyq::dyn_array_vector<UserImageRequest, LibraryMemory>& UserImageCreations() { return m_UserImageCreations; }
    pyq::dyn_array_vector<UserImageRequest, LibraryMemory>& UserImageUpdates() { return m_UserImageUpdates; }
    pyq::dyn_array_vector<int32_t, LibraryMemory>& DestroyedImages() { return m_DestroyedImages; }

    CommandBufferPool* OwnerPool() const { return m_Pool; }
    void SetOwnerPool(CommandBufferPool* pool) { m_Pool = pool; }
    const CommandBufferSettings& Settings() const { return m_Settings; }

private:
    // Captures read and restore the whole recording state.
    friend class CapturedBufferAccess;

    // Appends one whole record and counts it as a command. False (logged by
    // the stream) when the stream cannot grow.
    template <RecordedCommandRecord Record> bool Append(const Record& record)
    {
        if (!m_Stream.Append(record))
            return false;
        ++m_CommandCount;
        return true;
    }
    // Room for one whole record, counted as a command, that the caller
    // writes in full; null (logged by the stream) when the stream cannot grow.
    template <RecordedCommandRecord Record> uint8_t* PlaceCommand()
    {
        uint8_t* destination = m_Stream.Place<Record>();
        if (destination)
            ++m_CommandCount;
        return destination;
    }

    // Inline, as every draw uses them.
    RecordedColor WithOpacity(const Color& color) const
    {
        return RecordedColor{
            .Alpha = color.Alpha * m_ImplicitOpacity, .Blue = color.Blue, .Green = color.Green, .Red = color.Red};
    }
    uint8_t AlphaByte(float alpha) const
    {
        const float value = alpha * 255.0f * m_ImplicitOpacity;
        // The low byte of the truncated value; out-of-range values have none.
        if (!(std::fabs(value) < 9.0e18f))
            return 0;
        return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(value)) & 0xFF);
    }
    void AfterDraw(int32_t paintKind, bool keepDuplicateCheck)
    {
        ++m_DrawCount;
        if (paintKind == PaintKindClear)
            m_Overwrite = 0;
        m_SimpleSublayer = 0;
        if (!keepDuplicateCheck)
            m_DuplicateCheck = 0;
    }
    // Whether PrepareDraw has anything to record.
    bool DrawStatePending() const { return (m_Clip.Pending | m_TransformChanged | m_ForceTransformRecord) != 0; }
    // The usual draw: no state to record first and room for the record. It
    // makes no call, so it saves no registers either.
    template <RecordedCommandRecord Record> bool TakesFastDraw() const
    {
        return !DrawStatePending() && m_Stream.Fits<Record>();
    }

    // FillRect and DrawImage: the record built in place (values read first,
    // so nothing goes through the stack), and their way with state to
    // record first or a stream to grow.
    void StoreFillRect(uint8_t* destination, const Rect& rect, const Paint& paint) const;
    [[gnu::noinline]] bool FillRectPreparing(const Rect& rect, const Paint& paint);
    void StoreDrawImage(uint8_t* destination, Image image, const Rect& source, const Rect& target,
                        const Paint& paint) const;
    [[gnu::noinline]] bool DrawImagePreparing(Image image, const Rect& source, const Rect& target, const Paint& paint);
    bool AfterImageDraw(int32_t paintKind)
    {
        const uint8_t simple = m_SimpleSublayer;
        AfterDraw(paintKind, true);
        m_SimpleSublayer = m_DrawCount == 1 ? simple : 0;
        return m_SimpleSublayer != 0;
    }

    // Recording state (CommandBufferState.cpp).
    void ResetRecordingState(const Matrix4* initialTransform);
    void FlushPendingState(bool ownClipping);
    bool FlushOwnClipping();
    bool TransformRecordPending() const;
    void RecordTransformIfChanged();
    void WriteTransform(const Matrix4& matrix);
    // Every write of m_LastRecordedTransform goes through here.
    void SetLastRecordedTransform(const Matrix4& matrix);
    void PrepareDraw(bool ownClipping);
    void PushClipEntry(const ClipEntry& entry);
    void ScissorToClip(int32_t clipValue);
    void MarkClipUsed();
    void BeginClip(const Rect& localBounds, int32_t clipValue);
    void UniteClipBounds(const Rect& bounds);
    // Sets the current transform to `matrix` after saving the transform;
    // returns the save id to restore, or 0 (transform untouched) when the
    // state cannot be saved.
    uint32_t ReplaceTransformForScale(const Matrix4& matrix);
    void MarkScaled();

    // Path and text scale (CommandBufferPaths.cpp).
    struct PathScale {
        float X = 1.0f;
        float Y = 1.0f;
        float Width = 0.0f;
        uint32_t SaveId = 0; // 0: nothing to restore
    };
    PathScale ExtractPathScale(bool stroke, const Paint* paint);
    float ExtractTextScale(uint32_t& saveId);
    // The path's data, referenced in the path list; false (logged) on failure.
    bool AddPathReference(Path* path, uint64_t& index);
    void RestoreScaleState(uint32_t saveId);
    template <class Record>
    void WriteText(Record& record, const char* text, uint32_t length, const Point3& position, const GlyphData* glyphs,
                   const Paint& paint, float scale);

    // Children (CommandBufferSublayers.cpp).
    CommandBufferImpl* MakeChild(uint64_t initialCapacity, const Matrix4* initialTransform);
    bool RegisterChild(CommandBufferImpl* child, const SublayerDesc& desc, Shader* const* shaders, uint64_t count,
                       bool isInline);
    bool AppendNested(CommandBufferImpl* buffer, bool owned);
    Matrix4 SublayerMatrixFor(const Matrix4& given) const;
    void SetCompositionTransform(const Matrix4& matrix);

    // Images (CommandBufferImages.cpp).
    bool AddPixelBlock(const void* data, uint32_t length, bool owned, uint64_t& index);
    void ClearImageQueueFlags();
    template <class Record>
    void FillImagePaint(Record& record, Image image, const Rect& source, const Paint& paint) const;

    // Life cycle (CommandBufferImpl.cpp).
    void ReleaseChildren();
    void FreeOwnedPixelBlocks();
    void ClearSideLists();

    CommandStream m_Stream;
    uint64_t m_CommandCount = 0;
    uint64_t m_DrawCount = 0;
    uint8_t m_Overwrite = 0;
    uint8_t m_SimpleSublayer = 0;
    uint8_t m_DuplicateCheck = 1;
    uint8_t m_HasCompositionBounds = 0;
    CommandBufferSettings m_Settings;

    pyq::dyn_array_vector<ImageCreation, LibraryMemory> m_ImageCreations;
    pyq::dyn_array_vector<ImageCreationWithData, LibraryMemory> m_ImageCreationsWithData;
    pyq::dyn_array_vector<ImageUpdate, LibraryMemory> m_ImageUpdates;
    pyq::dyn_array_vector<UserImageRequest, LibraryMemory> m_UserImageCreations;
    pyq::dyn_array_vector<UserImageRequest, LibraryMemory> m_UserImageUpdates;
    pyq::dyn_array_vector<int32_t, LibraryMemory> m_DestroyedImages;
    pyq::dyn_array_vector<PixelBlock, LibraryMemory> m_PixelBlocks;
    pyq::dyn_array_vector<ImageDebugName, LibraryMemory> m_ImageDebugNames;

    pyq::dyn_array_vector<uint8_t, LibraryMemory> m_TextBytes;
    pyq::dyn_array_vector<Vec2, LibraryMemory> m_GlyphEntries;
    pyq::dyn_array_vector<Shader*, LibraryMemory> m_Shaders;
    pyq::dyn_array_vector<SharedPathData*, LibraryMemory> m_Paths;
    pyq::dyn_array_vector<float, LibraryMemory> m_DashValues;
    pyq::dyn_array_vector<LibraryString, LibraryMemory> m_MarkerNames;

    int32_t m_CompositionId = -1;
    LibraryString m_CompositionName;
    Matrix4 m_CompositionMatrix;
    Rect m_CompositionBounds;
    Matrix4 m_CompositionTransform;
    uint8_t m_CompositionTransformSet = 0;
    uint8_t m_Composition2D = 0;
    uint8_t m_Composition3D = 0;
    Decomposed2D m_CompositionParts2D;
    Decomposed3D m_CompositionParts3D;
    float m_CompositionScale = 1.0f;
    float m_ContentScale = 1.0f;
    uint8_t m_Scaled = 0;
    uint8_t m_SceneByte = 0;
    Rect m_OriginRect;
    Vec2 m_ContentScalePair{ 1.0f, 1.0f };
    Matrix4 m_SublayerMatrix;
    Matrix4 m_SublayerInverse;
    int32_t m_TraceId = 0;
    uint64_t m_PrepassAdjustedLength = 0;

    Matrix4 m_Transform;
    Matrix4 m_LastRecordedTransform;
    // The hairline test's scales, from m_LastRecordedTransform.
    float m_HairlineScaleX = 1.0f;
    float m_HairlineScaleY = 1.0f;
    uint8_t m_TransformChanged = 0;
    uint8_t m_ForceTransformRecord = 0;
    ClipState m_Clip;
    pyq::dyn_array_vector<OwnClipEntry, LibraryMemory> m_OwnClips;
    uint8_t m_UsesStencil = 0;
    uint8_t m_UsesClipMask = 0;

    CommandBufferPool* m_Pool = nullptr;
    // Saved states; those beyond the depth keep their storage for reuse.
    pyq::dyn_array_vector<CommandBufferState, LibraryMemory> m_SavedStates;
    uint32_t m_SavedDepth = 0;
    int32_t m_TargetImage = -1;
    CommandBufferImpl* m_Parent = nullptr;
    // Where the parent registered this buffer in its sublayer list: a hint,
    // checked before use.
    uint32_t m_SublayerEntryIndex = 0;
    int32_t m_NestingDepth = 0;
    uint32_t m_BufferId = 0;
    pyq::dyn_array_vector<SublayerEntry, LibraryMemory> m_Sublayers;
    pyq::dyn_array_vector<NestedBuffer, LibraryMemory> m_NestedBuffers;
    // Copies of children's composition names that DrawSublayerCommand points at.
    pyq::dyn_array_vector<char*, LibraryMemory> m_NameCopies;

    float m_ImplicitOpacity = 1.0f;
    // Pushed opacities; entries beyond the depth are kept for reuse.
    pyq::InlineVector<float, 4, LibraryMemory> m_OpacityStack;
    uint32_t m_OpacityDepth = 0;
};

// Pool element functions (see ObjectPool).
uint64_t PooledBytes(const CommandBufferImpl& buffer);
void DestroyPooled(CommandBufferImpl* buffer);

// A new buffer in a 16-byte aligned block of the library allocator; null when
// memory runs out. Freed by DestroyPooled.
CommandBufferImpl* NewCommandBuffer(uint64_t initialCapacity, CommandBufferImpl* parent,
                                    const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                    uint64_t savedStateReserve, int32_t targetImage);

// A buffer from `pool` (reinitialised) when it holds one, else a new one that
// joins the pool on release when the budget has room. `pool` may be null.
CommandBufferImpl* ObtainCommandBuffer(CommandBufferPool* pool, uint64_t initialCapacity, CommandBufferImpl* parent,
                                       const Matrix4* initialTransform, const CommandBufferSettings& settings,
                                       uint64_t savedStateReserve, int32_t targetImage);

// The radii multiplied by the one factor that keeps each pair of adjacent
// radii within the side between them.
RecordedCornerRadii ClampCornerRadii(const CornerRadii& radii, float width, float height);

// The settings of buffers that the library hands out for `options`.
CommandBufferSettings LibraryCommandBufferSettings(uint32_t options);

} // namespace mirzel

#include "recording/QueuedImageWork.h"
