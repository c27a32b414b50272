# Cross-builds OpenAL Soft as OpenAL32.dll with its import library for
# Windows into PREFIX (run by debian_cached_build with cmake -P). Shared, as
# Windows programs carry it (LGPL): the DLL ships beside the program.
# Only the library: no utilities, examples or tests; the HRTF data is built in.
# The runtime of gcc goes into the DLL, so it needs no mingw DLL beside it.
# SOURCE_openal-soft: the source folder (Debian's package or the upstream
# release archive). TOOLCHAIN_ARGS: the cross-compiling settings, as a
# "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

# A few tables are defined in a header without `extern`; gcc 12 no longer
# merges such definitions unless told to.
run(${CMAKE_COMMAND} -S ${SOURCE_openal-soft} -B ${WORK}/openal-build -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=-fcommon" "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG"
    "-DCMAKE_SHARED_LINKER_FLAGS=-static-libgcc -static" -DCMAKE_INSTALL_PREFIX=${PREFIX} ${TOOLCHAIN_ARGS}
    -DLIBTYPE=SHARED -DALSOFT_UTILS=OFF -DALSOFT_EXAMPLES=OFF -DALSOFT_TESTS=OFF -DALSOFT_NO_CONFIG_UTIL=ON
    -DALSOFT_EMBED_HRTF_DATA=ON -DALSOFT_CONFIG=OFF -DALSOFT_HRTF_DEFS=OFF -DALSOFT_AMBDEC_PRESETS=OFF
    -DALSOFT_BUILD_IMPORT_LIB=OFF -DALSOFT_STATIC_LIBGCC=ON -DALSOFT_BACKEND_WAVE=ON -DALSOFT_REQUIRE_WINMM=ON)
run(${CMAKE_COMMAND} --build ${WORK}/openal-build -j ${JOBS})
run(${CMAKE_COMMAND} --install ${WORK}/openal-build)
foreach(file bin/OpenAL32.dll lib/libOpenAL32.dll.a include/AL/al.h include/AL/alc.h include/AL/alext.h)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "The OpenAL Soft build installed no ${file}")
    endif()
endforeach()
