/*
 * Gathers the command buffers a frame processes and turns their image requests into backend
 * resource commands. Walk and AppendSublayers build breadth-first lists by appending to the list
 * they scan; CollectFrameBuffers uses them to split a top-level buffer's tree into drawn,
 * update-only and referenced buffers and to total their stream bytes, commands and requests.
 * ApplyResourceRequests then runs those lists through the texture manager and clears each request
 * list it applied. WriteNameCommands and WriteReleaseCommands allocate a result buffer only when
 * there is something to write, sized from a count taken first.
 */
#include "scene/FrameResourceRequests.h"

#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "recording/CommandBufferImpl.h"
#include "resources/PathsManager.h"
#include "resources/SceneTracing.h"
#include "scene/SceneBackendBuffers.h"
#include "scene/SceneImpl.h"
#include "scene/SceneLibrary.h"

#include <algorithm>
#include <optional>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

// The description usage bit that routes a creation to the render-surface path below.
constexpr uint32_t RenderSurfaceUsage = 0x1000;

ImageTextureRequest ToTextureRequest(int32_t id, const ImageDescription& desc)
{
    ImageTextureRequest request;
    request.ImageId = id;
    request.Width = desc.Width;
    request.Height = desc.Height;
    // Zero sample and mip counts mean one.
    request.SampleCount = desc.Value56 ? desc.Value56 : 1;
    request.Info.Width = int32_t(desc.Width);
    request.Info.Height = desc.Height;
    request.Info.Flags = int32_t(desc.Usage);
    request.Info.Format = PixelFormat(desc.Format);
    request.Info.TileMode = desc.Values16[0];
    request.Info.BaseAlignment = desc.Values16[1];
    request.Info.ContentWidth = int32_t(desc.ContentWidth);
    request.Info.ContentHeight = int32_t(desc.ContentHeight);
    request.Info.MipLevelCount = desc.MipLevels ? desc.MipLevels : 1;
    return request;
}

UserTextureRequest ToUserRequest(const UserImageRequest& user)
{
    UserTextureRequest request;
    request.ImageId = user.Id;
    request.Desc.Width = user.Description.Width;
    request.Desc.Height = user.Description.Height;
    request.Desc.MipLevels = user.Description.MipLevels ? user.Description.MipLevels : 1;
    request.Desc.SampleCount = user.Description.Value56 ? user.Description.Value56 : 1;
    request.Desc.Flags = user.Description.Usage;
    request.Desc.Format = PixelFormat(user.Description.Format);
    request.Desc.ContentWidth = user.Description.ContentWidth;
    request.Desc.ContentHeight = user.Description.ContentHeight;
    // The user texture value is passed both as a pointer-sized handle and as the value itself.
    request.Native = reinterpret_cast<const void*>(uintptr_t(user.UserTexture));
    request.UserValue = user.UserTexture;
    return request;
}

const PixelBlock* BlockAt(const CommandBufferImpl& buffer, uint64_t index)
{
    // An index past the buffer's blocks gives null; it is narrowed to 32 bits only after that
    // check.
    return index < buffer.PixelBlocks().Size() ? &buffer.PixelBlocks()[uint32_t(index)] : nullptr;
}

void ApplyPixelUpdates(TextureManager& textures, CommandBufferImpl& buffer, BackendResourceBuffer& resources)
{
    for (const ImageUpdate& update : buffer.ImageUpdates()) {
        if (const PixelBlock* block = BlockAt(buffer, update.PixelBlock))
            textures.UpdateImageTexture(update.Id, block->Data, resources);
    }
    // Cleared so that a second pass over the same buffer does not apply the updates again; updates
    // whose block index is out of range are dropped with the rest.
    buffer.ImageUpdates().Clear();
}

template <class List> bool Contains(const List& list, const CommandBufferImpl* buffer)
{
    for (const CommandBufferImpl* entry : list) {
        if (entry == buffer)
            return true;
    }
    return false;
}

template <class List> bool Walk(List& list, CommandBufferImpl& root, bool enterSkipped)
{
    if (!list.PushBack(&root))
        return false;
    // Starts at the root's index and rereads the size each pass, so children pushed during the
    // loop are visited in turn: a breadth-first walk of the root's tree. Entries already in the
    // list before the root are not rescanned.
    for (uint32_t i = list.Size() - 1; i < list.Size(); ++i) {
        for (const SublayerEntry& entry : list[i]->Sublayers()) {
            if (!entry.Child || (entry.Skip && !enterSkipped))
                continue;
            if (!list.PushBack(entry.Child))
                return false;
        }
    }
    return true;
}

// The children of list[from..]: drawn ones appended to the list itself,
// those below a skipped entry only update pixels.
template <class List> bool AppendSublayers(List& list, uint32_t from, FrameBufferLists& lists)
{
    // The size is reread each pass, so drawn children appended here are scanned for children of
    // their own. Example: A with drawn B and skipped C, B with drawn D, gives the list A, B, D and
    // puts C's whole subtree, skipped entries included, in UpdateOnly.
    for (uint32_t i = from; i < list.Size(); ++i) {
        for (const SublayerEntry& entry : list[i]->Sublayers()) {
            if (!entry.Child)
                continue;
            const bool added =
                entry.Skip ? Walk(lists.UpdateOnly, *entry.Child, true) : list.PushBack(entry.Child);
            if (!added)
                return false;
        }
    }
    return true;
}

} // namespace

uint64_t CountFrameCommands(CommandBufferImpl* const* buffers, uint32_t count)
{
    uint64_t total = 0;
    pyq::dyn_array_vector<CommandBufferImpl*, ScopeArenaMemory> queue;
    for (uint32_t i = 0; i < count; ++i) {
        if (!buffers[i])
            continue;
        // The queue is reused for each top-level buffer, so `first` is always 0 after Clear.
        queue.Clear();
        const uint32_t first = queue.Size();
        // When memory runs out, the total of the earlier buffers is returned.
        if (!Walk(queue, *buffers[i], false))
            return total;
        for (uint32_t q = first; q < queue.Size(); ++q)
            total += queue[q]->GetCommandCount();
    }
    return total;
}

bool CollectFrameBuffers(CommandBufferImpl& root, FrameBufferLists& lists)
{
    if (!lists.Draw.PushBack(&root) || !AppendSublayers(lists.Draw, 0, lists))
        return false;
    // A referenced buffer's requests are the frame's like any other's: each
    // buffer once, however often (or circularly) it is referenced.
    for (uint32_t i = 0; i < lists.Draw.Size() + lists.Referenced.Size(); ++i) {
        // Draw and Referenced form one index space whose bound is reread each pass, so referenced
        // buffers appended below, and their drawn sublayers, are themselves scanned for nested
        // buffers.
        const CommandBufferImpl* owner =
            i < lists.Draw.Size() ? lists.Draw[i] : lists.Referenced[i - lists.Draw.Size()];
        for (const NestedBuffer& nested : owner->NestedBuffers()) {
            // A buffer already in Draw or Referenced is not added again, which ends circular
            // references.
            if (!nested.Buffer || Contains(lists.Draw, nested.Buffer) || Contains(lists.Referenced, nested.Buffer))
                continue;
            const uint32_t first = lists.Referenced.Size();
            // The nested buffer's drawn sublayers join Referenced; its skipped ones go to
            // UpdateOnly.
            if (!lists.Referenced.PushBack(nested.Buffer) || !AppendSublayers(lists.Referenced, first, lists))
                return false;
        }
    }
    // One per request list entry plus one when the buffer uses stencil: two creations, one pixel
    // update and stencil give 4.
    const auto requests = [](CommandBufferImpl& buffer) {
        return uint64_t(buffer.ImageCreations().Size()) + buffer.ImageCreationsWithData().Size() +
               buffer.UserImageCreations().Size() + buffer.UserImageUpdates().Size() + buffer.ImageUpdates().Size() +
               (buffer.UsesStencil() ? 1 : 0);
    };
    // The totals are added to, so `lists` must start at zero; update-only buffers add requests
    // only.
    for (const auto* list : {&lists.Draw, &lists.Referenced}) {
        for (CommandBufferImpl* buffer : *list) {
            lists.StreamBytes += buffer->Stream().Length();
            lists.Commands += buffer->GetCommandCount();
            lists.Requests += requests(*buffer);
        }
    }
    for (CommandBufferImpl* buffer : lists.UpdateOnly)
        lists.Requests += requests(*buffer);
    return true;
}

void ApplyResourceRequests(SceneImpl& scene, FrameBufferLists& lists, BackendResourceBuffer& resources)
{
    TextureManager& textures = scene.Library()->GetTextureManager();
    for (uint32_t i = 0; i < lists.Draw.Size() + lists.Referenced.Size(); ++i) {
        CommandBufferImpl* buffer = i < lists.Draw.Size() ? lists.Draw[i] : lists.Referenced[i - lists.Draw.Size()];
        // A buffer drawing into an image gets that image's surface format matched to the frame
        // target's, whether or not the frame has requests.
        if (buffer->TargetImage() != -1)
            textures.MatchRenderSurfaceFormat(buffer->TargetImage(), scene.FrameTarget().Texture.Format, scene.Id(),
                                              resources);
        // Requests totals the whole frame as counted by CollectFrameBuffers, so these lists must
        // come from it; zero skips every request list at once.
        if (lists.Requests == 0)
            continue;
        const SceneTracePayload counts{{buffer->ImageCreationsWithData().Size(),
                                        buffer->UserImageCreations().Size(), buffer->ImageUpdates().Size(), 0}};
        SceneTraceScope trace(TraceResourceRequests, scene.Id(), counts, 0x20040);
        for (const ImageCreation& creation : buffer->ImageCreations()) {
            const ImageTextureRequest request = ToTextureRequest(creation.Id, creation.Description);
            if (creation.Description.Usage & RenderSurfaceUsage) {
                // Into the frame's own buffer, which runs before its
                // rendering: the library's buffer wants the library mutex,
                // which the texture manager takes after its own.
                textures.CreateImageSurfaceTexture(request, scene.FrameTarget().Texture.Format, scene.Id(),
                                                   resources);
            } else {
                textures.CreateImageTexture(request, nullptr, resources);
            }
        }
        buffer->ImageCreations().Clear();
        for (const ImageCreationWithData& creation : buffer->ImageCreationsWithData()) {
            const ImageTextureRequest request = ToTextureRequest(creation.Id, creation.Description);
            // A creation whose block index is out of range creates the texture without pixel data.
            const PixelBlock* block = BlockAt(*buffer, creation.PixelBlock);
            const PixelData pixels{block ? block->Data : nullptr, block ? block->Length : 0, 1};
            textures.CreateImageTexture(request, block ? &pixels : nullptr, resources);
        }
        buffer->ImageCreationsWithData().Clear();
        for (const UserImageRequest& wrap : buffer->UserImageCreations())
            textures.WrapUserTexture(ToUserRequest(wrap), resources);
        buffer->UserImageCreations().Clear();
        for (const UserImageRequest& change : buffer->UserImageUpdates())
            textures.ChangeWrappedTexture(ToUserRequest(change), resources);
        buffer->UserImageUpdates().Clear();
        ApplyPixelUpdates(textures, *buffer, resources);
    }
    // Update-only buffers contribute pixel updates only, after every drawn and referenced buffer.
    for (CommandBufferImpl* buffer : lists.UpdateOnly)
        ApplyPixelUpdates(textures, *buffer, resources);
}

void WriteNameCommands(SceneImpl& scene, CommandBufferImpl* const* buffers, uint32_t count, uint64_t frameId,
                       SceneBackendBuffers& result)
{
    uint64_t names = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffers[i])
            names += buffers[i]->ImageDebugNames().Size();
    }
    // With no names no buffer is made, and the result's NameCommands is not set.
    if (names == 0)
        return;
    // Sized at 8 bytes per name; the buffer is created even when debug names are off, and then
    // stays empty.
    result.NameCommands = LibraryNew<BackendResourceBuffer>(8 * names, frameId, 0u);
    if (!result.NameCommands || !DebugNamesEnabled().load(std::memory_order_relaxed))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        if (!buffers[i])
            continue;
        for (const ImageDebugName& entry : buffers[i]->ImageDebugNames()) {
            TextureRecord record{};
            // Images the scene does not know, or that have no backend texture, are skipped.
            if (!scene.FindImage(entry.Id, record) || record.TextureId == InvalidBackendId)
                continue;
            // The name travels with its terminating zero.
            result.NameCommands->SetTextureName(record.TextureId,
                                                std::string_view(entry.Name.Data(), size_t(entry.Name.Size()) + 1));
        }
    }
}

void WriteReleaseCommands(SceneImpl& scene, FrameBufferList& buffers, uint64_t frameId, SceneBackendBuffers& result)
{
    SceneLibrary& library = *scene.Library();
    PathsManager* paths = library.GetPathsManager();
    // Pending path releases and destroyed images are counted together, so one buffer holds both.
    uint64_t releases = paths ? paths->PendingReleaseCount() : 0;
    for (CommandBufferImpl* buffer : buffers)
        releases += buffer->DestroyedImages().Size();
    if (releases == 0)
        return;
    // A path release writes two destructions of 8 payload bytes each (an
    // image's fewer): room for them all, so that a frame of hundreds of new
    // paths does not grow the buffer a dozen times.
    constexpr uint64_t CommandsPerRelease = 2;
    constexpr uint64_t PayloadPerCommand = 8;
    // Example: 300 releases reserve 2*8*300+8 = 4808 bytes and 600 commands; the command count is
    // clamped to 32 bits.
    result.ReleaseCommands = LibraryNew<BackendResourceBuffer>(
        CommandsPerRelease * PayloadPerCommand * releases + PayloadPerCommand, frameId,
        uint32_t(std::min<uint64_t>(CommandsPerRelease * releases, UINT32_MAX)));
    // When allocation fails, the destroyed-image lists are left as they are and no paths are
    // processed.
    if (!result.ReleaseCommands)
        return;
    OwnedMutex& resourceLock = library.ResourceMutex();
    std::optional<OwnedConditionalMutexLock> lock;
    // Locks only when this thread does not already hold the resource mutex, so a caller holding it
    // is not locked again; a lock taken here lasts to the end of the function and covers the path
    // processing too.
    if (!IsMutexOwnedByThisThread(resourceLock))
        lock.emplace(resourceLock, LibraryLockingSwitch());
    for (CommandBufferImpl* buffer : buffers) {
        for (int32_t id : buffer->DestroyedImages()) {
            library.GetTextureManager().DestroyImageTexture(id, scene.Id(), *result.ReleaseCommands,
                                                            &library.ResourceBuffer());
            // The destroyed id also leaves the scene's set of images awaiting resolve.
            scene.ImagesAwaitingResolve().Erase(uint32_t(id));
        }
        buffer->DestroyedImages().Clear();
    }
    // Paths write into the same release buffer after the images.
    if (paths)
        paths->ProcessPendingPaths(frameId, *result.ReleaseCommands, scene.Id());
}

} // namespace mirzel
