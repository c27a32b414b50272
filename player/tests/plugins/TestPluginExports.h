#pragma once

// What the test plug-ins export besides the two entry points, for the tests
// to read back (they load the same module, which stays loaded while they
// hold it).
//
// PlayerOverridesJournal: the hooks called so far, one name a line.
// PlayerOverridesAllocations: the calls its own allocator received.
// PlayerOverridesDestroyCalls: the DestroyOverrides calls.
using PlayerOverridesJournalFunction = const char* (*)();
using PlayerOverridesCountFunction = int (*)();
