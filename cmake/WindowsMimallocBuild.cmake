# Cross-builds mimalloc as a static library for Windows into PREFIX (run by
# debian_cached_build with cmake -P). It does not replace malloc: only the
# allocator that hands the engine mimalloc's heap calls it.
# TOOLCHAIN_ARGS: the cross-compiling settings, as a "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE_mimalloc} -B ${WORK}/mimalloc-build -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG" ${TOOLCHAIN_ARGS} -DMI_OVERRIDE=OFF -DMI_BUILD_SHARED=OFF
    -DMI_BUILD_STATIC=ON -DMI_BUILD_OBJECT=OFF -DMI_BUILD_TESTS=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/mimalloc-build -j ${JOBS} --target mimalloc-static)
file(MAKE_DIRECTORY ${PREFIX}/lib ${PREFIX}/include)
file(COPY ${WORK}/mimalloc-build/libmimalloc-static.a DESTINATION ${PREFIX}/lib)
file(COPY ${SOURCE_mimalloc}/include/mimalloc.h DESTINATION ${PREFIX}/include)
