#pragma once

#include "options/CommandLineOptions.h"

// The command line as Windows gives it (CommandLineToArgvW): each argument
// and the one after it go to the parser as UTF-8.
void ParseCommandLine(CommandLineOptions& options, int argc, const wchar_t* const* argv);
