/*
 * Manages per-frame constant-buffer pages for the vertex and pixel stages in a ring of slots.
 * AdvanceFrame moves to the next slot and gives each stage's first page a fresh, cleared CPU copy.
 * Reserve (vertex stage) and BeginDrawData (pixel stage) then hand out space, moving through
 * Acquire to another page when the current one cannot fit a request. EndFrame trims each list back
 * to PagesKept, keeping the trimmed records as spares. Copies go through the copy pool when one is
 * set, and backend create and destroy commands are queued in the given resource buffer.
 */
#include "resources/DynamicBuffers.h"

#include "backend/StateHandler.h"
#include "base/LibrarySettings.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "resources/BackendIds.h"
#include "stream/BackendResourceBuffer.h"
#include "stream/ShaderFormats.h"

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

using Logging::LibraryLogger;

// Bytes of the clip record placed in front of a draw-data block when anti-aliased clipping
// applies.
constexpr uint32_t ClipRecordSize = 16;
// Page offsets travel as u16 bytes.
constexpr uint32_t MaxPageUnits = 4095;

} // namespace

DynamicBufferSettings RingSettingsFromCaps(const RendererCaps& caps)
{
    DynamicBufferSettings settings;
    settings.SlotCount = std::clamp<uint32_t>(caps.ConstantBufferRingLength, 1, DynamicBuffers::MaxSlots);
    return settings;
}

// Linear search over the cached keys. A hit also becomes the last-used entry; a miss returns
// Refused.
uint16_t DrawDataWriter::CachedOffsetOfOthers(const EntryQuery& query) const
{
    // Probing the two already probed again costs less than skipping them.
    for (uint32_t i = 0; i < m_CacheCount; ++i) {
        if (SameEntry(m_Keys[i], query)) {
            m_LastUsed = i;
            return m_Offsets[i];
        }
    }
    return Refused;
}

uint16_t DrawDataWriter::AddNewEntry(const float vector[4], float scalar)
{
    // Entries follow the draw-data block: with Start 32, Size 48 and no entries yet, the first
    // lands at byte 80, which is unit 5.
    const uint64_t offset = uint64_t(Start) + Size + uint64_t(EntryCount) * EntrySize;
    if (!Page || !Page->Data || offset + EntrySize > Page->Size) {
        LibraryLogger::LogAssert("No room for another draw-data entry in the constant page!");
        return Refused;
    }
    DrawDataEntry entry{};
    std::memcpy(entry.Value, vector, sizeof(entry.Value));
    entry.Scalar = scalar;
    entry.BlockValue = float(BlockValue);
    entry.ClipPresent = HasClipRecord ? 1.0f : 0.0f;
    entry.HeaderRow = float(Start / 16);
    std::memcpy(Page->Data + offset, &entry, sizeof(entry));
    Page->Used += EntrySize;
    const uint16_t units = uint16_t(offset / 16);
    // The ninth distinct entry replaces the first, and so on.
    const uint32_t index = EntryCount % CacheSize;
    if (m_CacheCount < CacheSize)
        ++m_CacheCount;
    m_Keys[index] = MakeEntryKey(vector, scalar);
    m_Offsets[index] = units;
    m_LastUsed = index;
    ++EntryCount;
    return units;
}

DynamicBuffers::DynamicBuffers(BackendIdCounters& ids, uint32_t ownerId)
    : m_Ids(ids)
    , m_OwnerId(ownerId)
{
}

// Pages still in slots hand their copies back, while spare records hold no copy and are only
// deleted; no backend destroy commands are written here.
DynamicBuffers::~DynamicBuffers()
{
    for (Slot& slot : m_Slots) {
        for (auto& list : slot.Pages) {
            for (ConstantPage* page : list)
                DestroyPage(page);
        }
    }
    for (ConstantPage* page : m_SparePages)
        LibraryDelete(page);
}

void DynamicBuffers::DestroyPage(ConstantPage* page)
{
    MarkConstantCopyWritten(page->Data, page->Used);
    ReturnConstantCopy(m_CopyPool, page->Data);
    LibraryDelete(page);
}

uint64_t DynamicBuffers::PageSize(Stage stage) const
{
    // The unit is 16 bytes, so the largest allowed page of 4095 units is 65520 bytes and every
    // offset inside a page fits the u16 fields.
    return 16ull * (stage == VertexStage ? m_Settings.VertexPageUnits : m_Settings.PixelPageUnits);
}

// Swaps in a cleared copy and returns the old one with its mark raised to what was used, then
// resets the page's fill. If allocation fails, the page keeps its old copy and state.
bool DynamicBuffers::FreshCopy(ConstantPage& page)
{
    uint8_t* copy = m_CopyPool ? m_CopyPool->Take(page.Size) : AllocateConstantCopy(page.Size);
    if (!copy)
        return !LibraryLogger::LogError("Unable to allocate a constant buffer copy!");
    // Zeroed: a page's bytes past what a frame writes are read back like the
    // rest (captures, comparisons), and must not carry an earlier owner's.
    // Only what an earlier owner wrote needs it.
    ClearConstantCopy(copy);
    MarkConstantCopyWritten(page.Data, page.Used);
    ReturnConstantCopy(m_CopyPool, page.Data);
    page.Data = copy;
    page.Used = 0;
    page.LastStart = 0;
    return true;
}

// A spare record is reused only when `spareRecord` is set. The page is appended to the current
// slot's list for the stage and becomes its current page. It gets a new constant-buffer id and a
// queued backend create, but no CPU copy yet, so callers follow with FreshCopy. If the list cannot
// grow, the record goes to the spares or is deleted.
ConstantPage* DynamicBuffers::CreatePage(Stage stage, BackendResourceBuffer& resources, bool spareRecord)
{
    auto& list = m_Slots[m_CurrentSlot].Pages[stage];
    const uint64_t size = PageSize(stage);
    ConstantPage* page = nullptr;
    if (spareRecord && !m_SparePages.Empty()) {
        page = m_SparePages[m_SparePages.Size() - 1];
        m_SparePages.Resize(m_SparePages.Size() - 1);
    } else {
        page = LibraryNew<ConstantPage>();
    }
    if (!page || !list.PushBack(page)) {
        if (page && !m_SparePages.PushBack(page))
            LibraryDelete(page);
        LibraryLogger::LogError("Unable to allocate a constant buffer page!");
        return nullptr;
    }
    *page = ConstantPage{0, 0, nullptr, 0, 0, size};
    page->Id = m_Ids.NewConstantBufferId();
    m_Slots[m_CurrentSlot].Current[stage] = list.Size() - 1;
    resources.CreateConstantBuffer(stage, page->Id, uint32_t(size));
    return page;
}

bool DynamicBuffers::AdvanceFrame(const DynamicBufferSettings& settings, BackendResourceBuffer& libraryResources)
{
    // Settings are read and clamped only on the first call after construction or after
    // DestroyResources; later values are ignored.
    if (!m_SettingsCached) {
        m_Settings = settings;
        m_Settings.SlotCount = std::clamp<uint32_t>(settings.SlotCount, 1, MaxSlots);
        m_Settings.PagesKept = std::max<uint32_t>(settings.PagesKept, 1);
        m_Settings.VertexPageUnits = std::clamp<uint32_t>(settings.VertexPageUnits, 1, MaxPageUnits);
        m_Settings.PixelPageUnits = std::clamp<uint32_t>(settings.PixelPageUnits, 1, MaxPageUnits);
        m_SettingsCached = true;
    }
    // With 3 slots the current slot steps 0, 1, 2, 0, so the first frame after DestroyResources
    // uses slot 1.
    m_CurrentSlot = (m_CurrentSlot + 1) % m_Settings.SlotCount;
    Slot& slot = m_Slots[m_CurrentSlot];
    for (Stage stage : {VertexStage, PixelStage}) {
        // Room for as many pages as any frame took: the draws append none.
        auto& list = slot.Pages[stage];
        if (m_MostPages[stage] > list.Size())
            list.Reserve(m_MostPages[stage] - list.Size());
        // A slot's first pages stay: their records are not the spares,
        // which wait for the extra pages of the frames to come.
        if (list.Empty() && !CreatePage(stage, libraryResources, false))
            return false;
        // Each stage's first page starts every frame with a fresh cleared copy, even when it is
        // left from an earlier turn of the ring.
        if (!FreshCopy(*slot.Pages[stage][0]))
            return false;
        slot.Current[stage] = 0;
    }
    return true;
}

uint32_t DynamicBuffers::PagesWithData() const
{
    uint32_t count = 0;
    for (const auto& list : m_Slots[m_CurrentSlot].Pages) {
        for (const ConstantPage* page : list)
            count += page->Used != 0 && page->Data;
    }
    return count;
}

ConstantPage* DynamicBuffers::CurrentPage(Stage stage)
{
    Slot& slot = m_Slots[m_CurrentSlot];
    auto& list = slot.Pages[stage];
    return slot.Current[stage] < list.Size() ? list[slot.Current[stage]] : nullptr;
}

ConstantPage* DynamicBuffers::Acquire(Stage stage, BackendResourceBuffer& resources)
{
    Slot& slot = m_Slots[m_CurrentSlot];
    auto& list = slot.Pages[stage];
    ConstantPage* page = nullptr;
    // At the list's last page, or with no pages, a page is created; otherwise the next kept page
    // is reused.
    if (list.Empty() || slot.Current[stage] + 1 >= list.Size()) {
        page = CreatePage(stage, resources, true);
    } else {
        ++slot.Current[stage];
        page = list[slot.Current[stage]];
        // A page still holding a copy was never handed over; leave it be.
        if (page->Data)
            page = CreatePage(stage, resources, true);
    }
    if (!page || !FreshCopy(*page))
        return nullptr;
    return page;
}

// Requests larger than one page are refused, and a request that does not fit moves to a new page.
// For example, Used 48 and a 32-byte request give offset 48 (unit 3) and leave Used at 80.
ConstantReservation DynamicBuffers::Reserve(uint32_t bytes, BackendResourceBuffer& resources)
{
    ConstantPage* page = CurrentPage(VertexStage);
    if (!page || !page->Data) {
        LibraryLogger::LogAssert("Constant reservation before the frame's ring slot was advanced!");
        return ConstantReservation{nullptr, 0, 0};
    }
    if (bytes > PageSize(VertexStage)) {
        LibraryLogger::LogAssertValue("Constant reservation larger than a page:", bytes);
        return ConstantReservation{nullptr, 0, 0};
    }
    if (page->Used + bytes > page->Size) {
        page = Acquire(VertexStage, resources);
        if (!page)
            return ConstantReservation{nullptr, 0, 0};
    }
    uint64_t offset = page->LastStart;
    // A zero-byte request uses no space and repeats the offset of the page's last reservation.
    if (bytes > 0) {
        offset = page->Used;
        page->LastStart = page->Used;
        page->Used += bytes;
    }
    return ConstantReservation{page, uint16_t(offset / 16), uint16_t(offset)};
}

bool DynamicBuffers::BeginDrawData(DrawDataWriter& writer, uint32_t bytes, BackendResourceBuffer& resources,
                                   StateHandler* state, uint32_t blockValue, bool forceNewPage)
{
    writer = DrawDataWriter{};
    writer.Size = uint16_t(bytes);
    writer.BlockValue = blockValue;
    const DrawState* top = state && state->Depth() ? state->Top() : nullptr;
    // A clip record is placed only when AA clipping is on and the top draw state has clip masks.
    const bool clip = GetLibrarySettings().EnableAAClipping && top && top->ClipMaskCount > 0;
    const uint64_t needed = uint64_t(bytes) + (clip ? ClipRecordSize : 0);
    if (needed > PageSize(PixelStage)) {
        LibraryLogger::LogAssertValue("Draw data block larger than a page:", needed);
        return false;
    }
    ConstantPage* page = CurrentPage(PixelStage);
    if (!page || !page->Data) {
        LibraryLogger::LogAssert("Draw data before the frame's ring slot was advanced!");
        return false;
    }
    const uint64_t free = page->Size - page->Used;
    const uint64_t after = free > needed ? free - needed : 0;
    // A new page is also taken when fewer than 64 bytes would remain after this block. Free 100
    // and needed 60 leave 40; 40 / 32 is 1, so the block moves on.
    if (free < needed || after / 32 <= 1 || forceNewPage) {
        page = Acquire(PixelStage, resources);
        if (!page)
            return false;
    }
    writer.Page = page;
    writer.Start = uint16_t(page->Used);
    // Used grows by the whole request, record included; Start then moves past the record, so the
    // block's data follows it.
    page->Used += needed;
    if (clip) {
        std::memcpy(page->Data + writer.Start, top->ClipRecord, ClipRecordSize);
        writer.Start = uint16_t(writer.Start + ClipRecordSize);
        writer.HasClipRecord = 1;
    }
    return true;
}

// Always placed on a new page; only the written part, at most the block size, is copied.
bool DynamicBuffers::DuplicateDrawData(DrawDataWriter& writer, const DrawDataWriter& source,
                                       BackendResourceBuffer& resources, StateHandler* state)
{
    if (!BeginDrawData(writer, source.Size, resources, state, source.BlockValue, true))
        return false;
    if (source.Written && source.DataArea())
        std::memcpy(writer.DataArea(), source.DataArea(), std::min(source.Written, source.Size));
    writer.Written = source.Written;
    return true;
}

// Each stage's page count raises the high-water mark that AdvanceFrame reserves for. Pages beyond
// PagesKept are trimmed from the end: their backend buffers are destroyed and their copies
// returned.
void DynamicBuffers::EndFrame(BackendResourceBuffer& resources)
{
    Slot& slot = m_Slots[m_CurrentSlot];
    for (Stage stage : {VertexStage, PixelStage}) {
        auto& list = slot.Pages[stage];
        slot.Current[stage] = 0;
        m_MostPages[stage] = std::max(m_MostPages[stage], list.Size());
        while (list.Size() > m_Settings.PagesKept) {
            ConstantPage* last = list[list.Size() - 1];
            resources.DestroyConstantBuffer(last->Id);
            MarkConstantCopyWritten(last->Data, last->Used);
            ReturnConstantCopy(m_CopyPool, last->Data);
            last->Data = nullptr;
            // The record waits for the next extra page of a frame.
            if (!m_SparePages.PushBack(last))
                LibraryDelete(last);
            list.Resize(list.Size() - 1);
        }
    }
}

// Destroys every slot's pages and backend buffers, forgets the high-water marks and cached
// settings, and restarts the ring at slot 0; spare records stay.
void DynamicBuffers::DestroyResources(BackendResourceBuffer& resources)
{
    for (Slot& slot : m_Slots) {
        for (auto& list : slot.Pages) {
            for (ConstantPage* page : list) {
                resources.DestroyConstantBuffer(page->Id);
                DestroyPage(page);
            }
            list.Clear();
        }
        slot.Current[0] = slot.Current[1] = 0;
    }
    m_MostPages[0] = m_MostPages[1] = 0;
    m_SettingsCached = false;
    m_CurrentSlot = 0;
}

} // namespace mirzel
