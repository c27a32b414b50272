#pragma once

namespace velmor {
class IFileSystemReader;
class System;
} // namespace velmor

// Prerendered glyph atlases: a JSON description and its encoded image, handed
// to the engine system with System::AddFontAtlas. False when either file is
// missing or empty (no message), or when the description is refused: not
// JSON, a member missing or mistyped, a number out of range or an atlas
// width or height that is not positive; each refusal logs one level-3 line
// naming the file and the member, and the whole atlas is skipped.
bool ReadBitmapFontAtlas(const char* imagePath, const char* descriptionPath, velmor::IFileSystemReader* reader,
                         velmor::System* system, bool colour);
bool ReadMsdfFontAtlas(const char* imagePath, const char* descriptionPath, velmor::IFileSystemReader* reader,
                       velmor::System* system);
