#pragma once

#include <string>

// Loading a shared library by absolute path, never through a search path.
// Main thread.
namespace plugin {

// "PlayerOverrides.dll" or "PlayerOverrides.so".
extern const char* const OverridesFileName;

// The folder the program file is in, without a trailing separator; empty
// when the system cannot say.
std::string ProgramFolder();
// `folder` and `fileName` joined with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& fileName);
bool FileExists(const std::string& path);

// The module, or null with the system's error code (or text) in `error`.
void* LoadModule(const std::string& path, std::string& error);
// The exported function, or null with the error in `error`.
void* FindExport(void* module, const char* name, std::string& error);
void UnloadModule(void* module);

} // namespace plugin
