/*
 * Converts each wide argument and the one after it to UTF-8 for the shared parser, then skips as
 * many further arguments as the parser returns.
 */
#include "desktop/win32/WideCommandLine.h"

#include "desktop/win32/Win32Desktop.h"
#include "options/CommandLineParser.h"

void ParseCommandLine(CommandLineOptions& options, int argc, const wchar_t* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        const std::string argument = desktop::Utf8FromWide(argv[i]);
        const std::string next = i + 1 < argc ? desktop::Utf8FromWide(argv[i + 1]) : std::string();
        i += ParseCommandLineArgument(argument, next, options);
    }
}
