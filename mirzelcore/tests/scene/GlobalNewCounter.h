#pragma once

#include <cstdint>

namespace mirzel::testing {

// Counts the calls of the C++ global operator new made while armed, on any
// thread; arming starts the count from 0. Linking GlobalNewCounter.cpp replaces the operator for the whole
// test program, so it has a program of its own.
void ArmGlobalNewCounter(bool armed);
uint64_t GlobalNewCalls();

// Calls made on this thread while one lives are not counted: for the host's
// own allocator, which may use the C++ heap.
class UncountedScope {
public:
    UncountedScope();
    ~UncountedScope();
    UncountedScope(const UncountedScope&) = delete;
    UncountedScope& operator=(const UncountedScope&) = delete;
};

} // namespace mirzel::testing
