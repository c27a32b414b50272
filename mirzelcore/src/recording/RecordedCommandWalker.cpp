/*
 * Reporters the walk templates call when a walk stops: a retired id raises a library assert, and
 * an unknown type or a truncated record logs an error.
 */
#include "recording/RecordedCommandWalker.h"

#include "logging/LibraryLogger.h"

namespace mirzel::detail {

void ReportRetiredRecordedCommand()
{
    Logging::LibraryLogger::LogAssert("This command no longer exists!");
}

void ReportUnknownRecordedCommand(const char* message)
{
    Logging::LibraryLogger::LogError(message);
}

void ReportTruncatedRecordedCommand()
{
    Logging::LibraryLogger::LogError("Recorded command runs past the end of the command stream!");
}

} // namespace mirzel::detail
