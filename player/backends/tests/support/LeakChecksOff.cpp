// Mesa's shader compiler keeps a few blocks until exit that LeakSanitizer
// cannot attribute (JIT-compiled frames), so the sanitizer builds of the
// programs that run the OpenGL back end on Mesa check no leaks, under ctest
// and by hand alike. The back end's own leaks are caught by
// backend_unit_tests, which run every path against the stand-in.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
