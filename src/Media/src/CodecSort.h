#pragma once

#include <cstddef>

// The codec libraries' qsort: their objects call this under the renamed
// symbol (cmake/CodecsBuild.cmake). The C library's qsort may take scratch
// from the C heap (glibc does for arrays over a kilobyte), which the plug-in
// must not touch; this one sorts in place and allocates nothing. Like qsort,
// it keeps no order among equal elements.
extern "C" void sondrel_codec_qsort(void* base, size_t count, size_t size,
                                    int (*compare)(const void*, const void*));
