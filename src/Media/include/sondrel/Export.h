#pragma once

// Symbols of the Sondrel shared library are hidden unless marked with
// SONDREL_API. The plug-in's own objects (and the tests that link them
// directly) are compiled with SONDREL_BUILDING_LIBRARY; the engine imports.
#if defined(_WIN32)
#if defined(SONDREL_BUILDING_LIBRARY)
#define SONDREL_API __declspec(dllexport)
#else
#define SONDREL_API __declspec(dllimport)
#endif
#else
#define SONDREL_API __attribute__((visibility("default")))
#endif
