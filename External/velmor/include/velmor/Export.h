#pragma once

// Symbols of the engine library are hidden unless marked with VELMOR_API.
#if defined(_WIN32)
#if defined(VELMOR_BUILDING_LIBRARY)
#define VELMOR_API __declspec(dllexport)
#else
#define VELMOR_API __declspec(dllimport)
#endif
#else
#define VELMOR_API __attribute__((visibility("default")))
#endif
