/*
 * Keeps gradient ramps as rows of shared ramp textures, keyed by a hash of the stop list and
 * checked against the stored stops. LookupRow finds a row or places a new one, taking a freed
 * position or the next unused line, and adds a texture when lines run out; each newly placed row
 * is queued in m_Rows. Nodes sit both in a hash chain for lookup and in a doubly linked
 * most-recent-first list for eviction. EndFrame moves the queued rows and texture destroys into a
 * record tagged with a processing value, and SubmitChanges converts that record's rows, uploads
 * them in runs of neighbouring lines and runs the destroys.
 */
#include "resources/ShaderGradientTextureCache.h"

#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "memory/ThreadScratchArena.h"
#include "resources/ResourceDebugNames.h"
#include "resources/ResourceTracing.h"
#include "stream/BackendResourceBuffer.h"
#include "threading/ConditionalMutexLock.h"

#include "stream/ResourceCommandPayloads.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint32_t RampTraceKind = 6;
// The null index for buckets, chains, the recency list and lookups that find nothing.
constexpr uint32_t None = ~0u;
constexpr uint32_t RampFlags = 12;

uint32_t BytesPerTexel(uint32_t format)
{
    // Format 0 is RGBA8 at four bytes per texel; every other ramp format is taken as four floats,
    // 16 bytes per texel.
    return format == 0 ? 4 : 16;
}

uint32_t FloatBits(float value)
{
    // Adding +0.0f turns -0.0f into +0.0f, so the two compare equal by bits; all other values
    // compare by exact bits, so a NaN matches only the same NaN pattern.
    const float normalised = value + 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &normalised, sizeof(bits));
    return bits;
}

// Four channels per texel gives 1024 floats per row, a multiple of the 16 floats the SSE loop
// takes per step.
constexpr uint32_t RowChannels = 4 * ShaderGradientTextureCache::RampWidth;

// One row of floats to bytes, red and blue exchanged when `swap`. A missed
// ramp costs this once per frame, so it works on four texels at a time
// where the compiler does not do so by itself.
void ConvertRowToBytes(const float* source, uint8_t* out, bool swap)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f);
    const auto texel = [&](const float* at) {
        __m128 value = _mm_loadu_ps(at);
        // _MM_SHUFFLE(3, 0, 1, 2) orders the lanes 2, 1, 0, 3, which exchanges red and blue and
        // keeps alpha.
        if (swap)
            value = _mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 0, 1, 2));
        // Outside [0, 1] the conversion to an integer would be undefined;
        // max(value, 0) also turns NaN into 0.
        value = _mm_min_ps(_mm_max_ps(value, zero), one);
        // Truncates rather than rounds: 0.5 scales to 127.5 and gives 127; every result lies in
        // 0..255.
        return _mm_cvttps_epi32(_mm_mul_ps(value, scale));
    };
    // Each step turns four texels (16 floats) into 16 bytes through two signed 32-to-16 packs and
    // one unsigned 16-to-8 pack; the values are already in 0..255, so neither pack clips.
    for (uint32_t i = 0; i < RowChannels; i += 16) {
        const __m128i low = _mm_packs_epi32(texel(source + i), texel(source + i + 4));
        const __m128i high = _mm_packs_epi32(texel(source + i + 8), texel(source + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#else
    // Outside [0, 1] the conversion to an integer would be undefined; NaN
    // fails the first comparison and becomes 0.
    const auto ToByte = [](float channel) {
        const float clamped = std::min(1.0f, std::max(0.0f, channel));
        return uint8_t(int32_t(clamped * 255.0f));
    };
    for (uint32_t t = 0; t < RowChannels; t += 4) {
        // With swap, byte 0 takes channel 2 and byte 2 takes channel 0.
        out[t] = ToByte(source[t + (swap ? 2 : 0)]);
        out[t + 1] = ToByte(source[t + 1]);
        out[t + 2] = ToByte(source[t + (swap ? 0 : 2)]);
        out[t + 3] = ToByte(source[t + 3]);
    }
#endif
}

// One row of RampWidth texels, red and blue exchanged when `swap`.
void ConvertRow(const float* source, uint8_t* out, uint32_t format, bool swap)
{
    // The byte format clamps and scales; float formats keep the values as they are, 16 bytes per
    // texel.
    if (format == 0) {
        ConvertRowToBytes(source, out, swap);
        return;
    }
    if (!swap) {
        std::memcpy(out, source, sizeof(float) * RowChannels);
        return;
    }
    for (uint32_t t = 0; t < ShaderGradientTextureCache::RampWidth; ++t) {
        const float texel[4] = {source[4 * t + 2], source[4 * t + 1], source[4 * t], source[4 * t + 3]};
        std::memcpy(out + 16 * t, texel, sizeof(texel));
    }
}

} // namespace

uint32_t ShaderGradientTextureCache::RampFormatFor(uint32_t targetFormat)
{
    switch (targetFormat) {
    case uint32_t(PixelFormat::RGBA8):
        return uint32_t(PixelFormat::RGBA8);
    case uint32_t(PixelFormat::RGBA16F):
    case uint32_t(PixelFormat::RGBA32F):
    case uint32_t(PixelFormat::RenderTarget4Byte):
        return uint32_t(PixelFormat::RGBA32F);
    default:
        LibraryLogger::LogAssert("Invalid user RT format for gradient cache. Falling back to R8B8G8A8");
        return uint32_t(PixelFormat::RGBA8);
    }
}

ShaderGradientTextureCache::ShaderGradientTextureCache(ShaderManager* owner, BackendIdCounters* ids,
                                                       const RendererCaps* caps, uint32_t targetFormat)
    : m_Ids(ids)
    , m_Caps(caps)
{
    // A null owner is only logged; it is not stored and construction goes on.
    if (!owner)
        LibraryLogger::LogError("ShaderGradientTextureCache requires a valid ShaderManager to work with!");
    m_Desc.Width = RampWidth;
    m_Desc.Height = LinesPerTexture;
    m_Desc.MipLevels = 1;
    m_Desc.SampleCount = 1;
    m_Desc.Flags = RampFlags;
    m_Desc.Format = PixelFormat(RampFormatFor(targetFormat));
    m_Desc.ContentWidth = RampWidth;
    m_Desc.ContentHeight = LinesPerTexture;
    // std::array leaves its elements unset, so every chain is marked empty here.
    m_Buckets.fill(None);
}

ShaderGradientTextureCache::~ShaderGradientTextureCache()
{
    // Drops the references LookupRow took for rows not yet handed over and for records never
    // submitted.
    ReleaseRows(m_Rows);
    for (Record& record : m_Pending)
        ReleaseRows(record.Rows);
}

void ShaderGradientTextureCache::ReleaseRows(pyq::dyn_array_vector<Row, LibraryMemory>& rows)
{
    for (Row& row : rows) {
        // A row without an owner holds no reference.
        if (row.Owner)
            row.Owner->Release();
    }
    rows.Clear();
}

// The top BucketBits bits of the 32-bit product pick the bucket, so the result lies in 0..2047.
uint32_t ShaderGradientTextureCache::BucketOf(uint32_t hash)
{
    // Multiplicative hashing spreads hashes that differ only in high bits.
    return (hash * 2654435769u) >> (32 - BucketBits);
}

uint32_t ShaderGradientTextureCache::FindNode(uint32_t hash) const
{
    // At most one node per hash is indexed, because LookupRow evicts a node whose hash matches but
    // whose stops differ before placing the new one; the first match is therefore the only one.
    for (uint32_t index = m_Buckets[BucketOf(hash)]; index != None; index = m_Nodes[index].NextInBucket) {
        if (m_Nodes[index].Hash == hash)
            return index;
    }
    return None;
}

void ShaderGradientTextureCache::IndexNode(uint32_t index)
{
    // Pushes onto the chain head; every indexed node adds one to m_CachedCount, which LookupRow
    // checks against RowLimit.
    uint32_t& first = m_Buckets[BucketOf(m_Nodes[index].Hash)];
    m_Nodes[index].NextInBucket = first;
    first = index;
    ++m_CachedCount;
}

void ShaderGradientTextureCache::UnindexNode(uint32_t index)
{
    uint32_t* link = &m_Buckets[BucketOf(m_Nodes[index].Hash)];
    // Walks link pointers so the bucket head and inner links are handled alike; a node not found
    // leaves the count unchanged, so unindexing twice does no harm.
    while (*link != None && *link != index)
        link = &m_Nodes[*link].NextInBucket;
    if (*link == None)
        return;
    *link = m_Nodes[index].NextInBucket;
    m_Nodes[index].NextInBucket = None;
    --m_CachedCount;
}

// Returns to empty: positions restart at 0, so free and evicted positions, which name lines of the
// dropped textures, go too, and rows not yet handed over lose their references.
void ShaderGradientTextureCache::ForgetRows()
{
    m_Buckets.fill(None);
    m_CachedCount = 0;
    m_Nodes.Clear();
    m_FreeNodes.Clear();
    m_Front = m_Back = None;
    m_NextPosition = 0;
    m_FreePositions.Clear();
    m_EvictedPositions.Clear();
    ReleaseRows(m_Rows);
}

bool ShaderGradientTextureCache::SameStops(const Node& node, const Ramp& ramp) const
{
    // Equal hashes are not enough: stops are compared by bits, colours first and then offsets, in
    // the layout LookupRow stores.
    if (node.StopCount != ramp.StopCount)
        return false;
    const float* stored = node.Stops.Data();
    for (uint32_t i = 0; i < 4 * ramp.StopCount; ++i) {
        if (FloatBits(stored[i]) != FloatBits(ramp.Colors[i]))
            return false;
    }
    for (uint32_t i = 0; i < ramp.StopCount; ++i) {
        if (FloatBits(stored[4 * ramp.StopCount + i]) != FloatBits(ramp.Offsets[i]))
            return false;
    }
    return true;
}

void ShaderGradientTextureCache::Unlink(uint32_t index)
{
    Node& node = m_Nodes[index];
    // m_Front is the most recently used node and m_Back the least; a node with no neighbour on one
    // side is that end of the list.
    if (node.Prev != None)
        m_Nodes[node.Prev].Next = node.Next;
    else
        m_Front = node.Next;
    if (node.Next != None)
        m_Nodes[node.Next].Prev = node.Prev;
    else
        m_Back = node.Prev;
    node.Prev = node.Next = None;
}

void ShaderGradientTextureCache::PushFront(uint32_t index)
{
    Node& node = m_Nodes[index];
    node.Prev = None;
    node.Next = m_Front;
    if (m_Front != None)
        m_Nodes[m_Front].Prev = index;
    m_Front = index;
    if (m_Back == None)
        m_Back = index;
}

void ShaderGradientTextureCache::Evict(uint32_t index)
{
    // The node leaves the recency list and the hash index, and its index is freed with its Stops
    // storage kept for reuse.
    Unlink(index);
    UnindexNode(index);
    // The row may still be drawn from in this frame: reused after it.
    if (!m_EvictedPositions.PushBack(m_Nodes[index].Position))
        LibraryLogger::LogAllocationFailure();
    if (!m_FreeNodes.PushBack(index))
        LibraryLogger::LogAllocationFailure();
}

bool ShaderGradientTextureCache::AddRampTexture(BackendResourceBuffer& resources)
{
    // Reserving first means the PushBack at the end cannot fail after the texture was queued for
    // creation.
    if (!m_TextureIds.Reserve(1))
        return !LibraryLogger::LogAllocationFailure();
    const uint32_t id = m_Ids->NewTextureId();
    // For RGBA8 this is 4 * 256 * 64 = 65536 bytes; for float ramps 16 * 256 * 64 = 262144.
    const uint32_t bytes = BytesPerTexel(uint32_t(m_Desc.Format)) * RampWidth * LinesPerTexture;
    TraceResourceBegin(TraceTextureCreated, id, RampTraceKind);
    // Zeroed, so that a line not yet uploaded samples as transparent.
    auto* zeros = static_cast<uint8_t*>(LibraryAllocate(bytes, 16));
    if (!zeros) {
        // The trace begun above is closed on failure too.
        TraceResourceEnd(TraceTextureCreated, id, RampTraceKind);
        return !LibraryLogger::LogAllocationFailure();
    }
    std::memset(zeros, 0, bytes);
    resources.AppendCreateTextureWithData(id, m_Desc, zeros, bytes);
    LibraryFree(zeros, 16);
    RenderTextureDesc named{};
    named.Texture = m_Desc;
    named.ColorId = id;
    SetTextureDebugName(named, "MirzelShaderGradientTexture", &resources);
    TraceResourceEnd(TraceTextureCreated, id, RampTraceKind);
    m_TextureIds.PushBack(id);
    return true;
}

bool ShaderGradientTextureCache::TakePosition(BackendResourceBuffer& resources, uint32_t& position)
{
    // Freed positions are reused last in, first out, before new lines are taken.
    if (!m_FreePositions.Empty()) {
        position = m_FreePositions[m_FreePositions.Size() - 1];
        m_FreePositions.Resize(m_FreePositions.Size() - 1);
        return true;
    }
    // A new line past the existing textures needs another texture: with one texture, position 64
    // is the first to need a second. A failed creation leaves m_NextPosition unchanged.
    if (m_NextPosition >= LinesPerTexture * m_TextureIds.Size() && !AddRampTexture(resources))
        return false;
    position = m_NextPosition++;
    return true;
}

bool ShaderGradientTextureCache::LookupRow(const Ramp& ramp, BackendResourceBuffer& resources, int32_t& line,
                                           int32_t& textureIndex, int32_t& textureId)
{
    // Without id counters or texels nothing is placed, and the call returns false without logging.
    if (!m_Ids || !ramp.Texels)
        return false;
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    uint32_t position = 0;
    if (const uint32_t index = FindNode(ramp.Hash); index != None) {
        if (SameStops(m_Nodes[index], ramp)) {
            Unlink(index);
            PushFront(index);
            position = m_Nodes[index].Position;
            line = int32_t(position % LinesPerTexture);
            textureIndex = int32_t(position / LinesPerTexture);
            textureId = TextureId(uint32_t(textureIndex));
            return true;
        }
        // Colliding stop lists would share colours: the older list gives way.
        Evict(index);
    }
    // Once RowLimit (1024) lists are cached, the least recently used one gives way before a new
    // row is placed.
    if (m_CachedCount >= RowLimit && m_Back != None)
        Evict(m_Back);
    // Reserving m_Rows first lets the later PushBack go unchecked; if the reserve fails, no
    // position is taken.
    if (!m_Rows.Reserve(1) || !TakePosition(resources, position))
        return !LibraryLogger::LogAllocationFailure();

    uint32_t index = 0;
    // A freed node index is reused before m_Nodes grows.
    if (!m_FreeNodes.Empty()) {
        index = m_FreeNodes[m_FreeNodes.Size() - 1];
        m_FreeNodes.Resize(m_FreeNodes.Size() - 1);
    } else {
        if (!m_Nodes.Reserve(1)) {
            // The position goes back to the free list so the failed placement loses no line.
            m_FreePositions.PushBack(position);
            return !LibraryLogger::LogAllocationFailure();
        }
        index = m_Nodes.Size();
        m_Nodes.Resize(index + 1);
    }
    Node& node = m_Nodes[index];
    // Five floats per stop: three stops give 15 floats, colours in 0..11 and offsets in 12..14.
    if (!node.Stops.Resize(5 * ramp.StopCount)) {
        m_FreeNodes.PushBack(index);
        m_FreePositions.PushBack(position);
        return !LibraryLogger::LogAllocationFailure();
    }
    node.Hash = ramp.Hash;
    node.Position = position;
    node.StopCount = ramp.StopCount;
    IndexNode(index);
    // Zero stops copy nothing, and the colour and offset pointers are not read.
    if (ramp.StopCount) {
        std::memcpy(node.Stops.Data(), ramp.Colors, sizeof(float) * 4 * ramp.StopCount);
        std::memcpy(node.Stops.Data() + 4 * ramp.StopCount, ramp.Offsets, sizeof(float) * ramp.StopCount);
    }
    PushFront(index);

    // The reference keeps Texels alive until SubmitChanges converts the row and ReleaseRows drops
    // it.
    if (ramp.Owner)
        ramp.Owner->AddRef();
    // Only a newly placed row is queued for upload; a hit queues nothing.
    m_Rows.PushBack(Row{position, ramp.Texels, ramp.Owner});
    line = int32_t(position % LinesPerTexture);
    textureIndex = int32_t(position / LinesPerTexture);
    textureId = TextureId(uint32_t(textureIndex));
    return true;
}

void ShaderGradientTextureCache::EndFrame(uint64_t processing)
{
    if (!m_Ids) {
        LibraryLogger::LogParts(Logging::Error, "ShaderGradientTextureCache requires a valid Library object! ",
                                "EndFrame");
        return;
    }
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    Record* record = nullptr;
    // A used record already holding this processing value makes the call do nothing, leaving
    // m_Rows for a later call; otherwise the first free record is reused.
    for (Record& candidate : m_Pending) {
        if (candidate.Used && candidate.Processing == processing)
            return;
        if (!candidate.Used && !record)
            record = &candidate;
    }
    if (!record) {
        if (!m_Pending.Reserve(1)) {
            LibraryLogger::LogAllocationFailure();
            return;
        }
        m_Pending.Resize(m_Pending.Size() + 1);
        record = &m_Pending[m_Pending.Size() - 1];
    }
    record->Used = true;
    record->Processing = processing;
    record->SwapRedBlue = m_SwapRedBlue;
    // Swapping hands the rows and destroys over without copying and gives the current vectors the
    // record's old ones, which SubmitChanges left cleared.
    std::swap(record->Rows, m_Rows);
    std::swap(record->Destroy, m_Destroy);
    m_Rows.Clear();
    m_Destroy.Clear();
    // A swap request applies to one handed-over record only.
    m_SwapRedBlue = false;
    // Positions evicted in this frame become free only now, so no two rows in one record share a
    // line.
    for (uint32_t position : m_EvictedPositions)
        m_FreePositions.PushBack(position);
    m_EvictedPositions.Clear();
}

void ShaderGradientTextureCache::UploadGroup(const Record& record, const Row* rows, uint32_t count,
                                             BackendResourceBuffer& frame)
{
    // All rows of a group are in one texture, so the first row's position picks it; a position
    // with no texture id is skipped.
    const uint32_t textureIndex = rows[0].Position / LinesPerTexture;
    const int32_t texture = TextureId(textureIndex);
    if (texture == -1)
        return;
    const uint32_t format = uint32_t(m_Desc.Format);
    const uint32_t rowBytes = BytesPerTexel(format) * RampWidth;
    // The group's rows go into one buffer in line order, rowBytes apart: for RGBA8 a run of three
    // lines takes 3 * 1024 bytes.
    auto* texels = static_cast<uint8_t*>(ThreadScratchArena::AllocateSecondary(uint64_t(rowBytes) * count, 16));
    auto* region = static_cast<TextureRegion*>(ThreadScratchArena::AllocateSecondary(sizeof(TextureRegion), 8));
    auto* data = static_cast<const void**>(ThreadScratchArena::AllocateSecondary(sizeof(void*), 8));
    auto* update = static_cast<TextureUpdateData*>(ThreadScratchArena::AllocateSecondary(sizeof(TextureUpdateData), 8));
    if (!texels || !region || !data || !update) {
        LibraryLogger::LogAllocationFailure();
        return;
    }
    for (uint32_t r = 0; r < count; ++r)
        ConvertRow(rows[r].Texels, texels + uint64_t(r) * rowBytes, format, record.SwapRedBlue);
    const uint32_t firstLine = rows[0].Position % LinesPerTexture;
    *region = TextureRegion{firstLine, 0, RampWidth, firstLine + count};
    *data = texels;
    *update = TextureUpdateData{region, data, 1, 1, {0, 0, 0}};
    // Back ends that track resource states get the texture moved to copy destination for the
    // update and back to shader resource after it.
    const bool transitions = m_Caps && m_Caps->TracksResourceStates;
    if (transitions)
        frame.TransitionTexture(uint32_t(texture), TextureState::ShaderResource, TextureState::CopyDestination);
    frame.UpdateTexture(uint32_t(texture), m_Desc, update);
    if (transitions)
        frame.TransitionTexture(uint32_t(texture), TextureState::CopyDestination, TextureState::ShaderResource);
}

void ShaderGradientTextureCache::SubmitChanges(uint64_t processing, BackendResourceBuffer& frame)
{
    if (!m_Ids) {
        LibraryLogger::LogParts(Logging::Error, "ShaderGradientTextureCache requires a valid Library object! ",
                                "SubmitChanges");
        return;
    }
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    Record* record = nullptr;
    for (Record& candidate : m_Pending) {
        // EndFrame keeps processing values unique among used records, so at most one matches.
        if (candidate.Used && candidate.Processing == processing)
            record = &candidate;
    }
    if (!record) {
        LibraryLogger::LogAssert("Couldn't find gradient update data!");
        return;
    }
    const uint32_t format = uint32_t(m_Desc.Format);
    // Only ramp formats 0, 2 and 52 are converted; any other logs and uploads nothing, though
    // queued destroys still run.
    if (format != 0 && format != 2 && format != 52) {
        LibraryLogger::LogError("Unrecognised format for shader gradient texture update!");
    } else if (!record->Rows.Empty()) {
        Row* rows = record->Rows.Data();
        const uint32_t count = record->Rows.Size();
        // Sorting by position lets neighbouring lines be found in one pass.
        std::sort(rows, rows + count, [](const Row& a, const Row& b) { return a.Position < b.Position; });
        // One update per run of neighbouring lines in one texture: a region
        // never names a line it does not carry.
        uint32_t start = 0;
        // i runs one past the end so the last run is flushed. Example: positions 62, 63, 64, 70
        // give runs 62..63, 64 and 70; 64 follows 63 but lies in texture 1.
        for (uint32_t i = 1; i <= count; ++i) {
            const bool ends = i == count || rows[i].Position != rows[i - 1].Position + 1 ||
                              rows[i].Position / LinesPerTexture != rows[start].Position / LinesPerTexture;
            if (ends) {
                UploadGroup(*record, rows + start, i - start, frame);
                start = i;
            }
        }
    }
    // Textures queued by SetTargetFormat are destroyed after this record's uploads, in the same
    // frame.
    for (uint32_t id : record->Destroy) {
        if (id == uint32_t(-1))
            continue;
        TraceResourceBegin(TraceTextureDestroyed, id, RampTraceKind);
        frame.DestroyTexture(id);
        TraceResourceEnd(TraceTextureDestroyed, id, RampTraceKind);
    }
    record->Destroy.Clear();
    // Drops the owner references now that the texels are converted into frame memory; the record
    // is then free for a later EndFrame.
    ReleaseRows(record->Rows);
    record->Used = false;
}

void ShaderGradientTextureCache::DestroyRenderingResources(BackendResourceBuffer& resources)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Each id is marked -1 once destroyed, and the list is cleared afterwards.
    for (uint32_t& id : m_TextureIds) {
        if (id == uint32_t(-1))
            continue;
        TraceResourceBegin(TraceTextureDestroyed, id, RampTraceKind);
        resources.DestroyTexture(id);
        TraceResourceEnd(TraceTextureDestroyed, id, RampTraceKind);
        id = uint32_t(-1);
    }
    m_TextureIds.Clear();
    ForgetRows();
    // Rows handed over but not yet uploaded would name destroyed textures.
    for (Record& record : m_Pending)
        ReleaseRows(record.Rows);
}

void ShaderGradientTextureCache::SetTargetFormat(uint32_t targetFormat, bool swapRedBlue)
{
    ConditionalMutexLock lock(m_Mutex, LibraryLockingSwitch());
    // Rows already in the target's order need no swap.
    if (swapRedBlue && uint32_t(m_Desc.Format) != targetFormat)
        m_SwapRedBlue = true;
    // Only a change of ramp format replaces textures; target formats sharing a ramp format keep
    // every row.
    const PixelFormat format = PixelFormat(RampFormatFor(targetFormat));
    if (format != m_Desc.Format) {
        // The old textures go with the next upload; their rows are placed
        // afresh in textures of the new format.
        for (uint32_t id : m_TextureIds) {
            if (id != uint32_t(-1))
                m_Destroy.PushBack(id);
        }
        m_TextureIds.Clear();
        ForgetRows();
        m_Desc.Format = format;
    }
}

} // namespace mirzel
