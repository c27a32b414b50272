# -DMIRZEL_FUZZ=ON (preset `fuzz`, clang only): every target is compiled with
# libFuzzer's coverage instrumentation and the fuzz targets under fuzz/ are
# added.
option(MIRZEL_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(MIRZEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang's libFuzzer")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # g++ has no counterpart of clang's unused-private-field, so members kept
    # for later use would fail only this build.
    list(APPEND MIRZEL_WARNINGS -Wno-unused-private-field)
endif()
