/*
 * Keeps scratch colour and depth-stencil textures in three pools across frames and evicts from a
 * pool once it exceeds its budget, but destroys a texture only when no scene's processing under
 * way still lists it. Scenes bracket each processing with BeginSceneFrame and EndSceneFrame, which
 * create and drop the per-processing id sets that AcquireDepthStencilTexture and the atlas code
 * fill. The end of a processing trims the pools. Evicted entries, together with those deferred
 * earlier, go through ReturnToPool, which strips released atlases from every pack and destroys
 * whatever no set holds; the rest stay deferred for a later trim. Pool state is guarded by the
 * manager mutex and backend commands by the library mutex, taken here in that order.
 */
#include "resources/ScratchTextureManager.h"

#include "base/LibrarySettings.h"
#include "containers/StableInsertionSort.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "resources/BackendIds.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/ConditionalMutexLock.h"
#include "threading/RenderThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Pools, scene packs, trims and depth-stencil textures of the scratch
// texture manager; the placement of layers and regions is in
// ScratchTextureAllocation.cpp.

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Trace event numbers under which TrimLocked reports the entry counts of pools 0, 1 and 2 when a
// trim changes them; DestroyDepth uses the last one.
constexpr uint32_t TracePool0Count = 65;
constexpr uint32_t TracePool1Count = 64;
constexpr uint32_t TracePool2Count = 66;
constexpr uint32_t TraceDepthStencilDestroyed = 57;

// Size over the pool's bytes, plus 0.001 for a square texture. The ratio of
// the sides is an integer division: 1 only for a square.
float Score(uint64_t bytes, uint32_t width, uint32_t height, uint64_t poolBytes)
{
    const uint32_t smaller = std::min(width, height);
    const uint32_t larger = std::max(width, height);
    const float s = 0.1f * float(larger ? smaller / larger : 0);
    // An empty pool has nothing to weigh against.
    const float share = poolBytes ? float(double(bytes) / double(poolBytes)) : 0.0f;
    // E.g. a 2048x1024 texture of 8 MiB in a 64 MiB pool scores 0.125, and a 1024x1024 texture of
    // the same bytes scores 0.126, so at equal size a square texture ranks just above a non-square
    // one.
    return share + s * s * s;
}

// Evicts with hysteresis: going over the maximum bytes or count evicts down to the soft bytes or
// count, not just under the maximum. Entries are sorted by descending Score, so taking from the
// end evicts the lowest score first. Evicted entries are appended to `released`, and destroying
// them is left to the caller.
template <class List, class Entry, class Size>
void EvictByBudget(List& pool, uint64_t& bytes, const PoolBudget& budget, List& released, Size size)
{
    const auto score = [&](const Entry& e) {
        uint32_t w = 0;
        uint32_t h = 0;
        size(e, w, h);
        return Score(e.ByteSize, w, h, bytes);
    };
    const auto sortByScore = [&] {
        // The sort is stable, so entries with equal scores keep their order. Each comparison
        // recomputes both scores against the pool's byte total at the time of the sort.
        StableInsertionSort(pool.begin(), pool.end(), [&](const Entry& a, const Entry& b) { return score(a) > score(b); });
    };
    const auto evictLast = [&] {
        const Entry last = pool[pool.Size() - 1];
        // When `released` cannot grow, the entry stays in the pool and the loop stops, so a failed
        // allocation never loses a texture.
        if (!released.PushBack(last))
            return false;
        // The min keeps the byte total from wrapping below zero if it has drifted under the
        // entries' sum.
        bytes -= std::min(bytes, last.ByteSize);
        pool.Resize(pool.Size() - 1);
        return true;
    };
    // E.g. with MaximumBytes 512, SoftBytes 256 and 600 bytes held, entries go until 256 or fewer
    // remain; at 400 bytes nothing is evicted.
    if (bytes > budget.MaximumBytes) {
        sortByScore();
        // The Empty check stops the loop when the pool runs out while bytes are still above the
        // soft level.
        while (bytes > budget.SoftBytes && !pool.Empty() && evictLast()) { }
    }
    if (pool.Size() > budget.MaximumCount) {
        sortByScore();
        while (pool.Size() > budget.SoftCount && evictLast()) { }
    }
}

// Side readers handed to EvictByBudget, one for each entry kind.
void ColorSides(const ScratchColorEntry& e, uint32_t& w, uint32_t& h)
{
    w = e.Texture.Texture.Width;
    h = e.Texture.Texture.Height;
}

void DepthSides(const ScratchDepthEntry& e, uint32_t& w, uint32_t& h)
{
    w = e.Desc.Width;
    h = e.Desc.Height;
}

// Empties a processing's set and keeps its arrays for the next processing.
void EmptySet(IdSet& used)
{
    used.Clear();
}

} // namespace

void SetDepthStencilDebugName(uint32_t depthStencilId, BackendResourceBuffer* buffer)
{
    if (!buffer || depthStencilId == InvalidBackendId || !DebugNamesEnabled().load(std::memory_order_relaxed))
        return;
    // 32 bytes hold the 13-character prefix, a 32-bit id of at most 10 digits, and the terminator.
    char name[32];
    std::snprintf(name, sizeof(name), "DepthStencil %u", depthStencilId);
    buffer->SetDepthStencilName(depthStencilId, name);
}

ScratchTextureManager::ScratchTextureManager() = default;

// Deletes the packs only and issues no backend commands; destroying the pooled textures is left to
// DestroyResources.
ScratchTextureManager::~ScratchTextureManager()
{
    for (auto& node : m_Packs)
        LibraryDelete(node.Value);
}

bool ScratchTextureManager::RegisterScene(uint32_t sceneKey)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Registering an existing key again succeeds and keeps its pack.
    if (m_Packs.Find(sceneKey))
        return true;
    ScenePack* pack = LibraryNew<ScenePack>();
    // A pack the map refuses is deleted so that it does not leak.
    if (!pack || !m_Packs.TryEmplace(sceneKey, pack).first) {
        LibraryDelete(pack);
        return false;
    }
    return true;
}

bool ScratchTextureManager::ReleaseSceneTextures(uint32_t sceneKey)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // AllScenes removes every pack, the library's own included, and reports whether there was any.
    if (sceneKey == AllScenes) {
        const bool any = !m_Packs.Empty();
        for (auto& node : m_Packs)
            LibraryDelete(node.Value);
        m_Packs.Clear();
        return any;
    }
    ScenePack** pack = m_Packs.Find(sceneKey);
    if (!pack)
        return false;
    LibraryDelete(*pack);
    // Only the pack goes; the pool textures it used stay in the pools.
    m_Packs.Erase(sceneKey);
    return true;
}

void ScratchTextureManager::SetMaxTextureSize(uint32_t width, uint32_t height)
{
    m_MaxTextureWidth = width;
    m_MaxTextureHeight = height;
}

uint32_t ScratchTextureManager::PoolEntryCount(uint32_t pool) const
{
    // Any pool index of 2 or more reads the depth-stencil pool.
    return pool < 2 ? m_Colors[pool].Size() : m_Depths.Size();
}

bool ScratchTextureManager::CopyColorTextures(pyq::dyn_array_vector<RenderTextureDesc, LibraryMemory>& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Reserving the full count first lets the pushes below go unchecked. Entries are appended
    // after what `out` already holds.
    if (!out.Reserve(out.Size() + m_Colors[0].Size() + m_Colors[1].Size()))
        return false;
    for (const ColorList& pool : m_Colors) {
        for (const ScratchColorEntry& entry : pool)
            out.PushBack(entry.Texture);
    }
    return true;
}

bool ScratchTextureManager::CopyDepthStencils(pyq::dyn_array_vector<ScratchDepthEntry, LibraryMemory>& out)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (!out.Reserve(out.Size() + m_Depths.Size()))
        return false;
    for (const ScratchDepthEntry& entry : m_Depths)
        out.PushBack(entry);
    return true;
}

void ScratchTextureManager::UpdateBudget(uint32_t pool)
{
    // CurrentBytes saturates, so 5 GiB held reports 4294967295.
    m_Budgets[pool].CurrentBytes = m_PoolBytes[pool] > UINT32_MAX ? UINT32_MAX : uint32_t(m_PoolBytes[pool]);
    m_Budgets[pool].Count = PoolEntryCount(pool);
}

ScratchTextureManager::ScenePack* ScratchTextureManager::FindPack(uint32_t sceneKey)
{
    ScenePack** pack = m_Packs.Find(sceneKey);
    return pack ? *pack : nullptr;
}

IdSet* ScratchTextureManager::UsedSet(ScenePack& pack, bool depth)
{
    auto& sets = depth ? pack.UsedDepth : pack.UsedColor;
    // The set for the pack's current processing, added when missing. Callers treat null as
    // unavailable.
    return sets.FindOrAdd(pack.Current);
}

void ScratchTextureManager::BeginSceneFrame(uint32_t sceneKey, uint64_t processing)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack) {
        LibraryLogger::LogAssert("Unable to find resource collections for the given scene!");
        return;
    }
    // AtlasCopy is rebuilt from pool 1 at the start of each processing. An entry that cannot be
    // copied is logged and left out.
    pack->AtlasCopy.Clear();
    for (const ScratchColorEntry& entry : m_Colors[1]) {
        if (!pack->AtlasCopy.PushBack(entry))
            LibraryLogger::LogAllocationFailure();
    }
    pack->Current = processing;
    if (!pack->UsedColor.FindOrAdd(processing) || !pack->UsedDepth.FindOrAdd(processing))
        LibraryLogger::LogAllocationFailure();
    // UnderWay counts the processings of this pack that have begun and not yet ended.
    ++pack->UnderWay;
}

void ScratchTextureManager::EndSceneFrame(uint32_t sceneKey, uint64_t processing)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (ScenePack* pack = FindPack(sceneKey)) {
        // An unmatched end never takes the count below zero.
        if (pack->UnderWay)
            --pack->UnderWay;
        if (IdSet* used = pack->UsedColor.Remove(processing))
            used->Clear();
        if (IdSet* used = pack->UsedDepth.Remove(processing))
            used->Clear();
    } else {
        LibraryLogger::LogParts(Logging::AssertFailure,
                                "Assert failure: ", "Missing collection for the used scratch RTs for scene ", " ",
                                sceneKey, " !");
    }
    // Any other scene's end also counts down the library's own pack. When that count reaches zero,
    // every library set is emptied through EmptySet.
    if (ScenePack* library = FindPack(AllScenes); library && sceneKey != AllScenes) {
        if (library->UnderWay && --library->UnderWay == 0) {
            library->UsedColor.RemoveAll(EmptySet);
            library->UsedDepth.RemoveAll(EmptySet);
        }
    }
    // The trim runs after the sets are dropped, so textures that only this processing held can now
    // be destroyed.
    TrimLocked();
    // Reports pool 1's maximum and current bytes, then pool 0's, after the trim has refreshed
    // them.
    TraceResourceValue(ResourceTraceEvent(70), m_Budgets[1].MaximumBytes);
    TraceResourceValue(ResourceTraceEvent(71), m_Budgets[1].CurrentBytes);
    TraceResourceValue(ResourceTraceEvent(72), m_Budgets[0].MaximumBytes);
    TraceResourceValue(ResourceTraceEvent(73), m_Budgets[0].CurrentBytes);
}

bool ScratchTextureManager::ColorInUse(uint32_t textureId)
{
    // Any set of any pack, for any processing under way, keeps the texture. Callers hold the
    // manager mutex while m_Packs is walked.
    for (const auto& pack : m_Packs) {
        if (pack.Value->UsedColor.Any([textureId](const IdSet& used) { return used.Contains(textureId); }))
            return true;
    }
    return false;
}

bool ScratchTextureManager::DepthInUse(uint32_t id)
{
    for (const auto& pack : m_Packs) {
        if (pack.Value->UsedDepth.Any([id](const IdSet& used) { return used.Contains(id); }))
            return true;
    }
    return false;
}

void ScratchTextureManager::TrimPools()
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    TrimLocked();
}

// Needs the manager mutex held; TrimPools and EndSceneFrame take it.
void ScratchTextureManager::TrimLocked()
{
    // The deferred entries are looked at again with the evicted ones.
    ColorList colors;
    DepthList depths;
    std::swap(colors, m_DeferredColors);
    std::swap(depths, m_DeferredDepths);
    for (uint32_t pool = 0; pool < 2; ++pool) {
        const uint32_t before = m_Colors[pool].Size();
        EvictByBudget<ColorList, ScratchColorEntry>(m_Colors[pool], m_PoolBytes[pool], m_Budgets[pool], colors,
                                                    ColorSides);
        UpdateBudget(pool);
        // Entry counts are traced only when the trim changed them.
        if (m_Colors[pool].Size() != before)
            TraceResourceValue(ResourceTraceEvent(pool == 0 ? TracePool0Count : TracePool1Count),
                               m_Colors[pool].Size());
    }
    const uint32_t depthBefore = m_Depths.Size();
    EvictByBudget<DepthList, ScratchDepthEntry>(m_Depths, m_PoolBytes[2], m_Budgets[2], depths, DepthSides);
    UpdateBudget(2);
    if (m_Depths.Size() != depthBefore)
        TraceResourceValue(ResourceTraceEvent(TracePool2Count), m_Depths.Size());
    // ReturnToPool destroys what no processing uses and leaves the rest in the lists, which become
    // the new deferred entries.
    ReturnToPool(colors);
    ReturnDepthToPool(depths);
    // The deferred lists were taken over above: handing the survivors back
    // needs no memory.
    std::swap(m_DeferredColors, colors);
    std::swap(m_DeferredDepths, depths);
}

void ScratchTextureManager::DestroyColor(const ScratchColorEntry& entry)
{
    // Callers in this file hold the library mutex while the destroy commands are written.
    BackendResourceBuffer& resources = *m_Owner.LibraryBuffer;
    const RenderTextureDesc& t = entry.Texture;
    TraceResourceBegin(TraceTextureDestroyed, t.ColorId, RenderTextureKind);
    resources.DestroyTexture(t.ColorId);
    // The resolve texture is destroyed separately only when it has its own valid id; otherwise it
    // is the colour texture itself.
    if (t.ResolveId != t.ColorId && t.ResolveId != InvalidBackendId)
        resources.DestroyTexture(t.ResolveId);
    TraceResourceEnd(TraceTextureDestroyed, t.ColorId, RenderTextureKind);
}

void ScratchTextureManager::ForgetInPacks(const ColorList& released)
{
    // Packs forget the released atlases unless their processing still lists them.
    for (auto& node : m_Packs) {
        ScenePack& pack = *node.Value;
        const IdSet* current = pack.UsedColor.Find(pack.Current);
        for (const ScratchColorEntry& entry : released) {
            const uint32_t id = entry.Texture.ColorId;
            // Only the pack's current processing is checked here. KeepColorsInUse later checks
            // every processing before anything is destroyed.
            if (current && current->Contains(id))
                continue;
            for (uint32_t i = 0; i < pack.AtlasCopy.Size(); ++i) {
                if (pack.AtlasCopy[i].Texture.ColorId != id)
                    continue;
                // Later entries shift down one place, which keeps the copy's order, and then the
                // last slot is dropped.
                std::memmove(static_cast<void*>(&pack.AtlasCopy[i]), &pack.AtlasCopy[i] + 1,
                             sizeof(ScratchColorEntry) * (pack.AtlasCopy.Size() - i - 1));
                pack.AtlasCopy.PopBack();
                break;
            }
            for (uint32_t i = 0; i < pack.Packers.Size(); ++i) {
                if (pack.Packers[i].TextureId != id)
                    continue;
                // The packer may be kept as a spare before its slot is closed by shifting the
                // later packers down in order.
                KeepSparePacker(std::move(pack.Packers[i].Packer));
                for (uint32_t k = i; k + 1 < pack.Packers.Size(); ++k)
                    pack.Packers[k] = std::move(pack.Packers[k + 1]);
                pack.Packers.Resize(pack.Packers.Size() - 1);
                break;
            }
        }
    }
}

void ScratchTextureManager::KeepSparePacker(SkylinePacker&& packer)
{
    constexpr uint32_t MaxSparePackers = 8;
    // Only a ready packer is kept, and no more than eight; otherwise it is not taken.
    if (packer.Ready() && m_SparePackers.Size() < MaxSparePackers)
        m_SparePackers.PushBack(std::move(packer));
}

SkylinePacker ScratchTextureManager::TakeSparePacker(uint32_t nodeCount)
{
    // The first spare with the requested node count is taken, and the last spare fills its slot,
    // so the order of spares is not kept. When none matches, a default packer is returned.
    for (uint32_t i = 0; i < m_SparePackers.Size(); ++i) {
        if (m_SparePackers[i].NodeCount() != nodeCount)
            continue;
        SkylinePacker taken = std::move(m_SparePackers[i]);
        if (i + 1 != m_SparePackers.Size())
            m_SparePackers[i] = std::move(m_SparePackers[m_SparePackers.Size() - 1]);
        m_SparePackers.Resize(m_SparePackers.Size() - 1);
        return taken;
    }
    return SkylinePacker{};
}

void ScratchTextureManager::KeepColorsInUse(ColorList& list)
{
    uint32_t kept = 0;
    // Survivors are compacted in place in their order: [A in use, B free, C in use] becomes [A,
    // C], and B is destroyed.
    for (uint32_t i = 0; i < list.Size(); ++i) {
        const ScratchColorEntry entry = list[i];
        if (ColorInUse(entry.Texture.ColorId))
            list[kept++] = entry;
        else
            DestroyColor(entry);
    }
    list.Resize(kept);
}

void ScratchTextureManager::KeepDepthsInUse(DepthList& list)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.Size(); ++i) {
        const ScratchDepthEntry entry = list[i];
        if (DepthInUse(entry.Id))
            list[kept++] = entry;
        else
            DestroyDepth(entry);
    }
    list.Resize(kept);
}

void ScratchTextureManager::ReturnToPool(ColorList& released)
{
    // Most trims release nothing: no pack to walk, no lock to take.
    if (released.Empty())
        return;
    // Packs are cleaned under the manager mutex alone, before the library mutex is taken for the
    // destroy commands.
    ForgetInPacks(released);
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    KeepColorsInUse(released);
}

void ScratchTextureManager::ReturnDepthToPool(DepthList& released)
{
    // Depth textures have no pack copies or packers, so only the in-use check runs.
    if (released.Empty())
        return;
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    KeepDepthsInUse(released);
}

void ScratchTextureManager::DestroyDepth(const ScratchDepthEntry& entry)
{
    TraceResourceBegin(ResourceTraceEvent(TraceDepthStencilDestroyed), entry.Id, RenderTextureKind);
    m_Owner.LibraryBuffer->DestroyDepthStencilTexture(entry.Id);
    TraceResourceEnd(ResourceTraceEvent(TraceDepthStencilDestroyed), entry.Id, RenderTextureKind);
}

namespace {

// Moves all of `from` behind `to`, or nothing when memory runs out.
template <class List> bool AppendAll(List& to, List& from)
{
    // Swapping into an empty list hands over `from`'s storage without allocating and leaves `from`
    // empty.
    if (to.Empty()) {
        std::swap(to, from);
        return true;
    }
    // On a failed reservation `from` is left untouched, so the caller can keep it.
    if (!to.Reserve(from.Size()))
        return false;
    for (const auto& entry : from)
        to.PushBack(entry);
    from.Clear();
    return true;
}

template <class List> uint64_t TotalBytes(const List& list)
{
    uint64_t bytes = 0;
    for (const auto& entry : list)
        bytes += entry.ByteSize;
    return bytes;
}

} // namespace

void ScratchTextureManager::ReleasePool(uint32_t pool)
{
    // What is still in use joins the deferred entries; when there is no room
    // for it there, it stays in the pool rather than being destroyed in use.
    if (pool < 2) {
        ColorList released;
        // The pool's entries are moved out whole, which leaves the pool empty unless the deferral
        // below fails.
        std::swap(released, m_Colors[pool]);
        // Deferred entries are checked again first, so those freed since the last trim are
        // destroyed rather than carried on.
        ReturnToPool(m_DeferredColors);
        ReturnToPool(released);
        if (!AppendAll(m_DeferredColors, released)) {
            LibraryLogger::LogAllocationFailure();
            // The pool is still empty here, so this swap puts the in-use survivors back into it.
            std::swap(released, m_Colors[pool]);
        }
        // Bytes are recounted from what stays: 0 after a normal release, the survivors' total
        // after a failed deferral. Deferred entries are never counted.
        m_PoolBytes[pool] = TotalBytes(m_Colors[pool]);
    } else {
        DepthList released;
        std::swap(released, m_Depths);
        ReturnDepthToPool(m_DeferredDepths);
        ReturnDepthToPool(released);
        if (!AppendAll(m_DeferredDepths, released)) {
            LibraryLogger::LogAllocationFailure();
            std::swap(released, m_Depths);
        }
        m_PoolBytes[2] = TotalBytes(m_Depths);
    }
    UpdateBudget(pool);
}

void ScratchTextureManager::ClearPool(uint32_t pool)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Out-of-range pools, and a manager without a library buffer, are ignored.
    if (pool < PoolCount && m_Owner.LibraryBuffer)
        ReleasePool(pool);
}

void ScratchTextureManager::DestroyResources()
{
    CheckRenderThread("mirzel::ScratchTextureManager::DestroyResources");
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    if (!m_Owner.LibraryBuffer)
        return;
    // Releasing destroys unused textures and defers the rest. The loops below then destroy
    // everything that is left, whether in use or not.
    for (uint32_t pool = 0; pool < PoolCount; ++pool)
        ReleasePool(pool);
    // The library mutex is taken after the manager mutex, in the same order as elsewhere.
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    for (ColorList* list : {&m_DeferredColors, &m_Colors[0], &m_Colors[1]}) {
        for (const ScratchColorEntry& entry : *list)
            DestroyColor(entry);
        list->Clear();
    }
    for (DepthList* list : {&m_DeferredDepths, &m_Depths}) {
        for (const ScratchDepthEntry& entry : *list)
            DestroyDepth(entry);
        list->Clear();
    }
    for (uint32_t pool = 0; pool < PoolCount; ++pool) {
        m_PoolBytes[pool] = 0;
        UpdateBudget(pool);
    }
}

bool ScratchTextureManager::CreateDepthStencil(const DepthStencilDesc& desc, ScratchDepthEntry& out)
{
    // The zero-area check runs on the float product, before any id is taken.
    if (std::fabs(float(desc.Width) * float(desc.Height)) <= 1e-5f)
        return !LibraryLogger::LogAssert("Cannot create DS texture with width/height of zero!");
    // The id allocation and the create command both happen under the library mutex.
    ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
    const uint32_t id = m_Owner.Ids->NewDepthStencilId();
    // A refused create returns false with `out` untouched.
    if (m_Owner.LibraryBuffer->CreateDepthStencilTexture(id, desc) == PayloadStream::Refused)
        return false;
    SetDepthStencilDebugName(id, m_Owner.LibraryBuffer);
    out.Desc = desc;
    out.Id = id;
    // The size estimate is 4 bytes per sample, computed in 64-bit: 1920x1080 with 4 samples gives
    // 33,177,600 bytes.
    out.ByteSize = uint64_t(desc.Width) * desc.Height * desc.SampleCount * 4;
    return true;
}

bool ScratchTextureManager::AcquireDepthStencilTexture(const DepthStencilDesc& desc, ScratchDepthEntry& out,
                                                       uint32_t sceneKey)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    ScenePack* pack = FindPack(sceneKey);
    if (!pack)
        return !LibraryLogger::LogAssert("Scene scratch RTs info couldn't be found!");
    IdSet* used = UsedSet(*pack, true);
    if (!used)
        return !LibraryLogger::LogAssert("Collection for used DS scratch textures is not available!");
    // Reuse needs equal width, height, sample count and ShaderReadable byte, and an id that is
    // missing from this scene's set for its current processing. The first such entry wins.
    const uint8_t format = uint8_t(desc.ShaderReadable);
    for (const ScratchDepthEntry& entry : m_Depths) {
        if (entry.Desc.Width == desc.Width && entry.Desc.Height == desc.Height &&
            entry.Desc.SampleCount == desc.SampleCount && uint8_t(entry.Desc.ShaderReadable) == format &&
            !used->Contains(entry.Id)) {
            out = entry;
            // Marking the texture used keeps a second request in the same processing from getting
            // the same texture.
            used->Insert(entry.Id);
            return true;
        }
    }
    ScratchDepthEntry created{};
    if (!CreateDepthStencil(desc, created))
        return false;
    // If either list refuses the new entry, its texture is destroyed under the library mutex and
    // the call fails.
    if (!m_Depths.PushBack(created) || !used->Insert(created.Id)) {
        ConditionalMutexLock libraryLock(*m_Owner.LibraryMutex, LibraryLockingSwitch());
        m_Owner.LibraryBuffer->DestroyDepthStencilTexture(created.Id);
        return !LibraryLogger::LogAllocationFailure();
    }
    // Pool bytes grow here, and eviction waits for the next trim, at a processing's end or in
    // TrimPools.
    m_PoolBytes[2] += created.ByteSize;
    UpdateBudget(2);
    out = created;
    return true;
}

} // namespace mirzel
