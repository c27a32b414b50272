#include "capture/CapturedTypefaces.h"

#include "capture/CaptureCursor.h"
#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "text/FontManager.h"
#include "text/MemoryStreamReader.h"
#include "text/Typeface.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint32_t FontFileKind = 0;
std::atomic<bool> g_DescribedCaptureGapLogged{false};
std::atomic<bool> g_DescribedReplayGapLogged{false};

bool Damaged(const char* what)
{
    LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
    return false;
}

} // namespace

bool WriteCapturedTypefaces(CaptureWriter& out, const CaptureTable<uint32_t>& typefaces, FontManager* fonts)
{
    for (uint32_t i = 0; i < typefaces.Size(); ++i) {
        Typeface* typeface = fonts ? fonts->FindTypeface(typefaces[i]) : nullptr;
        if (!typeface) {
            // A record short of the count would shift every later one.
            LibraryLogger::LogParts(Logging::Error,
                                    "Unable to find typeface while capturing rend file, aborting! Typeface id: ",
                                    typefaces[i]);
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(typeface->Mutex());
        auto& stream = const_cast<FontStreamAdapter&>(typeface->Stream());
        if (!stream.HasReader()) {
            if (!g_DescribedCaptureGapLogged.exchange(true, std::memory_order_relaxed))
                LibraryLogger::Log(Logging::Error, "Capturing glyph-table typefaces is not supported yet");
            return false;
        }
        const uint64_t size = stream.GetSize();
        out.Write(FontFileKind);
        out.Write(typeface->GetSdfMode());
        out.Write(typeface->GetFaceIndex());
        out.Write(size);
        uint8_t* bytes = out.Reserve(size);
        if (size && !bytes)
            break;
        if (size && stream.Read(0, bytes, size_t(size)) != size_t(size)) {
            LibraryLogger::LogParts(Logging::Error, "Unable to read the font file of typeface ", typefaces[i],
                                    " for a capture!");
            return false;
        }
    }
    if (out.Failed()) {
        LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
        return false;
    }
    return true;
}

ReplayedTypefaces::~ReplayedTypefaces()
{
    for (uint32_t id : Ids)
        Fonts->RemoveTypeface(id);
    for (uint8_t* bytes : FontBytes)
        LibraryFree(bytes, 1);
}

bool ReadCapturedTypefaces(CaptureReader& cursor, uint32_t count, ReplayedTypefaces& out)
{
    if (count == 0)
        return true;
    if (!out.Fonts) {
        LibraryLogger::Log(Logging::Error, "Unable to replay typefaces without the library's FontManager!");
        return false;
    }
    if (!out.Ids.Reserve(count) || !out.FontBytes.Reserve(count)) {
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        if (!cursor.Read(kind))
            return Damaged("a typeface record is cut short");
        kind &= 0xFF;
        if (kind >= 1 && kind <= 3) {
            if (!g_DescribedReplayGapLogged.exchange(true, std::memory_order_relaxed))
                LibraryLogger::Log(Logging::Error, "Replaying glyph-table typefaces is not supported yet");
            return false;
        }
        if (kind != FontFileKind)
            return Damaged("a typeface has an unknown kind");
        TypefaceCreation creation{};
        uint64_t size = 0;
        if (!cursor.Read(creation.SdfMode) || !cursor.Read(creation.FaceIndex) || !cursor.Read(size))
            return Damaged("a typeface record is cut short");
        if (size > cursor.Remaining() || size > 0xFFFFFFFFu)
            return Damaged("a font file passes the end of the file");
        auto* bytes = static_cast<uint8_t*>(LibraryAllocate(size ? size_t(size) : 1, 1));
        MemoryStreamReader* reader = bytes ? MemoryStreamReader::Create(bytes, uint32_t(size)) : nullptr;
        if (!reader) {
            LibraryFree(bytes, 1);
            LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
            return false;
        }
        cursor.ReadBytes(bytes, size);
        out.FontBytes.PushBack(bytes);
        // The typeface takes the reader, also when it fails.
        const int32_t id = out.Fonts->CreateTypeface(reader, creation);
        if (id < 0)
            return Damaged("a font file does not open");
        out.Ids.PushBack(uint32_t(id));
    }
    return true;
}

} // namespace mirzel
