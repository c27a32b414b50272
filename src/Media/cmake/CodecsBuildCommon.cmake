# Helpers of the codec build scripts (CodecsBuild.cmake, MP3Build.cmake),
# run by debian_cached_build with cmake -P.

function(run directory)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${directory} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}) in ${directory}: ${ARGN}")
    endif()
endfunction()

# Fails when an object of the static library `archive` (listed by the nm
# program `nm`) calls the C heap, but those whose member names match
# `hook_objects`: only the hooks' own defaults may name it, any other caller
# would allocate behind the plug-in's back.
function(check_no_heap_callers nm archive hook_objects)
    execute_process(COMMAND ${nm} -A ${archive} OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${nm} could not list ${archive}")
    endif()
    string(REGEX MATCHALL
           "[^\n]* U (__imp_)?(malloc|calloc|realloc|free|strdup|_strdup|posix_memalign|aligned_alloc|_aligned_malloc)\n"
           callers "${symbols}")
    list(FILTER callers EXCLUDE REGEX "^[^:]*:(${hook_objects})\\.o:")
    if(callers)
        message(FATAL_ERROR "${archive} allocates from the C heap outside its hooks:\n${callers}")
    endif()
endfunction()
