#pragma once

#include <mirzel/FileAccess.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

namespace mirzel {

// Fills `stream` to read `reader` for FT_Open_Face (FT_OPEN_STREAM). With
// `closesReader`, FreeType's close of the stream (FT_Done_Face, or a failed
// FT_Open_Face) closes the reader; the folder scan and the face count close
// or keep their readers themselves.
void InitFreeTypeStream(FT_StreamRec& stream, IStreamReader* reader, bool closesReader);

// FT_Open_Face over `stream`, face index `faceIndex`.
FT_Error OpenFreeTypeFace(FT_Library library, FT_StreamRec& stream, FT_Long faceIndex, FT_Face* face);

// Turns stem darkening on for `face`.
void EnableStemDarkening(FT_Face face);

} // namespace mirzel
