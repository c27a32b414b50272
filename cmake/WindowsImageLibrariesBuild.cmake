# Cross-builds libpng (over the mingw-w64 zlib of libz-mingw-w64-dev) and
# libjpeg-turbo (C only: its SIMD code needs nasm) as static libraries for
# Windows into PREFIX (run by debian_cached_build with cmake -P).
# TOOLCHAIN_ARGS: the cross-compiling settings, as a "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

set(common -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG"
           -DCMAKE_INSTALL_PREFIX=${PREFIX} -DBUILD_SHARED_LIBS=OFF ${TOOLCHAIN_ARGS})

run(${CMAKE_COMMAND} -S ${SOURCE_libpng1.6} -B ${WORK}/png-build ${common} -DPNG_SHARED=OFF -DPNG_STATIC=ON
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON)
run(${CMAKE_COMMAND} --build ${WORK}/png-build -j ${JOBS} --target png_static)
run(${CMAKE_COMMAND} --install ${WORK}/png-build)

run(${CMAKE_COMMAND} -S ${SOURCE_libjpeg-turbo} -B ${WORK}/jpeg-build ${common} -DENABLE_SHARED=OFF
    -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/jpeg-build -j ${JOBS} --target jpeg-static)
file(MAKE_DIRECTORY ${PREFIX}/lib ${PREFIX}/include)
file(COPY ${WORK}/jpeg-build/libjpeg.a DESTINATION ${PREFIX}/lib)
file(COPY ${SOURCE_libjpeg-turbo}/jpeglib.h ${SOURCE_libjpeg-turbo}/jmorecfg.h ${SOURCE_libjpeg-turbo}/jerror.h
          ${WORK}/jpeg-build/jconfig.h DESTINATION ${PREFIX}/include)
