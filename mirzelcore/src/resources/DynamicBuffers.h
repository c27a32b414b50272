#pragma once

#include "memory/MemorySources.h"
#include "resources/ConstantCopyPool.h"
#include "resources/EntryMatch.h"

#include <mirzel/RendererCaps.h>

#include <pyq/DynArrayVector.h>
#include <pyq/InlineVector.h>

#include <cstdint>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;
class StateHandler;

// One GPU constant buffer of the ring with its CPU copy. The copy comes from
// the ring's copy pool (AllocateConstantCopy without one); it is handed to the
// frame's result for upload, which gives it back with ReturnConstantCopy.
// Also the constant-data record of a frame.
struct ConstantPage {
    uint32_t Id;
    uint32_t Padding;
    uint8_t* Data; // null while handed over
    uint64_t LastStart;
    uint64_t Used;
    uint64_t Size;
};
static_assert(sizeof(ConstantPage) == 40);

// The ring's settings, cached at the first frame.
struct DynamicBufferSettings {
    uint32_t SlotCount = 4;         // frames in flight, 1 to 4
    uint32_t PagesKept = 1;         // per stage, at the end of a frame
    uint32_t VertexPageUnits = 256; // page sizes in 16-byte units
    uint32_t PixelPageUnits = 256;
};

// The library's settings with the back end's ring length: min(length, 4),
// at least 1 slot.
DynamicBufferSettings RingSettingsFromCaps(const RendererCaps& caps);

// Where a vertex-stage reservation went.
struct ConstantReservation {
    ConstantPage* Page; // null when refused
    uint16_t Units;     // offset in 16-byte units
    uint16_t Bytes;     // offset in bytes
};

// A draw's block in a pixel-stage page, and the 32-byte entries behind it
// that the pixel shaders read: vector (16 bytes), scalar, block value, clip
// flag, start of the data area in 16-byte units (all f32).
class DrawDataWriter {
public:
    static constexpr uint32_t EntrySize = 32;
    static constexpr uint16_t Refused = 0xFFFF;
    static constexpr uint32_t CacheSize = 8;

    // The entry's offset in the page in 16-byte units; an equal entry among
    // the last 8 distinct ones is shared. Refused (assertion, nothing
    // written) when the page has no room for it.
    uint16_t AddEntry(const float vector[4], float scalar)
    {
        const uint16_t cached = CachedOffset(vector, scalar);
        return cached != Refused ? cached : AddNewEntry(vector, scalar);
    }
    // Whether AddEntry can place (or share) this entry.
    bool HasRoomOrCachedEntry(const float vector[4], float scalar) const
    {
        return CachedOffset(vector, scalar) != Refused || HasRoom();
    }

    // The offset of the cached entry equal to this one; Refused when none.
    uint16_t CachedOffset(const float vector[4], float scalar) const
    {
        // Cached entries are never equal to one another, so the order of the
        // probe does not matter: it starts at the last entry given out and
        // the one written after it, which runs of one colour and runs cycling
        // through a few colours ask for next.
        if (m_CacheCount == 0)
            return Refused;
        const EntryQuery query(vector, scalar);
        if (SameEntry(m_Keys[m_LastUsed], query))
            return m_Offsets[m_LastUsed];
        const uint32_t next = m_LastUsed + 1 < m_CacheCount ? m_LastUsed + 1 : 0;
        if (SameEntry(m_Keys[next], query)) {
            m_LastUsed = next;
            return m_Offsets[next];
        }
        return CachedOffsetOfOthers(query);
    }
    // Whether the page has room for one more entry.
    bool HasRoom() const
    {
        if (!Page)
            return false;
        const uint64_t next = uint64_t(Start) + Size + uint64_t(EntryCount) * EntrySize;
        return next + EntrySize <= Page->Size;
    }
    // AddEntry for an entry CachedOffset does not find: written without
    // looking again.
    uint16_t AddNewEntry(const float vector[4], float scalar);

    // The data area: Size bytes at Start of the page.
    uint8_t* DataArea() const { return Page && Page->Data ? Page->Data + Start : nullptr; }

    uint16_t Start = 0;
    uint16_t Written = 0;
    uint16_t Size = 0;
    uint16_t EntryCount = 0;
    ConstantPage* Page = nullptr;
    uint8_t HasClipRecord = 0;
    uint32_t BlockValue = 0;

private:
    // The probe's second half: the entries other than the last one given
    // out and the one after it.
    uint16_t CachedOffsetOfOthers(const EntryQuery& query) const;

    EntryKey m_Keys[CacheSize];
    uint16_t m_Offsets[CacheSize];
    uint32_t m_CacheCount = 0;
    mutable uint32_t m_LastUsed = 0;
};

// A scene's (or the glyph drawer's) ring of constant-buffer pages: per slot
// (frame in flight) a list of vertex-stage and a list of pixel-stage pages.
// A frame advances to the next slot and fills its pages from the first; at
// its end the pages with data hand their CPU copies over for upload, and the
// slot is trimmed to the pages kept. Used by the thread processing the
// owner's frame.
class DynamicBuffers {
public:
    static constexpr uint32_t MaxSlots = 4;
    enum Stage : uint32_t { VertexStage = 0, PixelStage = 1 };

    DynamicBuffers(BackendIdCounters& ids, uint32_t ownerId);
    ~DynamicBuffers();
    DynamicBuffers(const DynamicBuffers&) = delete;
    DynamicBuffers& operator=(const DynamicBuffers&) = delete;

    // Where the pages' CPU copies come from and go back to; null: allocated
    // and freed each time. Outlives the ring and every copy handed over.
    void SetCopyPool(ConstantCopyPool* pool) { m_CopyPool = pool; }
    ConstantCopyPool* CopyPool() const { return m_CopyPool; }

    // Moves to the next slot and gives its first page of each stage a fresh
    // copy; missing first pages are created in `libraryResources`, which the
    // caller holds the library mutex for while locking is on. `settings` is
    // read at the first call (and the first after DestroyResources). False
    // when memory runs out.
    bool AdvanceFrame(const DynamicBufferSettings& settings, BackendResourceBuffer& libraryResources);

    // Reserves n bytes (a multiple of 16) in the current vertex-stage page,
    // moving to the next page when it does not fit. n = 0 gives the start of
    // the page's last reservation. More than a page: refused (assertion).
    ConstantReservation Reserve(uint32_t bytes, BackendResourceBuffer& resources);

    // Opens a draw's block of n bytes (a multiple of 16) in the current
    // pixel-stage page, behind the top state's clip record when anti-aliased
    // clipping is on and a clip mask is active. Moves to the next page when
    // the block or 64 bytes after it do not fit, or when forced. False when
    // the block cannot fit a page (assertion) or memory runs out.
    bool BeginDrawData(DrawDataWriter& writer, uint32_t bytes, BackendResourceBuffer& resources, StateHandler* state,
                       uint32_t blockValue, bool forceNewPage);

    // Copies what `source` wrote into a new block in a new page.
    bool DuplicateDrawData(DrawDataWriter& writer, const DrawDataWriter& source, BackendResourceBuffer& resources,
                           StateHandler* state);

    // How many pages HandOverPages would hand over now.
    uint32_t PagesWithData() const;

    // Hands the current slot's pages with data over: vertex stage first.
    // `take(const ConstantPage&)` receives each; the page forgets its copy,
    // whose written mark covers what the frame used.
    template <class Take> void HandOverPages(Take&& take)
    {
        Slot& slot = m_Slots[m_CurrentSlot];
        for (auto* list : {&slot.Pages[VertexStage], &slot.Pages[PixelStage]}) {
            for (ConstantPage* page : *list) {
                if (page->Used == 0 || !page->Data)
                    continue;
                MarkConstantCopyWritten(page->Data, page->Used);
                take(*page);
                page->Data = nullptr;
            }
        }
    }

    // End of the frame's resources: the slot's pages beyond those kept are
    // destroyed (last first) and the page indices return to 0.
    void EndFrame(BackendResourceBuffer& resources);

    // Destroys every page; the next AdvanceFrame starts afresh.
    void DestroyResources(BackendResourceBuffer& resources);

    // Every page of every slot: visit(stage, page).
    template <class Visit> void ForEachPage(Visit&& visit) const
    {
        for (const Slot& slot : m_Slots) {
            for (uint32_t stage : {uint32_t(VertexStage), uint32_t(PixelStage)}) {
                for (const ConstantPage* page : slot.Pages[stage])
                    visit(stage, *page);
            }
        }
    }
    uint32_t CurrentSlot() const { return m_CurrentSlot; }
    uint32_t PageCount(uint32_t slot, Stage stage) const { return m_Slots[slot].Pages[stage].Size(); }
    ConstantPage* CurrentPage(Stage stage);

private:
    struct Slot {
        // Pages live in blocks of their own: writers and reservations keep
        // pointing at theirs while later pages are appended.
        pyq::dyn_array_vector<ConstantPage*, LibraryMemory> Pages[2];
        uint32_t Current[2] = {0, 0};
    };

    ConstantPage* Acquire(Stage stage, BackendResourceBuffer& resources);
    // `spareRecord`: the page record may be a spare one.
    ConstantPage* CreatePage(Stage stage, BackendResourceBuffer& resources, bool spareRecord);
    bool FreshCopy(ConstantPage& page);
    void DestroyPage(ConstantPage* page);
    uint64_t PageSize(Stage stage) const;

    BackendIdCounters& m_Ids;
    ConstantCopyPool* m_CopyPool = nullptr;
    Slot m_Slots[MaxSlots];
    // Records of extra pages destroyed at a frame's end, for the next ones.
    pyq::dyn_array_vector<ConstantPage*, LibraryMemory> m_SparePages;
    // The most pages a frame has had per stage.
    uint32_t m_MostPages[2] = {0, 0};
    [[maybe_unused]] uint32_t m_OwnerId;
    bool m_SettingsCached = false;
    uint32_t m_CurrentSlot = 0;
    DynamicBufferSettings m_Settings;
};

} // namespace mirzel
