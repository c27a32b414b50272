#include "logging/LibraryLogger.h"
#include "memory/LibraryAllocation.h"
#include "path/SharedPathData.h"
#include "tessellation/PathPatches.h"
#include "tessellation/PathTessellation.h"

#include "support/FuzzSupport.h"

#include <mirzel/Allocator.h>
#include <mirzel/Logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The first 48 bytes of an input make the request (scale, flags, width,
// join, cap, rule, mode, dashes); the rest is a stored command stream taken
// as it is, as data written elsewhere would be. Each input goes through the
// fill mesh (both rules, with and without anti-aliasing), the stroker, the
// stencil-and-cover geometry, the line-segment strokes and the patch builder.
namespace {

using namespace mirzel;
using fuzzing::HeapAllocator;
using fuzzing::SilentLog;

// Few enough commands that curves of a few thousand points and their
// crossings stay within the fuzzer's memory.
constexpr uint32_t MaximumCommands = 8;
constexpr size_t RequestBytes = 48;

struct Reader {
    const uint8_t* Data;
    size_t Size;
    size_t Offset = 0;

    template <class T> T Next()
    {
        T value{};
        if (Offset + sizeof(T) <= Size)
            std::memcpy(&value, Data + Offset, sizeof(T));
        Offset += sizeof(T);
        return value;
    }
};

void Start()
{
    static HeapAllocator allocator;
    static SilentLog log;
    static const bool started = [] {
        SetLibraryAllocator(&allocator);
        return Logging::LibraryLogger::Install(Logging::Error, &log, false);
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    Reader reader{data, size};
    TessellationRequest request;
    request.ScaleX = reader.Next<float>();
    request.ScaleY = reader.Next<float>();
    request.Flags = reader.Next<uint32_t>();
    request.StrokeWidth = reader.Next<float>();
    request.MiterLimit = reader.Next<float>();
    request.LineJoin = reader.Next<uint8_t>() % 3;
    request.LineCap = reader.Next<uint8_t>() % 3;
    request.FillRule = reader.Next<uint8_t>() % 3;
    request.TessellationMode = reader.Next<uint8_t>();
    float dashes[4];
    for (float& dash : dashes)
        dash = reader.Next<float>();
    request.DashValues = dashes;
    request.DashCount = reader.Next<uint8_t>() % 5;
    request.DashOffset = reader.Next<float>();
    if (size < RequestBytes)
        return 0;

    SharedPathData* path = SharedPathData::Create(1);
    if (!path)
        return 0;
    const uint8_t* commands = data + RequestBytes;
    const uint32_t length = uint32_t(size - RequestBytes);
    const uint32_t count = length / 8 < MaximumCommands ? length / 8 : MaximumCommands;
    if (path->AssignCommands(commands, length, count)) {
        TessellationOutput output;
        for (int32_t rule : {0, 1}) {
            TessellationRequest fill = request;
            fill.Flags = 0;
            fill.FillRule = rule;
            fill.TessellationMode = 0;
            TessellatePathGeometry(*path, fill, false, output);
            TessellatePathGeometry(*path, fill, true, output);
        }
        request.Flags |= TessellationRequest::FlagStroke;
        TessellatePathGeometry(*path, request, true, output);
        TessellateHairlinePath(*path, request, output);
        request.Flags &= ~TessellationRequest::FlagStroke;
        request.TessellationMode = StencilCoverMode;
        TessellatePathGeometry(*path, request, true, output);
        StrokeMultiLineSegments(*path, request, true, output);

        PathPatchInput input{path, {request.ScaleX, request.ScaleY, 0.0f, 0.0f, 1.0f, 2.0f}};
        PathPatchList patches;
        BuildPathPatches(patches, &input, 1);
    }
    path->Release();
    return 0;
}
