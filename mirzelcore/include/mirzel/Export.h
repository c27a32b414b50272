#pragma once

// Symbols of the MirzelCore shared library are hidden unless marked with
// MIRZEL_API. The library's own objects (and the unit tests that link them
// directly) are compiled with MIRZEL_BUILDING_LIBRARY; hosts import.
#if defined(_WIN32)
#if defined(MIRZEL_BUILDING_LIBRARY)
#define MIRZEL_API __declspec(dllexport)
#else
#define MIRZEL_API __declspec(dllimport)
#endif
#else
#define MIRZEL_API __attribute__((visibility("default")))
#endif
