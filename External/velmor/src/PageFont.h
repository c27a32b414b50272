#pragma once

#include <cstdint>

namespace mirzel {
class IRenderingLibrary;
} // namespace mirzel

namespace velmor::standin {

class EngineLog;

// Registers the page's font (DejaVu Sans, found when the engine was built)
// with the library's font registry, read through a file reader of the
// engine's own. The typeface id, or -1 (logged) when the file cannot be
// read: the page then draws no text.
int32_t RegisterPageFont(mirzel::IRenderingLibrary& library, const EngineLog& log);

// Registers the colour font the page carries (one 'COLR' glyph); its
// typeface id, or -1 (logged): the page then draws no colour glyph.
int32_t RegisterPageColorFont(mirzel::IRenderingLibrary& library, const EngineLog& log);

} // namespace velmor::standin
