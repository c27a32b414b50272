#include "capture/UpgradeCapturedCommands.h"

#include "capture/CaptureFormat.h"
#include "capture/CapturedBufferAccess.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"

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

bool Grows(uint8_t type, uint32_t version)
{
    return type == DeprecatedDrawImage || (type == DrawYuvaImage && version < 45);
}

// Widens the records that grew since the capture's version, in one copy.
// Walks as far as the conversion will and leaves the rest as stored.
UpgradeResult WidenRecords(CommandBufferImpl& buffer, uint32_t version)
{
    CommandStream& stream = CapturedBufferAccess::Stream(buffer);
    const uint8_t* data = stream.Data();
    const uint64_t used = stream.Length();
    const uint64_t count = stream.RecordCount();
    uint64_t growth = 0;
    uint64_t at = 0;
    for (uint64_t walked = 0; walked < count && at < used; ++walked) {
        uint32_t size = 0;
        if (StoredRecord(data[at], version, size) != RecordKind::Walked || size > used - at)
            break;
        if (Grows(data[at], version))
            growth += GrowthPerRecord;
        at += size;
    }
    if (growth == 0)
        return UpgradeResult::Done;

    const uint64_t widened = used + growth;
    auto* copy = static_cast<uint8_t*>(LibraryAllocate(size_t(widened), 16));
    if (!copy)
        return UpgradeResult::OutOfMemory;
    uint64_t from = 0;
    uint64_t to = 0;
    for (uint64_t walked = 0; walked < count && from < at; ++walked) {
        uint32_t size = 0;
        StoredRecord(data[from], version, size);
        std::memcpy(copy + to, data + from, size);
        to += size;
        if (Grows(data[from], version)) {
            std::memset(copy + to, 0, GrowthPerRecord);
            to += GrowthPerRecord;
        }
        from += size;
    }
    std::memcpy(copy + to, data + from, size_t(used - from));
    const uint64_t storage = stream.Capacity() > widened ? stream.Capacity() : widened;
    const bool restored = CapturedBufferAccess::RestoreStream(buffer, copy, storage, widened, count);
    LibraryFree(copy, 16);
    return restored ? UpgradeResult::Done : UpgradeResult::OutOfMemory;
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

    UpgradeResult Run(uint8_t* data, uint64_t used, uint64_t count)
    {
        uint64_t at = 0;
        for (uint64_t walked = 0; walked < count; ++walked) {
            if (at >= used)
                return Damaged("its records pass the end of their buffer");
            uint8_t* record = data + at;
            const uint8_t type = record[0];
            const CaptureFormat::RecordInfo info = CaptureFormat::CapturedRecord(type);
            uint32_t size = info.Size;
            if (type == DeprecatedDrawImage)
                size = 64; // widened already
            if (type != DeprecatedDrawImage) {
                if (info.Kind == RecordKind::Retired) {
                    LibraryLogger::LogAssert("This command no longer exists!");
                    return UpgradeResult::Done;
                }
                if (info.Kind == RecordKind::Deprecated) {
                    LibraryLogger::Log(Logging::Error,
                                       "Encountered deprecated command. Please recapture the rend file!");
                    return UpgradeResult::Done;
                }
                if (info.Kind == RecordKind::Unknown) {
                    LibraryLogger::Log(Logging::Error,
                                       "Encountered unknown recorded command - aborting command batching!");
                    return UpgradeResult::Done;
                }
            }
            if (size > used - at)
                return Damaged("its records pass the end of their buffer");
            if (!Convert(type, record))
                return m_Result;
            at += size;
        }
        return UpgradeResult::Done;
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
            return Image(record, 8, false) && Image(record, 12, false) && Image(record, 16, false) &&
                   Image(record, 20, true);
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

UpgradeResult UpgradeCapturedCommands(CommandBufferImpl& buffer, uint32_t version, const CapturedTables& tables,
                                      pyq::dyn_array_vector<SublayerPlacement, LibraryMemory>& placements)
{
    const UpgradeResult widened = WidenRecords(buffer, version);
    if (widened != UpgradeResult::Done) {
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
        return widened;
    }
    CommandStream& stream = CapturedBufferAccess::Stream(buffer);
    Upgrade upgrade(version, tables, CapturedBufferAccess::Shaders(buffer), placements);
    const UpgradeResult result = upgrade.Run(stream.Data(), stream.Length(), stream.RecordCount());
    if (result == UpgradeResult::OutOfMemory)
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
    return result;
}

} // namespace mirzel
