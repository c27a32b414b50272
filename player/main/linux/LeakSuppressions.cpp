// Compiled into the sanitizer builds' player only, so that it runs as built on
// a real display, without the suppressions file the tests name. The system's
// D-Bus library keeps allocations for the life of the process; SDL's video
// start connects to the session bus there.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
