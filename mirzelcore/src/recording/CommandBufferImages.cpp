/*
 * Queues image resource requests in side lists kept apart from the command stream: creation,
 * creation with pixels, pixel updates, user textures, destruction and debug names. It also records
 * image draws into the stream. Each request that is queued clears m_Overwrite and m_SimpleSublayer
 * through ClearImageQueueFlags. Pixel data lives in m_PixelBlocks: updates and creations with data
 * refer to their block by index, and each block carries a flag telling whether the buffer owns the
 * memory. Surface calls reuse the surface id as an image id and forward to the image methods.
 */
#include "recording/CommandBufferImpl.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "math/Tolerances.h"
#include "memory/LibraryAllocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Image requests and image draws.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// The id that every creation and update refuses.
constexpr int32_t InvalidImage = -1;

int32_t IdOf(Image image)
{
    return static_cast<int32_t>(image.Id);
}

bool HasNoArea(const ImageDescription& desc)
{
    // In 64 bits: 65536 x 65536 must not wrap to 0.
    return uint64_t(desc.Width) * uint64_t(desc.Height) == 0;
}

// The repeat origin moved into the source rectangle.
RecordedFloat2 ClampOrigin(Vec2 origin, const Rect& source)
{
    // Example: source X 10 and Width 20. Origin X 5 becomes 10, 40 becomes 30, and 15 stays 15.
    const float x = origin.X < source.X ? source.X : std::min(source.X + source.Width, origin.X);
    const float y = origin.Y < source.Y ? source.Y : std::min(source.Y + source.Height, origin.Y);
    return RecordedFloat2{ x, y };
}

} // namespace

// Cleared by every request that reaches a queue; failed requests leave both flags unchanged.
void CommandBufferImpl::ClearImageQueueFlags()
{
    m_Overwrite = 0;
    m_SimpleSublayer = 0;
}

bool CommandBufferImpl::AddPixelBlock(const void* data, uint32_t length, bool owned, uint64_t& index)
{
    // Ownership is stored as a 0 or 1 byte. The index is written only when the push succeeds.
    if (!m_PixelBlocks.PushBack(PixelBlock{ data, length, owned ? uint8_t(1) : uint8_t(0), {} }))
        return false;
    index = m_PixelBlocks.Size() - 1;
    return true;
}

void CommandBufferImpl::CreateImage(Image image, const ImageDescription& desc)
{
    // All validation happens before any queue is touched, so a refused request changes nothing.
    if (HasNoArea(desc)) {
        LibraryLogger::LogAssert("Cannot create image with width/height of zero!");
        return;
    }
    if (IdOf(image) == InvalidImage) {
        LibraryLogger::LogAssert("Cannot allocate image with invalid name.");
        return;
    }
    if (!m_ImageCreations.PushBack(ImageCreation{ IdOf(image), 0, desc })) {
        LibraryLogger::LogError("Unable to queue an image creation: out of memory!");
        return;
    }
    ClearImageQueueFlags();
}

void CommandBufferImpl::UpdateImage(Image image, const void* data, uint32_t length, bool copy)
{
    if (IdOf(image) == InvalidImage) {
        LibraryLogger::LogAssert("Cannot update image with invalid name.");
        return;
    }
    if (!data && length != 0) {
        LibraryLogger::LogAssert("Cannot update image without pixel data.");
        return;
    }
    // Both lists are reserved before any copy is made, so this out-of-memory return happens before
    // a block is allocated.
    if (!m_PixelBlocks.Reserve(1) || !m_ImageUpdates.Reserve(1)) {
        LibraryLogger::LogError("Unable to queue an image update: out of memory!");
        return;
    }
    const void* stored = data;
    if (copy) {
        // At least one byte is allocated, so a zero-length copy still gets its own block. The
        // memcpy is skipped for zero length, where data may be null.
        void* block = LibraryAllocate(length ? length : 1, 1);
        if (!block) {
            LibraryLogger::LogError("Unable to copy image pixels: out of memory!");
            return;
        }
        if (length)
            std::memcpy(block, data, length);
        stored = block;
    }
    uint64_t index = 0;
    // The copy flag doubles as the ownership flag: copied blocks belong to the buffer, while
    // caller memory does not.
    AddPixelBlock(stored, length, copy, index);
    m_ImageUpdates.PushBack(ImageUpdate{ IdOf(image), 0, index });
    ClearImageQueueFlags();
}

void CommandBufferImpl::CreateImageWithData(Image image, const ImageDescription& desc, void* data, uint32_t length,
                                            bool owned)
{
    // Ownership passes at the call: a refused owned block is freed now, as
    // the caller has no way to learn that it is still theirs.
    const auto refuse = [&] {
        // Only an owned, non-null block is freed; memory the buffer does not own is left alone.
        if (owned && data)
            LibraryFree(data, 1);
    };
    if (HasNoArea(desc)) {
        LibraryLogger::LogAssert("Cannot create image with width/height of zero!");
        refuse();
        return;
    }
    if (IdOf(image) == InvalidImage) {
        LibraryLogger::LogAssert("Cannot allocate image with invalid name.");
        refuse();
        return;
    }
    // Reserving first means the pushes below run only after space was reserved, so a refusal can
    // still free the block.
    if (!m_PixelBlocks.Reserve(1) || !m_ImageCreationsWithData.Reserve(1)) {
        LibraryLogger::LogError("Unable to queue an image creation: out of memory!");
        refuse();
        return;
    }
    uint64_t index = 0;
    AddPixelBlock(data, length, owned, index);
    m_ImageCreationsWithData.PushBack(ImageCreationWithData{ IdOf(image), 0, desc, index });
    ClearImageQueueFlags();
}

void CommandBufferImpl::CreateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture)
{
    if (HasNoArea(desc)) {
        LibraryLogger::LogAssert("Cannot create user image with width/height of zero!");
        return;
    }
    if (IdOf(image) == InvalidImage) {
        LibraryLogger::LogAssert("Cannot allocate image with invalid name.");
        return;
    }
    // The user texture handle is stored alongside the description as given.
    if (!m_UserImageCreations.PushBack(UserImageRequest{ IdOf(image), 0, userTexture, desc })) {
        LibraryLogger::LogError("Unable to queue a user image: out of memory!");
        return;
    }
    ClearImageQueueFlags();
}

void CommandBufferImpl::UpdateUserImage(Image image, const ImageDescription& desc, uint64_t userTexture)
{
    if (IdOf(image) == InvalidImage) {
        LibraryLogger::LogAssert("Cannot update user image with invalid name.");
        return;
    }
    // Unlike creation, an update is not checked for zero area.
    if (!m_UserImageUpdates.PushBack(UserImageRequest{ IdOf(image), 0, userTexture, desc })) {
        LibraryLogger::LogError("Unable to queue a user image: out of memory!");
        return;
    }
    ClearImageQueueFlags();
}

void CommandBufferImpl::DestroyImage(Image image)
{
    // The id is not validated here, so -1 is queued like any other id.
    if (!m_DestroyedImages.PushBack(IdOf(image))) {
        LibraryLogger::LogError("Unable to queue an image destruction: out of memory!");
        return;
    }
    ClearImageQueueFlags();
}

void CommandBufferImpl::SetImageDebugName(Image image, const char* name)
{
    // The slot is raw storage, so the entry is constructed in place before its fields are set. If
    // Assign fails, the entry keeps its Id.
    ImageDebugName* slot = m_ImageDebugNames.EmplaceBackSlot();
    if (!slot) {
        LibraryLogger::LogError("Unable to store an image name: out of memory!");
        return;
    }
    new (slot) ImageDebugName();
    slot->Id = IdOf(image);
    if (!slot->Name.Assign(name ? name : ""))
        LibraryLogger::LogError("Unable to store an image name: out of memory!");
}

// Sets the paint fields shared by the image records. PaintExtra is not set here; DrawImageRepeated
// sets it separately.
template <class Record>
void CommandBufferImpl::FillImagePaint(Record& record, Image image, const Rect& source, const Paint& paint) const
{
    record.PaintKind = paint.Kind;
    record.Alpha = AlphaByte(paint.PaintColor.Alpha);
    record.Sampling = paint.ImageSampling;
    record.ImageId = IdOf(image);
    record.Source = ToRecorded(source);
}

inline void CommandBufferImpl::StoreDrawImage(uint8_t* destination, Image image, const Rect& source, const Rect& target,
                                              const Paint& paint) const
{
    const int32_t kind = paint.Kind;
    const uint8_t alpha = AlphaByte(paint.PaintColor.Alpha);
    const int32_t sampling = paint.ImageSampling;
    const int32_t extra = paint.Extra;
    const RecordedRect recordedSource = ToRecorded(source);
    const RecordedRect recordedTarget = ToRecorded(target);
    // Every field is initialized, padding included, as in FillRect's in-place record.
    new (destination) DrawImageCommand{.Type = DrawImageCommand::Id,
                                       .Padding1 = {},
                                       .PaintKind = kind,
                                       .Alpha = alpha,
                                       .Padding9 = {},
                                       .Sampling = sampling,
                                       .PaintExtra = extra,
                                       .ImageId = IdOf(image),
                                       .Source = recordedSource,
                                       .Destination = recordedTarget};
}

bool CommandBufferImpl::DrawImage(Image image, const Rect& source, const Rect& destination, const Paint& paint)
{
    // Uses the same fast and preparing split as FillRect. The fast path uses PlaceCommand's
    // pointer without a null test.
    if (!TakesFastDraw<DrawImageCommand>()) [[unlikely]]
        return DrawImagePreparing(image, source, destination, paint);
    StoreDrawImage(PlaceCommand<DrawImageCommand>(), image, source, destination, paint);
    return AfterImageDraw(paint.Kind);
}

bool CommandBufferImpl::DrawImagePreparing(Image image, const Rect& source, const Rect& destination, const Paint& paint)
{
    if (DrawStatePending())
        PrepareDraw(GetLibrarySettings().EnableOwnClipping);
    // If no slot is returned, the store is skipped, but AfterImageDraw still runs.
    if (uint8_t* place = PlaceCommand<DrawImageCommand>())
        StoreDrawImage(place, image, source, destination, paint);
    return AfterImageDraw(paint.Kind);
}

int32_t CommandBufferImpl::DrawYUVAImage(Image y, Image u, Image v, Image a, const Rect& source,
                                         const Rect& destination, const Paint& paint)
{
    PrepareDraw(false);
    DrawYUVAImageCommand record;
    record.PaintKind = paint.Kind;
    record.ImageY = IdOf(y);
    record.ImageU = IdOf(u);
    record.ImageV = IdOf(v);
    record.ImageA = IdOf(a);
    record.Source = ToRecorded(source);
    record.Destination = ToRecorded(destination);
    record.Sampling = paint.ImageSampling;
    Append(record);
    AfterDraw(paint.Kind, false);
    // Returns the paint's sampling value, not a status.
    return paint.ImageSampling;
}

void CommandBufferImpl::DrawImageRepeated(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                          Vec2 repeatScale, int32_t repeatFlags, const Paint& paint)
{
    // Refuses when the absolute product of the scales is not above ZeroTolerance; a NaN scale is
    // refused too. For example, scale (0.5, 0) gives a product of 0.
    if (!(std::fabs(repeatScale.X * repeatScale.Y) > ZeroTolerance)) {
        LibraryLogger::LogAssert("Cannot repeat image with zero scale!");
        return;
    }
    PrepareDraw(false);
    DrawImageRepeatedCommand record;
    FillImagePaint(record, image, source, paint);
    record.Destination = ToRecorded(destination);
    record.RepeatOrigin = ClampOrigin(repeatOrigin, source);
    record.RepeatScale = RecordedFloat2{ repeatScale.X, repeatScale.Y };
    record.RepeatFlags = repeatFlags;
    record.PaintExtra = paint.Extra;
    Append(record);
    // The flag is saved before AfterDraw and restored only when this is the buffer's only draw,
    // meaning m_DrawCount is 1 afterwards. Any later repeated draw clears it.
    const uint8_t simple = m_SimpleSublayer;
    AfterDraw(paint.Kind, true);
    m_SimpleSublayer = m_DrawCount == 1 ? simple : 0;
}

void CommandBufferImpl::DrawImageRounded(Image image, const Rect& source, const Rect& destination,
                                         const CornerRadii& radii, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageRoundedCommand record;
    FillImagePaint(record, image, source, paint);
    // Radii are clamped against the destination's size, not the source's.
    record.Radii = ClampCornerRadii(radii, destination.Width, destination.Height);
    record.Destination = ToRecorded(destination);
    Append(record);
    AfterDraw(paint.Kind, false);
}

void CommandBufferImpl::DrawImageRoundedEx(Image image, const Rect& source, const Rect& destination, Vec2 repeatOrigin,
                                           Vec2 repeatScale, const CornerRadii& radii, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageRoundedExCommand record;
    FillImagePaint(record, image, source, paint);
    record.Radii = ClampCornerRadii(radii, destination.Width, destination.Height);
    record.Destination = ToRecorded(destination);
    record.RepeatOrigin = ClampOrigin(repeatOrigin, source);
    record.RepeatScale = RecordedFloat2{ repeatScale.X, repeatScale.Y };
    Append(record);
    AfterDraw(paint.Kind, false);
}

void CommandBufferImpl::DrawImageCircle(Image image, const Rect& source, const Circle& destination, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageCircleCommand record;
    FillImagePaint(record, image, source, paint);
    record.Destination = RecordedCircle{ destination.CenterX, destination.CenterY, destination.Z, destination.Radius };
    Append(record);
    AfterDraw(paint.Kind, false);
}

void CommandBufferImpl::DrawImageEllipse(Image image, const Rect& source, const Rect& destination, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageEllipseCommand record;
    FillImagePaint(record, image, source, paint);
    record.Destination = ToRecorded(destination);
    Append(record);
    AfterDraw(paint.Kind, false);
}

int32_t CommandBufferImpl::DrawImageCircleEx(Image image, const Rect& source, const Circle& destination,
                                             Vec2 repeatOrigin, Vec2 repeatScale, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageCircleExCommand record;
    FillImagePaint(record, image, source, paint);
    record.Destination = RecordedCircle{ destination.CenterX, destination.CenterY, destination.Z, destination.Radius };
    record.RepeatOrigin = ClampOrigin(repeatOrigin, source);
    record.RepeatScale = RecordedFloat2{ repeatScale.X, repeatScale.Y };
    Append(record);
    AfterDraw(paint.Kind, false);
    // Returns the paint kind, not a status.
    return paint.Kind;
}

int32_t CommandBufferImpl::DrawImageEllipseEx(Image image, const Rect& source, const Rect& destination,
                                              Vec2 repeatOrigin, Vec2 repeatScale, const Paint& paint)
{
    PrepareDraw(false);
    DrawImageEllipseExCommand record;
    FillImagePaint(record, image, source, paint);
    record.Destination = ToRecorded(destination);
    record.RepeatOrigin = ClampOrigin(repeatOrigin, source);
    record.RepeatScale = RecordedFloat2{ repeatScale.X, repeatScale.Y };
    Append(record);
    AfterDraw(paint.Kind, false);
    return paint.Kind;
}

void CommandBufferImpl::DrawImageAt(Image image, const Point3& position, const Color& value, uint32_t flags)
{
    // Skips PrepareDraw and AfterDraw, so no transform or state is recorded first and m_DrawCount
    // is not incremented. Both flags are cleared directly.
    DrawImageAtCommand record;
    record.ImageId = IdOf(image);
    record.Position = RecordedPoint{ position.X, position.Y, position.Z };
    // Fields are named explicitly because the recorded color stores its channels in a different
    // order from the argument's.
    record.ColorValue = RecordedColor{ .Alpha = value.Alpha, .Blue = value.Blue, .Green = value.Green, .Red = value.Red };
    record.Flags = flags;
    Append(record);
    m_SimpleSublayer = 0;
    m_DuplicateCheck = 0;
}

void CommandBufferImpl::DrawImageRect(Image image, const Rect& source, const Rect& destination, const Color& value,
                                      uint32_t flags)
{
    DrawImageRectCommand record;
    record.ImageId = IdOf(image);
    record.Source = ToRecorded(source);
    record.Destination = ToRecorded(destination);
    record.ColorValue = RecordedColor{ .Alpha = value.Alpha, .Blue = value.Blue, .Green = value.Green, .Red = value.Red };
    record.Flags = flags;
    Append(record);
    m_SimpleSublayer = 0;
    m_DuplicateCheck = 0;
}

void CommandBufferImpl::DrawSurfaceAt(Surface surface, const Point3& position, const Color& value, uint32_t flags)
{
    // The surface id is reused unchanged as an image id.
    DrawImageAt(Image{ surface.Id }, position, value, flags);
}

void CommandBufferImpl::DrawSurfaceRect(Surface surface, const Rect& source, const Rect& destination,
                                        const Color& value, uint32_t flags)
{
    DrawImageRect(Image{ surface.Id }, source, destination, value, flags);
}

void CommandBufferImpl::CreateSurface(Surface surface, const SurfaceSize& size, bool depth)
{
    // Fields not set here keep ImageDescription's defaults. The depth flag chooses between the two
    // usage values.
    ImageDescription desc;
    desc.Width = size.Width;
    desc.Height = size.Height;
    desc.Usage = depth ? 0x7000 : 0x3000;
    desc.Value36 = 2;
    desc.MipLevels = 1;
    desc.Value56 = size.Samples;
    // CreateImage's checks apply, so a surface of zero width or height is refused.
    CreateImage(Image{ surface.Id }, desc);
}

void CommandBufferImpl::DestroySurface(Surface surface)
{
    DestroyImage(Image{ surface.Id });
}

void CommandBufferImpl::UnsupportedSurfaceCall()
{
    // Only logs an assert; nothing is queued or recorded.
    LibraryLogger::LogAssert("Mirzel does no support Surfaces anymore. Use mirzel::Image");
}

bool CommandBufferImpl::DrawSurface(Surface surface, const Rect& source, const Rect& destination, const Paint& paint)
{
    return DrawImage(Image{ surface.Id }, source, destination, paint);
}

void CommandBufferImpl::DrawSurfaceRepeated(Surface surface, const Rect& source, const Rect& destination,
                                            Vec2 repeatOrigin, Vec2 repeatScale, int32_t repeatFlags,
                                            const Paint& paint)
{
    DrawImageRepeated(Image{ surface.Id }, source, destination, repeatOrigin, repeatScale, repeatFlags, paint);
}

void CommandBufferImpl::SetSurfaceDebugName(Surface surface, const char* name)
{
    SetImageDebugName(Image{ surface.Id }, name);
}

} // namespace mirzel
