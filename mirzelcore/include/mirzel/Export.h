#pragma once

// Symbols of the MirzelCore shared library are hidden unless marked with
// MIRZEL_API. The static form (MIRZEL_STATIC) is what the unit tests link.
#if defined(MIRZEL_STATIC)
#define MIRZEL_API
#elif defined(_WIN32)
#if defined(MIRZEL_BUILDING_LIBRARY)
#define MIRZEL_API __declspec(dllexport)
#else
#define MIRZEL_API __declspec(dllimport)
#endif
#else
#define MIRZEL_API __attribute__((visibility("default")))
#endif
