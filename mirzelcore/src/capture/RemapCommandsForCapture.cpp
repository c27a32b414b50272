/*
 * Rewrites the live references in a copied command stream into capture indices.
 * RemapCommandsForCapture steps through records by the size CaptureFormat gives for each type
 * byte. By type, it passes image ids, typeface ids and paint object addresses through
 * CaptureIndexTables and overwrites each field in place with an index of the same width. Sublayer
 * names go into the text block through AppendCaptureText and are replaced by their offset.
 */
#include "capture/RemapCommandsForCapture.h"

#include "capture/CaptureByteBlock.h"
#include "capture/CaptureFormat.h"
#include "capture/RecordFieldAccess.h"
#include "logging/LibraryLogger.h"

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

bool RemapImage(uint8_t* record, uint32_t offset, CaptureIndexTables& tables, bool keepNone)
{
    // Read as signed so that -1, the no-image value, can be kept when keepNone allows it.
    const int32_t id = LoadRecordField<int32_t>(record, offset);
    if (keepNone && id == -1)
        return true;
    uint32_t index = 0;
    // A false from IndexOf reaches the walk as OutOfMemory.
    if (!tables.Images.IndexOf(id, index))
        return false;
    StoreRecordField<uint32_t>(record, offset, index);
    return true;
}

// A paint object's address becomes its index, widened as the field is.
bool RemapShader(uint8_t* record, uint32_t offset, CaptureIndexTables& tables)
{
    uint32_t index = 0;
    if (!tables.Shaders.IndexOf(LoadRecordField<uint64_t>(record, offset), index))
        return false;
    StoreRecordField<uint64_t>(record, offset, index);
    return true;
}

} // namespace

uint32_t AppendCaptureText(CaptureByteBlock& texts, const char* text, bool& failed)
{
    // Nothing is appended and `failed` is left as it was, so callers must start it at false.
    if (!text || !*text)
        return CaptureFormat::NoText;
    // The length counts the terminator, and the offset is taken before appending: adding "ab" to a
    // 10-byte block writes 3 bytes and returns 10.
    const size_t length = std::strlen(text) + 1;
    const uint32_t offset = texts.Size();
    uint8_t* out = texts.Append(length);
    if (!out) {
        failed = true;
        return CaptureFormat::NoText;
    }
    std::memcpy(out, text, length);
    return offset;
}

RemapResult RemapCommandsForCapture(uint8_t* stream, uint64_t length, uint64_t count, CaptureIndexTables& tables)
{
    using CaptureFormat::RecordKind;
    uint64_t at = 0;
    for (uint64_t walked = 0; walked < count; ++walked) {
        // A `count` larger than the records that fit in `length` ends the walk here rather than
        // reading past the end.
        if (at >= length)
            break;
        uint8_t* record = stream + at;
        const uint8_t type = record[0];
        const CaptureFormat::RecordInfo info = CaptureFormat::CapturedRecord(type);
        // Both stops return Done, so the records from here on keep their live references.
        if (info.Kind == RecordKind::Retired) {
            LibraryLogger::LogAssert("This command no longer exists!");
            break;
        }
        if (info.Kind != RecordKind::Walked) {
            LibraryLogger::Log(Logging::Error, "Encountered unknown recorded command - aborting command batching!");
            break;
        }
        if (info.Size > length - at)
            break;
        bool ok = true;
        switch (type) {
        case 12:
            ok = RemapImage(record, 20, tables, false);
            break;
        case 13:
        case 15: {
            uint32_t index = 0;
            ok = tables.Typefaces.IndexOf(LoadRecordField<uint32_t>(record, 44), index);
            // The index is stored even when IndexOf fails; the walk then returns OutOfMemory.
            StoreRecordField<uint32_t>(record, 44, index);
            break;
        }
        case 20:
        case 21:
        case 53:
        case 56:
            ok = RemapImage(record, 4, tables, false);
            break;
        case 24: {
            const uint64_t shaders = LoadRecordField<uint64_t>(record, 48);
            // Up to three paint objects at offsets 24, 32 and 40, as many as the count at 48
            // gives; the first failure ends the loop.
            for (uint32_t i = 0; i < shaders && i < 3 && ok; ++i)
                ok = RemapShader(record, 24 + 8 * i, tables);
            // The field still holds a live pointer to the name, so its text is copied out and the
            // record can carry an offset instead.
            const auto* name = reinterpret_cast<const char*>(uintptr_t(LoadRecordField<uint64_t>(record, 128)));
            bool failed = false;
            const uint32_t offset = AppendCaptureText(*tables.Texts, name, failed);
            ok = ok && !failed;
            // The u32 -1 widened, as readers of every version take it.
            StoreRecordField<uint64_t>(record, 128, offset);
            break;
        }
        case 33:
        case 49:
        case 50:
        case 51:
        case 52:
        case 57:
        case 58:
            ok = RemapImage(record, 16, tables, false);
            break;
        case 36:
            ok = RemapImage(record, 8, tables, false) && RemapImage(record, 12, tables, false) &&
                 RemapImage(record, 16, tables, false) && RemapImage(record, 20, tables, true);
            break;
        case 54:
        case 55:
            ok = RemapShader(record, 32, tables) && RemapImage(record, 40, tables, true);
            break;
        default:
            break;
        }
        // Records rewritten before the failure stay rewritten.
        if (!ok)
            return RemapResult::OutOfMemory;
        at += info.Size;
    }
    return RemapResult::Done;
}

} // namespace mirzel
