#pragma once

#include <string>
#include <string_view>

namespace storage {

// Writes `bytes` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`: a crash at any point leaves the old file or the new
// one whole, never a mix. False (nothing replaced) on any failure.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

// Renames `from` to `to`, replacing what `to` held. False on failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// True when anything (file, folder, link, device) is named `path`.
bool PathExists(const std::string& path);

} // namespace storage
