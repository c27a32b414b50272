#pragma once

namespace sondrel {

// Run-time loading of a shared library by file name, through the operating
// system's library search.
class DynamicLibrary {
public:
    // Null when the library does not load.
    static void* Open(const char* name);
    static void* Symbol(void* library, const char* name);
    static void Close(void* library);
};

} // namespace sondrel
