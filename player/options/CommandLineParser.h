#pragma once

#include "options/CommandLineOptions.h"

#include <string>

// The player's command line. Parsing never fails: values outside an option's
// set become lines in CommandLineOptions::Warnings, unparsable numbers read as
// 0, and unknown arguments that begin with "-" go to the engine.

// Parses every argument, argv[0] (the program path) included. Arguments are
// UTF-8.
void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv);

// Parses one argument; `next` is the argument after it, empty at the end.
// Returns 1 when it took `next` as its value, else 0.
int ParseCommandLineArgument(const std::string& argument, const std::string& next, CommandLineOptions& options);

// "trace" 0, "debug" 1, "info" 2, "warning" 3, "error" 4, "critical" and
// "assert" 5; anything else 6. Case-sensitive.
int ParseLogSeverity(const std::string& name);

// Adds the comma-separated URLs of one "--url" value, then repeats the list
// until it holds ViewCount entries (at most MaxViewCount).
void AddStartURLs(const std::string& value, CommandLineOptions& options);
