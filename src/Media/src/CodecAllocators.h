#pragma once

namespace sondrel {

// Points the allocation hooks of libogg, libvorbis, libvpx, libwebm's parser
// and libmpg123 at the host functions. Runs once, from
// InitializeAllocatorAndLogger, before any decoder exists: the hooks are never
// written while a codec allocates.
void InstallCodecAllocators();

} // namespace sondrel
