#include "capture/UpgradeCapturedCommands.h"

#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "capture/RecordFieldAccess.h"
#include "logging/LibraryLogger.h"
#include "stream/SizedBlock.h"

#include <mirzel/Shader.h>

#include <cstring>

namespace mirzel {

using CaptureFormat::RecordKind;
using Logging::LibraryLogger;

namespace {

constexpr uint8_t DeprecatedDrawImage = 11;
constexpr uint8_t DrawImage = 12;
constexpr uint8_t DrawYuvaImage = 36;
constexpr uint32_t OldDrawImageSize = 48;
constexpr uint32_t OldYuvaSize = 64;
constexpr uint32_t GrowthPerRecord = 16;

// What converting a record does, by type and capture version.
enum class Step : uint8_t {
    Keep,
    QuadOption, // version 40: the quad's option becomes 15
    ImageAt4,
    ImageAt16,
    ImageAt20,
    Typeface,
    TypefaceOlder, // also clears the byte at 65
    Transform,
    Sublayer,
    Yuva,
    YuvaGrows, // and widened behind the walk
    ShaderFill,
    ShaderFillOlder, // alpha 255 first
    OldDrawImage,    // widened into a DrawImageCommand behind the walk
};

// The records of one capture version by type byte: their stored size (0 for
// those the walk stops at) and how they are converted.
struct StoredLayout {
    uint16_t Size[256];
    Step Steps[256];
    RecordKind Kind[256];

    explicit StoredLayout(uint32_t version)
    {
        for (uint32_t type = 0; type < 256; ++type) {
            const CaptureFormat::RecordInfo info = CaptureFormat::CapturedRecord(uint8_t(type));
            Kind[type] = info.Kind;
            Size[type] = info.Kind == RecordKind::Walked ? uint16_t(info.Size) : 0;
            Steps[type] = StepOf(type, version);
        }
        Kind[DeprecatedDrawImage] = RecordKind::Walked;
        Size[DeprecatedDrawImage] = OldDrawImageSize;
        if (version < 45)
            Size[DrawYuvaImage] = OldYuvaSize;
    }

    static Step StepOf(uint32_t type, uint32_t version)
    {
        switch (type) {
        case 4:
            return version == 40 ? Step::QuadOption : Step::Keep;
        case DeprecatedDrawImage:
            return Step::OldDrawImage;
        case DrawImage:
            return Step::ImageAt20;
        case 13:
        case 15:
            return version <= 42 ? Step::TypefaceOlder : Step::Typeface;
        case 20:
        case 21:
        case 53:
        case 56:
            return Step::ImageAt4;
        case 23:
            return Step::Transform;
        case 24:
            return Step::Sublayer;
        case 33:
        case 49:
        case 50:
        case 51:
        case 52:
        case 57:
        case 58:
            return Step::ImageAt16;
        case DrawYuvaImage:
            return version < 45 ? Step::YuvaGrows : Step::Yuva;
        case 54:
        case 55:
            return version < 44 ? Step::ShaderFillOlder : Step::ShaderFill;
        default:
            return Step::Keep;
        }
    }

    // Conversions differ between versions 40, 41 to 42, 43, 44 and the later ones.
    static const StoredLayout& For(uint32_t version)
    {
        static const StoredLayout layouts[] = {StoredLayout(40), StoredLayout(42), StoredLayout(43), StoredLayout(44),
                                               StoredLayout(45)};
        if (version == 40)
            return layouts[0];
        if (version <= 42)
            return layouts[1];
        return layouts[version == 43 ? 2 : version == 44 ? 3 : 4];
    }
};

// The most `bytes` of stored records grow: each that grows is at least
// OldDrawImageSize long.
uint64_t MostGrowth(uint64_t bytes)
{
    return bytes / OldDrawImageSize * GrowthPerRecord + GrowthPerRecord;
}

// Records of one type that follow each other, from `At` on.
struct RecordRun {
    uint32_t At; // stream offsets fit a u32 (SizedBlock::MaxLength)
    uint32_t Count;
};

class Upgrade {
public:
    Upgrade(uint32_t version, const CapturedTables& tables, pyq::dyn_array_vector<Shader*, LibraryMemory>& held,
            pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& placements)
        : m_Layout(StoredLayout::For(version))
        , m_Tables(tables)
        , m_Held(held)
        , m_Placements(placements)
    {
    }

    // Converts every record where it lies, noting those that grow, then
    // widens those in one move of the stream: backwards inside the storage
    // when it has room for the growth, else forwards into new storage.
    // Records from one the conversion stops at are moved as stored.
    UpgradeResult Run(CommandBufferImpl& buffer)
    {
        CommandStream& stream = CapturedBufferAccess::Stream(buffer);
        const uint64_t used = stream.Length();
        const uint64_t count = stream.RecordCount();
        uint8_t* const data = stream.Data();
        uint64_t from = 0;
        uint64_t walked = 0;
        // Converts the records of `type` from `from` on while they follow
        // each other. Stepping by their one size, rather than by each type
        // byte read, lets the reads of later records start before earlier
        // ones arrive.
        const auto run = [&](uint8_t type, uint32_t size, auto convert) {
            if (size > used - from) {
                Damaged("its records pass the end of their buffer");
                return false;
            }
            // At most as many as fit and are left to walk: the record behind
            // those is checked when the walk comes to it.
            const uint64_t fit = (used - from) / size;
            const uint64_t most = fit < count - walked ? fit : count - walked;
            uint64_t converted = 0;
            do {
                if (!convert(data + from))
                    return false;
                from += size;
            } while (++converted < most && data[from] == type);
            walked += converted;
            return true;
        };
        while (walked < count) {
            if (from >= used)
                return Damaged("its records pass the end of their buffer");
            const uint8_t type = data[from];
            const uint32_t size = m_Layout.Size[type];
            if (size == 0) {
                Stop(m_Layout.Kind[type]);
                break;
            }
            const uint64_t first = from;
            bool converted = false;
            switch (m_Layout.Steps[type]) {
            case Step::Keep:
                converted = run(type, size, [](uint8_t*) { return true; });
                break;
            case Step::QuadOption:
                converted = run(type, size, [](uint8_t* record) {
                    StoreRecordField<uint32_t>(record, 76, 15);
                    return true;
                });
                break;
            case Step::ImageAt4:
                converted = run(type, size, [this](uint8_t* record) { return Image(record, 4, false); });
                break;
            case Step::ImageAt16:
                converted = run(type, size, [this](uint8_t* record) { return Image(record, 16, false); });
                break;
            case Step::ImageAt20:
                converted = run(type, size, [this](uint8_t* record) { return Image(record, 20, false); });
                break;
            case Step::Typeface:
                converted = run(type, size, [this](uint8_t* record) { return Typeface(record); });
                break;
            case Step::TypefaceOlder:
                converted = run(type, size, [this](uint8_t* record) {
                    record[65] = 0;
                    return Typeface(record);
                });
                break;
            case Step::Transform:
                converted = run(type, size, [this](uint8_t* record) {
                    std::memcpy(m_Transform.M, record + 16, sizeof(m_Transform.M));
                    return true;
                });
                break;
            case Step::Sublayer:
                converted = run(type, size, [this](uint8_t* record) { return Sublayer(record); });
                break;
            case Step::Yuva:
                converted = run(type, size, [this](uint8_t* record) {
                    if (!PlanesHeld(record))
                        return false;
                    uint32_t planes[4];
                    RepointedPlanes(record, m_Tables.ImageIds, planes);
                    std::memcpy(record + 8, planes, sizeof(planes));
                    return true;
                });
                break;
            case Step::YuvaGrows:
                // Only read here: the move re-points them.
                converted = run(type, size, [this](uint8_t* record) { return PlanesHeld(record); }) &&
                            NoteGrowth(first, (from - first) / size, used);
                break;
            case Step::ShaderFill:
                converted = run(type, size,
                                [this](uint8_t* record) { return ShaderAt(record, 32) && Image(record, 40, true); });
                break;
            case Step::ShaderFillOlder:
                converted = run(type, size, [this](uint8_t* record) {
                    record[28] = 255;
                    return ShaderAt(record, 32) && Image(record, 40, true);
                });
                break;
            case Step::OldDrawImage:
                converted = run(type, size, [this](uint8_t* record) { return OldDrawImage(record); }) &&
                            NoteGrowth(first, (from - first) / size, used);
                break;
            }
            if (!converted)
                return m_Result;
        }
        return m_RunCount ? WidenGrown(buffer) : UpgradeResult::Done;
    }

private:
    UpgradeResult Damaged(const char* what)
    {
        LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
        m_Result = UpgradeResult::Damaged;
        return m_Result;
    }

    static void Stop(RecordKind kind)
    {
        switch (kind) {
        case RecordKind::Retired:
            LibraryLogger::LogAssert("This command no longer exists!");
            break;
        case RecordKind::Deprecated:
            LibraryLogger::Log(Logging::Error, "Encountered deprecated command. Please recapture the rend file!");
            break;
        case RecordKind::Walked:
        case RecordKind::Unknown:
            LibraryLogger::Log(Logging::Error, "Encountered unknown recorded command - aborting command batching!");
            break;
        }
    }

    // Notes `records` records that grow from `at` on; the first run noted
    // finds room for every later one, as each record that grows is at least
    // OldDrawImageSize long.
    bool NoteGrowth(uint64_t at, uint64_t records, uint64_t used)
    {
        if (!m_Runs) {
            const uint64_t most = (used - at) / OldDrawImageSize;
            m_Runs = m_FewRuns;
            if (most > sizeof(m_FewRuns) / sizeof(m_FewRuns[0])) {
                if (!m_ManyRuns.Reallocate(most * sizeof(RecordRun), 0)) {
                    m_Result = UpgradeResult::OutOfMemory;
                    return false;
                }
                m_Runs = reinterpret_cast<RecordRun*>(m_ManyRuns.Data());
            }
        }
        m_Runs[m_RunCount++] = RecordRun{uint32_t(at), uint32_t(records)};
        m_Grown += records;
        return true;
    }

    UpgradeResult WidenGrown(CommandBufferImpl& buffer)
    {
        CommandStream& stream = CapturedBufferAccess::Stream(buffer);
        const uint64_t used = stream.Length();
        const uint64_t growth = m_Grown * GrowthPerRecord;
        if (stream.Capacity() - used >= growth) {
            // From the back, so that nothing is overwritten before it moves.
            uint8_t* data = stream.Data();
            uint64_t end = used;
            uint64_t shift = growth;
            for (uint32_t r = m_RunCount; r-- > 0;) {
                const RecordRun run = m_Runs[r];
                const uint64_t behind = run.At + uint64_t(run.Count) * m_Layout.Size[data[run.At]];
                if (end > behind)
                    std::memmove(data + behind + shift, data + behind, size_t(end - behind));
                shift -= uint64_t(run.Count) * GrowthPerRecord;
                WidenRun(data + run.At, data + run.At + shift, run.Count);
                end = run.At;
            }
        } else {
            SizedBlock stored(CommandStream::DataAlignment);
            if (!CapturedBufferAccess::RenewStream(buffer, used + growth, stored)) {
                m_Result = UpgradeResult::OutOfMemory;
                return m_Result;
            }
            const uint8_t* source = stored.Data();
            uint8_t* destination = stream.Data();
            uint64_t read = 0;
            uint64_t written = 0;
            for (uint32_t r = 0; r < m_RunCount; ++r) {
                const RecordRun run = m_Runs[r];
                std::memcpy(destination + written, source + read, size_t(run.At - read));
                written += run.At - read;
                const uint32_t size = m_Layout.Size[source[run.At]];
                WidenRun(source + run.At, destination + written, run.Count);
                read = run.At + uint64_t(run.Count) * size;
                written += uint64_t(run.Count) * (size + GrowthPerRecord);
            }
            // The new storage is as long as the records.
            std::memcpy(destination + written, source + read, size_t(used - read));
        }
        CapturedBufferAccess::SetStreamLength(buffer, used + growth);
        return UpgradeResult::Done;
    }

    // Writes the widened form of the `count` records stored from `stored` on
    // to `to` on, the last first: `to` may lie behind `stored` by any multiple
    // of 16 bytes. The walk checked the records' planes (re-pointed here, so
    // that the walk only reads them) or converted image draws where they lay.
    void WidenRun(const uint8_t* stored, uint8_t* to, uint32_t count) const
    {
        if (stored[0] != DrawYuvaImage) {
            for (uint64_t i = count; i-- > 0;)
                WidenDrawImage(stored + i * OldDrawImageSize, to + i * (OldDrawImageSize + GrowthPerRecord));
            return;
        }
        const uint32_t* ids = m_Tables.ImageIds;
        for (uint64_t i = count; i-- > 0;)
            WidenYuva(stored + i * OldYuvaSize, to + i * (OldYuvaSize + GrowthPerRecord), ids);
    }

    static void WidenYuva(const uint8_t* stored, uint8_t* to, const uint32_t* ids)
    {
        // Everything read before anything is written (`to` may overlap
        // `stored`, and any write may alias the id table), nothing written
        // read back.
        const uint32_t fourthPlane = LoadRecordField<uint32_t>(stored, 20);
        const bool fourth = fourthPlane != 0xFFFFFFFFu;
        const uint32_t first = ids[LoadRecordField<uint32_t>(stored, 8)];
        const uint32_t second = ids[LoadRecordField<uint32_t>(stored, 12)];
        const uint32_t third = ids[LoadRecordField<uint32_t>(stored, 16)];
        const uint32_t fourthId = ids[fourth ? fourthPlane : 0]; // the first plane's makes 0 held
        uint8_t record[OldYuvaSize];
        std::memcpy(record, stored, OldYuvaSize);
        std::memcpy(to, record, OldYuvaSize);
        std::memset(to + OldYuvaSize, 0, GrowthPerRecord);
        StoreRecordField<uint32_t>(to, 8, first);
        StoreRecordField<uint32_t>(to, 12, second);
        StoreRecordField<uint32_t>(to, 16, third);
        StoreRecordField<uint32_t>(to, 20, fourth ? fourthId : fourthPlane);
    }

    // The new image id is at 20 and its size at 36 and 40 (OldDrawImage).
    static void WidenDrawImage(const uint8_t* stored, uint8_t* to)
    {
        uint8_t old[OldDrawImageSize];
        std::memcpy(old, stored, sizeof(old));
        uint8_t record[OldDrawImageSize + GrowthPerRecord] = {};
        record[0] = DrawImage;
        std::memcpy(record + 4, old + 4, 20); // paint kind, alpha, sampling, paint extra, image
        const float width = LoadRecordField<float>(old, 36);
        const float height = LoadRecordField<float>(old, 40);
        const float source[5] = {0.0f, 0.0f, 0.0f, width, height};
        const float destination[5] = {LoadRecordField<float>(old, 24), LoadRecordField<float>(old, 28), LoadRecordField<float>(old, 32), width, height};
        std::memcpy(record + 24, source, sizeof(source));
        std::memcpy(record + 44, destination, sizeof(destination));
        std::memcpy(to, record, sizeof(record));
    }

    bool Image(uint8_t* record, uint32_t offset, bool keepNone)
    {
        const uint32_t index = LoadRecordField<uint32_t>(record, offset);
        if (keepNone && index == 0xFFFFFFFFu)
            return true;
        if (index >= m_Tables.ImageCount) {
            Damaged("a command refers to an image it does not hold");
            return false;
        }
        StoreRecordField<uint32_t>(record, offset, m_Tables.ImageIds[index]);
        return true;
    }

    // The three planes and the fourth unless it is none (-1, which the
    // wrapping sum turns to 0), checked at once.
    bool PlanesHeld(const uint8_t* record)
    {
        const uint32_t images = m_Tables.ImageCount;
        const uint32_t first = LoadRecordField<uint32_t>(record, 8);
        const uint32_t second = LoadRecordField<uint32_t>(record, 12);
        const uint32_t third = LoadRecordField<uint32_t>(record, 16);
        const uint32_t fourth = LoadRecordField<uint32_t>(record, 20);
        if ((first >= images) | (second >= images) | (third >= images) | (fourth + 1u > images)) {
            Damaged("a command refers to an image it does not hold");
            return false;
        }
        return true;
    }

    // The planes of a record whose planes are held, re-pointed.
    static void RepointedPlanes(const uint8_t* record, const uint32_t* ids, uint32_t (&planes)[4])
    {
        std::memcpy(planes, record + 8, sizeof(planes));
        const bool fourth = planes[3] != 0xFFFFFFFFu;
        const uint32_t fourthId = ids[fourth ? planes[3] : 0];
        planes[0] = ids[planes[0]];
        planes[1] = ids[planes[1]];
        planes[2] = ids[planes[2]];
        planes[3] = fourth ? fourthId : planes[3];
    }

    bool Typeface(uint8_t* record)
    {
        const uint32_t index = LoadRecordField<uint32_t>(record, 44);
        if (index >= m_Tables.TypefaceCount) {
            Damaged("a command refers to a typeface it does not hold");
            return false;
        }
        StoreRecordField<uint32_t>(record, 44, m_Tables.Typefaces[index]);
        return true;
    }

    bool ShaderAt(uint8_t* record, uint32_t offset)
    {
        const uint32_t index = LoadRecordField<uint32_t>(record, offset);
        if (index >= m_Tables.ShaderCount) {
            Damaged("a command refers to a paint object it does not hold");
            return false;
        }
        Shader* shader = m_Tables.Shaders[index];
        // As recording does: the buffer holds a reference per use.
        if (!m_Held.PushBack(shader)) {
            m_Result = UpgradeResult::OutOfMemory;
            return false;
        }
        shader->AddRef();
        StoreRecordField<uint64_t>(record, offset, reinterpret_cast<uintptr_t>(shader));
        return true;
    }

    bool Sublayer(uint8_t* record)
    {
        const uint64_t shaders = LoadRecordField<uint64_t>(record, 48);
        if (shaders > 3) {
            Damaged("a sublayer command holds more than 3 paint objects");
            return false;
        }
        for (uint32_t i = 0; i < shaders; ++i) {
            if (!ShaderAt(record, 24 + 8 * i))
                return false;
        }
        const uint64_t name = LoadRecordField<uint64_t>(record, 128);
        uint64_t pointer = 0;
        if (name != 0xFFFFFFFFu) {
            if (name >= m_Tables.TextLength) {
                Damaged("a sublayer name lies outside the text block");
                return false;
            }
            pointer = reinterpret_cast<uintptr_t>(m_Tables.Texts + name);
        }
        StoreRecordField<uint64_t>(record, 128, pointer);
        SublayerPlacement placement{LoadRecordField<uint64_t>(record, 16), m_Transform};
        if (!m_Placements.PushBack(placement)) {
            m_Result = UpgradeResult::OutOfMemory;
            return false;
        }
        return true;
    }

    // Re-points the image where the record lies and leaves its size behind
    // the position (at 36 and 40, unused there) for WidenDrawImage.
    bool OldDrawImage(uint8_t* record)
    {
        const uint32_t index = LoadRecordField<uint32_t>(record, 20);
        if (index >= m_Tables.ImageCount) {
            Damaged("a command refers to an image it does not hold");
            return false;
        }
        const uint32_t id = m_Tables.ImageIds[index];
        float width = 0.0f;
        float height = 0.0f;
        bool found = false;
        for (uint32_t i = 0; i < m_Tables.ImageSizeCount && !found; ++i) {
            if (uint32_t(m_Tables.ImageSizes[i].Id) == id) {
                width = m_Tables.ImageSizes[i].Width;
                height = m_Tables.ImageSizes[i].Height;
                found = true;
            }
        }
        if (!found)
            LibraryLogger::LogAssert("Missing image information for deprecated DrawImage command!");
        StoreRecordField<uint32_t>(record, 20, id);
        StoreRecordField<float>(record, 36, width);
        StoreRecordField<float>(record, 40, height);
        return true;
    }

    const StoredLayout& m_Layout;
    const CapturedTables& m_Tables;
    pyq::dyn_array_vector<Shader*, LibraryMemory>& m_Held;
    pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& m_Placements;
    Matrix4 m_Transform;
    UpgradeResult m_Result = UpgradeResult::Done;
    // The runs of records that grow, in stream order.
    RecordRun m_FewRuns[32];
    SizedBlock m_ManyRuns{8};
    RecordRun* m_Runs = nullptr;
    uint32_t m_RunCount = 0;
    uint64_t m_Grown = 0;
};

} // namespace

uint64_t UpgradeRoom(uint32_t version, uint64_t used)
{
    return version < 45 ? MostGrowth(used) + GrowthPerRecord : 0;
}

UpgradeResult UpgradeCapturedCommands(CommandBufferImpl& buffer, uint32_t version, const CapturedTables& tables,
                                      pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& placements)
{
    Upgrade upgrade(version, tables, CapturedBufferAccess::Shaders(buffer), placements);
    const UpgradeResult result = upgrade.Run(buffer);
    if (result == UpgradeResult::OutOfMemory)
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
    return result;
}

} // namespace mirzel
