#pragma once

#include <cstddef>

namespace mirzel {

// Writes `value` in the C library's general notation ("%.*g") with
// `precision` significant digits, the exponent always with at least two
// digits ("1.2e+03" on every platform, where some C runtimes write three).
// Returns the length written, or -1 when `size` is too small (the text is
// then cut and still terminated).
int FormatGeneral(char* out, size_t size, double value, int precision);

} // namespace mirzel
