/*
 * Adapts an IStreamReader to a FreeType stream record, so that faces open through the read
 * callback.
 */
#include "text/FreeTypeStream.h"

#include FT_DRIVER_H

#include <algorithm>
#include <cstring>

namespace mirzel {
namespace {

unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* reader = static_cast<IStreamReader*>(stream->descriptor.pointer);
    // FreeType calls with count 0 to seek, and returning 0 there reports success.
    if (!reader || count == 0)
        return 0;
    // A reader that claims more bytes than were asked for is clamped to count.
    return static_cast<unsigned long>(std::min<size_t>(reader->Read(offset, buffer, count), count));
}

void CloseStream(FT_Stream stream)
{
    if (auto* reader = static_cast<IStreamReader*>(stream->descriptor.pointer)) {
        // The pointer is cleared before Close, so a second close of the stream leaves the reader
        // alone.
        stream->descriptor.pointer = nullptr;
        reader->Close();
    }
}

} // namespace

void InitFreeTypeStream(FT_StreamRec& stream, IStreamReader* reader, bool closesReader)
{
    std::memset(&stream, 0, sizeof stream);
    stream.size = reader ? static_cast<unsigned long>(reader->GetSize()) : 0;
    stream.descriptor.pointer = reader;
    stream.read = ReadStream;
    stream.close = closesReader ? CloseStream : nullptr;
}

FT_Error OpenFreeTypeFace(FT_Library library, FT_StreamRec& stream, FT_Long faceIndex, FT_Face* face)
{
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    // FreeType uses this record directly, so it must outlive the face.
    args.stream = &stream;
    return FT_Open_Face(library, &args, faceIndex, face);
}

void EnableStemDarkening(FT_Face face)
{
    FT_Bool darkening = 1;
    FT_Parameter parameter{FT_PARAM_TAG_STEM_DARKENING, &darkening};
    FT_Face_Properties(face, 1, &parameter);
}

} // namespace mirzel
