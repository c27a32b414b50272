# Helpers of the codec build scripts (CodecsBuild.cmake, MP3Build.cmake),
# run by debian_cached_build with cmake -P.

function(run directory)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${directory} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}) in ${directory}: ${ARGN}")
    endif()
endfunction()

# Fails when an object of `files` (static libraries or objects, listed by the
# nm program `nm`) calls the C or C++ heap, or qsort, which may take scratch
# from it, but the library members whose names match `hook_objects` (none
# when empty): only the hooks' own defaults may name the heap, any other
# caller would allocate behind the plug-in's back.
function(check_no_heap_callers nm files hook_objects)
    execute_process(COMMAND ${nm} -A ${files} OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${nm} could not list ${files}")
    endif()
    string(REGEX MATCHALL
           "[^\n]* U (__imp_)?(malloc|calloc|realloc|free|strdup|_strdup|posix_memalign|aligned_alloc|_aligned_malloc|qsort|_Zn[wa][^\n]*)\n"
           callers "${symbols}")
    if(NOT hook_objects STREQUAL "")
        list(FILTER callers EXCLUDE REGEX "^[^:]*:(${hook_objects})\\.o:")
    endif()
    if(callers)
        list(JOIN callers "" listing)
        list(JOIN files " " names)
        message(FATAL_ERROR "${names}: the C or C++ heap, or qsort, called outside the hooks:\n${listing}")
    endif()
endfunction()
