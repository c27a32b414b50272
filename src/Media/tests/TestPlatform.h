#pragma once

#include <cstddef>

namespace sondrel::testing {

// What differs between the Linux run and the Windows run under wine.
#if defined(_WIN32)
// The Windows run has no OpenH264 DLL; kernel32 loads but has no decoder.
inline constexpr bool kOpenH264Installed = false;
inline constexpr const char* kLibraryWithoutCodec = "kernel32.dll";
#else
inline constexpr bool kOpenH264Installed = true;
inline constexpr const char* kLibraryWithoutCodec = "libm.so.6";
#endif

// Threads of this process now.
size_t ProcessThreadCount();

} // namespace sondrel::testing
