#pragma once

#include <string>

// Logs `text` the first time the process asks for it and never again; for
// "not supported yet" notes that would otherwise repeat every frame. Any thread.
void LogOnce(int level, const std::string& text);
