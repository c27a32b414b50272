#include "capture/UpgradeCapturedCommands.h"

#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "logging/LibraryLogger.h"

#include <mirzel/Shader.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;
using CaptureFormat::RecordKind;

namespace {

constexpr uint8_t DeprecatedDrawImage = 11;
constexpr uint8_t DrawImage = 12;
constexpr uint8_t DrawYuvaImage = 36;
constexpr uint32_t OldDrawImageSize = 48;
constexpr uint32_t OldYuvaSize = 64;
constexpr uint32_t GrowthPerRecord = 16;

template <class T>
T Load(const uint8_t* record, uint32_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

template <class T>
void Store(uint8_t* record, uint32_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof(T));
}

// The size a record has in the stored stream, before any conversion.
RecordKind StoredRecord(uint8_t type, uint32_t version, uint32_t& size)
{
    if (type == DeprecatedDrawImage) {
        size = OldDrawImageSize;
        return RecordKind::Walked;
    }
    const CaptureFormat::RecordInfo info = CaptureFormat::CapturedRecord(type);
    size = info.Size;
    if (type == DrawYuvaImage && version < 45)
        size = OldYuvaSize;
    return info.Kind;
}

// StoredRecord by type byte, for the captures that store the current
// four-plane record (45) and for those that store the older one: the walks
// look each record up here.
struct StoredRecords {
    explicit StoredRecords(uint32_t version)
    {
        for (uint32_t type = 0; type < 256; ++type) {
            Kind[type] = StoredRecord(uint8_t(type), version, Size[type]);
            Grows[type] = type == DeprecatedDrawImage || (type == DrawYuvaImage && version < 45);
        }
    }

    static const StoredRecords& For(uint32_t version)
    {
        static const StoredRecords current(45);
        static const StoredRecords older(44);
        return version < 45 ? older : current;
    }

    uint32_t Size[256];
    RecordKind Kind[256];
    bool Grows[256];
};

// The most `bytes` of stored records grow: each that grows is at least
// OldDrawImageSize long.
uint64_t MostGrowth(uint64_t bytes)
{
    return bytes / OldDrawImageSize * GrowthPerRecord + GrowthPerRecord;
}

class Upgrade {
public:
    Upgrade(uint32_t version, const CapturedTables& tables, pyq::dyn_array_vector<Shader*, LibraryMemory>& held,
            pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& placements)
        : m_Version(version)
        , m_Tables(tables)
        , m_Held(held)
        , m_Placements(placements)
    {
    }

    // Converts the buffer's stored records where they lie until one grows;
    // from there on the records move forward, out of the rest set aside at
    // the end of the storage (when it has room for every later record to
    // grow) or in new storage: those that keep their size are converted where
    // they are stored and moved in runs, each that grows is moved alone and
    // converted in its new place. From a record the conversion stops at, the
    // rest is moved as stored. Then sets the stream's length to what it
    // holds and zeroes the storage past it.
    UpgradeResult Run(CommandBufferImpl& buffer)
    {
        CommandStream& stream = CapturedBufferAccess::Stream(buffer);
        const uint64_t used = stream.Length();
        const uint64_t count = stream.RecordCount();
        const StoredRecords& records = StoredRecords::For(m_Version);
        uint8_t* source = stream.Data();
        uint8_t* destination = source;
        SizedBlock stored(CommandStream::DataAlignment); // the stored bytes, once moving
        uint64_t from = 0;
        uint64_t runFrom = 0; // the first stored byte not moved yet
        uint64_t written = 0; // where it goes
        const auto moveRun = [&](uint64_t end) {
            if (source != destination && end > runFrom)
                std::memmove(destination + written, source + runFrom, size_t(end - runFrom));
            written += end - runFrom;
            runFrom = end;
        };
        const auto finish = [&](UpgradeResult result) {
            if (result == UpgradeResult::Done)
                moveRun(used);
            if (source != destination) {
                std::memset(destination + written, 0, size_t(stream.Capacity() - written));
                CapturedBufferAccess::SetStreamLength(buffer, written);
            }
            return result;
        };
        for (uint64_t walked = 0; walked < count; ++walked) {
            if (from >= used)
                return finish(Damaged("its records pass the end of their buffer"));
            const uint8_t type = source[from];
            const uint32_t size = records.Size[type];
            switch (records.Kind[type]) {
            case RecordKind::Walked:
                break;
            case RecordKind::Retired:
                LibraryLogger::LogAssert("This command no longer exists!");
                return finish(UpgradeResult::Done);
            case RecordKind::Deprecated:
                LibraryLogger::Log(Logging::Error, "Encountered deprecated command. Please recapture the rend file!");
                return finish(UpgradeResult::Done);
            case RecordKind::Unknown:
                LibraryLogger::Log(Logging::Error,
                                   "Encountered unknown recorded command - aborting command batching!");
                return finish(UpgradeResult::Done);
            }
            if (size > used - from)
                return finish(Damaged("its records pass the end of their buffer"));
            if (!records.Grows[type]) {
                if (!Convert(type, source + from))
                    return finish(m_Result);
                from += size;
                continue;
            }
            if (source == destination) {
                const uint64_t rest = used - from;
                const uint64_t growth = MostGrowth(rest);
                if (stream.Capacity() - used >= growth + GrowthPerRecord) {
                    // Room behind the records: the rest moves to the end of
                    // the storage and is converted forward, never overtaking
                    // what it reads.
                    const uint64_t shift = stream.Capacity() - used;
                    std::memmove(destination + shift + from, destination + from, size_t(rest));
                    source = destination + shift;
                    runFrom = from;
                    written = from;
                } else {
                    if (!CapturedBufferAccess::RenewStream(buffer, used + growth, stored)) {
                        m_Result = UpgradeResult::OutOfMemory;
                        return m_Result;
                    }
                    destination = stream.Data();
                    source = stored.Data();
                }
            }
            moveRun(from);
            uint8_t* record = destination + written;
            // Constant sizes, so that the copies stay inline.
            bool converted = false;
            if (type == DrawYuvaImage) {
                std::memcpy(record, source + from, OldYuvaSize);
                std::memset(record + OldYuvaSize, 0, GrowthPerRecord);
                converted = Yuva(record);
            } else {
                std::memcpy(record, source + from, OldDrawImageSize);
                std::memset(record + OldDrawImageSize, 0, GrowthPerRecord);
                converted = DeprecatedImage(record);
            }
            if (!converted)
                return finish(m_Result);
            from += size;
            runFrom = from;
            written += size + GrowthPerRecord;
        }
        return finish(UpgradeResult::Done);
    }

private:
    UpgradeResult Damaged(const char* what)
    {
        LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
        m_Result = UpgradeResult::Damaged;
        return m_Result;
    }

    bool Image(uint8_t* record, uint32_t offset, bool keepNone)
    {
        const uint32_t index = Load<uint32_t>(record, offset);
        if (keepNone && index == 0xFFFFFFFFu)
            return true;
        if (index >= m_Tables.ImageCount) {
            Damaged("a command refers to an image it does not hold");
            return false;
        }
        Store<uint32_t>(record, offset, m_Tables.ImageIds[index]);
        return true;
    }

    bool Typeface(uint8_t* record)
    {
        const uint32_t index = Load<uint32_t>(record, 44);
        if (index >= m_Tables.TypefaceCount) {
            Damaged("a command refers to a typeface it does not hold");
            return false;
        }
        Store<uint32_t>(record, 44, m_Tables.Typefaces[index]);
        if (m_Version <= 42)
            record[65] = 0;
        return true;
    }

    bool ShaderAt(uint8_t* record, uint32_t offset)
    {
        const uint32_t index = Load<uint32_t>(record, offset);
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
        Store<uint64_t>(record, offset, reinterpret_cast<uintptr_t>(shader));
        return true;
    }

    bool Sublayer(uint8_t* record)
    {
        const uint64_t shaders = Load<uint64_t>(record, 48);
        if (shaders > 3) {
            Damaged("a sublayer command holds more than 3 paint objects");
            return false;
        }
        for (uint32_t i = 0; i < shaders; ++i) {
            if (!ShaderAt(record, 24 + 8 * i))
                return false;
        }
        const uint64_t name = Load<uint64_t>(record, 128);
        uint64_t pointer = 0;
        if (name != 0xFFFFFFFFu) {
            if (name >= m_Tables.TextLength) {
                Damaged("a sublayer name lies outside the text block");
                return false;
            }
            pointer = reinterpret_cast<uintptr_t>(m_Tables.Texts + name);
        }
        Store<uint64_t>(record, 128, pointer);
        SublayerPlacement placement{Load<uint64_t>(record, 16), m_Transform};
        if (!m_Placements.PushBack(placement)) {
            m_Result = UpgradeResult::OutOfMemory;
            return false;
        }
        return true;
    }

    bool Yuva(uint8_t* record)
    {
        return Image(record, 8, false) && Image(record, 12, false) && Image(record, 16, false) &&
               Image(record, 20, true);
    }

    bool DeprecatedImage(uint8_t* record)
    {
        uint8_t old[OldDrawImageSize];
        std::memcpy(old, record, sizeof(old));
        const uint32_t index = Load<uint32_t>(old, 20);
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
        std::memset(record, 0, 64);
        record[0] = DrawImage;
        std::memcpy(record + 4, old + 4, 16); // paint kind, alpha, sampling, paint extra
        Store<uint32_t>(record, 20, id);
        const float source[5] = {0.0f, 0.0f, 0.0f, width, height};
        const float destination[5] = {Load<float>(old, 24), Load<float>(old, 28), Load<float>(old, 32), width, height};
        std::memcpy(record + 24, source, sizeof(source));
        std::memcpy(record + 44, destination, sizeof(destination));
        return true;
    }

    bool Convert(uint8_t type, uint8_t* record)
    {
        switch (type) {
        case 4:
            if (m_Version == 40)
                Store<uint32_t>(record, 76, 15);
            return true;
        case DeprecatedDrawImage:
            return DeprecatedImage(record);
        case 12:
            return Image(record, 20, false);
        case 13:
        case 15:
            return Typeface(record);
        case 20:
        case 21:
        case 53:
        case 56:
            return Image(record, 4, false);
        case 23:
            std::memcpy(m_Transform.M, record + 16, sizeof(m_Transform.M));
            return true;
        case 24:
            return Sublayer(record);
        case 33:
        case 49:
        case 50:
        case 51:
        case 52:
        case 57:
        case 58:
            return Image(record, 16, false);
        case DrawYuvaImage:
            return Yuva(record);
        case 54:
        case 55:
            if (m_Version < 44)
                record[28] = 255;
            return ShaderAt(record, 32) && Image(record, 40, true);
        default:
            return true;
        }
    }

    uint32_t m_Version;
    const CapturedTables& m_Tables;
    pyq::dyn_array_vector<Shader*, LibraryMemory>& m_Held;
    pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& m_Placements;
    Matrix4 m_Transform;
    UpgradeResult m_Result = UpgradeResult::Done;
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
