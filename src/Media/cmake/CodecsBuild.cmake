# Cross-builds libogg, libvorbis, libmpg123 and libvpx (decoders only) as
# static libraries for Windows into PREFIX (run by debian_cached_build with
# cmake -P). C_COMPILER: the mingw-w64 C compiler.

set(host x86_64-w64-mingw32)

function(run directory)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${directory} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}) in ${directory}: ${ARGN}")
    endif()
endfunction()

set(tools CC=${C_COMPILER} AR=${host}-ar RANLIB=${host}-ranlib "CFLAGS=-O2 -g0" CPPFLAGS=-I${PREFIX}/include
          LDFLAGS=-L${PREFIX}/lib)
set(autotools --host=${host} --prefix=${PREFIX} --disable-shared --enable-static --quiet)
file(MAKE_DIRECTORY ${PREFIX}/include ${PREFIX}/lib)

set(ogg ${WORK}/ogg-build)
file(MAKE_DIRECTORY ${ogg})
run(${ogg} ${CMAKE_COMMAND} -E env ${tools} ${SOURCE_libogg}/configure ${autotools})
run(${ogg} make -s -j${JOBS})
run(${ogg} make -s install)

set(vorbis ${WORK}/vorbis-build)
file(MAKE_DIRECTORY ${vorbis})
run(${vorbis} ${CMAKE_COMMAND} -E env ${tools} ${SOURCE_libvorbis}/configure ${autotools} --disable-examples
    --disable-oggtest)
run(${vorbis} make -s -j${JOBS} -C lib)
run(${vorbis} make -s install -C lib)
run(${vorbis} make -s install -C include)

set(mpg123 ${WORK}/mpg123-build)
file(MAKE_DIRECTORY ${mpg123})
run(${mpg123} ${CMAKE_COMMAND} -E env ${tools} ${SOURCE_mpg123}/configure ${autotools} --with-cpu=x86-64
    --disable-modules --with-default-audio=dummy)
# The library alone: the package's install target builds its programs.
run(${mpg123} make -s -j${JOBS} src/libmpg123/libmpg123.la)
file(COPY ${mpg123}/src/libmpg123/.libs/libmpg123.a DESTINATION ${PREFIX}/lib)
file(COPY ${mpg123}/src/libmpg123/mpg123.h ${SOURCE_mpg123}/src/libmpg123/fmt123.h DESTINATION ${PREFIX}/include)

# C only: the x86 assembly would need nasm.
set(vpx ${WORK}/vpx-build)
file(MAKE_DIRECTORY ${vpx})
run(${vpx} ${CMAKE_COMMAND} -E env CROSS=${host}- ${SOURCE_libvpx}/configure --target=generic-gnu --prefix=${PREFIX}
    --disable-vp8-encoder --disable-vp9-encoder --disable-examples --disable-tools --disable-docs
    --disable-unit-tests --enable-static --disable-shared)
run(${vpx} make -s -j${JOBS})
run(${vpx} make -s install)
